#include "Dialogs.h"

namespace qvt::gui {
namespace {

struct DialogSearch {
  DWORD processId;
  const wchar_t* caption;
  HWND owner;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<DialogSearch*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search->processId || !IsWindowVisible(window)) return TRUE;
  if (ClassName(window) != L"#32770") return TRUE;
  if (search->caption != nullptr && WindowText(window) != search->caption) return TRUE;
  if (search->owner != nullptr && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
  search->found = window;
  return FALSE;
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result) {
  return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendMs, result) !=
         0;
}

}  // namespace

HWND WaitForDialog(DWORD processId, const wchar_t* caption, HWND owner, DWORD ms) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        DialogSearch search{processId, caption, owner, nullptr};
        EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
        found = search.found;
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
  DWORD_PTR result = 0;
  return button != nullptr && Send(button, BM_CLICK, 0, 0, &result);
}

int ButtonCheck(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  DWORD_PTR result = 0;
  if (button == nullptr || !Send(button, BM_GETCHECK, 0, 0, &result)) return -1;
  return static_cast<int>(result);
}

bool SetButtonCheck(HWND dialog, int id, int state) {
  HWND button = GetDlgItem(dialog, id);
  DWORD_PTR result = 0;
  return button != nullptr && Send(button, BM_SETCHECK, static_cast<WPARAM>(state), 0, &result) &&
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
