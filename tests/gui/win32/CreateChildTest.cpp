// Creating a child in a running QVT: the root's context menu, 子の作成, the
// system's folder chooser; the child appears under the root, the saved
// document lists it, and its configuration and disk are on the disk.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "RemoteBuffer.h"
#include "RemoteControls.h"
#include "RunningQvt.h"
#include "SettingsText.h"
#include "resource.h"

namespace qvt::gui {
namespace {

const char kCrLf[] = "\r\n";
const wchar_t kDocument[] = L"tree.qvt";

// A flat disk of 1 MiB: its descriptor and its data file.
bool WriteFlatDisk(QvtSandbox& sandbox, const std::wstring& stem) {
  const std::string descriptor = std::string("# Disk DescriptorFile\n") +
                                 "version=1\n"
                                 "CID=1234abcd\n"
                                 "parentCID=ffffffff\n"
                                 "createType=\"monolithicFlat\"\n"
                                 "\n"
                                 "# Extent description\n"
                                 "RW 2048 FLAT \"" +
                                 Utf8(stem) +
                                 "-flat.vmdk\" 0\n"
                                 "\n"
                                 "# The Disk Data Base\n"
                                 "#DDB\n"
                                 "\n"
                                 "ddb.virtualHWVersion = \"4\"\n"
                                 "ddb.geometry.cylinders = \"2\"\n"
                                 "ddb.geometry.heads = \"16\"\n"
                                 "ddb.geometry.sectors = \"63\"\n"
                                 "ddb.adapterType = \"ide\"\n";
  return sandbox.WriteFile(stem + L"-flat.vmdk", std::string(2048 * 512, '\0')) &&
         sandbox.WriteFile(stem + L".vmdk", descriptor);
}

std::string BaseVmx() {
  return std::string("config.version = \"8\"") + kCrLf + "virtualHW.version = \"7\"" + kCrLf +
         "ide0:0.present = \"TRUE\"" + kCrLf + "ide0:0.fileName = \"base.vmdk\"" + kCrLf +
         "displayName = \"base\"" + kCrLf;
}

// The document: the machine alone, beside the document.
std::string DocumentText() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") + kCrLf +
         "<qvt>" + kCrLf + "<type>VMware</type>" + kCrLf + "<VMwareNode>" + kCrLf +
         TextElement("title", L"base") + kCrLf + TextElement("directory", L"") + kCrLf +
         TextElement("vmxFile", L"base.vmx") + kCrLf + "<hardDiskList>" + kCrLf +
         TextElement("hardDisk", L"base.vmdk") + kCrLf + "</hardDiskList>" + kCrLf +
         TextElement("explanation", L"") + kCrLf + "<VMwareNodeList>" + kCrLf +
         "</VMwareNodeList>" + kCrLf + "</VMwareNode>" + kCrLf + "</qvt>" + kCrLf;
}

std::string SettingsOpening(const std::wstring& path) {
  std::string text = GivenSettings{}.Text();
  const std::string empty = "<tabIndex>-1</tabIndex>\r\n<qvtList>\r\n</qvtList>\r\n";
  const std::size_t at = text.find(empty);
  if (at == std::string::npos) return std::string();
  return text.replace(at, empty.size(),
                      "<tabIndex>0</tabIndex>\r\n<qvtList>\r\n<qvt>\r\n" +
                          TextElement("title", L"木") + "\r\n" + TextElement("path", path) +
                          "\r\n</qvt>\r\n</qvtList>\r\n");
}

HWND VisibleTree(HWND main) {
  HWND view = GetDlgItem(main, IDC_TAB_VIEW);
  for (HWND page = FindWindowExW(view, nullptr, L"QVTDocumentFrame", nullptr); page != nullptr;
       page = FindWindowExW(view, page, L"QVTDocumentFrame", nullptr)) {
    if (IsWindowVisible(page)) return GetDlgItem(page, IDC_TREE_VIEW);
  }
  return nullptr;
}

// Whether a child window of `dialog` shows `text`.
bool ShowsText(HWND dialog, const std::wstring& text) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (ControlText(child) == text) return true;
  }
  return false;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}


// The text of one item of a tree control of another process.
bool TreeText(HWND tree, HTREEITEM item, std::wstring* text) {
  constexpr std::size_t kChars = 520;
  RemoteBuffer remote(tree, sizeof(TVITEMW) + kChars * sizeof(wchar_t));
  if (!remote.IsValid()) return false;
  TVITEMW query{};
  query.mask = TVIF_HANDLE | TVIF_TEXT;
  query.hItem = item;
  query.pszText = static_cast<wchar_t*>(remote.At(sizeof(TVITEMW)));
  query.cchTextMax = static_cast<int>(kChars);
  LRESULT ok = 0;
  if (!remote.Put(query) || !SendBounded(tree, TVM_GETITEMW, 0, remote.Param(), &ok) || ok == 0) {
    return false;
  }
  TVITEMW answer{};
  std::vector<wchar_t> chars(kChars, L'\0');
  if (!remote.Get(&answer) || answer.pszText != query.pszText ||
      !remote.Read(chars.data(), chars.size() * sizeof(wchar_t), sizeof(TVITEMW))) {
    return false;
  }
  chars.back() = L'\0';
  *text = chars.data();
  return true;
}

HTREEITEM NextItem(HWND tree, UINT relation, HTREEITEM item) {
  LRESULT next = 0;
  if (!SendBounded(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item), &next)) {
    return nullptr;
  }
  return reinterpret_cast<HTREEITEM>(next);
}

std::wstring SelectedText(HWND tree) {
  std::wstring text;
  HTREEITEM selected = NextItem(tree, TVGN_CARET, nullptr);
  if (selected == nullptr || !TreeText(tree, selected, &text)) return std::wstring();
  return text;
}

std::vector<std::wstring> PathComponents(const std::wstring& path) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (const wchar_t c : path + L"\\") {
    if (c != L'\\') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}

// Whether a chooser item shows this path component: a folder by its name,
// a drive as its label followed by the drive in parentheses (" (Z:)").
bool ShowsComponent(const std::wstring& text, const std::wstring& part) {
  if (text == part) return true;
  if (part.size() != 2 || part[1] != L':') return false;
  const std::wstring drive = L"(" + part + L")";
  return text.size() >= drive.size() &&
         _wcsicmp(text.c_str() + text.size() - drive.size(), drive.c_str()) == 0;
}

// The last component of `parts` that `text` shows, or parts.size().
std::size_t ShownComponent(const std::vector<std::wstring>& parts, const std::wstring& text) {
  for (std::size_t i = parts.size(); i > 0; --i) {
    if (ShowsComponent(text, parts[i - 1])) return i - 1;
  }
  return parts.size();
}

// The chooser's item that shows `drive`, looked for from its top items down
// (Desktop, My Computer, the drives), each level's texts read before any of
// its items is opened, as a user would look.
HTREEITEM FindDriveItem(HWND tree, const std::wstring& drive) {
  std::vector<HTREEITEM> level;
  for (HTREEITEM i = NextItem(tree, TVGN_ROOT, nullptr); i != nullptr;
       i = NextItem(tree, TVGN_NEXT, i)) {
    level.push_back(i);
  }
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    for (HTREEITEM item : level) {
      std::wstring text;
      if (TreeText(tree, item, &text) && ShowsComponent(text, drive)) return item;
    }
    std::vector<HTREEITEM> below;
    for (HTREEITEM item : level) {
      LRESULT ignored = 0;
      SendBounded(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item), &ignored);
      for (HTREEITEM child = NextItem(tree, TVGN_CHILD, item); child != nullptr;
           child = NextItem(tree, TVGN_NEXT, child)) {
        below.push_back(child);
      }
    }
    level = below;
  }
  return nullptr;
}

// Brings the folder chooser's selection to `folder`. The chooser is asked
// to start there; under Wine it may stop on a folder above it, from which
// the rest of the way is opened item by item as a user would. While Wine
// fills the tree the selection passes other folders (the drive's first
// entries), slowly on a loaded machine, and now and then it stays on one of
// them: then the way starts from the drive's item.
::testing::AssertionResult SelectFolder(HWND tree, const std::wstring& folder) {
  const std::vector<std::wstring> parts = PathComponents(folder);
  if (WaitUntil([&] { return SelectedText(tree) == parts.back(); }, 5000)) {
    return ::testing::AssertionSuccess();
  }
  std::wstring start;
  WaitUntil([&] {
    start = SelectedText(tree);
    return ShownComponent(parts, start) < parts.size();
  }, 15000);
  std::size_t at = ShownComponent(parts, start);
  HTREEITEM item = nullptr;
  if (at < parts.size()) {
    item = NextItem(tree, TVGN_CARET, nullptr);
  } else {
    item = FindDriveItem(tree, parts.front());
    if (item == nullptr) {
      return ::testing::AssertionFailure() << "the chooser stands on " << Utf8(start)
                                           << " and shows no " << Utf8(parts.front());
    }
    at = 0;
    start = parts.front();
  }
  for (auto next = parts.begin() + static_cast<std::ptrdiff_t>(at) + 1; next != parts.end();
       ++next) {
    LRESULT ignored = 0;
    SendBounded(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item), &ignored);
    HTREEITEM child = NextItem(tree, TVGN_CHILD, item);
    std::wstring text;
    while (child != nullptr && !(TreeText(tree, child, &text) && text == *next)) {
      child = NextItem(tree, TVGN_NEXT, child);
    }
    if (child == nullptr) {
      return ::testing::AssertionFailure() << "no " << Utf8(*next) << " below " << Utf8(start);
    }
    LRESULT ok = 0;
    if (!SendBounded(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child), &ok) ||
        ok == 0) {
      return ::testing::AssertionFailure() << "could not select " << Utf8(*next);
    }
    item = child;
  }
  if (SelectedText(tree) != parts.back()) {
    return ::testing::AssertionFailure() << "the selection ended on " << Utf8(SelectedText(tree));
  }
  return ::testing::AssertionSuccess();
}

using CreateChildTest = QvtSandboxTest;

TEST_F(CreateChildTest, TheRootsMenuMakesAChildInTheChosenFolder) {
  ASSERT_TRUE(WriteFlatDisk(sandbox_, L"base"));
  ASSERT_TRUE(sandbox_.WriteFile(L"base.vmx", BaseVmx()));
  ASSERT_TRUE(sandbox_.WriteFile(kDocument, DocumentText()));
  ASSERT_TRUE(sandbox_.WriteSettings(SettingsOpening(sandbox_.PathOf(kDocument))));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  HWND tree = nullptr;
  std::vector<TreeItem> roots;
  ASSERT_TRUE(WaitUntil([&] {
    tree = VisibleTree(main);
    return tree != nullptr && TreeItems(tree, &roots) && roots.size() == 1 &&
           roots[0].IsSelected();
  })) << "the document's root did not show selected";
  const std::vector<std::wstring> before = sandbox_.FileNames();

  // The menu key's context menu on the selected root; 子の作成(&C).
  ASSERT_TRUE(
      PostMessageW(tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree), MAKELPARAM(-1, -1)));
  HWND menu = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    menu = FindProcessWindow(sandbox_.Qvt().Id(), L"#32768", nullptr, nullptr);
    return menu != nullptr;
  })) << "the node menu did not open";
  ASSERT_TRUE(PostMessageW(menu, WM_CHAR, L'c', 0));

  // The folder chooser starts in the machine's folder: its OK takes it.
  HWND chooser = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    chooser = FindProcessWindow(sandbox_.Qvt().Id(), L"#32770", nullptr, nullptr);
    return chooser != nullptr && ShowsText(chooser, L"どこに作成しますか?");
  })) << "no folder chooser";
  HWND folders = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    return (folders = FindWindowExW(chooser, nullptr, WC_TREEVIEWW, nullptr)) != nullptr;
  })) << "the chooser has no folder tree";
  // Only the sandbox's own folder may receive the child.
  ASSERT_TRUE(SelectFolder(folders, sandbox_.Folder()));
  std::wstring error;
  EXPECT_TRUE(SaveWindowPng(chooser, ArtifactDirectory() + L"\\create-child-folder.png", &error))
      << Utf8(error);
  ASSERT_TRUE(PostButtonClick(chooser, IDOK));
  ASSERT_TRUE(WaitForWindowGone(chooser));
  // The machine's own folder: the child comes with no question about the
  // parent's path and no error. Whichever shows first, the child or a
  // dialog, decides; a progress dialog is no answer.
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    if (TreeItems(tree, &roots) && roots.size() == 1 && roots[0].children.size() == 1) {
      return true;
    }
    dialog = FindProcessWindow(sandbox_.Qvt().Id(), L"#32770", nullptr, nullptr);
    if (dialog != nullptr && GetDlgItem(dialog, IDC_PROGRESS_BAR) != nullptr) dialog = nullptr;
    return dialog != nullptr;
  })) << "neither the child nor a dialog appeared";
  if (dialog != nullptr) {
    std::wstring texts = ControlText(dialog);
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      texts += L" | " + ControlText(child);
    }
    // No: a question's answer that makes nothing.
    PostButtonClick(dialog, IDNO);
    PostButtonClick(dialog, IDOK);
    FAIL() << "a dialog came instead of the child: " << Utf8(texts);
  }
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), nullptr, L"エラー", nullptr), nullptr);
  const std::wstring childTitle = roots[0].children[0].text;
  EXPECT_EQ(childTitle.rfind(L"base", 0), 0u) << Utf8(childTitle);
  EXPECT_NE(childTitle, L"base");

  // The new files: one configuration and its disk.
  std::vector<std::wstring> added;
  for (const std::wstring& name : sandbox_.FileNames()) {
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  }
  std::wstring childVmx;
  std::wstring childDisk;
  for (const std::wstring& name : added) {
    if (EndsWith(name, L".vmx")) childVmx = name;
    if (EndsWith(name, L".vmdk")) childDisk = name;
  }
  ASSERT_FALSE(childVmx.empty()) << "no child configuration among the new files";
  ASSERT_FALSE(childDisk.empty()) << "no child disk among the new files";
  std::string vmx;
  ASSERT_TRUE(sandbox_.ReadFile(childVmx, &vmx));
  EXPECT_NE(vmx.find("\"" + Utf8(childDisk) + "\""), std::string::npos) << vmx;
  std::string disk;
  ASSERT_TRUE(sandbox_.ReadFile(childDisk, &disk));
  EXPECT_NE(disk.find("parentFileNameHint=\"base.vmdk\""), std::string::npos)
      << disk.substr(0, 2048);
  // The parent is as it was.
  std::string parentVmx;
  ASSERT_TRUE(sandbox_.ReadFile(L"base.vmx", &parentVmx));
  EXPECT_EQ(parentVmx, BaseVmx());

  // The saved document lists the child under the root.
  std::string saved;
  ASSERT_TRUE(sandbox_.ReadFile(kDocument, &saved));
  const std::size_t childList = saved.find("<VMwareNodeList>\r\n<VMwareNode>");
  ASSERT_NE(childList, std::string::npos) << saved;
  EXPECT_NE(saved.find(TextElement("vmxFile", childVmx), childList), std::string::npos) << saved;
  EXPECT_NE(saved.find(TextElement("hardDisk", childDisk), childList), std::string::npos) << saved;
  EXPECT_NE(saved.find(TextElement("title", childTitle), childList), std::string::npos) << saved;

  EXPECT_TRUE(SaveWindowPng(main, ArtifactDirectory() + L"\\create-child.png", &error))
      << Utf8(error);
  ASSERT_TRUE(ExitSandboxQvt());
}

}  // namespace
}  // namespace qvt::gui
