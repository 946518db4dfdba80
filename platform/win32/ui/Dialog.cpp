#include "Dialog.h"

#include <cstdint>
#include <vector>

#include "DialogTemplateResource.h"

namespace qvt::win32 {

INT_PTR CModalDialog::DoModal(HWND owner) {
  std::vector<std::uint8_t> storage;
  const DLGTEMPLATE* dialogTemplate = LoadDialogTemplateInDialogFont(TemplateId(), &storage);
  if (dialogTemplate == nullptr) return -1;
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate, owner,
                                 &CDialogBase::DialogProc, reinterpret_cast<LPARAM>(this));
}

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
    EndDialog(Handle(), id);
    return true;
  }
  return false;
}

}  // namespace qvt::win32
