// Deleting and merging nodes in a running QVT: the node menu's 削除 and
// HDD差分だけを親に反映して削除 on trees of real differencing disks. Each
// case checks the files, the tree, the saved document, and that every
// machine that stays reads its disks exactly as before.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "MachineTree.h"
#include "RemoteControls.h"
#include "TreeDriving.h"

namespace qvt::gui {
namespace {

const wchar_t kAskDelete[] = L"削除してもよろしいですか?";
const wchar_t kAskDeleteIntoChildren[] = L"削除してもよろしいですか?\n(データは子に引き継がれます。)";
const wchar_t kAskMerge[] = L"親に反映してもよろしいですか?\n(データは親に引き継がれます。)";

using FileMap = std::map<std::wstring, std::string>;

// The files of `before` without `gone` and without the document, which
// the command saves again, and QVT.DAT, which is QVT's own.
FileMap Without(FileMap before, const std::vector<std::wstring>& gone) {
  for (const std::wstring& name : gone) before.erase(name);
  before.erase(kTreeDocument);
  before.erase(kSettingsFileName);
  return before;
}

FileMap MachineFiles(const FileMap& files) { return Without(files, {}); }

// Names of files a replacement leaves behind when it does not finish.
std::vector<std::wstring> LeftoverNames(const FileMap& files) {
  std::vector<std::wstring> left;
  for (const auto& file : files) {
    if (file.first.find(L"_QVT_TEMP") != std::wstring::npos ||
        file.first.find(L"_QVT_DEL") != std::wstring::npos) {
      left.push_back(file.first);
    }
  }
  return left;
}

std::string Names(const FileMap& files) {
  std::string names;
  for (const auto& file : files) names += Utf8(file.first) + " ";
  return names;
}

// Wine's recycle bin is the freedesktop.org trash: Trash/files holds the
// file, Trash/info a .trashinfo naming where it came from. Wine finds it
// under XDG_DATA_HOME of the deleting program (else in the home of the
// user who runs Wine, where it deletes outright when there is none), so a
// test gives QVT a bin of its own in the sandbox.
using UnixNameFn = char*(CDECL*)(const WCHAR*);

// The Unix name of a path under Wine; empty elsewhere.
std::string UnixName(const std::wstring& path) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto toUnix = reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (toUnix == nullptr) return std::string();
  char* unix = toUnix(path.c_str());
  if (unix == nullptr) return std::string();
  std::string name = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return name;
}

// XDG_DATA_HOME for the programs the test starts while it lives.
class DataHome {
 public:
  explicit DataHome(const std::string& unixPath) {
    wchar_t old[2048];
    const DWORD length = GetEnvironmentVariableW(L"XDG_DATA_HOME", old, 2048);
    had_ = length > 0 && length < 2048;
    if (had_) old_ = old;
    set_ = SetEnvironmentVariableA("XDG_DATA_HOME", unixPath.c_str()) != FALSE;
  }
  ~DataHome() { SetEnvironmentVariableW(L"XDG_DATA_HOME", had_ ? old_.c_str() : nullptr); }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;
  bool IsSet() const { return set_; }

 private:
  bool had_ = false;
  bool set_ = false;
  std::wstring old_;
};

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char chunk[65536];
  DWORD read = 0;
  bool ok = true;
  while ((ok = ReadFile(file, chunk, sizeof chunk, &read, nullptr) != FALSE) && read > 0) {
    bytes->append(chunk, read);
  }
  CloseHandle(file);
  return ok;
}

// The trash entry (its name in Trash/info without ".trashinfo") whose
// record says it came from `path`; empty when there is none.
std::wstring TrashEntryOf(const std::wstring& trash, const std::wstring& path) {
  const std::string unix = UnixName(path);
  if (unix.empty()) return std::wstring();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((trash + L"\\info\\*.trashinfo").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring entry;
  do {
    std::string record;
    if (!ReadWholeFile(trash + L"\\info\\" + found.cFileName, &record)) continue;
    const std::size_t at = record.find("\nPath=");
    if (at == std::string::npos) continue;
    const std::size_t end = record.find_first_of("\r\n", at + 6);
    if (PercentDecoded(record.substr(at + 6, end - (at + 6))) == unix) {
      const std::wstring name = found.cFileName;
      entry = name.substr(0, name.size() - std::wstring(L".trashinfo").size());
    }
  } while (entry.empty() && FindNextFileW(search, &found));
  FindClose(search);
  return entry;
}

class RemoveNodeTest : public MachineTreeTest {
 protected:
  // Every sector of a disk through its chain, or a failure recorded.
  std::string Read(const std::wstring& disk) {
    std::string bytes;
    EXPECT_TRUE(ReadThroughChain(sandbox_, disk, &bytes)) << Utf8(disk) << " does not read";
    return bytes;
  }
  void ExpectReads(const std::wstring& disk, const std::string& before, const char* what) {
    std::string now;
    ASSERT_TRUE(ReadThroughChain(sandbox_, disk, &now)) << Utf8(disk) << " does not read";
    EXPECT_TRUE(now == before) << Utf8(disk) << " reads " << what;
  }
  std::wstring SelectedTitle() { return SelectedText(tree_); }
};

TEST_F(RemoveNodeTest, DeletingALeafAsksAndTakesOnlyItsFiles) {
  const Machine root{L"root", {{L"a", {}}, {L"b", {}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root));
  ASSERT_TRUE(SelectItemAt(tree_, {1}));
  const FileMap before = SandboxFiles();
  const std::string siblingReads = Read(L"a.vmdk");

  // No: nothing happens.
  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'd'));
  ASSERT_TRUE(Answer(kAskDelete, IDNO, L"delete-leaf-question.png"));
  ASSERT_TRUE(WaitForOutline(OutlineOf(root)));
  EXPECT_TRUE(SandboxFiles() == before) << "files changed after No: " << Names(SandboxFiles());
  EXPECT_EQ(SelectedTitle(), L"b");

  // Yes: the leaf's configuration and disk go, nothing else changes.
  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'd'));
  ASSERT_TRUE(Answer(kAskDelete, IDYES));
  ASSERT_TRUE(WaitForOutline("root\n  a\n"));
  EXPECT_TRUE(MachineFiles(SandboxFiles()) == Without(before, {L"b.vmx", L"b.vmdk"}))
      << "left: " << Names(MachineFiles(SandboxFiles()));
  ExpectReads(L"a.vmdk", siblingReads, "as before");
  EXPECT_EQ(SelectedTitle(), L"root") << "the parent takes the selection";
  SaveMainPng(L"delete-leaf.png");
  ASSERT_TRUE(ExitSandboxQvt());
}

TEST_F(RemoveNodeTest, DeletingAMiddleNodeHandsItsDataToItsChildren) {
  const Machine root{L"root", {{L"mid", {{L"one", {}}, {L"two", {}}}}, {L"last", {}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root));
  ASSERT_TRUE(SelectItemAt(tree_, {0}));
  const FileMap before = SandboxFiles();
  const std::string oneReads = Read(L"one.vmdk");
  const std::string twoReads = Read(L"two.vmdk");
  ASSERT_EQ(ParentHint(sandbox_, L"one.vmdk"), "mid.vmdk");

  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'd'));
  ASSERT_TRUE(Answer(kAskDeleteIntoChildren, IDYES, L"delete-middle-question.png"));
  // The children stand where the middle stood, in their order.
  ASSERT_TRUE(WaitForOutline("root\n  one\n  two\n  last\n"));

  ExpectReads(L"one.vmdk", oneReads, "as before");
  ExpectReads(L"two.vmdk", twoReads, "as before");
  EXPECT_EQ(ParentHint(sandbox_, L"one.vmdk"), "root.vmdk");
  EXPECT_EQ(ParentHint(sandbox_, L"two.vmdk"), "root.vmdk");
  const FileMap after = SandboxFiles();
  EXPECT_TRUE(LeftoverNames(after).empty()) << Names(after);
  // The middle's files are gone; the children keep their names with new
  // contents; everything else is as it was.
  FileMap expected = Without(before, {L"mid.vmx", L"mid.vmdk", L"one.vmdk", L"two.vmdk"});
  EXPECT_TRUE(Without(after, {L"one.vmdk", L"two.vmdk"}) == expected) << "left: " << Names(after);
  EXPECT_EQ(SelectedTitle(), L"one") << "the first moved child takes the selection";
  SaveMainPng(L"delete-middle.png");
  ASSERT_TRUE(ExitSandboxQvt());
}

TEST_F(RemoveNodeTest, DeletingTheRootMakesItsChildTheStandaloneRoot) {
  const Machine root{L"root", {{L"a", {{L"b", {}}}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root, {}, RootDisk::kSparse));
  const FileMap before = SandboxFiles();
  const std::string childReads = Read(L"a.vmdk");
  const std::string grandchildReads = Read(L"b.vmdk");

  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'd'));
  ASSERT_TRUE(Answer(kAskDeleteIntoChildren, IDYES, L"delete-root-question.png"));
  ASSERT_TRUE(WaitForOutline("a\n  b\n"));

  ExpectReads(L"a.vmdk", childReads, "as before");
  ExpectReads(L"b.vmdk", grandchildReads, "as before");
  EXPECT_EQ(ParentHint(sandbox_, L"a.vmdk"), "") << "the new root stands alone";
  EXPECT_EQ(ParentHint(sandbox_, L"b.vmdk"), "a.vmdk");
  const FileMap after = SandboxFiles();
  EXPECT_TRUE(LeftoverNames(after).empty()) << Names(after);
  EXPECT_EQ(after.count(L"root.vmx") + after.count(L"root.vmdk"), 0u) << Names(after);
  EXPECT_TRUE(after.at(L"b.vmdk") == before.at(L"b.vmdk")) << "the grandchild is not touched";
  EXPECT_EQ(SelectedTitle(), L"a");
  SaveMainPng(L"delete-root.png");
  ASSERT_TRUE(ExitSandboxQvt());
}

TEST_F(RemoveNodeTest, MergingALeafWritesItsDataIntoTheParent) {
  const Machine root{L"root", {{L"a", {{L"b", {}}}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root));
  ASSERT_TRUE(SelectItemAt(tree_, {0, 0}));
  const FileMap before = SandboxFiles();
  const std::string leafReads = Read(L"b.vmdk");
  ASSERT_FALSE(Read(L"a.vmdk") == leafReads) << "the test's levels must differ";

  // The menu has two items on M (the merge and the move submenu): the
  // merge comes first.
  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'm', true));
  ASSERT_TRUE(Answer(kAskMerge, IDYES, L"merge-question.png"));
  ASSERT_TRUE(WaitForOutline("root\n  a\n"));

  ExpectReads(L"a.vmdk", leafReads, "what the merged leaf read");
  EXPECT_EQ(ParentHint(sandbox_, L"a.vmdk"), "root.vmdk");
  const FileMap after = SandboxFiles();
  EXPECT_TRUE(LeftoverNames(after).empty()) << Names(after);
  EXPECT_EQ(after.count(L"b.vmx") + after.count(L"b.vmdk"), 0u) << Names(after);
  for (const wchar_t* name : {L"root.vmx", L"root.vmdk", L"root-flat.vmdk", L"a.vmx"}) {
    EXPECT_TRUE(after.count(name) == 1 && after.at(name) == before.at(name))
        << Utf8(name) << " changed";
  }
  EXPECT_EQ(SelectedTitle(), L"a");
  SaveMainPng(L"merge.png");
  ASSERT_TRUE(ExitSandboxQvt());
}

// Commands the backend refuses with a message before it changes anything.
struct Refusal {
  const char* label;
  Machine root;
  RootDisk rootDisk;
  std::vector<int> selected;
  wchar_t mnemonic;
  const wchar_t* question;  // answered Yes first; null when none comes
  const wchar_t* message;
  const wchar_t* png;
};

class RefusedRemoval : public RemoveNodeTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRemoval, ShowsWhyAndChangesNothing) {
  const Refusal& refusal = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(refusal.root, {}, refusal.rootDisk));
  if (!refusal.selected.empty()) {
    ASSERT_TRUE(SelectItemAt(tree_, refusal.selected));
  }
  const FileMap before = SandboxFiles();

  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, refusal.mnemonic, true));
  if (refusal.question != nullptr) {
    ASSERT_TRUE(Answer(refusal.question, IDYES));
  }
  HWND box = WaitForDialogShowing(QvtId(), refusal.message);
  ASSERT_NE(box, nullptr) << "no message; open: "
                          << DialogTexts(FindProcessWindow(QvtId(), L"#32770", nullptr, nullptr));
  EXPECT_EQ(WindowText(box), L"エラー");
  std::wstring error;
  EXPECT_TRUE(SaveWindowPng(box, ArtifactDirectory() + L"\\" + refusal.png, &error))
      << Utf8(error);
  ASSERT_TRUE(PostButtonClick(box, IDOK));
  // The box must be gone before the tree is looked at: still on the screen
  // it would count as something more QVT says.
  ASSERT_TRUE(WaitForWindowGone(box));
  ASSERT_TRUE(WaitForOutline(OutlineOf(refusal.root)));
  EXPECT_TRUE(SandboxFiles() == before) << "files changed: " << Names(SandboxFiles());
  ASSERT_TRUE(ExitSandboxQvt());
}

const char kSuspended[] = "checkpoint.vmState = \"b.vmss\"\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRemoval,
    ::testing::Values(
        Refusal{"FlatRoot", {L"root", {{L"a", {}}}}, RootDisk::kFlat, {}, L'd',
                kAskDeleteIntoChildren,
                L"フラットタイプのディスクイメージを含んでいる場合は削除できません。",
                L"delete-flat-root-refused.png"},
        Refusal{"SuspendedMerge", {L"root", {{L"a", {{L"b", {}, kSuspended}}}}}, RootDisk::kFlat,
                {0, 0}, L'm', nullptr, L"自身か親のどちらかが電源の切れていない状態です。",
                L"merge-suspended-refused.png"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.label); });

TEST_F(RemoveNodeTest, DeletingALeafWithUndoPutsItsFilesInTheRecycleBin) {
  const std::wstring data = sandbox_.PathOf(L"data");
  const std::wstring trash = data + L"\\Trash";
  const std::string dataUnix = UnixName(data);
  if (dataUnix.empty()) {
    GTEST_SKIP() << "not under Wine: the recycle bin of the system is not looked into";
  }
  ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr) && CreateDirectoryW(trash.c_str(), nullptr) &&
              CreateDirectoryW((trash + L"\\files").c_str(), nullptr) &&
              CreateDirectoryW((trash + L"\\info").c_str(), nullptr));
  DataHome home(dataUnix);
  ASSERT_TRUE(home.IsSet());
  GivenSettings settings;
  settings.elements.push_back({"fileDeleteAllowUndo", L"1", false});
  const Machine root{L"root", {{L"leaf", {}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root, settings));
  ASSERT_TRUE(SelectItemAt(tree_, {0}));
  const FileMap before = SandboxFiles();

  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'd'));
  ASSERT_TRUE(Answer(kAskDelete, IDYES));
  ASSERT_TRUE(WaitForOutline("root\n"));
  EXPECT_TRUE(MachineFiles(SandboxFiles()) == Without(before, {L"leaf.vmx", L"leaf.vmdk"}))
      << "left: " << Names(SandboxFiles());
  ASSERT_TRUE(ExitSandboxQvt());

  for (const wchar_t* name : {L"leaf.vmx", L"leaf.vmdk"}) {
    const std::wstring entry = TrashEntryOf(trash, sandbox_.PathOf(name));
    EXPECT_FALSE(entry.empty()) << Utf8(name) << " is not in the recycle bin";
    if (entry.empty()) continue;
    std::string kept;
    EXPECT_TRUE(ReadWholeFile(trash + L"\\files\\" + entry, &kept) && kept == before.at(name))
        << Utf8(name) << " is not whole in the recycle bin";
  }
  if (!HasFailure()) {
    EXPECT_TRUE(RemoveFolderTree(data));
  }
}

}  // namespace
}  // namespace qvt::gui
