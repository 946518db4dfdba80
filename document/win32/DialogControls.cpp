#include "DialogControls.h"

#include "ResourceText.h"

namespace qvt::win32 {

std::wstring ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return std::wstring();
  const int length = GetWindowTextLengthW(control);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(control, &text[0], length + 1);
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
  if (beep) MessageBeep(MB_OK);
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return;
  // WM_NEXTDLGCTL moves the focus as the dialog manager does, default
  // button included; the edit then selects its whole text.
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

int ShowStringTableMessage(HWND owner, int captionId, int textId, MessageKind kind,
                           const std::wstring& insert) {
  const std::wstring caption = LoadResourceText(captionId);
  std::wstring text = LoadResourceText(textId);
  for (std::size_t at = text.find(L"%0"); at != std::wstring::npos;
       at = text.find(L"%0", at + insert.size())) {
    text.replace(at, 2, insert);
  }
  UINT style = MB_OK;
  switch (kind) {
    case MessageKind::kOk: style = MB_OK; break;
    case MessageKind::kYesNo: style = MB_YESNO | MB_ICONQUESTION; break;
    case MessageKind::kError: style = MB_OK | MB_ICONERROR; break;
    case MessageKind::kOkCancel: style = MB_OKCANCEL; break;
    case MessageKind::kYesNoCancel: style = MB_YESNOCANCEL; break;
  }
  const int answer = MessageBoxW(owner, text.c_str(), caption.c_str(), style);
  switch (kind) {
    case MessageKind::kYesNo: return answer == IDYES ? 0 : 1;
    case MessageKind::kOkCancel: return answer == IDOK ? 0 : 2;
    case MessageKind::kYesNoCancel: return answer == IDYES ? 0 : answer == IDNO ? 1 : 2;
    default: return 0;
  }
}

}  // namespace qvt::win32
