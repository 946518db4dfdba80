// The node and tab dialogs as real windows, shown by qvt_dialog_host as
// QVT's frames will show them: what each shows, what OK and Cancel give
// back, the inputs that keep a dialog open, and the disk list's commands on
// a real child disk.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ChildDiskKit.h"
#include "DialogHostRecord.h"
#include "Dialogs.h"
#include "GuiHarness.h"
#include "TempFolder.h"
#include "TextForms.h"
#include "resource.h"

namespace qvt::gui {
namespace {

// Captions the tests find the dialogs by: each is passed as the caption to look for, so a dialog
// with another title is not found and the test stops at its null check.
constexpr wchar_t kPropertyCaption[] = L"プロパティ";
constexpr wchar_t kFolderInfoCaption[] = L"フォルダ情報";
constexpr wchar_t kTabEditCaption[] = L"タブの編集";
constexpr wchar_t kNewNameCaption[] = L"子ファイルの名前設定";
constexpr wchar_t kHardDiskCaption[] = L"ハードディスクのプロパティ";

// One run of the host: the request is written and the host started; the
// dialog is found owned by the host's window.
class HostedDialog {
 public:
  // The request is taken by value so the result path can be added to this copy before it is
  // written. The host learns the request's path only through the environment variable, which is
  // set just around the start and removed right after.
  HostedDialog(const test::TempFolder& dir, DialogHostRecord request)
      : resultPath_(dir.Windows(L"result.txt")) {
    request.Add("result", resultPath_);
    const std::wstring requestPath = dir.Windows(L"request.txt");
    // On a failed write the host is never started, so Owner and Dialog give null and each test
    // stops at its ASSERT_NE.
    if (!request.Write(requestPath)) {
      ADD_FAILURE() << "cannot write the request";
      return;
    }
    SetEnvironmentVariableW(kDialogHostRequestVariable, requestPath.c_str());
    std::wstring error;
    process_ = Process::Start(ProgramDirectory() + L"\\qvt_dialog_host.exe", &error);
    SetEnvironmentVariableW(kDialogHostRequestVariable, nullptr);
    if (!process_.IsStarted()) ADD_FAILURE() << Utf8(error);
  }

  // The first window found is cached and later calls return it without waiting; while none has
  // been found, each call waits again, and an unstarted host gives null at once.
  HWND Owner() {
    if (owner_ == nullptr && process_.IsStarted()) {
      owner_ = WaitForWindow(process_.Id(), kDialogHostOwnerClass, nullptr);
    }
    return owner_;
  }
  // The dialog with that caption owned by `owner` (the host's window when
  // null).
  HWND Dialog(const wchar_t* caption, HWND owner = nullptr) {
    if (owner == nullptr) owner = Owner();
    if (owner == nullptr) return nullptr;
    // The process id and the owner together pick the dialog, so a dialog opened by another dialog
    // (the hard disk one, the error box) is found by passing that dialog as `owner`.
    return WaitForDialog(process_.Id(), caption, owner);
  }
  DWORD ProcessId() const { return process_.Id(); }

  // Waits for the host to end; what the dialog gave back.
  DialogHostRecord Result() {
    DialogHostRecord result;
    // Preset to nonzero, so the check below passes only if the wait writes a code of 0.
    DWORD code = 1;
    // On timeout an empty record comes back without a read, and the failure is recorded here.
    if (!process_.WaitForExit(kWaitMs, &code)) {
      ADD_FAILURE() << "the dialog host did not end";
      return result;
    }
    EXPECT_EQ(code, 0u) << "the host could not run the dialog or write its result";
    // The result file is read even after a nonzero exit code, so what was written still reaches
    // the test.
    EXPECT_TRUE(result.Read(resultPath_));
    return result;
  }

 private:
  // Where the host is told to write its answer; Result reads it only after the host has exited.
  std::wstring resultPath_;
  Process process_;
  // Cached host window; null until Owner has found it.
  HWND owner_ = nullptr;
};

// The control that has the focus in the dialog's thread.
HWND FocusOf(HWND dialog) {
  // cbSize must be set before GetGUIThreadInfo accepts the struct. The focus is asked of the
  // dialog's own thread because it lives in the host process, and this process's own focus would
  // say nothing about it.
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// The dialog lies centred on its owner (to a pixel of rounding).
void ExpectCentredOn(HWND dialog, HWND owner) {
  RECT d{};
  RECT o{};
  ASSERT_TRUE(GetWindowRect(dialog, &d));
  ASSERT_TRUE(GetWindowRect(owner, &o));
  // Centres are compared in integer halves. For example, a dialog spanning 101..301 has centre
  // 201, and an owner spanning 0..401 has centre 200, which is within the tolerance of 1.
  EXPECT_NEAR((d.left + d.right) / 2, (o.left + o.right) / 2, 1);
  EXPECT_NEAR((d.top + d.bottom) / 2, (o.top + o.bottom) / 2, 1);
}

// The PNG goes into the artifact directory under `name`. A failed save is only an EXPECT, so the
// test goes on with its checks.
void Shoot(HWND window, const wchar_t* name) {
  std::wstring error;
  EXPECT_TRUE(SaveWindowPng(window, ArtifactDirectory() + L"\\" + name, &error)) << Utf8(error);
}

// A list box entry of the host's dialog (the system carries LB_GETTEXT's
// text across processes for plain list boxes).
std::wstring ListEntry(HWND dialog, int id, int index) {
  HWND list = GetDlgItem(dialog, id);
  LRESULT length = 0;
  if (!SendBounded(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0, &length) || length < 0) {
    return L"<none>";
  }
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT copied = 0;
  if (!SendBounded(list, LB_GETTEXT, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(&text[0]), &copied) ||
      copied < 0) {
    return L"<none>";
  }
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

// The repeated "disk" key gives two list entries in order. The explanation carries a CRLF, and x
// is negative, so both are checked to come through unchanged.
DialogHostRecord PropertyRequest() {
  DialogHostRecord request;
  request.Add("dialog", L"property");
  request.Add("title", L"テスト機 (Windows 2000)");
  request.Add("directory", L"C:\\仮想マシン\\子");
  request.Add("vmxFile", L"Windows 2000 Professional.vmx");
  request.Add("disk", L"disk1.vmdk");
  request.Add("disk", L"..\\共有\\data.vmdk");
  request.Add("explanation", L"一行目\r\nsecond line");
  request.Add("hasWindowPos", L"1");
  request.Add("x", L"-12");
  request.Add("y", L"340");
  return request;
}

// Each test gets a fresh folder for its request and result files.
class NodeDialogs : public testing::Test {
 protected:
  test::TempFolder dir_;
};

TEST_F(NodeDialogs, PropertyDialogShowsTheNodeAndGivesBackWhatWasTyped) {
  HostedDialog host(dir_, PropertyRequest());
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  ExpectCentredOn(dialog, host.Owner());
  EXPECT_EQ(ItemText(dialog, IDC_PROPERTY_TITLE), L"テスト機 (Windows 2000)");
  EXPECT_EQ(ItemText(dialog, IDC_PROPERTY_VMX_FILE), L"Windows 2000 Professional.vmx");
  EXPECT_EQ(ItemText(dialog, IDC_PROPERTY_EXPLANATION), L"一行目\r\nsecond line");
  EXPECT_EQ(ButtonCheck(dialog, IDC_PROPERTY_WINDOW_POSITION), BST_CHECKED);
  EXPECT_EQ(ItemText(dialog, IDC_PROPERTY_WINDOW_X), L"-12");
  EXPECT_EQ(ItemText(dialog, IDC_PROPERTY_WINDOW_Y), L"340");
  EXPECT_TRUE(IsItemEnabled(dialog, IDC_PROPERTY_WINDOW_X));
  LRESULT count = 0;
  // The list must hold exactly the two disks of the request, in the order they were added.
  ASSERT_TRUE(SendBounded(GetDlgItem(dialog, IDC_PROPERTY_DISK_LIST), LB_GETCOUNT, 0, 0, &count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ListEntry(dialog, IDC_PROPERTY_DISK_LIST, 0), L"disk1.vmdk");
  EXPECT_EQ(ListEntry(dialog, IDC_PROPERTY_DISK_LIST, 1), L"..\\共有\\data.vmdk");
  Shoot(dialog, L"property-dialog.png");

  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_TITLE, L"新しい題名"));
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_EXPLANATION, L"a\r\nb\r\n"));
  // The smallest int is accepted. The next test shows that one past the largest int is refused.
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_WINDOW_X, L"-2147483648"));
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_WINDOW_Y, L"0"));
  // Posted, so the call returns while the dialog closes; Result then waits for the host to exit
  // and reads what it wrote.
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  const DialogHostRecord result = host.Result();
  EXPECT_EQ(result.Get("answer"), L"ok");
  EXPECT_EQ(result.Get("title"), L"新しい題名");
  EXPECT_EQ(result.Get("explanation"), L"a\r\nb\r\n");
  EXPECT_EQ(result.Get("hasWindowPos"), L"1");
  EXPECT_EQ(result.Get("x"), L"-2147483648");
  EXPECT_EQ(result.Get("y"), L"0");
}

TEST_F(NodeDialogs, PropertyDialogCancelGivesNothingBack) {
  HostedDialog host(dir_, PropertyRequest());
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_TITLE, L"捨てる"));
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  const DialogHostRecord result = host.Result();
  EXPECT_EQ(result.Get("answer"), L"cancel");
  // After Cancel the title in the result is still the request's value; the typed text is dropped.
  EXPECT_EQ(result.Get("title"), L"テスト機 (Windows 2000)");
}

TEST_F(NodeDialogs, PropertyDialogStaysOpenOnABadCoordinateWithTheFocusInIt) {
  HostedDialog host(dir_, PropertyRequest());
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  // Each row is one bad pair and the edit that must hold the focus afterwards. Each pair has
  // exactly one bad member: "abc", "" and "-" are not numbers, and 2147483648 is one past the
  // largest int.
  const struct {
    const wchar_t* x;
    const wchar_t* y;
    int focus;
  } cases[] = {
      {L"abc", L"1", IDC_PROPERTY_WINDOW_X},
      {L"", L"1", IDC_PROPERTY_WINDOW_X},
      {L"1", L"2147483648", IDC_PROPERTY_WINDOW_Y},
      {L"1", L"-", IDC_PROPERTY_WINDOW_Y},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_WINDOW_X, c.x));
    ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_WINDOW_Y, c.y));
    // Sent: when it returns the dialog has judged the input.
    ASSERT_TRUE(ClickButtonNow(dialog, IDOK));
    // ASSERT stops the loop at the first case that closed the dialog, so later cases never act on
    // a dead handle.
    ASSERT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << Utf8(c.x) << " " << Utf8(c.y);
    EXPECT_EQ(FocusOf(dialog), GetDlgItem(dialog, c.focus)) << Utf8(c.x) << " " << Utf8(c.y);
  }
  // After every refusal the same dialog still accepts good values, and those reach the result.
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_WINDOW_X, L"5"));
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_WINDOW_Y, L"-6"));
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  const DialogHostRecord result = host.Result();
  EXPECT_EQ(result.Get("answer"), L"ok");
  EXPECT_EQ(result.Get("x"), L"5");
  EXPECT_EQ(result.Get("y"), L"-6");
}

TEST_F(NodeDialogs, PropertyDialogWithTheBoxUncheckedKeepsTheOldPosition) {
  HostedDialog host(dir_, PropertyRequest());
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  // Unchecking the box disables both edits but keeps their texts. On OK the result's x and y come
  // from the request, so the "not read" text typed into X is ignored.
  ASSERT_TRUE(ClickCheckTo(dialog, IDC_PROPERTY_WINDOW_POSITION, false));
  EXPECT_FALSE(IsItemEnabled(dialog, IDC_PROPERTY_WINDOW_X));
  EXPECT_FALSE(IsItemEnabled(dialog, IDC_PROPERTY_WINDOW_Y));
  EXPECT_EQ(ItemText(dialog, IDC_PROPERTY_WINDOW_X), L"-12") << "the texts stay";
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_WINDOW_X, L"not read"));
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  const DialogHostRecord result = host.Result();
  EXPECT_EQ(result.Get("answer"), L"ok");
  EXPECT_EQ(result.Get("hasWindowPos"), L"0");
  EXPECT_EQ(result.Get("x"), L"-12");
  EXPECT_EQ(result.Get("y"), L"340");
}

// With hasWindowPos 0 the edits are shown empty even though the request carries x 7 and y 8.
TEST_F(NodeDialogs, PropertyDialogWithoutAPositionShowsEmptyDisabledEdits) {
  DialogHostRecord off;
  off.Add("dialog", L"property");
  off.Add("title", L"t");
  off.Add("hasWindowPos", L"0");
  off.Add("x", L"7");
  off.Add("y", L"8");
  HostedDialog host(dir_, off);
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ButtonCheck(dialog, IDC_PROPERTY_WINDOW_POSITION), BST_UNCHECKED);
  EXPECT_EQ(ItemText(dialog, IDC_PROPERTY_WINDOW_X), L"");
  EXPECT_EQ(ItemText(dialog, IDC_PROPERTY_WINDOW_Y), L"");
  EXPECT_FALSE(IsItemEnabled(dialog, IDC_PROPERTY_WINDOW_X));
  ASSERT_TRUE(ClickCheckTo(dialog, IDC_PROPERTY_WINDOW_POSITION, true));
  EXPECT_TRUE(IsItemEnabled(dialog, IDC_PROPERTY_WINDOW_X));
  EXPECT_TRUE(IsItemEnabled(dialog, IDC_PROPERTY_WINDOW_Y));
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  EXPECT_EQ(host.Result().Get("answer"), L"cancel");
}

// When relativeExists is false the path is on another drive and relativePath is empty;
// storeAbsolute picks which radio starts checked.
DialogHostRecord PathRequest(const wchar_t* dialog, bool relativeExists, bool storeAbsolute) {
  DialogHostRecord request;
  request.Add("dialog", dialog);
  request.Add("title", L"タブ一");
  request.Add("absolutePath", relativeExists ? L"C:\\文書\\仮想\\子" : L"D:\\別ドライブ\\子");
  request.Add("relativePath", relativeExists ? L"仮想\\子" : L"");
  request.Add("relativeExists", relativeExists ? L"1" : L"0");
  request.Add("storeAbsolute", storeAbsolute ? L"1" : L"0");
  return request;
}

TEST_F(NodeDialogs, FolderInfoSwitchesTheStoredFormWithTheRadios) {
  // storeAbsolute is false here, so the relative radio starts checked and the stored text shows
  // the relative form.
  HostedDialog host(dir_, PathRequest(L"folder", true, false));
  HWND dialog = host.Dialog(kFolderInfoCaption);
  ASSERT_NE(dialog, nullptr);
  ExpectCentredOn(dialog, host.Owner());
  EXPECT_EQ(ItemText(dialog, IDC_PATH_ABSOLUTE_TEXT), L"C:\\文書\\仮想\\子");
  EXPECT_EQ(ButtonCheck(dialog, IDC_PATH_STORE_RELATIVE), BST_CHECKED);
  EXPECT_EQ(ButtonCheck(dialog, IDC_PATH_STORE_ABSOLUTE), BST_UNCHECKED);
  EXPECT_EQ(ItemText(dialog, IDC_PATH_STORED_TEXT), L"仮想\\子");
  EXPECT_TRUE(IsItemEnabled(dialog, IDC_PATH_STORE_ABSOLUTE));
  EXPECT_TRUE(IsItemEnabled(dialog, IDC_PATH_STORE_RELATIVE));
  Shoot(dialog, L"folder-info-dialog.png");

  // Sent, so the radio pair and the stored text have been updated by the time the next checks read
  // them.
  ASSERT_TRUE(ClickButtonNow(dialog, IDC_PATH_STORE_ABSOLUTE));
  EXPECT_EQ(ButtonCheck(dialog, IDC_PATH_STORE_RELATIVE), BST_UNCHECKED);
  EXPECT_EQ(ItemText(dialog, IDC_PATH_STORED_TEXT), L"C:\\文書\\仮想\\子");
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  const DialogHostRecord result = host.Result();
  EXPECT_EQ(result.Get("answer"), L"ok");
  EXPECT_EQ(result.Get("storeAbsolute"), L"1");
}

TEST_F(NodeDialogs, FolderInfoOnAnotherDriveHasNoUsableRadios) {
  // Even with storeAbsolute false, having no relative form forces the absolute radio on and
  // disables both radios.
  HostedDialog host(dir_, PathRequest(L"folder", false, false));
  HWND dialog = host.Dialog(kFolderInfoCaption);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsItemEnabled(dialog, IDC_PATH_STORE_ABSOLUTE));
  EXPECT_FALSE(IsItemEnabled(dialog, IDC_PATH_STORE_RELATIVE));
  EXPECT_EQ(ButtonCheck(dialog, IDC_PATH_STORE_ABSOLUTE), BST_CHECKED);
  EXPECT_EQ(ItemText(dialog, IDC_PATH_STORED_TEXT), L"D:\\別ドライブ\\子");
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  EXPECT_EQ(host.Result().Get("answer"), L"cancel");
}

// The tab dialog reuses the folder dialog's path controls (IDC_PATH_*) and adds a title edit; here
// it starts with the absolute form.
TEST_F(NodeDialogs, TabEditGivesBackTheTitleAndTheStoredForm) {
  HostedDialog host(dir_, PathRequest(L"tab", true, true));
  HWND dialog = host.Dialog(kTabEditCaption);
  ASSERT_NE(dialog, nullptr);
  ExpectCentredOn(dialog, host.Owner());
  EXPECT_EQ(ItemText(dialog, IDC_TAB_EDIT_TITLE), L"タブ一");
  EXPECT_EQ(ButtonCheck(dialog, IDC_PATH_STORE_ABSOLUTE), BST_CHECKED);
  EXPECT_EQ(ItemText(dialog, IDC_PATH_STORED_TEXT), L"C:\\文書\\仮想\\子");
  Shoot(dialog, L"tab-edit-dialog.png");
  ASSERT_TRUE(SetItemText(dialog, IDC_TAB_EDIT_TITLE, L"新しいタブ"));
  ASSERT_TRUE(ClickButtonNow(dialog, IDC_PATH_STORE_RELATIVE));
  EXPECT_EQ(ItemText(dialog, IDC_PATH_STORED_TEXT), L"仮想\\子");
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  const DialogHostRecord result = host.Result();
  EXPECT_EQ(result.Get("answer"), L"ok");
  EXPECT_EQ(result.Get("title"), L"新しいタブ");
  EXPECT_EQ(result.Get("storeAbsolute"), L"0");
}

TEST_F(NodeDialogs, NewNameRefusesTheSourceAndNamesNoFileCanHave) {
  DialogHostRecord request;
  request.Add("dialog", L"newname");
  request.Add("source", L"Windows 2000.vmdk");
  request.Add("name", L"Windows 2000_QVT20261213161500.vmdk");
  HostedDialog host(dir_, request);
  HWND dialog = host.Dialog(kNewNameCaption);
  ASSERT_NE(dialog, nullptr);
  ExpectCentredOn(dialog, host.Owner());
  EXPECT_EQ(ItemText(dialog, IDC_NEW_NAME_SOURCE), L"Windows 2000.vmdk");
  EXPECT_EQ(ItemText(dialog, IDC_NEW_NAME_EDIT), L"Windows 2000_QVT20261213161500.vmdk");
  Shoot(dialog, L"new-name-dialog.png");
  // Refused: the source's own name, the same name padded with spaces or in another case, empty or
  // blank text, a '|', and a backslash. Each refusal keeps the dialog open with the focus in the
  // name edit.
  for (const wchar_t* refused :
       {L"Windows 2000.vmdk", L"  Windows 2000.vmdk ", L"WINDOWS 2000.VMDK", L"", L"   ",
        L"a|b.vmdk", L"sub\\x.vmdk"}) {
    ASSERT_TRUE(SetItemText(dialog, IDC_NEW_NAME_EDIT, refused));
    ASSERT_TRUE(ClickButtonNow(dialog, IDOK));
    ASSERT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << Utf8(refused);
    EXPECT_EQ(FocusOf(dialog), GetDlgItem(dialog, IDC_NEW_NAME_EDIT)) << Utf8(refused);
  }
  // Surrounding spaces are trimmed before the name is given back.
  ASSERT_TRUE(SetItemText(dialog, IDC_NEW_NAME_EDIT, L"  子ディスク.vmdk  "));
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  const DialogHostRecord result = host.Result();
  EXPECT_EQ(result.Get("answer"), L"ok");
  EXPECT_EQ(result.Get("name"), L"子ディスク.vmdk");
}

TEST_F(NodeDialogs, NewNameCancelKeepsTheProposal) {
  DialogHostRecord request;
  request.Add("dialog", L"newname");
  request.Add("source", L"a.vmdk");
  request.Add("name", L"b.vmdk");
  HostedDialog host(dir_, request);
  HWND dialog = host.Dialog(kNewNameCaption);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(SetItemText(dialog, IDC_NEW_NAME_EDIT, L"c.vmdk"));
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  const DialogHostRecord result = host.Result();
  EXPECT_EQ(result.Get("answer"), L"cancel");
  // Cancel gives back the request's proposal, not the typed c.vmdk.
  EXPECT_EQ(result.Get("name"), L"b.vmdk");
}

// ---- The disk list's commands

// The property dialog of a node in `directory` with these disk entries.
DialogHostRecord DiskListRequest(const std::wstring& directory,
                                 std::initializer_list<const wchar_t*> disks) {
  // hasWindowPos is 0, so the position edits play no part in the disk list tests.
  DialogHostRecord request;
  request.Add("dialog", L"property");
  request.Add("title", L"子");
  request.Add("directory", directory);
  request.Add("vmxFile", L"child.vmx");
  for (const wchar_t* disk : disks) request.Add("disk", disk);
  request.Add("hasWindowPos", L"0");
  request.Add("x", L"0");
  request.Add("y", L"0");
  return request;
}

// LB_SETCURSEL answers the new index on success and LB_ERR for an index out of range. Comparing
// the answer with `index` confirms that the entry exists and is now selected.
bool SelectDisk(HWND dialog, int index) {
  LRESULT result = 0;
  return SendBounded(GetDlgItem(dialog, IDC_PROPERTY_DISK_LIST), LB_SETCURSEL,
                     static_cast<WPARAM>(index), 0, &result) &&
         result == index;
}

TEST_F(NodeDialogs, CopyPathPutsTheDisksFullPathOnTheClipboardAsUnicode) {
  // The second entry is relative. Resolved against C:\仮想マシン\子, its ".." climbs to C:\仮想マシン, giving
  // the expected C:\仮想マシン\親\ディスク€.vmdk. The € sign checks that the text survives as Unicode.
  HostedDialog host(dir_, DiskListRequest(L"C:\\仮想マシン\\子", {L"disk1.vmdk",
                                                                   L"..\\親\\ディスク€.vmdk"}));
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  // Nothing selected: nothing copied.
  ASSERT_TRUE(OpenClipboard(nullptr) && EmptyClipboard() && CloseClipboard());
  ASSERT_TRUE(SendBounded(dialog, WM_COMMAND, MAKEWPARAM(ID_HARDDISKIMAGE_COPY_PATH, 0), 0,
                          nullptr));
  // The clipboard was just emptied, so any text found here would have come from the command.
  EXPECT_EQ(ClipboardText(), L"<none>");

  ASSERT_TRUE(SelectDisk(dialog, 1));
  // Sent, not posted: copying opens no window, and the clipboard is read
  // once the command is done.
  ASSERT_TRUE(SendBounded(dialog, WM_COMMAND, MAKEWPARAM(ID_HARDDISKIMAGE_COPY_PATH, 0), 0,
                          nullptr));
  EXPECT_EQ(ClipboardText(), L"C:\\仮想マシン\\親\\ディスク€.vmdk");
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  EXPECT_EQ(host.Result().Get("answer"), L"cancel");
}

// SetUp writes two flat bases and a child of base1 in child\, so the child's hint starts as
// ..\base1.vmdk, relative to the child's folder.
class DiskListProperties : public NodeDialogs {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::WriteFlatBase(dir_, L"base1.vmdk"));
    ASSERT_TRUE(test::WriteFlatBase(dir_, L"other\\base2.vmdk"));
    ASSERT_TRUE(test::MakeChildDisk(dir_, L"base1.vmdk", L"child\\child.vmdk"));
  }
  // Reads the hint stored in the child disk, and through `parentOpens` whether that hint leads to
  // a disk that opens.
  std::string Hint(bool* parentOpens) const {
    return test::ChildHint(dir_, L"child\\child.vmdk", parentOpens);
  }
};

TEST_F(DiskListProperties, EditTheChildsParentHintInTheDiskItself) {
  HostedDialog host(dir_, DiskListRequest(dir_.Windows(L"child"), {L"child.vmdk"}));
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(SelectDisk(dialog, 0));
  // Posted, because the command opens a modal dialog, and a sent message would not return until
  // that dialog closed.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(ID_HARDDISKIMAGE_PROPERTY, 0), 0);
  HWND disk = host.Dialog(kHardDiskCaption, dialog);
  ASSERT_NE(disk, nullptr) << "no hard disk dialog owned by the property dialog";
  ExpectCentredOn(disk, dialog);
  EXPECT_EQ(ItemText(disk, IDC_HDD_PARENT_HINT), L"..\\base1.vmdk");
  Shoot(disk, L"hard-disk-property-dialog.png");

  // To absolute rewrites ..\base1.vmdk as the full path in the temp folder; to relative turns it
  // back.
  ASSERT_TRUE(ClickButtonNow(disk, IDC_HDD_TO_ABSOLUTE));
  EXPECT_EQ(ItemText(disk, IDC_HDD_PARENT_HINT), dir_.Windows(L"base1.vmdk"));
  ASSERT_TRUE(ClickButtonNow(disk, IDC_HDD_TO_RELATIVE));
  EXPECT_EQ(ItemText(disk, IDC_HDD_PARENT_HINT), L"..\\base1.vmdk");

  // Hints no disk could follow keep the dialog open.
  for (const wchar_t* refused : {L"child.vmdk", L"", L"a:b.vmdk"}) {
    ASSERT_TRUE(SetItemText(disk, IDC_HDD_PARENT_HINT, refused));
    ASSERT_TRUE(ClickButtonNow(disk, IDOK));
    ASSERT_TRUE(IsWindow(disk) && IsWindowVisible(disk)) << Utf8(refused);
    EXPECT_EQ(FocusOf(disk), GetDlgItem(disk, IDC_HDD_PARENT_HINT)) << Utf8(refused);
  }
  // (The disk stays open, unshared, while the dialog is up: it cannot be
  // looked at from here until the command ends.)
  ASSERT_TRUE(SetItemText(disk, IDC_HDD_PARENT_HINT, L"..\\other\\base2.vmdk"));
  ASSERT_TRUE(PostButtonClick(disk, IDOK));
  // Waiting for the disk dialog to close alone is not enough: the command may still be writing the
  // disk, hence the WM_NULL below.
  ASSERT_TRUE(WaitForWindowGone(disk));
  // The property dialog is still there, and answers once the command is
  // done.
  ASSERT_TRUE(SendBounded(dialog, WM_NULL, 0, 0, nullptr));
  bool parentOpens = false;
  // From child\, the hint ..\other\base2.vmdk resolves to the second base, and parentOpens
  // confirms that it opens.
  EXPECT_EQ(Hint(&parentOpens), "..\\other\\base2.vmdk");
  EXPECT_TRUE(parentOpens);
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  EXPECT_EQ(host.Result().Get("answer"), L"cancel") << "the node is not changed by the command";
}

TEST_F(DiskListProperties, CancelLeavesTheDiskAsItWas) {
  // Taken before the host starts, so the comparison below covers every byte the command could have
  // touched.
  const std::string before = dir_.ReadFile(L"child\\child.vmdk");
  HostedDialog host(dir_, DiskListRequest(dir_.Windows(L"child"), {L"child.vmdk"}));
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(SelectDisk(dialog, 0));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(ID_HARDDISKIMAGE_PROPERTY, 0), 0);
  HWND disk = host.Dialog(kHardDiskCaption, dialog);
  ASSERT_NE(disk, nullptr);
  ASSERT_TRUE(SetItemText(disk, IDC_HDD_PARENT_HINT, L"..\\other\\base2.vmdk"));
  ASSERT_TRUE(PostButtonClick(disk, IDCANCEL));
  ASSERT_TRUE(WaitForWindowGone(disk));
  // Returns only once the property dialog's thread is back in its loop, so the command has
  // finished with the disk.
  ASSERT_TRUE(SendBounded(dialog, WM_NULL, 0, 0, nullptr));
  EXPECT_TRUE(dir_.ReadFile(L"child\\child.vmdk") == before);
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  host.Result();
}

TEST_F(DiskListProperties, ADiskThatDoesNotOpenIsReportedWithItsPath) {
  HostedDialog host(dir_, DiskListRequest(dir_.Windows(L"child"), {L"missing.vmdk"}));
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(SelectDisk(dialog, 0));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(ID_HARDDISKIMAGE_PROPERTY, 0), 0);
  // A disk that does not open shows an error box owned by the property dialog, instead of the hard
  // disk dialog.
  HWND box = host.Dialog(L"エラー", dialog);
  ASSERT_NE(box, nullptr) << "no error box owned by the property dialog";
  // The message box's text is its static control 0xFFFF.
  EXPECT_EQ(ItemText(box, 0xFFFF),
            L"ディスクイメージファイルが開けませんでした。\n" +
                dir_.Windows(L"child\\missing.vmdk"));
  Shoot(box, L"disk-open-failed-message.png");
  ASSERT_TRUE(PostButtonClick(box, IDOK));
  ASSERT_TRUE(WaitForWindowGone(box));
  // A failed open must not create the missing file.
  EXPECT_FALSE(dir_.Exists(L"child\\missing.vmdk"));
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  host.Result();
}

TEST_F(NodeDialogs, TheDiskListMenuOpensOnAnEntryAndSelectsIt) {
  HostedDialog host(dir_, DiskListRequest(L"C:\\vm", {L"a.vmdk", L"b.vmdk"}));
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, IDC_PROPERTY_DISK_LIST);
  LRESULT row = 0;
  // The row height places the two test points. With a row of 16, for example, the entries cover
  // 0..32, the point below is at 40, and the second entry's point is at 24.
  ASSERT_TRUE(SendBounded(list, LB_GETITEMHEIGHT, 0, 0, &row));
  ASSERT_GT(row, 0);

  // Below the last entry: no menu. Sent, so that a menu would hold the
  // call in its loop and the call would fail.
  POINT below{10, static_cast<LONG>(row * 2 + row / 2)};
  ASSERT_TRUE(ClientToScreen(list, &below));
  // Sending with the list's handle as wParam goes down the same path a right click on the list
  // would take.
  ASSERT_TRUE(SendBounded(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list),
                          MAKELPARAM(below.x, below.y), nullptr));
  // A window of this class in the host would be the popup menu, so null means no menu opened.
  EXPECT_EQ(FindProcessWindow(host.ProcessId(), L"#32768", nullptr, nullptr), nullptr);
  LRESULT selected = 0;
  ASSERT_TRUE(SendBounded(list, LB_GETCURSEL, 0, 0, &selected));
  // A click below the entries selects nothing.
  EXPECT_EQ(selected, LB_ERR);

  // On the second entry: it is selected and the menu opens there.
  POINT second{10, static_cast<LONG>(row + row / 2)};
  ASSERT_TRUE(ClientToScreen(list, &second));
  // Posted, because the menu runs its own loop, and a sent message would not return while the menu
  // is open.
  PostMessageW(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list),
               MAKELPARAM(second.x, second.y));
  HWND menu = WaitForWindow(host.ProcessId(), L"#32768", nullptr);
  ASSERT_NE(menu, nullptr) << "no popup menu appeared";
  RECT box{};
  ASSERT_TRUE(GetWindowRect(menu, &box));
  // The menu's top-left corner lies at the screen point of the click.
  EXPECT_EQ(box.left, second.x);
  EXPECT_EQ(box.top, second.y);
  Shoot(menu, L"disk-list-menu.png");
  ASSERT_TRUE(SendBounded(list, LB_GETCURSEL, 0, 0, &selected));
  EXPECT_EQ(selected, 1);
  // Escape closes the menu without choosing a command; the wait confirms the menu's loop has
  // ended.
  PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(WaitForWindowGone(menu));
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  host.Result();
}

// The system's open dialog owned by `owner`: types `path` as the file name
// and presses its OK.
bool ChooseInOpenDialog(DWORD processId, HWND owner, const std::wstring& path) {
  // A null caption accepts any dialog the host shows owned by `owner`.
  HWND chooser = WaitForDialog(processId, nullptr, owner);
  if (chooser == nullptr) return false;
  // The file name's edit: inside the combo box cmb13 (itself inside a
  // ComboBoxEx in Wine), or the plain edit edt1 of older dialogs.
  struct Search {
    HWND found = nullptr;
  } search;
  // EnumChildWindows also visits grandchildren, so an edit nested inside a combo box is reached as
  // well. Returning FALSE stops at the first match.
  EnumChildWindows(
      chooser,
      [](HWND child, LPARAM context) -> BOOL {
        const int id = GetDlgCtrlID(child);
        // Either id qualifies, but only if the control is an Edit; the combo box itself is
        // skipped.
        if ((id == 0x47C || id == 0x480) && ClassName(child) == L"Edit") {
          reinterpret_cast<Search*>(context)->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr || !SetControlText(search.found, path)) return false;
  // Waiting until the chooser is gone lets the caller go on once the choice is handed back.
  return PostButtonClick(chooser, IDOK) && WaitForWindowGone(chooser);
}

TEST_F(DiskListProperties, BrowsingKeepsRelativeHintsAndIgnoresTheDisksOwnFile) {
  HostedDialog host(dir_, DiskListRequest(dir_.Windows(L"child"), {L"child.vmdk"}));
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(SelectDisk(dialog, 0));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(ID_HARDDISKIMAGE_PROPERTY, 0), 0);
  HWND disk = host.Dialog(kHardDiskCaption, dialog);
  ASSERT_NE(disk, nullptr);

  ASSERT_TRUE(PostButtonClick(disk, IDC_HDD_PARENT_HINT_BROWSE));
  ASSERT_TRUE(ChooseInOpenDialog(host.ProcessId(), disk, dir_.Windows(L"child\\child.vmdk")));
  // Sent after the chooser is gone, so the disk dialog has handled the choice before its text is
  // read.
  ASSERT_TRUE(SendBounded(disk, WM_NULL, 0, 0, nullptr));
  // Choosing the child's own file leaves the hint as it was.
  EXPECT_EQ(ItemText(disk, IDC_HDD_PARENT_HINT), L"..\\base1.vmdk") << "its own file is ignored";

  ASSERT_TRUE(PostButtonClick(disk, IDC_HDD_PARENT_HINT_BROWSE));
  ASSERT_TRUE(ChooseInOpenDialog(host.ProcessId(), disk, dir_.Windows(L"other\\base2.vmdk")));
  ASSERT_TRUE(SendBounded(disk, WM_NULL, 0, 0, nullptr));
  EXPECT_EQ(ItemText(disk, IDC_HDD_PARENT_HINT), L"..\\other\\base2.vmdk");

  ASSERT_TRUE(PostButtonClick(disk, IDC_HDD_PARENT_HINT_BROWSE));
  ASSERT_TRUE(ChooseInOpenDialog(host.ProcessId(), disk, dir_.Windows(L"base1.vmdk")));
  ASSERT_TRUE(SendBounded(disk, WM_NULL, 0, 0, nullptr));
  // A base in a folder above the child still comes back as ..\base1.vmdk, not as a full path.
  EXPECT_EQ(ItemText(disk, IDC_HDD_PARENT_HINT), L"..\\base1.vmdk") << "still relative";

  ASSERT_TRUE(PostButtonClick(disk, IDCANCEL));
  ASSERT_TRUE(WaitForWindowGone(disk));
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  host.Result();
}

}  // namespace
}  // namespace qvt::gui
