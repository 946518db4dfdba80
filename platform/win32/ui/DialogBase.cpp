#include "DialogBase.h"

#include <exception>
#include <new>

namespace qvt::win32 {

bool CDialogBase::OnMessage(UINT, WPARAM, LPARAM, INT_PTR*) { return false; }

HWND CDialogBase::Detach() {
  HWND hwnd = hwnd_;
  if (hwnd != nullptr) SetWindowLongPtrW(hwnd, DWLP_USER, 0);
  hwnd_ = nullptr;
  return hwnd;
}

INT_PTR CDialogBase::Route(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnAttached();
      OnInitDialog();
      return TRUE;  // focus to the first control
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    default: {
      INT_PTR result = FALSE;
      if (!OnMessage(message, wParam, lParam, &result)) return FALSE;
      // Messages that return a value (colours, queries) pass it as the
      // procedure's result; the rest through DWLP_MSGRESULT.
      if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLOREDIT ||
          message == WM_CTLCOLORBTN || message == WM_CTLCOLORDLG) {
        return result;
      }
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
      return TRUE;
    }
  }
}

INT_PTR CALLBACK CDialogBase::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CDialogBase*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<CDialogBase*>(lParam);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  }
  if (self == nullptr) return FALSE;

  INT_PTR result = FALSE;
  try {
    result = self->Route(message, wParam, lParam);
  } catch (const std::bad_alloc&) {
    result = FALSE;  // ends the command being handled, as in CWindow
  } catch (...) {
    std::terminate();
  }
  if (message == WM_NCDESTROY) {
    // The window's last message: the object lets go of it (also when its
    // handler failed, so that no filter keeps a dangling object), and may be
    // deleted from OnDetached on.
    self->Detach();
    self->OnDetached();
  }
  return result;
}

}  // namespace qvt::win32
