// The node and tab dialogs as real windows, shown by qvt_dialog_host as
// QVT's frames will show them: what each shows, what OK and Cancel give
// back, the inputs that keep a dialog open, and the disk list's commands on
// a real child disk.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "DialogHostRecord.h"
#include "Dialogs.h"
#include "GuiHarness.h"
#include "TempFolder.h"
#include "VmdkCreateChild.h"
#include "VmdkImage.h"
#include "resource.h"

namespace qvt::gui {
namespace {

constexpr wchar_t kPropertyCaption[] = L"プロパティ";
constexpr wchar_t kFolderInfoCaption[] = L"フォルダ情報";
constexpr wchar_t kTabEditCaption[] = L"タブの編集";
constexpr wchar_t kNewNameCaption[] = L"子ファイルの名前設定";
constexpr wchar_t kHardDiskCaption[] = L"ハードディスクのプロパティ";

// One run of the host: the request is written and the host started; the
// dialog is found owned by the host's window.
class HostedDialog {
 public:
  HostedDialog(const test::TempFolder& dir, DialogHostRecord request)
      : resultPath_(dir.Windows(L"result.txt")) {
    request.Add("result", resultPath_);
    const std::wstring requestPath = dir.Windows(L"request.txt");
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
    return WaitForDialog(process_.Id(), caption, owner);
  }
  DWORD ProcessId() const { return process_.Id(); }

  // Waits for the host to end; what the dialog gave back.
  DialogHostRecord Result() {
    DialogHostRecord result;
    DWORD code = 1;
    if (!process_.WaitForExit(kWaitMs, &code)) {
      ADD_FAILURE() << "the dialog host did not end";
      return result;
    }
    EXPECT_EQ(code, 0u) << "the host could not run the dialog or write its result";
    EXPECT_TRUE(result.Read(resultPath_));
    return result;
  }

 private:
  std::wstring resultPath_;
  Process process_;
  HWND owner_ = nullptr;
};

// The control that has the focus in the dialog's thread.
HWND FocusOf(HWND dialog) {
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
  EXPECT_NEAR((d.left + d.right) / 2, (o.left + o.right) / 2, 1);
  EXPECT_NEAR((d.top + d.bottom) / 2, (o.top + o.bottom) / 2, 1);
}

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
  ASSERT_TRUE(SendBounded(GetDlgItem(dialog, IDC_PROPERTY_DISK_LIST), LB_GETCOUNT, 0, 0, &count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ListEntry(dialog, IDC_PROPERTY_DISK_LIST, 0), L"disk1.vmdk");
  EXPECT_EQ(ListEntry(dialog, IDC_PROPERTY_DISK_LIST, 1), L"..\\共有\\data.vmdk");
  Shoot(dialog, L"property-dialog.png");

  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_TITLE, L"新しい題名"));
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_EXPLANATION, L"a\r\nb\r\n"));
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_WINDOW_X, L"-2147483648"));
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_WINDOW_Y, L"0"));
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
  EXPECT_EQ(result.Get("title"), L"テスト機 (Windows 2000)");
}

TEST_F(NodeDialogs, PropertyDialogStaysOpenOnABadCoordinateWithTheFocusInIt) {
  HostedDialog host(dir_, PropertyRequest());
  HWND dialog = host.Dialog(kPropertyCaption);
  ASSERT_NE(dialog, nullptr);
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
    ASSERT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << Utf8(c.x) << " " << Utf8(c.y);
    EXPECT_EQ(FocusOf(dialog), GetDlgItem(dialog, c.focus)) << Utf8(c.x) << " " << Utf8(c.y);
  }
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

  ASSERT_TRUE(ClickButtonNow(dialog, IDC_PATH_STORE_ABSOLUTE));
  EXPECT_EQ(ButtonCheck(dialog, IDC_PATH_STORE_RELATIVE), BST_UNCHECKED);
  EXPECT_EQ(ItemText(dialog, IDC_PATH_STORED_TEXT), L"C:\\文書\\仮想\\子");
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  const DialogHostRecord result = host.Result();
  EXPECT_EQ(result.Get("answer"), L"ok");
  EXPECT_EQ(result.Get("storeAbsolute"), L"1");
}

TEST_F(NodeDialogs, FolderInfoOnAnotherDriveHasNoUsableRadios) {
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
  for (const wchar_t* refused :
       {L"Windows 2000.vmdk", L"  Windows 2000.vmdk ", L"WINDOWS 2000.VMDK", L"", L"   ",
        L"a|b.vmdk", L"sub\\x.vmdk"}) {
    ASSERT_TRUE(SetItemText(dialog, IDC_NEW_NAME_EDIT, refused));
    ASSERT_TRUE(ClickButtonNow(dialog, IDOK));
    ASSERT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << Utf8(refused);
    EXPECT_EQ(FocusOf(dialog), GetDlgItem(dialog, IDC_NEW_NAME_EDIT)) << Utf8(refused);
  }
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
  EXPECT_EQ(result.Get("name"), L"b.vmdk");
}

}  // namespace
}  // namespace qvt::gui
