#include "ProgressDialog.h"

#include <commctrl.h>
#include <process.h>

#include <exception>
#include <new>

#include "DiskResult.h"
#include "resource.h"

namespace qvt::win32 {

CYesNoDialog::CYesNoDialog() : CModalDialog(IDD_YES_NO) {}

void CYesNoDialog::EndAsNo() {
  if (Handle() != nullptr) EndDialog(Handle(), IDNO);
}

void CYesNoDialog::OnInitDialog() {
  CenterWindowOnOwner(Handle());
  HICON question = LoadIconW(nullptr, IDI_QUESTION);
  SendDlgItemMessageW(Handle(), IDC_YES_NO_ICON, STM_SETICON, reinterpret_cast<WPARAM>(question),
                      0);
}

bool CYesNoDialog::OnCommand(WORD id, WORD /*code*/) {
  switch (id) {
    case IDYES:
    case IDNO:
      EndDialog(Handle(), id);
      return true;
    case IDCANCEL:
      EndDialog(Handle(), IDNO);
      return true;
    default:
      return false;
  }
}

CProgressDialog::CProgressDialog(const ProgressWorker& worker, const std::wstring* line1,
                                 const std::wstring* line2)
    : CModalDialog(IDD_PROGRESS), worker_(&worker), line1_(line1), line2_(line2) {}

int CProgressDialog::Run(HWND owner) {
  DoModal(owner);
  // No thread: the dialog or the thread could not be made, and nothing ran.
  if (thread_ == nullptr) return DISK_E_NOMEM;
  // The dialog ends on the worker's last message, so this wait is short;
  // should the dialog have gone some other way, the worker's reports are
  // answered "stop" from then on and it is still waited for, so that
  // nothing the caller gave it is used after this returns.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  return workerResult_;
}

void CProgressDialog::OnInitDialog() {
  CenterWindowOnOwner(Handle());
  window_ = Handle();
  bar_ = GetDlgItem(Handle(), IDC_PROGRESS_BAR);
  counter_ = GetDlgItem(Handle(), IDC_PROGRESS_COUNTER);
  cancel_ = GetDlgItem(Handle(), IDCANCEL);
  if (line1_ != nullptr) SetDlgItemTextW(Handle(), IDC_PROGRESS_LINE1, line1_->c_str());
  if (line2_ != nullptr) SetDlgItemTextW(Handle(), IDC_PROGRESS_LINE2, line2_->c_str());
  state_ = ProgressDialogState();
  // Through the C runtime, so that the worker has its per-thread data.
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, &ThreadMain, this, 0, nullptr);
  if (thread == 0) {
    EndDialog(Handle(), IDABORT);
    return;
  }
  thread_ = reinterpret_cast<HANDLE>(thread);
}

bool CProgressDialog::OnCommand(WORD id, WORD /*code*/) {
  if (id == IDCANCEL) {
    if (state_.OnCancel()) {
      // The worker goes on meanwhile: the question's message loop answers
      // its reports.
      const INT_PTR answer = question_.DoModal(Handle());
      if (state_.OnAnswer(answer == IDYES)) {
        // A disabled button that had the focus leaves the dialog without
        // any. The dialog takes it after the button is disabled: before,
        // the dialog manager would hand it straight back to Cancel, the
        // only tab stop.
        EnableWindow(cancel_, FALSE);
        SetFocus(Handle());
      }
    }
    return true;
  }
  // Enter has nothing to confirm while the work goes on.
  return id == IDOK;
}

bool CProgressDialog::OnMessage(UINT message, WPARAM, LPARAM lParam, INT_PTR* result) {
  if (message == kProgressReportMessage) {
    auto* record = reinterpret_cast<ProgressReportRecord*>(lParam);
    const ProgressView view = state_.OnProgress(record->done, record->total);
    SetWindowTextW(counter_, view.counter);
    if (view.rangeChanged) {
      SendMessageW(bar_, PBM_SETRANGE32, 0, static_cast<LPARAM>(view.rangeMax));
    }
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(view.position), 0);
    record->goOn = view.goOn ? 1 : 0;
    *result = view.goOn ? 1 : 0;
    return true;
  }
  if (message == kWorkerFinishedMessage) {
    if (state_.OnWorkerFinished(static_cast<int>(lParam))) question_.EndAsNo();
    EndDialog(Handle(), IDOK);
    *result = 0;
    return true;
  }
  return false;
}

unsigned __stdcall CProgressDialog::ThreadMain(void* param) {
  auto* self = static_cast<CProgressDialog*>(param);
  int result = DISK_E_NOMEM;
  try {
    result = (*self->worker_)(&ReportThroughDialog, self);
  } catch (const std::bad_alloc&) {
    result = DISK_E_NOMEM;
  } catch (...) {
    std::terminate();
  }
  self->workerResult_ = result;
  SendMessageW(self->window_, kWorkerFinishedMessage, 0, static_cast<LPARAM>(result));
  return 0;
}

bool CProgressDialog::ReportThroughDialog(std::uint32_t done, std::uint32_t total,
                                          void* context) {
  auto* self = static_cast<CProgressDialog*>(context);
  ProgressReportRecord record{done, total, 0};
  // Blocks until the user-interface thread has handled it; a dialog that
  // is gone answers 0, a stop.
  return SendMessageW(self->window_, kProgressReportMessage, 0,
                      reinterpret_cast<LPARAM>(&record)) != 0;
}

int RunWithProgressDialog(HWND owner, const ProgressWorker& worker, const std::wstring* line1,
                          const std::wstring* line2) {
  try {
    CProgressDialog dialog(worker, line1, line2);
    return dialog.Run(owner);
  } catch (const std::bad_alloc&) {
    return DISK_E_NOMEM;
  }
}

}  // namespace qvt::win32
