// Independent copies in a running QVT: the node menu's 独立したコピーを作成,
// the trim question, the system's folder chooser and the progress dialog.
// The copy is a machine of its own in the chosen folder whose disk has no
// parent and reads what the source read through its chain; the source and
// the document do not change; a copy stopped in the progress dialog leaves
// nothing behind.
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "MachineTree.h"
#include "TreeDriving.h"
#include "resource.h"

namespace qvt::gui {
namespace {

const wchar_t kAskTrim[] = L"トリムしますか?";
const wchar_t kWhere[] = L"どこに作成しますか?";
const wchar_t kAskStop[] = L"処理を中止してもよろしいですか?";

using FileMap = std::map<std::wstring, std::string>;

// The names of the files in a folder, sorted; subfolders are left out.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::string Joined(const std::vector<std::wstring>& names) {
  std::string text;
  for (const std::wstring& name : names) text += Utf8(name) + " ";
  return text;
}

class IndependentCopyTest : public MachineTreeTest {
 protected:
  void SetUp() override {
    MachineTreeTest::SetUp();
    if (HasFatalFailure()) return;
    target_ = sandbox_.PathOf(L"copy");
    ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
  }
  void TearDown() override {
    MachineTreeTest::TearDown();
    if (!HasFailure()) RemoveFolderTree(target_);
  }

  // The node menu's copy on the selected node, the trim question answered
  // `trimAnswer`, and the chooser's OK on the test's copy folder.
  void StartCopy(int trimAnswer) {
    HWND chooser = nullptr;
    ASSERT_TRUE(ChooseFolder(
        QvtId(),
        [&]() -> ::testing::AssertionResult {
          const ::testing::AssertionResult chosen = ChooseFromNodeMenu(QvtId(), tree_, L'l');
          if (!chosen) return chosen;
          return Answer(kAskTrim, trimAnswer, L"copy-trim-question.png");
        },
        kWhere, target_, &chooser));
    ASSERT_TRUE(PostButtonClick(chooser, IDOK));
    ASSERT_TRUE(WaitForWindowGone(chooser));
  }

  std::wstring target_;
};

TEST_F(IndependentCopyTest, CopiesALeafIntoAStandaloneMachineInTheChosenFolder) {
  const Machine root{L"root", {{L"leaf", {}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root));
  ASSERT_TRUE(SelectItemAt(tree_, {0}));
  const FileMap before = SandboxFiles();
  std::string leafReads;
  ASSERT_TRUE(ReadThroughChain(sandbox_, L"leaf.vmdk", &leafReads));

  ASSERT_NO_FATAL_FAILURE(StartCopy(IDNO));
  const std::wstring copyVmx = target_ + L"\\leaf.vmx";
  const std::wstring copyDisk = target_ + L"\\leaf.vmdk";
  // Done when QVT shows no window but its main window: the copy says
  // nothing when it succeeds.
  HWND message = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    HWND dialog = FindProcessWindow(QvtId(), L"#32770", nullptr, nullptr);
    if (dialog != nullptr && GetDlgItem(dialog, IDC_PROGRESS_BAR) == nullptr) message = dialog;
    return message != nullptr || (dialog == nullptr && IsWindowEnabled(main_) &&
                                  GetFileAttributesW(copyDisk.c_str()) != INVALID_FILE_ATTRIBUTES);
  })) << "the copy did not finish; the folder holds " << Joined(FilesIn(target_));
  ASSERT_EQ(message, nullptr) << "QVT showed " << DialogTexts(message);

  EXPECT_EQ(Joined(FilesIn(target_)), "leaf.vmdk leaf.vmx ");
  EXPECT_EQ(ParentHint(sandbox_, copyDisk), "") << "the copy's disk stands alone";
  std::string copyReads;
  ASSERT_TRUE(ReadThroughChain(sandbox_, copyDisk, &copyReads));
  EXPECT_TRUE(copyReads == leafReads) << "the copy reads what the leaf read through its chain";
  std::string vmx;
  ASSERT_TRUE(sandbox_.ReadFile(L"copy\\leaf.vmx", &vmx));
  EXPECT_NE(vmx.find("ide0:0.fileName = \"leaf.vmdk\""), std::string::npos) << vmx;

  // The source machines, their disks and the document are as they were.
  FileMap after = SandboxFiles();
  after.erase(kSettingsFileName);
  FileMap expected = before;
  expected.erase(kSettingsFileName);
  EXPECT_TRUE(after == expected) << "the sandbox's own files changed";
  EXPECT_EQ(Outline(), OutlineOf(root));
  EXPECT_EQ(SelectedText(tree_), L"leaf");
  SaveMainPng(L"copy.png");
  ASSERT_TRUE(ExitSandboxQvt());
}

TEST_F(IndependentCopyTest, ACopyStoppedInTheProgressDialogLeavesNothing) {
  // A disk large enough, with data in every grain, that the copy still
  // runs when the stop is asked for: 256 MiB.
  const Machine root{L"root", {{L"leaf", {}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root, {}, RootDisk::kFlat, 256 * 2048));
  ASSERT_TRUE(SelectItemAt(tree_, {0}));
  const std::vector<std::wstring> before = sandbox_.FileNames();

  ASSERT_NO_FATAL_FAILURE(StartCopy(IDNO));
  HWND progress = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    progress = FindProcessWindow(QvtId(), L"#32770", nullptr, nullptr);
    return progress != nullptr && GetDlgItem(progress, IDC_PROGRESS_BAR) != nullptr;
  })) << "no progress dialog";
  // The copy goes on while the test looks: the stop is asked for first,
  // and the progress dialog's picture taken while the question waits.
  ASSERT_TRUE(PostButtonClick(progress, IDCANCEL));
  HWND question = WaitForDialogShowing(QvtId(), kAskStop);
  ASSERT_NE(question, nullptr) << "the copy ended before the stop could be asked for";
  std::wstring error;
  EXPECT_TRUE(SaveWindowPng(progress, ArtifactDirectory() + L"\\copy-progress.png", &error))
      << Utf8(error);
  ASSERT_TRUE(Answer(kAskStop, IDYES, L"copy-stop-question.png"))
      << "the copy ended before the stop was confirmed";
  HWND message = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    HWND dialog = FindProcessWindow(QvtId(), L"#32770", nullptr, nullptr);
    if (dialog != nullptr && GetDlgItem(dialog, IDC_PROGRESS_BAR) == nullptr) message = dialog;
    return message != nullptr || (dialog == nullptr && IsWindowEnabled(main_));
  }));
  EXPECT_EQ(message, nullptr) << "a stop says nothing, but QVT showed " << DialogTexts(message);
  // The run removes what it made once the dialog has closed and given the
  // main window back.
  EXPECT_TRUE(WaitUntil([&] { return FilesIn(target_).empty(); }))
      << "left in the folder: " << Joined(FilesIn(target_));
  EXPECT_TRUE(sandbox_.FileNames() == before);
  EXPECT_EQ(Outline(), OutlineOf(root));
  ASSERT_TRUE(ExitSandboxQvt());
}

}  // namespace
}  // namespace qvt::gui
