#include "Dialogs.h"

namespace qvt::gui {

HWND WaitForDialog(DWORD processId, const wchar_t* caption, HWND owner, DWORD ms) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = FindProcessWindow(processId, L"#32770", caption, owner);
        return found != nullptr;
      },
      ms);
  return found;
}

bool PostButtonClick(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button == nullptr) return false;
  return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(button)) != FALSE;
}

bool ClickButtonNow(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  return button != nullptr && SendBounded(button, BM_CLICK, 0, 0, nullptr);
}

int ButtonCheck(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  LRESULT result = 0;
  if (button == nullptr || !SendBounded(button, BM_GETCHECK, 0, 0, &result)) return -1;
  return static_cast<int>(result);
}

bool SetButtonCheck(HWND dialog, int id, int state) {
  HWND button = GetDlgItem(dialog, id);
  return button != nullptr &&
         SendBounded(button, BM_SETCHECK, static_cast<WPARAM>(state), 0, nullptr) &&
         ButtonCheck(dialog, id) == state;
}

bool ClickCheckTo(HWND dialog, int id, bool checked) {
  const int wanted = checked ? BST_CHECKED : BST_UNCHECKED;
  // A three-state box needs two clicks from indeterminate to unchecked.
  for (int clicks = 0; clicks < 3; ++clicks) {
    if (ButtonCheck(dialog, id) == wanted) return true;
    if (!ClickButtonNow(dialog, id)) return false;
  }
  return ButtonCheck(dialog, id) == wanted;
}

std::wstring ItemText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item == nullptr ? std::wstring() : ControlText(item);
}

bool SetItemText(HWND dialog, int id, const std::wstring& text) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr && SetControlText(item, text);
}

bool IsItemEnabled(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr && IsWindowEnabled(item);
}

}  // namespace qvt::gui
