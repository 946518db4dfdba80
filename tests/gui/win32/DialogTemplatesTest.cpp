// Every dialog template of QVT.exe, created hidden in this process from the
// file loaded as data: its controls' ids, classes, texts and styles, its
// radio groups and label order, whether each label and button text fits its
// control (in the template's font and in the system message font, which the
// program puts into its dialogs), and a picture of each dialog under
// <build>/artifacts.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "GuiHarness.h"
#include "QvtModule.h"
#include "resource.h"

namespace qvt::gui {
namespace {

// How a control is expected to look, checked by ClassOf for its window class and by StyleProblem
// for its style bits; Icon and Placeholder are statics without text, and Progress is only
// class-checked.
enum class Kind {
  Label,          // static text
  Edit,           // single-line, writable
  ReadOnlyEdit,
  MultiLineEdit,  // Return allowed, vertical scroll bar
  ListBox,        // unsorted
  CheckBox,
  Radio,
  Button,
  DefaultButton,
  GroupBox,
  Icon,
  Progress,
  Placeholder,  // hidden static
};

// One row of a dialog's expected contents; a row whose id is kStatic is located by its exact text
// instead, so that text must be unique among the dialog's IDC_STATIC children.
struct ExpectedControl {
  int id;  // IDC_STATIC: found by its text
  Kind kind;
  const wchar_t* text;  // nullptr: not checked
  // Zero means no check; otherwise the id that the next window in Z order must have, so that the
  // label's mnemonic reaches that field.
  int labels = 0;       // for a label: the control that follows it
};

// The expected contents of one template; every child of the created dialog must appear in
// controls, since the test compares the counts.
struct ExpectedDialog {
  int id;
  const wchar_t* caption;
  std::vector<ExpectedControl> controls;
  // Radio pairs: each pair is one group of its own.
  std::vector<std::pair<int, int>> radioPairs = {};
  // Compared against WS_THICKFRAME in the created dialog's style.
  bool resizable = false;
  // Compared to the client area after MapDialogRect turns it into pixels with the dialog's own
  // font; a zero cx skips the check, whatever cy holds.
  SIZE sizeInDialogUnits = {0, 0};  // checked when not 0
};

// The value IDC_STATIC compares as once GetDlgCtrlID's result is narrowed to short.
constexpr int kStatic = -1;
// Shared by every dialog's Cancel button, whose text must match exactly.
const wchar_t kCancel[] = L"キャンセル";

// Built once on first call as a function-local static and shared by all tests, which each walk it
// in order.
const std::vector<ExpectedDialog>& Dialogs() {
  static const std::vector<ExpectedDialog> dialogs = {
      {IDD_PROPERTY,
       L"プロパティ",
       {{kStatic, Kind::Label, L"タイトル(&T)", IDC_PROPERTY_TITLE},
        {IDC_PROPERTY_TITLE, Kind::Edit, L""},
        {kStatic, Kind::Label, L"仮想マシン設定ファイル(&X)", IDC_PROPERTY_VMX_FILE},
        {IDC_PROPERTY_VMX_FILE, Kind::ReadOnlyEdit, L""},
        {kStatic, Kind::Label, L"ディスクイメージファイル(&D)", IDC_PROPERTY_DISK_LIST},
        {IDC_PROPERTY_DISK_LIST, Kind::ListBox, nullptr},
        {kStatic, Kind::Label, L"説明(&E)", IDC_PROPERTY_EXPLANATION},
        {IDC_PROPERTY_EXPLANATION, Kind::MultiLineEdit, L""},
        {IDC_PROPERTY_WINDOW_POSITION, Kind::CheckBox, L"ウィンドウの場所を指定する(&W)"},
        {kStatic, Kind::Label, L"X(&U)", IDC_PROPERTY_WINDOW_X},
        {IDC_PROPERTY_WINDOW_X, Kind::Edit, L""},
        {kStatic, Kind::Label, L"Y(&I)", IDC_PROPERTY_WINDOW_Y},
        {IDC_PROPERTY_WINDOW_Y, Kind::Edit, L""},
        {IDOK, Kind::DefaultButton, L"OK"},
        {IDCANCEL, Kind::Button, kCancel}}},
      {IDD_OPTION,
       L"オプション",
       {{kStatic, Kind::Label, L"VMware Player 実行ファイル(&V):", IDC_OPTION_VMWARE_PLAYER},
        {IDC_OPTION_VMWARE_PLAYER, Kind::Edit, L""},
        {IDC_OPTION_VMWARE_PLAYER_BROWSE, Kind::Button, L"参照(&R)..."},
        {kStatic, Kind::Label, L"第二実行ファイル(&S):", IDC_OPTION_SECOND_EXECUTE},
        {IDC_OPTION_SECOND_EXECUTE, Kind::Edit, L""},
        {IDC_OPTION_SECOND_EXECUTE_BROWSE, Kind::Button, L"参照(&T)..."},
        {IDC_OPTION_SECOND_EXECUTE_WARNING, Kind::Label,
         L"*こちらは VMware Player を指定しないでください"},
        {IDC_OPTION_SECOND_EXECUTE_LEAF_ONLY, Kind::CheckBox, L"終端でだけ実行許可(&O)"},
        {kStatic, Kind::Label, L"メニュー名称(&M)", IDC_OPTION_SECOND_EXECUTE_NAME},
        {IDC_OPTION_SECOND_EXECUTE_NAME, Kind::Edit, L""},
        {kStatic, Kind::GroupBox, L"実行に使用する関数"},
        {IDC_OPTION_CREATE_PROCESS, Kind::Radio, L"Create&Process"},
        {IDC_OPTION_SHELL_EXECUTE, Kind::Radio, L"S&hellExecute"},
        {IDC_OPTION_RENAME_VMX_EXTENSION, Kind::CheckBox,
         L"起動してはいけないVMXファイルの拡張子を変更する(&E)"},
        {IDC_OPTION_FILE_DELETE_ALLOW_UNDO, Kind::CheckBox,
         L"作業ファイルは削除せずにごみ箱に移動する(&U)"},
        {IDC_OPTION_SET_DISPLAY_NAME, Kind::CheckBox,
         L"タイトルをVMXファイルのdisplayNameに設定する(&D)"},
        {IDC_OPTION_CREATE_INDEPENDENT_DISK_CHILD, Kind::CheckBox,
         L"独立ディスクに対しても子を作成する(&I)"},
        {IDC_OPTION_PREVENT_FRAGMENT, Kind::CheckBox,
         L"なるべく断片化の少ないファイルを作成する(&G)"},
        {kStatic, Kind::Label, L"preferences.ini のパス(&F)", IDC_OPTION_PREFERENCES_INI},
        {IDC_OPTION_PREFERENCES_INI, Kind::Edit, L""},
        {IDC_OPTION_PREFERENCES_INI_BROWSE, Kind::Button, L"参照(&Y)..."},
        {IDOK, Kind::DefaultButton, L"OK"},
        {IDCANCEL, Kind::Button, kCancel}},
       {{IDC_OPTION_CREATE_PROCESS, IDC_OPTION_SHELL_EXECUTE}}},
      {IDD_TAB_EDIT,
       L"タブの編集",
       {{kStatic, Kind::Label, L"タイトル(&T):", IDC_TAB_EDIT_TITLE},
        {IDC_TAB_EDIT_TITLE, Kind::Edit, L""},
        {kStatic, Kind::Label, L"仮想マシンファイルのフォルダパス(&V)", IDC_PATH_ABSOLUTE_TEXT},
        {IDC_PATH_ABSOLUTE_TEXT, Kind::ReadOnlyEdit, L""},
        {IDC_PATH_STORE_ABSOLUTE, Kind::Radio, L"絶対パスを保存する(&A)"},
        {IDC_PATH_STORE_RELATIVE, Kind::Radio, L"相対パスを保存する(&R)"},
        {kStatic, Kind::Label, L"QVTファイルのパス(&P)", IDC_PATH_STORED_TEXT},
        {IDC_PATH_STORED_TEXT, Kind::ReadOnlyEdit, L""},
        {IDOK, Kind::DefaultButton, L"OK"},
        {IDCANCEL, Kind::Button, kCancel}},
       {{IDC_PATH_STORE_ABSOLUTE, IDC_PATH_STORE_RELATIVE}}},
      {IDD_INPUT_NEW_NAME,
       L"子ファイルの名前設定",
       {{IDC_NEW_NAME_SOURCE, Kind::ReadOnlyEdit, L""},
        {kStatic, Kind::Label, L"に対する子ファイルの名前(&N)", IDC_NEW_NAME_EDIT},
        {IDC_NEW_NAME_EDIT, Kind::Edit, L""},
        {IDOK, Kind::DefaultButton, L"OK"},
        {IDCANCEL, Kind::Button, kCancel}}},
      {IDD_YES_NO,
       L"QVT",
       {{IDC_YES_NO_ICON, Kind::Icon, nullptr},
        {IDC_YES_NO_TEXT, Kind::Label, L"処理を中止してもよろしいですか?"},
        {IDYES, Kind::Button, L"はい(&Y)"},
        {IDNO, Kind::DefaultButton, L"いいえ(&N)"}}},
      {IDD_PROGRESS,
       L"処理中...",
       {{IDC_PROGRESS_LINE1, Kind::Label, L""},
        {IDC_PROGRESS_LINE2, Kind::Label, L""},
        {IDC_PROGRESS_BAR, Kind::Progress, nullptr},
        {IDC_PROGRESS_COUNTER, Kind::Label, L""},
        {IDCANCEL, Kind::Button, kCancel}},
       {},
       false,
       {253, 99}},
      {IDD_HARD_DISK_EXECUTE_OPTION,
       L"ハードディスク実行オプション",
       {{kStatic, Kind::Label, L"ハードディスク実行ファイル1(&F):", IDC_HDD_EXECUTE1_PATH},
        {IDC_HDD_EXECUTE1_PATH, Kind::Edit, L""},
        {IDC_HDD_EXECUTE1_BROWSE, Kind::Button, nullptr},
        {IDC_HDD_EXECUTE1_LEAF_ONLY, Kind::CheckBox, L"終端でだけ実行許可(&O)"},
        {kStatic, Kind::Label, L"メニュー名称(&M)", IDC_HDD_EXECUTE1_NAME},
        {IDC_HDD_EXECUTE1_NAME, Kind::Edit, L""},
        {kStatic, Kind::Label, L"ハードディスク実行ファイル2(&S):", IDC_HDD_EXECUTE2_PATH},
        {IDC_HDD_EXECUTE2_PATH, Kind::Edit, L""},
        {IDC_HDD_EXECUTE2_BROWSE, Kind::Button, nullptr},
        {IDC_HDD_EXECUTE2_LEAF_ONLY, Kind::CheckBox, L"終端でだけ実行許可(&P)"},
        {kStatic, Kind::Label, L"メニュー名称(&N)", IDC_HDD_EXECUTE2_NAME},
        {IDC_HDD_EXECUTE2_NAME, Kind::Edit, L""},
        {IDOK, Kind::DefaultButton, L"OK"},
        {IDCANCEL, Kind::Button, kCancel}}},
      {IDD_SCREENSHOT,
       L"スクリーンショット",
       {{IDC_SCREENSHOT_PLACEHOLDER, Kind::Placeholder, nullptr},
        {IDC_SCREENSHOT_FIT, Kind::CheckBox, L"ウィンドウサイズに合わせて表示(&S)"},
        {IDCANCEL, Kind::Button, kCancel}},
       {},
       true},
      {IDD_OPTION2,
       L"オプション2",
       {{kStatic, Kind::GroupBox, L"DATファイル内のQVTファイルパス"},
        {kStatic, Kind::Label, L"次に管理を始める仮想マシンから適用されます。"},
        {IDC_OPTION2_DAT_QVT_ABSOLUTE, Kind::Radio, L"絶対パス(&A)"},
        {IDC_OPTION2_DAT_QVT_RELATIVE, Kind::Radio,
         L"相対パス(&R)  ドライブが異なる場合は絶対パスになります。"},
        {kStatic, Kind::GroupBox, L"QVTファイル内のノードのパス"},
        {kStatic, Kind::Label, L"次に作成する子から適用されます。"},
        {IDC_OPTION2_QVT_NODE_ABSOLUTE, Kind::Radio, L"絶対パス(&S)"},
        {IDC_OPTION2_QVT_NODE_RELATIVE, Kind::Radio,
         L"相対パス(&T)  ドライブが異なる場合は絶対パスになります。"},
        {IDOK, Kind::DefaultButton, L"OK"},
        {IDCANCEL, Kind::Button, kCancel}},
       {{IDC_OPTION2_DAT_QVT_ABSOLUTE, IDC_OPTION2_DAT_QVT_RELATIVE},
        {IDC_OPTION2_QVT_NODE_ABSOLUTE, IDC_OPTION2_QVT_NODE_RELATIVE}}},
      {IDD_HARD_DISK_IMAGE_PROPERTY,
       L"ハードディスクのプロパティ",
       {{kStatic, Kind::Label, L"親ファイル名ヒント(&P)", IDC_HDD_PARENT_HINT},
        {IDC_HDD_PARENT_HINT, Kind::Edit, L""},
        {IDC_HDD_PARENT_HINT_BROWSE, Kind::Button, L"参照(&R)..."},
        {IDC_HDD_TO_ABSOLUTE, Kind::Button, L"絶対パスに変換する(&A)"},
        {IDC_HDD_TO_RELATIVE, Kind::Button, L"相対パスに変換する(&R)"},
        {IDOK, Kind::DefaultButton, L"OK"},
        {IDCANCEL, Kind::Button, kCancel}}},
      {IDD_FOLDER_INFO,
       L"フォルダ情報",
       {{kStatic, Kind::Label, L"仮想マシンファイルのフォルダパス(&V)", IDC_PATH_ABSOLUTE_TEXT},
        {IDC_PATH_ABSOLUTE_TEXT, Kind::ReadOnlyEdit, L""},
        {IDC_PATH_STORE_ABSOLUTE, Kind::Radio, L"絶対パスを保存する(&A)"},
        {IDC_PATH_STORE_RELATIVE, Kind::Radio, L"相対パスを保存する(&R)"},
        {kStatic, Kind::Label, L"設定ファイルに保存されるフォルダパス(&F)", IDC_PATH_STORED_TEXT},
        {IDC_PATH_STORED_TEXT, Kind::ReadOnlyEdit, L""},
        {IDOK, Kind::DefaultButton, L"OK"},
        {IDCANCEL, Kind::Button, kCancel}},
       {{IDC_PATH_STORE_ABSOLUTE, IDC_PATH_STORE_RELATIVE}}},
  };
  // Each test creates the dialogs in this order, so an assertion failure on one dialog stops that
  // test before the later ones.
  return dialogs;
}

// The class name the window manager reports for each kind, compared case-insensitively by the
// caller.
const wchar_t* ClassOf(Kind kind) {
  switch (kind) {
    case Kind::Label:
    case Kind::Icon:
    case Kind::Placeholder:
      return L"Static";
    case Kind::Edit:
    case Kind::ReadOnlyEdit:
    case Kind::MultiLineEdit:
      return L"Edit";
    case Kind::ListBox:
      return L"ListBox";
    case Kind::Progress:
      // Progress bars come from the common controls, so their class is the one commctrl.h names
      // rather than a built-in system class.
      return PROGRESS_CLASSW;
    default:
      // CheckBox, Radio, Button, DefaultButton and GroupBox are all Button-class windows told
      // apart only by their BS_ type bits.
      return L"Button";
  }
}

// GWL_STYLE fits in 32 bits, so narrowing the LONG_PTR loses nothing.
LONG StyleOf(HWND window) { return static_cast<LONG>(GetWindowLongPtrW(window, GWL_STYLE)); }

// What the control's style must say for its kind; "" when it does.
std::string StyleProblem(HWND control, Kind kind) {
  // Read once here; each case masks out only the bits that decide its kind, so unrelated bits such
  // as WS_TABSTOP never fail a check.
  const LONG style = StyleOf(control);
  // Computed for every kind but meaningful only for Button-class controls; the low four bits give
  // the button type.
  const LONG button = style & BS_TYPEMASK;
  switch (kind) {
    case Kind::Label: {
      // SS_TYPEMASK isolates the static's type; any of these four draws its window text, while
      // icons, frames and bitmaps do not.
      const LONG type = style & SS_TYPEMASK;
      return (type == SS_LEFT || type == SS_RIGHT || type == SS_CENTER ||
              type == SS_LEFTNOWORDWRAP) ? "" : "not a text static";
    }
    case Kind::Edit:
      // Both bits must be clear: a read-only or multi-line edit fails even though its class
      // matches.
      return (style & (ES_READONLY | ES_MULTILINE)) == 0 ? "" : "not a writable single-line edit";
    case Kind::ReadOnlyEdit:
      // A read-only multi-line edit is rejected here as well, keeping ReadOnlyEdit a single-line
      // field.
      return (style & ES_READONLY) != 0 && (style & ES_MULTILINE) == 0 ? "" : "not read-only";
    case Kind::MultiLineEdit:
      // All three bits must be set together, and the field must still be writable; for example,
      // ES_MULTILINE without WS_VSCROLL fails.
      return (style & (ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL)) ==
                     (ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL) && (style & ES_READONLY) == 0
                 ? "" : "not a multi-line edit with Return and a scroll bar";
    case Kind::ListBox:
      // Only sorting is forbidden, so the list shows paths in the order the program adds them.
      return (style & LBS_SORT) == 0 ? "" : "sorts its entries";
    case Kind::CheckBox:
      return button == BS_AUTOCHECKBOX ? "" : "not an automatic check box";
    case Kind::Radio:
      return button == BS_AUTORADIOBUTTON ? "" : "not an automatic radio button";
    case Kind::Button:
      return button == BS_PUSHBUTTON ? "" : "not a push button";
    case Kind::DefaultButton:
      // BS_DEFPUSHBUTTON survives creation only because QuietDialogProc returns FALSE and no focus
      // is set; otherwise the dialog manager could move the default style elsewhere.
      return button == BS_DEFPUSHBUTTON ? "" : "not the default button";
    case Kind::GroupBox:
      return button == BS_GROUPBOX ? "" : "not a group box";
    case Kind::Icon:
      return (style & SS_TYPEMASK) == SS_ICON ? "" : "not an icon static";
    case Kind::Placeholder:
      // The placeholder must stay hidden: only WS_VISIBLE is checked, not its static type.
      return (style & WS_VISIBLE) == 0 ? "" : "visible";
    case Kind::Progress:
      // No style rule for the bar; ClassOf already pins its class.
      return "";
  }
  // Reached only for a value outside the enumerators, since every named case returns.
  return "unknown kind";
}

// Handles nothing; FALSE for WM_INITDIALOG as well, so that the dialog
// manager sets no focus and every button keeps its template style.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Walks siblings in Z order, which for a dialog built from a template follows the template's item
// order and hence the tab order.
std::vector<HWND> Children(HWND dialog) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// The child with that id, or for IDC_STATIC the child with that text.
HWND FindControl(HWND dialog, const ExpectedControl& expected) {
  // Real ids go straight to GetDlgItem; a null result is reported as missing by the caller.
  if (expected.id != kStatic) return GetDlgItem(dialog, expected.id);
  for (HWND child : Children(dialog)) {
    // The short cast makes an id stored as 0xFFFF equal kStatic; the first static whose text
    // matches wins.
    if (static_cast<int>(static_cast<short>(GetDlgCtrlID(child))) == kStatic &&
        WindowText(child) == expected.text) {
      return child;
    }
  }
  return nullptr;
}

// The text as drawn: "&x" shows x underlined, "&&" one ampersand.
std::wstring WithoutMnemonic(const std::wstring& text) {
  // Example: "参照(&R)..." becomes "参照(R)..." and "A&&B" becomes "A&B"; a lone '&' at the very end
  // is kept as drawn.
  std::wstring shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the ampersand and then appends the character after it, so a doubled ampersand yields
    // one.
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// Pixels by which the control's text does not fit into its client area (0
// when it fits), measured in the control's own font.
int OverflowOf(HWND control) {
  // An empty text has nothing to clip, so the progress lines and counter always pass.
  const std::wstring text = WindowText(control);
  if (text.empty()) return 0;
  const LONG style = StyleOf(control);
  const bool isButton = ClassName(control) == L"Button";
  // Buttons always treat '&' as a mnemonic; statics do unless SS_NOPREFIX is set.
  const bool prefix = isButton || (style & SS_NOPREFIX) == 0;
  const std::wstring shown = prefix ? WithoutMnemonic(text) : text;
  HDC dc = GetDC(control);
  // Measured with the control's own font, which the dialog manager set from the template, so a
  // replaced template font changes the result.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
  // The old font is selected back before ReleaseDC so the shared DC is returned as it was found.
  SelectObject(dc, old);
  ReleaseDC(control, dc);

  RECT client{};
  GetClientRect(control, &client);
  // Starts from the full client width; buttons then lose the room their decoration takes before
  // the text starts.
  int room = client.right - client.left;
  if (isButton) {
    switch (style & BS_TYPEMASK) {
      case BS_AUTOCHECKBOX:
      case BS_CHECKBOX:
      case BS_AUTORADIOBUTTON:
      case BS_RADIOBUTTON:
        // The box and the gap before the text.
        room -= GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE);
        break;
      case BS_GROUPBOX:
        // A fixed allowance in pixels, not scaled with DPI.
        room -= 16;  // the frame's corner and the gaps around the caption
        break;
      default:
        // Push buttons lose an edge plus two pixels on each side; with a 2-pixel edge that is 8
        // pixels in all.
        room -= 2 * (GetSystemMetrics(SM_CXEDGE) + 2);  // border and focus rectangle
        break;
    }
  }
  // Statics keep the full width because they draw text from the client edge.
  const int height = client.bottom - client.top;
  const int widthOverflow = extent.cx > room ? extent.cx - room : 0;
  const int heightOverflow = extent.cy > height ? extent.cy - height : 0;
  // Reports the larger of the two overflows; for example, text 210×15 in room 200 and height 13
  // returns 10, not 2.
  return widthOverflow > heightOverflow ? widthOverflow : heightOverflow;
}

// Creates a dialog of QVT.exe hidden in this process; destroys it on exit.
// Skips a menu or class field of a dialog template (none, ordinal or string).
const WORD* SkipNameOrOrdinal(const WORD* p) {
  // A zero WORD means no menu or class; 0xFFFF is followed by one ordinal WORD, so two WORDs are
  // skipped.
  if (*p == 0) return p + 1;
  if (*p == 0xFFFF) return p + 2;
  while (*p != 0) ++p;
  // Otherwise the field is a zero-terminated UTF-16 name, and p now points just past its
  // terminator.
  return p + 1;
}

// A copy of dialog template `id` (DIALOGEX) with its font replaced by
// `font`, as the program shows its dialogs in the system message font;
// empty when the template cannot be read.
std::vector<BYTE> TemplateWithFont(HMODULE module, int id, const LOGFONTW& font) {
  // Type 5 is RT_DIALOG; a missing template or a plain DLGTEMPLATE yields an empty copy, which
  // leaves the caller with no window.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
  if (found == nullptr) return {};
  const auto* begin = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  const DWORD size = SizeofResource(module, found);
  const auto* words = reinterpret_cast<const WORD*>(begin);
  // A DIALOGEX header starts with dlgVer 1 and signature 0xFFFF and is 26 bytes up to the end of
  // cy, so anything shorter is refused.
  if (begin == nullptr || size < 26 || words[0] != 1 || words[1] != 0xFFFF) return {};
  DWORD style = 0;
  // The style DWORD follows dlgVer, signature, helpID and exStyle at offset 12; memcpy avoids an
  // unaligned read.
  std::memcpy(&style, begin + 12, sizeof style);
  // Without DS_SETFONT the template has no font fields, so there is nothing to replace.
  if ((style & DS_SETFONT) == 0) return {};
  const WORD* p = reinterpret_cast<const WORD*>(begin + 26);  // after x, y, cx, cy
  p = SkipNameOrOrdinal(p);                                    // menu
  p = SkipNameOrOrdinal(p);                                    // class
  while (*p != 0) ++p;                                         // title
  // The font block starts after the title's terminating zero.
  const auto* fontAt = reinterpret_cast<const BYTE*>(p + 1);
  // Skips pointsize and weight (two WORDs) and italic and charset (two BYTEs) to reach the
  // typeface name.
  const WORD* face = reinterpret_cast<const WORD*>(fontAt + 6);
  while (*face != 0) ++face;
  // The first item begins after the typeface's terminator, rounded up to a DWORD boundary.
  std::size_t itemsAt = static_cast<std::size_t>(reinterpret_cast<const BYTE*>(face + 1) - begin);
  // Example: 70 bytes becomes (70+3)&~3 = 72.
  itemsAt = (itemsAt + 3) & ~static_cast<std::size_t>(3);

  // Keeps the header, menu, class and title unchanged, including DS_SETFONT and the item count.
  std::vector<BYTE> copy(begin, fontAt);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // lfHeight may be negative (character height) or positive; only its magnitude is used.
  const LONG height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
  // Pixels to points at the screen DPI, rounded to nearest: lfHeight -12 at 96 DPI gives
  // (12*72+48)/96 = 9 points.
  const WORD points = static_cast<WORD>((height * 72 + dpi / 2) / dpi);
  const WORD weight = static_cast<WORD>(font.lfWeight);
  // The pointsize and weight WORDs written low byte first, then the italic and charset bytes, in
  // template order.
  const BYTE fields[6] = {static_cast<BYTE>(points), static_cast<BYTE>(points >> 8),
                          static_cast<BYTE>(weight), static_cast<BYTE>(weight >> 8),
                          font.lfItalic, font.lfCharSet};
  copy.insert(copy.end(), fields, fields + 6);
  // Copies the face name as little-endian UTF-16 including its terminator, which the loop writes
  // before breaking.
  for (const wchar_t* c = font.lfFaceName;; ++c) {
    copy.push_back(static_cast<BYTE>(*c & 0xFF));
    copy.push_back(static_cast<BYTE>(*c >> 8));
    if (*c == 0) break;
  }
  while (copy.size() % 4 != 0) copy.push_back(0);
  // Because the header bytes before the font are identical, padding the copy to four bytes aligns
  // the items exactly as in the original.
  if (itemsAt <= size) copy.insert(copy.end(), begin + itemsAt, begin + size);
  return copy;
}

// The font returned in NONCLIENTMETRICS, which the test uses as the system message font.
LOGFONTW MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // cbSize must be set before the call; on failure the zeroed struct leaves an empty face name,
  // which the caller asserts against.
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return metrics.lfMessageFont;
}

// Owns one modeless dialog window and destroys it when the scope ends, so each loop iteration
// leaves no window behind.
class TemplateDialog {
 public:
  // No owner and QuietDialogProc; the dialog stays hidden unless the template sets WS_VISIBLE,
  // which the first test forbids.
  TemplateDialog(HMODULE module, int id)
      : window_(CreateDialogParamW(module, MAKEINTRESOURCEW(id), nullptr, QuietDialogProc, 0)) {}
  // The dialog in another font.
  TemplateDialog(HMODULE module, int id, const LOGFONTW& font) : window_(nullptr) {
    // An empty copy means the template could not be read; window_ stays null and the caller's
    // assertion reports it.
    const std::vector<BYTE> copy = TemplateWithFont(module, id, font);
    if (copy.empty()) return;
    // Rounds the byte count up to whole DWORDs, since the dialog manager expects a DWORD-aligned
    // template.
    std::vector<DWORD> aligned((copy.size() + 3) / 4);
    std::memcpy(aligned.data(), copy.data(), copy.size());
    window_ = CreateDialogIndirectParamW(
        module, reinterpret_cast<const DLGTEMPLATE*>(aligned.data()), nullptr, QuietDialogProc, 0);
  }
  // Destroying the dialog also destroys its child controls.
  ~TemplateDialog() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  // Copying is deleted so that two objects never destroy the same window.
  TemplateDialog(const TemplateDialog&) = delete;
  TemplateDialog& operator=(const TemplateDialog&) = delete;
  // Borrowed handle, valid only while this object lives.
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// One pass per table entry: the template must exist, build, carry its caption and frame, and match
// the table control by control.
TEST_F(QvtModule, EveryTemplateHasItsControlsWithTheirClassesTextsAndStyles) {
  for (const ExpectedDialog& d : Dialogs()) {
    SCOPED_TRACE(testing::Message() << "dialog " << d.id);
    // Fails fast with the dialog id in the trace if the module has no such template.
    ASSERT_NE(FindResourceW(module_, MAKEINTRESOURCEW(d.id), MAKEINTRESOURCEW(5)), nullptr);
    TemplateDialog dialog(module_, d.id);
    ASSERT_NE(dialog.get(), nullptr) << "cannot be created";
    EXPECT_EQ(WindowText(dialog.get()), d.caption);
    const LONG style = StyleOf(dialog.get());
    EXPECT_EQ((style & WS_THICKFRAME) != 0, d.resizable);
    // Created dialogs must not be visible on their own; the picture test shows them explicitly.
    EXPECT_EQ(style & WS_VISIBLE, 0) << "must be created hidden";
    if (d.sizeInDialogUnits.cx != 0) {
      RECT expected{0, 0, d.sizeInDialogUnits.cx, d.sizeInDialogUnits.cy};
      // MapDialogRect uses the dialog's font to turn dialog units into pixels; only the right and
      // bottom edges are compared because the rectangle starts at zero.
      MapDialogRect(dialog.get(), &expected);
      RECT client{};
      GetClientRect(dialog.get(), &client);
      EXPECT_EQ(client.right, expected.right);
      EXPECT_EQ(client.bottom, expected.bottom);
    }
    // Equal counts plus each row being found means the dialog has no controls beyond those listed.
    EXPECT_EQ(Children(dialog.get()).size(), d.controls.size()) << "controls not in the table";
    for (const ExpectedControl& c : d.controls) {
      // The trace names the control by id and, when known, its text, since IDC_STATIC rows all
      // share one id.
      SCOPED_TRACE(testing::Message() << "control " << c.id << " "
                                      << (c.text ? Utf8(c.text) : std::string()));
      HWND control = FindControl(dialog.get(), c);
      ASSERT_NE(control, nullptr) << "missing";
      // Case-insensitive, because the reported class name may differ in case from the constant.
      EXPECT_EQ(_wcsicmp(ClassName(control).c_str(), ClassOf(c.kind)), 0)
          << "class " << Utf8(ClassName(control));
      if (c.text != nullptr) {
        // A nullptr text skips the check, as for the list box, icon, progress bar and the two
        // browse buttons.
        EXPECT_EQ(WindowText(control), c.text);
      }
      EXPECT_EQ(StyleProblem(control, c.kind), "");
      if (c.labels != 0) {
        // The mnemonic of a label moves the focus to the next control.
        HWND next = GetWindow(control, GW_HWNDNEXT);
        ASSERT_NE(next, nullptr);
        // The next window in Z order must carry the field's id, so the label must come right
        // before it in the template.
        EXPECT_EQ(GetDlgCtrlID(next), c.labels) << "the label must come right before its field";
      }
    }
  }
}

// For each pair: adjacent in Z order, the first opening a tab-stopped group, the second inside it,
// and the following control starting a new group.
TEST_F(QvtModule, EachRadioPairIsAGroupOfItsOwn) {
  for (const ExpectedDialog& d : Dialogs()) {
    TemplateDialog dialog(module_, d.id);
    ASSERT_NE(dialog.get(), nullptr);
    for (const auto& pair : d.radioPairs) {
      SCOPED_TRACE(testing::Message() << "dialog " << d.id << " radios " << pair.first);
      HWND first = GetDlgItem(dialog.get(), pair.first);
      HWND second = GetDlgItem(dialog.get(), pair.second);
      ASSERT_NE(first, nullptr);
      ASSERT_NE(second, nullptr);
      // Adjacency keeps any other control from slipping into the group between the two radios.
      EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second) << "the pair must be adjacent";
      EXPECT_NE(StyleOf(first) & WS_GROUP, 0) << "the pair must start a group";
      EXPECT_NE(StyleOf(first) & WS_TABSTOP, 0);
      EXPECT_EQ(StyleOf(second) & WS_GROUP, 0);
      HWND after = GetWindow(second, GW_HWNDNEXT);
      ASSERT_NE(after, nullptr);
      // Without WS_GROUP on the next control, the group would extend past the pair and automatic
      // radios would uncheck that control too.
      EXPECT_NE(StyleOf(after) & WS_GROUP, 0) << "the next control must end the group";
      // An automatic radio button unchecks the others of its group, which
      // the dialog manager finds as these do.
      EXPECT_EQ(GetNextDlgGroupItem(dialog.get(), first, FALSE), second);
      // The group search wraps from the last member back to the first, so two members point at
      // each other.
      EXPECT_EQ(GetNextDlgGroupItem(dialog.get(), second, FALSE), first);
    }
  }
}

// Checks every Static and Button child of one dialog; the dialog id is repeated in each failure
// message.
void ExpectNoTextClipped(HWND dialog, int id) {
  for (HWND child : Children(dialog)) {
    const std::wstring className = ClassName(child);
    if (_wcsicmp(className.c_str(), L"Static") != 0 && _wcsicmp(className.c_str(), L"Button") != 0)
      continue;
    // Static types above SS_RIGHT are skipped, which leaves only SS_LEFT, SS_CENTER and SS_RIGHT
    // statics to be measured.
    if (_wcsicmp(className.c_str(), L"Static") == 0 && (StyleOf(child) & SS_TYPEMASK) > SS_RIGHT)
      continue;  // icons, frames and pictures have no text to fit
    EXPECT_EQ(OverflowOf(child), 0)
        << "dialog " << id << ": \"" << Utf8(WindowText(child)) << "\" does not fit";
  }
}

// Measures the dialogs in the fonts their templates name.
TEST_F(QvtModule, NoLabelOrButtonTextIsClipped) {
  for (const ExpectedDialog& d : Dialogs()) {
    TemplateDialog dialog(module_, d.id);
    ASSERT_NE(dialog.get(), nullptr);
    ExpectNoTextClipped(dialog.get(), d.id);
  }
}

// Rebuilds each dialog with the template font swapped for the message font and measures again,
// since the program shows its dialogs in that font.
TEST_F(QvtModule, NoLabelOrButtonTextIsClippedInTheSystemMessageFont) {
  const LOGFONTW font = MessageFont();
  // An empty face name would produce a template naming no font, so the test stops.
  ASSERT_NE(font.lfFaceName[0], L'\0');
  for (const ExpectedDialog& d : Dialogs()) {
    SCOPED_TRACE(testing::Message() << "font " << Utf8(font.lfFaceName) << " " << font.lfHeight);
    TemplateDialog dialog(module_, d.id, font);
    ASSERT_NE(dialog.get(), nullptr) << "dialog " << d.id;
    // The copy must really be in that font, or the test measures nothing new.
    LOGFONTW used{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog.get(), WM_GETFONT, 0, 0)), sizeof used,
               &used);
    // Only the face is compared; the point size is rounded in TemplateWithFont, so the height may
    // differ slightly from lfHeight.
    EXPECT_STREQ(used.lfFaceName, font.lfFaceName);
    ExpectNoTextClipped(dialog.get(), d.id);
  }
}

// Sample contents, so that the pictures show the fields as the user meets them.
void FillForPicture(HWND dialog, int id) {
  // Values only for the picture; dialogs not listed, and controls a dialog lacks, are left as
  // created.
  switch (id) {
    case IDD_PROPERTY: {
      SetDlgItemTextW(dialog, IDC_PROPERTY_TITLE, L"Windows XP 開発環境");
      SetDlgItemTextW(dialog, IDC_PROPERTY_VMX_FILE, L"Windows XP Professional_QVT20240102030405.vmx");
      HWND list = GetDlgItem(dialog, IDC_PROPERTY_DISK_LIST);
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Windows XP Professional-000001.vmdk"));
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"データ-000001.vmdk"));
      SetDlgItemTextW(dialog, IDC_PROPERTY_EXPLANATION, L"SP3 適用済み\r\nテスト用");
      // The automatic check box is set without its dialog procedure, so the X and Y fields are
      // filled but their enabled state comes from the template.
      CheckDlgButton(dialog, IDC_PROPERTY_WINDOW_POSITION, BST_CHECKED);
      SetDlgItemTextW(dialog, IDC_PROPERTY_WINDOW_X, L"100");
      SetDlgItemTextW(dialog, IDC_PROPERTY_WINDOW_Y, L"-20");
      break;
    }
    case IDD_OPTION:
      SetDlgItemTextW(dialog, IDC_OPTION_VMWARE_PLAYER,
                      L"C:\\Program Files (x86)\\VMware\\VMware Player\\vmplayer.exe");
      CheckDlgButton(dialog, IDC_OPTION_SECOND_EXECUTE_LEAF_ONLY, BST_CHECKED);
      SetDlgItemTextW(dialog, IDC_OPTION_SECOND_EXECUTE_NAME, L"第二実行(&S)");
      // Checks one radio of the pair so the picture shows a selection.
      CheckDlgButton(dialog, IDC_OPTION_CREATE_PROCESS, BST_CHECKED);
      CheckDlgButton(dialog, IDC_OPTION_SET_DISPLAY_NAME, BST_CHECKED);
      break;
    case IDD_OPTION2:
      CheckDlgButton(dialog, IDC_OPTION2_DAT_QVT_ABSOLUTE, BST_CHECKED);
      CheckDlgButton(dialog, IDC_OPTION2_QVT_NODE_RELATIVE, BST_CHECKED);
      break;
    case IDD_TAB_EDIT:
    // Folder-info shares the tab dialog's fields except the title, so for it the title text goes
    // to no control.
    case IDD_FOLDER_INFO:
      SetDlgItemTextW(dialog, IDC_TAB_EDIT_TITLE, L"開発用.qvt");
      SetDlgItemTextW(dialog, IDC_PATH_ABSOLUTE_TEXT, L"D:\\Virtual Machines\\開発用\\");
      CheckDlgButton(dialog, IDC_PATH_STORE_RELATIVE, BST_CHECKED);
      SetDlgItemTextW(dialog, IDC_PATH_STORED_TEXT, L"..\\Virtual Machines\\開発用\\");
      break;
    case IDD_INPUT_NEW_NAME:
      SetDlgItemTextW(dialog, IDC_NEW_NAME_SOURCE, L"Windows XP Professional.vmdk");
      SetDlgItemTextW(dialog, IDC_NEW_NAME_EDIT, L"Windows XP Professional-000002.vmdk");
      break;
    case IDD_YES_NO:
      // The template's icon static has no image of its own; a stock question icon is put in for
      // the picture.
      SendDlgItemMessageW(dialog, IDC_YES_NO_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_QUESTION)), 0);
      break;
    case IDD_PROGRESS:
      SetDlgItemTextW(dialog, IDC_PROGRESS_LINE1, L"D:\\Virtual Machines\\開発用\\Windows XP.vmem");
      SetDlgItemTextW(dialog, IDC_PROGRESS_LINE2,
                      L"D:\\Virtual Machines\\開発用\\Windows XP_QVT20240102030405.vmem");
      // Range 0 to 1000 with position 420 draws the bar 42% full, matching the counter text 4200 /
      // 10000.
      SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 1000);
      SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, 420, 0);
      SetDlgItemTextW(dialog, IDC_PROGRESS_COUNTER, L"4200 / 10000");
      break;
    case IDD_HARD_DISK_EXECUTE_OPTION:
      SetDlgItemTextW(dialog, IDC_HDD_EXECUTE1_PATH, L"C:\\Tools\\vmdkview.exe");
      CheckDlgButton(dialog, IDC_HDD_EXECUTE1_LEAF_ONLY, BST_CHECKED);
      SetDlgItemTextW(dialog, IDC_HDD_EXECUTE1_NAME, L"中身を見る(&V)");
      break;
    case IDD_SCREENSHOT:
      CheckDlgButton(dialog, IDC_SCREENSHOT_FIT, BST_CHECKED);
      break;
    case IDD_HARD_DISK_IMAGE_PROPERTY:
      SetDlgItemTextW(dialog, IDC_HDD_PARENT_HINT, L"..\\親\\Windows XP Professional.vmdk");
      break;
    default:
      break;
  }
}

// Dispatches all queued messages without blocking, so pending paints and focus changes take
// effect.
void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Each dialog is filled, shown and saved as dialog-<id>.png in the artifact directory.
TEST_F(QvtModule, EachDialogIsSavedAsAPicture) {
  for (const ExpectedDialog& d : Dialogs()) {
    SCOPED_TRACE(testing::Message() << "dialog " << d.id);
    TemplateDialog dialog(module_, d.id);
    ASSERT_NE(dialog.get(), nullptr);
    FillForPicture(dialog.get(), d.id);
    // SWP_NOSIZE keeps the template size; SWP_SHOWWINDOW shows the hidden dialog at 40,40 on top.
    SetWindowPos(dialog.get(), HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    PumpMessages();
    // Let the dialog take the focus and paint before its picture is taken.
    Sleep(100);
    // A second pump handles messages posted during the pause.
    PumpMessages();
    std::wstring error;
    const std::wstring path =
        ArtifactDirectory() + L"\\dialog-" + std::to_wstring(d.id) + L".png";
    EXPECT_TRUE(SaveWindowPng(dialog.get(), path, &error)) << Utf8(error);
    // Checks that the file exists on disk, apart from what SaveWindowPng reports.
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

}  // namespace
}  // namespace qvt::gui
