/*
 * Thin wrappers over the dialog manager that the node dialogs call with a dialog handle and a
 * control id. Texts go in and out of controls whole, controls are enabled or disabled, and
 * RefuseAt keeps a dialog open after a rejected OK by moving the focus back to the edit at fault.
 * ShowStringTableMessage loads caption and text from the string table, turns the message kind into
 * a box style through BoxStyle, and turns the pressed button back through Pressed into the answer
 * MessageAnswer gives for that kind.
 */
#include "DialogControls.h"

#include "MessageKinds.h"
#include "MessageText.h"

namespace qvt::win32 {

std::wstring ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return std::wstring();
  const int length = GetWindowTextLengthW(control);
  if (length <= 0) return std::wstring();
  // The buffer holds the length plus one for the terminator GetWindowTextW writes; a length of 5
  // gives 6 characters, cut back to the 5 actually copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(control, &text[0], length + 1);
  // A failed copy returns 0 and leaves an empty string, as do a missing control and an empty text.
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

void SetControlText(HWND dialog, int id, const std::wstring& text) {
  // An edit's default limit would cut long paths and explanations.
  SendDlgItemMessageW(dialog, id, EM_SETLIMITTEXT, 0, 0);
  SetDlgItemTextW(dialog, id, text.c_str());
}

void EnableControl(HWND dialog, int id, bool enabled) {
  HWND control = GetDlgItem(dialog, id);
  if (control != nullptr) EnableWindow(control, enabled ? TRUE : FALSE);
}

void RefuseAt(HWND dialog, int id, bool beep) {
  // The beep sounds even when the control id has no control.
  if (beep) MessageBeep(MB_OK);
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return;
  // WM_NEXTDLGCTL moves the focus as the dialog manager does, default
  // button included; the edit then selects its whole text.
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

namespace {

// Buttons and icon are chosen apart and OR-ed: kYesNo with kQuestion gives MB_YESNO |
// MB_ICONQUESTION, while kNone adds no icon bit.
UINT BoxStyle(const MessageLook& look) {
  UINT style = MB_OK;
  switch (look.buttons) {
    case MessageButtons::kOk: style = MB_OK; break;
    case MessageButtons::kYesNo: style = MB_YESNO; break;
    case MessageButtons::kOkCancel: style = MB_OKCANCEL; break;
    case MessageButtons::kYesNoCancel: style = MB_YESNOCANCEL; break;
  }
  switch (look.icon) {
    case MessageIcon::kNone: break;
    case MessageIcon::kQuestion: style |= MB_ICONQUESTION; break;
    case MessageIcon::kError: style |= MB_ICONERROR; break;
  }
  return style;
}

// Any result outside the four buttons, including 0 when MessageBoxW fails, becomes kOther.
PressedButton Pressed(int button) {
  switch (button) {
    case IDOK: return PressedButton::kOk;
    case IDCANCEL: return PressedButton::kCancel;
    case IDYES: return PressedButton::kYes;
    case IDNO: return PressedButton::kNo;
    default: return PressedButton::kOther;
  }
}

}  // namespace

// Only the text takes the insert; the caption is loaded as it is.
int ShowStringTableMessage(HWND owner, int captionId, int textId, MessageKind kind,
                           const std::wstring& insert) {
  const std::wstring caption = MessageText(captionId);
  const std::wstring text = MessageText(textId, insert);
  const int button =
      MessageBoxW(owner, text.c_str(), caption.c_str(), BoxStyle(MessageLookOf(kind)));
  return MessageAnswer(kind, Pressed(button));
}

}  // namespace qvt::win32
