#include "ModelessDialog.h"

#include <cstdint>
#include <vector>

#include "DialogTemplateResource.h"

namespace qvt::win32 {

CModelessDialog::~CModelessDialog() {
  StopFiltering();
  if (HWND hwnd = Detach()) DestroyWindow(hwnd);
}

HWND CModelessDialog::Create(HWND owner) {
  if (Handle() != nullptr) return Handle();
  std::vector<std::uint8_t> storage;
  const DLGTEMPLATE* dialogTemplate = LoadDialogTemplateInDialogFont(TemplateId(), &storage);
  if (dialogTemplate == nullptr) return nullptr;
  // The system has read the template when this returns; `storage` may go.
  CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate, owner,
                             &CDialogBase::DialogProc, reinterpret_cast<LPARAM>(this));
  // Null too when the dialog destroyed itself while it was being created.
  return Handle();
}

void CModelessDialog::Destroy() {
  if (Handle() != nullptr) DestroyWindow(Handle());
}

bool CModelessDialog::OnCommand(WORD id, WORD /*code*/) {
  if (id == IDOK || id == IDCANCEL) {
    Destroy();
    return true;
  }
  return false;
}

void CModelessDialog::OnAttached() {
  // Registered before OnInitDialog, so that a dialog that ends itself there
  // is unregistered again by its WM_NCDESTROY.
  loop_ = CurrentMessageLoop();
  if (loop_ != nullptr) loop_->AddMessageFilter(this);
}

void CModelessDialog::OnDetached() { StopFiltering(); }

void CModelessDialog::StopFiltering() {
  // The program's one loop outlives its windows; should it have gone first,
  // there is nothing to unregister from.
  if (loop_ != nullptr && loop_ == CurrentMessageLoop()) loop_->RemoveMessageFilter(this);
  loop_ = nullptr;
}

bool CModelessDialog::PreTranslateMessage(MSG* msg) {
  HWND hwnd = Handle();
  if (hwnd == nullptr || msg->hwnd == nullptr) return false;
  // Only what goes to the dialog or its controls; the other windows' keys
  // stay theirs.
  if (msg->hwnd != hwnd && !IsChild(hwnd, msg->hwnd)) return false;
  return IsDialogMessageW(hwnd, msg) != FALSE;
}

}  // namespace qvt::win32
