#include "Dialog.h"

#include <exception>
#include <new>

namespace qvt::win32 {

INT_PTR CModalDialog::DoModal(HWND owner) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  return DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId_), owner, &CModalDialog::DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

bool CModalDialog::OnMessage(UINT, WPARAM, LPARAM, INT_PTR*) { return false; }

void CenterWindowOnOwner(HWND window) {
  RECT box{};
  if (!GetWindowRect(window, &box)) return;
  HWND owner = GetWindow(window, GW_OWNER);
  RECT around{};
  if (owner == nullptr || !IsWindowVisible(owner) || IsIconic(owner) ||
      !GetWindowRect(owner, &around)) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromRect(&around, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  const LONG width = box.right - box.left;
  const LONG height = box.bottom - box.top;
  LONG left = around.left + ((around.right - around.left) - width) / 2;
  LONG top = around.top + ((around.bottom - around.top) - height) / 2;
  if (left + width > work.right) left = work.right - width;
  if (top + height > work.bottom) top = work.bottom - height;
  if (left < work.left) left = work.left;
  if (top < work.top) top = work.top;
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CModalDialog::OnCommand(WORD id, WORD /*code*/) {
  if (id == IDOK || id == IDCANCEL) {
    EndDialog(hwnd_, id);
    return true;
  }
  return false;
}

INT_PTR CALLBACK CModalDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CModalDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<CModalDialog*>(lParam);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  }
  if (self == nullptr) return FALSE;

  try {
    switch (message) {
      case WM_INITDIALOG:
        self->OnInitDialog();
        return TRUE;  // focus to the first control
      case WM_COMMAND:
        return self->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
      default: {
        INT_PTR result = FALSE;
        if (!self->OnMessage(message, wParam, lParam, &result)) return FALSE;
        // Messages that return a value (colours, queries) pass it as the
        // procedure's result; the rest through DWLP_MSGRESULT.
        if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLOREDIT ||
            message == WM_CTLCOLORBTN || message == WM_CTLCOLORDLG) {
          return result;
        }
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
      }
    }
  } catch (const std::bad_alloc&) {
    return FALSE;  // ends the command being handled, as in CWindow
  } catch (...) {
    std::terminate();
  }
}

}  // namespace qvt::win32
