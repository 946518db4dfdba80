// File > New in a running QVT: the save dialog names the new .qvt, the open
// dialog the machine; the new tab shows the machine as the root and the
// file on the disk holds it. A machine without a disk, and a document that
// is open already, are refused with a message and leave the files alone.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "Dialogs.h"
#include "RemoteControls.h"
#include "RunningQvt.h"
#include "SettingsText.h"
#include "resource.h"

namespace qvt::gui {
namespace {

const char kCrLf[] = "\r\n";

using NewDocumentTest = QvtSandboxTest;

// A flat disk of 1 MiB: its descriptor and its data file.
bool WriteFlatDisk(QvtSandbox& sandbox, const std::wstring& stem) {
  const std::string data = Utf8(stem) + "-flat.vmdk";
  const std::string descriptor = std::string("# Disk DescriptorFile\n") +
                                 "version=1\n"
                                 "CID=1234abcd\n"
                                 "parentCID=ffffffff\n"
                                 "createType=\"monolithicFlat\"\n"
                                 "\n"
                                 "# Extent description\n"
                                 "RW 2048 FLAT \"" +
                                 data +
                                 "\" 0\n"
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

// A configuration with the disks on the first SCSI bus.
std::string VmxText(const std::string& displayName, const std::vector<std::string>& disks) {
  std::string text = std::string("config.version = \"8\"") + kCrLf + "virtualHW.version = \"7\"" +
                     kCrLf + "scsi0.present = \"TRUE\"" + kCrLf;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const std::string slot = "scsi0:" + std::to_string(i);
    text += slot + ".present = \"TRUE\"" + kCrLf + slot + ".fileName = \"" + disks[i] + "\"" +
            kCrLf;
  }
  return text + "displayName = \"" + displayName + "\"" + kCrLf;
}

std::string QvtText(const std::wstring& title) {
  const std::string end = "\r\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" + end + "<qvt>" + end +
         "<type>VMware</type>" + end + "<VMwareNode>" + end + TextElement("title", title) + end +
         TextElement("directory", L"") + end + TextElement("vmxFile", L"old.vmx") + end +
         "<hardDiskList>" + end + TextElement("hardDisk", L"old.vmdk") + end + "</hardDiskList>" +
         end + TextElement("explanation", L"") + end + "<VMwareNodeList>" + end +
         "</VMwareNodeList>" + end + "</VMwareNode>" + end + "</qvt>" + end;
}

// QVT.DAT with default settings whose start list opens `paths`, tab
// `tabIndex` selected.
std::string SettingsOpening(const std::vector<std::wstring>& paths, int tabIndex) {
  std::string text = GivenSettings{}.Text();
  const std::string empty = "<tabIndex>-1</tabIndex>\r\n<qvtList>\r\n</qvtList>\r\n";
  const std::size_t at = text.find(empty);
  if (at == std::string::npos) return std::string();
  std::string list = "<tabIndex>" + std::to_string(tabIndex) + "</tabIndex>\r\n<qvtList>\r\n";
  for (const std::wstring& path : paths) {
    list += "<qvt>\r\n" + TextElement("title", L"開いている") + "\r\n" +
            TextElement("path", path) + "\r\n</qvt>\r\n";
  }
  return text.replace(at, empty.size(), list + "</qvtList>\r\n");
}

HWND StripOf(HWND main) {
  HWND view = GetDlgItem(main, IDC_TAB_VIEW);
  return view != nullptr ? GetDlgItem(view, IDC_TAB_VIEW) : nullptr;
}

// The tree of the selected tab: the visible document window's tree.
HWND VisibleTree(HWND main) {
  HWND view = GetDlgItem(main, IDC_TAB_VIEW);
  for (HWND page = FindWindowExW(view, nullptr, L"QVTDocumentFrame", nullptr); page != nullptr;
       page = FindWindowExW(view, page, L"QVTDocumentFrame", nullptr)) {
    if (IsWindowVisible(page)) return GetDlgItem(page, IDC_TREE_VIEW);
  }
  return nullptr;
}

int PageCount(HWND main) {
  int count = 0;
  HWND view = GetDlgItem(main, IDC_TAB_VIEW);
  for (HWND page = FindWindowExW(view, nullptr, L"QVTDocumentFrame", nullptr); page != nullptr;
       page = FindWindowExW(view, page, L"QVTDocumentFrame", nullptr)) {
    ++count;
  }
  return count;
}

std::string Describe(const TabStrip& strip) {
  std::string text = "selected " + std::to_string(strip.selected) + ":";
  for (const std::wstring& t : strip.texts) text += " [" + Utf8(t) + "]";
  return text;
}

// The file name box of the system's file dialogs: edt1 in the classic
// template, the combo box cmb13 in the explorer one.
bool SetChosenFile(HWND chooser, const std::wstring& path) {
  for (int id : {0x480, 0x47c}) {
    if (GetDlgItem(chooser, id) != nullptr && SetItemText(chooser, id, path)) return true;
  }
  return false;
}

std::wstring DialogTexts(HWND dialog) {
  std::wstring texts;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    texts += ControlText(child) + L"|";
  }
  return texts;
}

// Waits for the file dialog titled `title`, types `path` and presses OK.
::testing::AssertionResult ChooseInDialog(DWORD processId, HWND main, const wchar_t* title,
                                          const std::wstring& path) {
  HWND chooser = WaitForDialog(processId, title, main);
  if (chooser == nullptr) return ::testing::AssertionFailure() << "no dialog " << Utf8(title);
  if (!SetChosenFile(chooser, path)) {
    return ::testing::AssertionFailure() << "no file name box in " << Utf8(title);
  }
  if (!PostButtonClick(chooser, IDOK)) return ::testing::AssertionFailure() << "no OK";
  if (!WaitForWindowGone(chooser)) {
    return ::testing::AssertionFailure() << Utf8(title) << " did not close";
  }
  return ::testing::AssertionSuccess();
}

const wchar_t kSaveTitle[] = L"QVTファイルの新規作成";
const wchar_t kVmxTitle[] = L"管理するVMXファイルの選択";

TEST_F(NewDocumentTest, CtrlNMakesADocumentOfTheChosenMachine) {
  ASSERT_TRUE(WriteFlatDisk(sandbox_, L"base"));
  ASSERT_TRUE(sandbox_.WriteFile(L"base.vmx", VmxText("Base machine", {"base.vmdk"})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);

  // The accelerator, through the input queue as the user types it.
  ASSERT_TRUE(PressKeys(main, {VK_CONTROL, 'N'}));
  const std::wstring document = sandbox_.PathOf(L"新しい木.qvt");
  ASSERT_TRUE(ChooseInDialog(sandbox_.Qvt().Id(), main, kSaveTitle, document));
  ASSERT_TRUE(ChooseInDialog(sandbox_.Qvt().Id(), main, kVmxTitle, sandbox_.PathOf(L"base.vmx")));

  TabStrip seen;
  EXPECT_TRUE(WaitUntil([&] {
    return TabItems(StripOf(main), &seen) &&
           seen.texts == std::vector<std::wstring>{L"新しい木.qvt"} && seen.selected == 0;
  })) << Describe(seen);
  std::vector<TreeItem> roots;
  EXPECT_TRUE(WaitUntil([&] {
    HWND tree = VisibleTree(main);
    return tree != nullptr && TreeItems(tree, &roots) && roots.size() == 1;
  }));
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].text, L"Base machine");
  EXPECT_TRUE(roots[0].children.empty());
  EXPECT_TRUE(roots[0].IsSelected());
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), nullptr, L"エラー", nullptr), nullptr);

  // The document on the disk holds the machine; the directory is stored
  // relative (qvtNodeAbsolute is off by default): the machine is beside it.
  std::string saved;
  ASSERT_TRUE(sandbox_.ReadFile(L"新しい木.qvt", &saved));
  for (const std::string& part :
       {std::string("<type>VMware</type>"), TextElement("title", L"Base machine"),
        TextElement("directory", L""), TextElement("vmxFile", L"base.vmx"),
        TextElement("hardDisk", L"base.vmdk"), std::string("<VMwareNodeList>\r\n</VMwareNodeList>")}) {
    EXPECT_NE(saved.find(part), std::string::npos) << part << " not in\n" << saved;
  }
  EXPECT_FALSE(sandbox_.FileExists(L"新しい木.qvt_QVT_SAVE"));

  std::wstring error;
  EXPECT_TRUE(SaveWindowPng(main, ArtifactDirectory() + L"\\new-document.png", &error))
      << Utf8(error);
  ASSERT_TRUE(ExitSandboxQvt());
  // The new tab goes into the start list like an opened one (absolute:
  // datQvtAbsolute is on by default).
  const std::string dat = sandbox_.ReadSettings();
  EXPECT_NE(dat.find(TextElement("path", document)), std::string::npos) << dat;
  EXPECT_NE(dat.find(TextElement("title", L"新しい木.qvt")), std::string::npos) << dat;
}

TEST_F(NewDocumentTest, AMachineWithoutDisksIsReportedAndNoFileIsMade) {
  ASSERT_TRUE(sandbox_.WriteFile(L"nodisk.vmx", VmxText("No disk", {})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  const std::vector<std::wstring> before = sandbox_.FileNames();

  // The toolbar's New button, clicked.
  HWND rebar = GetDlgItem(main, IDW_REBAR);
  HWND toolbar = rebar != nullptr ? GetDlgItem(rebar, IDW_TOOLBAR) : nullptr;
  RECT button{};
  ASSERT_TRUE(toolbar != nullptr && ToolbarButtonRect(toolbar, ID_FILE_NEW, &button));
  ASSERT_TRUE(WaitUntil([&] { return ToolbarButtonEnabled(toolbar, ID_FILE_NEW); }));
  ASSERT_TRUE(PostClick(toolbar, POINT{(button.left + button.right) / 2,
                                       (button.top + button.bottom) / 2}));
  ASSERT_TRUE(ChooseInDialog(sandbox_.Qvt().Id(), main, kSaveTitle, sandbox_.PathOf(L"空.qvt")));
  ASSERT_TRUE(
      ChooseInDialog(sandbox_.Qvt().Id(), main, kVmxTitle, sandbox_.PathOf(L"nodisk.vmx")));
  HWND error = WaitForDialog(sandbox_.Qvt().Id(), L"エラー", main);
  ASSERT_NE(error, nullptr) << "no error for a machine without disks";
  const std::wstring texts = DialogTexts(error);
  EXPECT_NE(texts.find(L"VMXファイルの読み込みに失敗しました。"), std::wstring::npos)
      << Utf8(texts);
  std::wstring shotError;
  EXPECT_TRUE(SaveWindowPng(error, ArtifactDirectory() + L"\\new-document-no-disk.png",
                            &shotError))
      << Utf8(shotError);
  ASSERT_TRUE(PostButtonClick(error, IDOK));
  ASSERT_TRUE(WaitForWindowGone(error));

  TabStrip seen;
  EXPECT_TRUE(TabItems(StripOf(main), &seen) && seen.texts.empty()) << Describe(seen);
  EXPECT_EQ(PageCount(main), 0);
  EXPECT_EQ(sandbox_.FileNames(), before);
  ASSERT_TRUE(ExitSandboxQvt());
}

// The user agrees to replace a .qvt that a tab shows: the new document is
// refused, the file stays as it was, and its tab is the one shown. Another
// tab is selected when the command starts, so that the refusal has to
// change tabs.
TEST_F(NewDocumentTest, ADocumentOpenInATabIsNotReplaced) {
  const std::string old = QvtText(L"前からの木");
  ASSERT_TRUE(sandbox_.WriteFile(L"open.qvt", old));
  ASSERT_TRUE(sandbox_.WriteFile(L"other.qvt", QvtText(L"別の木")));
  ASSERT_TRUE(WriteFlatDisk(sandbox_, L"base"));
  ASSERT_TRUE(sandbox_.WriteFile(L"base.vmx", VmxText("Base machine", {"base.vmdk"})));
  ASSERT_TRUE(sandbox_.WriteSettings(
      SettingsOpening({sandbox_.PathOf(L"open.qvt"), sandbox_.PathOf(L"other.qvt")}, 1)));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  TabStrip seen;
  std::vector<TreeItem> roots;
  ASSERT_TRUE(WaitUntil([&] {
    HWND tree = VisibleTree(main);
    return TabItems(StripOf(main), &seen) && seen.texts.size() == 2 && seen.selected == 1 &&
           tree != nullptr && TreeItems(tree, &roots) && roots.size() == 1 &&
           roots[0].text == L"別の木";
  })) << Describe(seen);

  PostCommand(main, ID_FILE_NEW);
  HWND chooser = WaitForDialog(sandbox_.Qvt().Id(), kSaveTitle, main);
  ASSERT_NE(chooser, nullptr);
  // Another spelling of the open document's path.
  ASSERT_TRUE(SetChosenFile(chooser, sandbox_.Folder() + L"\\.\\OPEN.qvt"));
  ASSERT_TRUE(PostButtonClick(chooser, IDOK));
  // The dialog's own overwrite question comes first.
  HWND question = WaitForDialog(sandbox_.Qvt().Id(), nullptr, chooser);
  ASSERT_NE(question, nullptr) << "no overwrite question";
  ASSERT_TRUE(PostButtonClick(question, IDYES));
  ASSERT_TRUE(WaitForWindowGone(chooser));

  HWND error = WaitForDialog(sandbox_.Qvt().Id(), L"エラー", main);
  ASSERT_NE(error, nullptr) << "no refusal";
  const std::wstring texts = DialogTexts(error);
  EXPECT_NE(texts.find(L"このQVTファイルは既にタブで開かれています。"), std::wstring::npos)
      << Utf8(texts);
  EXPECT_NE(texts.find(sandbox_.PathOf(L"OPEN.qvt")), std::wstring::npos)
      << Utf8(texts);
  std::wstring shotError;
  EXPECT_TRUE(SaveWindowPng(error, ArtifactDirectory() + L"\\new-document-open-already.png",
                            &shotError))
      << Utf8(shotError);
  ASSERT_TRUE(PostButtonClick(error, IDOK));
  ASSERT_TRUE(WaitForWindowGone(error));
  // No configuration was asked for.
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), nullptr, kVmxTitle, nullptr), nullptr);
  // The tab changes once the message is closed.
  EXPECT_TRUE(WaitUntil([&] {
    HWND shown = VisibleTree(main);
    return TabItems(StripOf(main), &seen) && seen.texts.size() == 2 && seen.selected == 0 &&
           shown != nullptr && TreeItems(shown, &roots) && roots.size() == 1 &&
           roots[0].text == L"前からの木";
  })) << Describe(seen) << ", the page shown is not the open document's";
  EXPECT_EQ(PageCount(main), 2);
  std::string bytes;
  ASSERT_TRUE(sandbox_.ReadFile(L"open.qvt", &bytes));
  EXPECT_EQ(bytes, old);
  ASSERT_TRUE(ExitSandboxQvt());
}

}  // namespace
}  // namespace qvt::gui
