/*
 * Builds the fixtures for GUI tests of QVT's machine tree and checks the results. It writes a tree
 * of VMware machines into a sandbox: a base disk, child disks created by the disk engine from each
 * parent's file, and a vmx per machine. It also writes the matching tree document. Open starts QVT
 * on that document, and later checks compare the tree QVT shows and the document it saves against
 * an indented outline of two spaces per level. Each child writes a run at offset 0 that every
 * level overwrites, plus a run at a place of its own, so reading through a chain shows a lost or
 * misread level. Open must run first, because it sets main_ and tree_ for the other members.
 */
#include "MachineTree.h"

#include <algorithm>
#include <stdexcept>

#include "RemoteControls.h"
#include "TreeDriving.h"

#include "Dialogs.h"
#include "GuiHarness.h"
#include "ImageHandle.h"
#include "ImageOpen.h"
#include "PathForms.h"
#include "SettingsText.h"
#include "VmdkCopy.h"
#include "VmdkCreateChild.h"
#include "VmdkImage.h"
#include "resource.h"

namespace qvt::gui {
namespace {

const char kCrLf[] = "\r\n";
// Bytes each machine below the root writes: one run at a place of its own
// and one over the start of the disk, which every level writes, so a disk
// that lost a level (or read its parent's level) shows it.
constexpr std::uint32_t kOwnBytes = 64 * 1024;
constexpr std::uint32_t kSharedBytes = 4096;

// The engine takes Shift_JIS paths, and WriteMachines catches std::runtime_error as a name that
// has no Shift_JIS form.
std::string EnginePath(const QvtSandbox& sandbox, const std::wstring& path) {
  return test::ToShiftJis(SandboxPath(sandbox, path));
}

// Bytes that differ from machine to machine and from place to place.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Each byte lies in 1..251, so it is never zero. For example, seed 1 gives (0+97+0)%251+1 = 98
    // at i=0 and (31+97)%251+1 = 129 at i=1. The i/512 term shifts the pattern from sector to
    // sector.
    bytes[i] = static_cast<char>((i * 31 + seed * 97 + i / 512) % 251 + 1);
  }
  return bytes;
}

bool WriteFlatBase(QvtSandbox& sandbox, const std::wstring& name, std::uint32_t sectors) {
  const std::string stem = Utf8(name);
  // The geometry is 16 heads by 63 sectors, so cylinders = sectors/1008, at least 1. For example,
  // 2048 sectors gives 2 and 500 gives 1.
  const std::uint32_t cylinders = std::max<std::uint32_t>(1, sectors / (16 * 63));
  const std::string descriptor = std::string("# Disk DescriptorFile\n") +
                                 "version=1\n"
                                 "CID=1234abcd\n"
                                 "parentCID=ffffffff\n"
                                 "createType=\"monolithicFlat\"\n"
                                 "\n"
                                 "# Extent description\n"
                                 "RW " + std::to_string(sectors) + " FLAT \"" + stem +
                                 "-flat.vmdk\" 0\n"
                                 "\n"
                                 "# The Disk Data Base\n"
                                 "#DDB\n"
                                 "\n"
                                 "ddb.virtualHWVersion = \"4\"\n"
                                 "ddb.geometry.cylinders = \"" + std::to_string(cylinders) +
                                 "\"\n"
                                 "ddb.geometry.heads = \"16\"\n"
                                 "ddb.geometry.sectors = \"63\"\n"
                                 "ddb.adapterType = \"ide\"\n";
  // The root's data uses seed 0, while children take seeds from 1 upward, so no child run repeats
  // the base's bytes.
  return sandbox.WriteFile(name + L"-flat.vmdk",
                           Pattern(static_cast<std::size_t>(sectors) * 512, 0)) &&
         sandbox.WriteFile(name + L".vmdk", descriptor);
}

// The parent image is closed whether or not the child was created, and the result is checked only
// after the close.
bool MakeChild(QvtSandbox& sandbox, const std::wstring& parent, const std::wstring& child) {
  VmdkImage* image = nullptr;
  const std::string parentPath = EnginePath(sandbox, parent);
  if (VmdkImageOpen(&image, parentPath.c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr) !=
      DISK_OK) {
    return false;
  }
  const DiskResult made =
      VmdkCreateChild(image, parentPath.c_str(), EnginePath(sandbox, child).c_str(), false);
  VmdkImageClose(image);
  return made == DISK_OK;
}

bool WriteThroughChain(QvtSandbox& sandbox, const std::wstring& disk, std::uint64_t offset,
                       const std::string& bytes) {
  // The open uses VMDK_PARENT_OPEN, so the write goes through the handle for the named child disk
  // and its chain.
  ImageHandle image = NoImage();
  if (ImageOpen(&image, EnginePath(sandbox, disk).c_str(), false, VMDK_PARENT_OPEN, nullptr,
                nullptr) != DISK_OK) {
    return false;
  }
  const bool written = ImageWrite(&image, offset, static_cast<std::uint32_t>(bytes.size()),
                                  bytes.data()) == DISK_OK;
  ImageClose(&image);
  return written;
}

// Walks the tree depth first, parent before child, because a child disk can only be created from
// its parent's existing file. The shared serial gives every machine in the whole tree its own
// seed: 1, 2, 3 and so on. The first failure stops the walk.
bool WriteChildren(QvtSandbox& sandbox, const Machine& parent, unsigned* serial) {
  for (const Machine& child : parent.children) {
    const unsigned seed = ++*serial;
    if (!MakeChild(sandbox, parent.Disk(), child.Disk()) ||
        !WriteThroughChain(sandbox, child.Disk(), 0, Pattern(kSharedBytes, seed)) ||
        !WriteThroughChain(sandbox, child.Disk(), std::uint64_t{seed} * kOwnBytes,
                           Pattern(kOwnBytes, seed)) ||
        !sandbox.WriteFile(child.Vmx(), MachineVmx(child.name) + child.vmxExtra) ||
        !WriteChildren(sandbox, child, serial)) {
      return false;
    }
  }
  return true;
}

void AppendNode(const Machine& machine, std::string* text) {
  *text += std::string("<VMwareNode>") + kCrLf + TextElement("title", machine.name) + kCrLf +
           TextElement("directory", L"") + kCrLf + TextElement("vmxFile", machine.Vmx()) +
           kCrLf + "<hardDiskList>" + kCrLf + TextElement("hardDisk", machine.Disk()) + kCrLf +
           "</hardDiskList>" + kCrLf + TextElement("explanation", L"") + kCrLf +
           "<VMwareNodeList>" + kCrLf;
  // Children nest inside their parent's VMwareNodeList in the same order as Machine::children,
  // which is the order the outlines follow.
  for (const Machine& child : machine.children) AppendNode(child, text);
  *text += std::string("</VMwareNodeList>") + kCrLf + "</VMwareNode>" + kCrLf;
}

// The engine's own standalone copy of a flat disk is sparse.
bool WriteSparseBase(QvtSandbox& sandbox, const std::wstring& name, std::uint32_t sectors) {
  // A temporary flat disk named name-source is written and then copied as a whole
  // (kVmdkLayoutSourceOnly) into name.vmdk.
  const std::wstring flat = name + L"-source";
  if (!WriteFlatBase(sandbox, flat, sectors)) return false;
  ImageHandle source = NoImage();
  if (ImageOpen(&source, EnginePath(sandbox, flat + L".vmdk").c_str(), true, VMDK_PARENT_OPEN,
                nullptr, nullptr) != DISK_OK) {
    return false;
  }
  VmdkLayout layout{};
  layout.mode = kVmdkLayoutSourceOnly;
  const bool copied = VmdkCopyImage(EnginePath(sandbox, name + L".vmdk").c_str(), &source,
                                    nullptr, nullptr, nullptr, layout) == DISK_OK;
  // The source is closed before its two files are deleted. The result needs both deletes and the
  // copy to have succeeded.
  ImageClose(&source);
  return DeleteFileW(sandbox.PathOf(flat + L".vmdk").c_str()) != FALSE &&
         DeleteFileW(sandbox.PathOf(flat + L"-flat.vmdk").c_str()) != FALSE && copied;
}

}  // namespace

std::wstring SandboxPath(const QvtSandbox& sandbox, const std::wstring& path) {
  // A path counts as absolute if its second character is a drive colon or it starts with a
  // backslash. For example, "C:\a" and "\\srv" are kept as they are, while "a\b" is placed under
  // the sandbox. A path shorter than two characters is always relative.
  const bool absolute = path.size() >= 2 && (path[1] == L':' || path[0] == L'\\');
  return absolute ? path : sandbox.PathOf(path);
}

std::string MachineVmx(const std::wstring& name) {
  return std::string("config.version = \"8\"") + kCrLf + "virtualHW.version = \"7\"" + kCrLf +
         "ide0:0.present = \"TRUE\"" + kCrLf + "ide0:0.fileName = \"" + Utf8(name) +
         ".vmdk\"" + kCrLf + "displayName = \"" + Utf8(name) + "\"" + kCrLf;
}

bool WriteMachines(QvtSandbox& sandbox, const Machine& root, RootDisk rootDisk,
                   std::uint32_t rootSectors) {
  unsigned serial = 0;
  try {
    // The root disk and vmx come first, because WriteChildren opens the root's disk as the first
    // parent.
    return (rootDisk == RootDisk::kFlat ? WriteFlatBase(sandbox, root.name, rootSectors)
                                        : WriteSparseBase(sandbox, root.name, rootSectors)) &&
           sandbox.WriteFile(root.Vmx(), MachineVmx(root.name) + root.vmxExtra) &&
           WriteChildren(sandbox, root, &serial);
  } catch (const std::runtime_error&) {
    return false;  // a name without a Shift_JIS form
  }
}

std::string DocumentOf(const Machine& root) {
  // The document has CRLF line ends and one element per line. SavedOutline relies on that layout
  // when it parses the file QVT writes back.
  std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") +
                     kCrLf + "<qvt>" + kCrLf + "<type>VMware</type>" + kCrLf;
  AppendNode(root, &text);
  return text + "</qvt>" + kCrLf;
}

bool ReadThroughChain(const QvtSandbox& sandbox, const std::wstring& path, std::string* bytes) {
  ImageHandle image = NoImage();
  if (ImageOpen(&image, EnginePath(sandbox, path).c_str(), true, VMDK_PARENT_OPEN, nullptr,
                nullptr) != DISK_OK) {
    return false;
  }
  ImageGeometry geometry{};
  bool read = ImageGetSize(&image, &geometry) == DISK_OK;
  if (read) {
    // Reads the whole virtual disk in a single ImageRead of geometry.sectors * kSectorSize bytes,
    // after the buffer is sized to match.
    bytes->assign(static_cast<std::size_t>(geometry.sectors) * kSectorSize, '\0');
    read = ImageRead(&image, 0, static_cast<std::uint32_t>(bytes->size()), &(*bytes)[0]) ==
           DISK_OK;
  }
  ImageClose(&image);
  return read;
}

std::string ParentHint(const QvtSandbox& sandbox, const std::wstring& path) {
  VmdkImage* image = nullptr;
  // Opens with VMDK_PARENT_TOLERATE instead of VMDK_PARENT_OPEN. A disk that does not open yields
  // the marker text instead of a hint.
  if (VmdkImageOpen(&image, EnginePath(sandbox, path).c_str(), true, VMDK_PARENT_TOLERATE,
                    nullptr, nullptr) != DISK_OK) {
    return "<does not open>";
  }
  // The hint bytes are copied out before VmdkImageClose releases the image.
  const std::string hint(reinterpret_cast<const char*>(image->descriptor.parentFileNameHint.data),
                         image->descriptor.parentFileNameHint.length);
  VmdkImageClose(image);
  return hint;
}

namespace {

void OutlineLines(const Machine& machine, int depth, std::string* text) {
  *text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + Utf8(machine.name) + "\n";
  for (const Machine& child : machine.children) OutlineLines(child, depth + 1, text);
}

void ItemLines(const std::vector<TreeItem>& items, int depth, std::string* text) {
  for (const TreeItem& item : items) {
    *text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + Utf8(item.text) + "\n";
    ItemLines(item.children, depth + 1, text);
  }
}

// Whether QVT shows a window of its own besides the main window: a
// question, a message, a progress dialog.
bool ShowsDialog(DWORD processId) {
  // "#32770" is the Win32 dialog window class, so any open dialog box of the process counts.
  return FindProcessWindow(processId, L"#32770", nullptr, nullptr) != nullptr;
}

}  // namespace

// Removes the contents before the folder itself. Failures inside are not reported, but
// RemoveDirectoryW fails if anything was left, so the result reports that.
bool RemoveFolderTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveFolderTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return RemoveDirectoryW(folder.c_str()) != FALSE;
}

std::string OutlineOf(const Machine& root) {
  std::string text;
  OutlineLines(root, 0, &text);
  return text;
}

void MachineTreeTest::Open(const Machine& root, const GivenSettings& settings, RootDisk rootDisk,
                           std::uint32_t rootSectors) {
  // The order matters: disks and vmx files first, then the document that names them, then settings
  // that open the document, and only then QVT.
  ASSERT_TRUE(WriteMachines(sandbox_, root, rootDisk, rootSectors));
  ASSERT_TRUE(sandbox_.WriteFile(kTreeDocument, DocumentOf(root)));
  const std::string given = SettingsOpening(sandbox_.PathOf(kTreeDocument), settings);
  ASSERT_FALSE(given.empty());
  ASSERT_TRUE(sandbox_.WriteSettings(given));
  main_ = StartSandboxQvt();
  ASSERT_NE(main_, nullptr);
  const std::string outline = OutlineOf(root);
  std::vector<TreeItem> roots;
  ASSERT_TRUE(WaitUntil([&] {
    // The tree window is looked up again on every try, because it may not exist yet when QVT has
    // just started.
    tree_ = VisibleTree(main_);
    // The wait succeeds only with exactly one root, that root selected, and the shown names
    // matching the outline level by level.
    return tree_ != nullptr && TreeItems(tree_, &roots) && roots.size() == 1 &&
           roots[0].IsSelected() && Outline() == outline;
  })) << "the tree did not show the document with its root selected:\n" << Outline();
}

std::string MachineTreeTest::Outline() const {
  std::vector<TreeItem> roots;
  if (tree_ == nullptr || !TreeItems(tree_, &roots)) return "<no answer>";
  std::string text;
  ItemLines(roots, 0, &text);
  return text;
}

std::string MachineTreeTest::SavedOutline() const {
  std::string saved;
  if (!sandbox_.ReadFile(kTreeDocument, &saved)) return "<no document>";
  // One element a line, as QVT writes it: each node's title comes first
  // in its block.
  const std::string open = "<VMwareNode>";
  const std::string close = "</VMwareNode>";
  const std::string title = "<title><![CDATA[";
  std::string text;
  // Depth starts at -1, so the root's block opens at depth 0 and each nested <VMwareNode> adds one
  // level. For example, root at 0 and its child at 1. A title outside any node is skipped.
  int depth = -1;
  for (std::size_t at = 0; at < saved.size();) {
    const std::size_t end = saved.find('\n', at);
    std::string line = saved.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? saved.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == open) {
      ++depth;
    } else if (line == close) {
      --depth;
    } else if (line.compare(0, title.size(), title) == 0 && depth >= 0) {
      // The name is taken up to "]]>" on the same line, so a title must open and close its CDATA
      // on one line.
      const std::size_t stop = line.find("]]>");
      text += std::string(static_cast<std::size_t>(depth) * 2, ' ') +
              line.substr(title.size(), stop - title.size()) + "\n";
    }
  }
  return text;
}

std::map<std::wstring, std::string> MachineTreeTest::SandboxFiles() const {
  std::map<std::wstring, std::string> files;
  for (const std::wstring& name : sandbox_.FileNames()) {
    // operator[] creates the entry before the read, and a failed read leaves the marker so the
    // file still shows in the map.
    if (!sandbox_.ReadFile(name, &files[name])) files[name] = "<unreadable>";
  }
  return files;
}

::testing::AssertionResult MachineTreeTest::Answer(const std::wstring& text, int button,
                                                   const std::wstring& png) {
  // Waits for a dialog showing this text. If none appears, the failure names whatever dialog is
  // open instead, which helps tell a wrong question from no question at all.
  HWND question = WaitForDialogShowing(QvtId(), text);
  if (question == nullptr) {
    HWND other = FindProcessWindow(QvtId(), L"#32770", nullptr, nullptr);
    return ::testing::AssertionFailure()
           << "no question showing " << Utf8(text)
           << (other != nullptr ? "; open instead: " + DialogTexts(other) : std::string());
  }
  if (!png.empty()) {
    std::wstring error;
    // The picture is taken before the click, while the question is still on screen.
    if (!SaveWindowPng(question, ArtifactDirectory() + L"\\" + png, &error)) {
      return ::testing::AssertionFailure() << "no picture of the question: " << Utf8(error);
    }
  }
  // Success needs the click to be posted and the dialog to close, so a question that stays open
  // fails here.
  if (!PostButtonClick(question, button) || !WaitForWindowGone(question)) {
    return ::testing::AssertionFailure() << "the question did not take the answer";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult MachineTreeTest::WaitForOutline(const std::string& outline) {
  HWND message = nullptr;
  const bool shown = WaitUntil([&] {
    // Both the shown tree and the saved file must match, and no dialog may be open, so a save
    // still in progress keeps the wait going.
    if (Outline() == outline && SavedOutline() == outline && !ShowsDialog(QvtId())) return true;
    // A progress dialog comes and goes on its own; anything else is QVT
    // saying something.
    HWND dialog = FindProcessWindow(QvtId(), L"#32770", nullptr, nullptr);
    // A dialog without a progress bar ends the wait at once as a failure. A progress dialog does
    // not, since it closes on its own.
    if (dialog != nullptr && GetDlgItem(dialog, IDC_PROGRESS_BAR) == nullptr) message = dialog;
    return message != nullptr;
  });
  if (message != nullptr) {
    return ::testing::AssertionFailure() << "QVT showed " << DialogTexts(message);
  }
  if (!shown) {
    return ::testing::AssertionFailure() << "the tree shows\n" << Outline()
                                         << "the saved document\n" << SavedOutline()
                                         << "instead of\n" << outline;
  }
  return ::testing::AssertionSuccess();
}

void MachineTreeTest::SaveMainPng(const std::wstring& png) {
  std::wstring error;
  // Uses EXPECT, not ASSERT, so a missing picture is reported without stopping the test.
  EXPECT_TRUE(SaveWindowPng(main_, ArtifactDirectory() + L"\\" + png, &error)) << Utf8(error);
}

}  // namespace qvt::gui
