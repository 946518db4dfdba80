// The progress dialog (210) and its stop question (209). A worker runs on a
// thread of its own while the dialog shows its reports; it reaches the
// dialog only through two synchronous messages, so that every state of the
// dialog lives on the user-interface thread. What the dialog shows and does
// is decided by ProgressDialogState; the window procedures apply it.
//
// The dialog templates come from the program's module: an executable that
// uses these classes links the resource script QVT.rc.
#ifndef QVT_DOCUMENT_WIN32_PROGRESSDIALOG_H
#define QVT_DOCUMENT_WIN32_PROGRESSDIALOG_H

#include <windows.h>

#include <cstdint>
#include <string>

#include "Dialog.h"
#include "FrameUi.h"
#include "ProgressDialogState.h"

namespace qvt::win32 {

// Sent by the worker thread for each report, lParam a ProgressReportRecord;
// the result is non-zero while the worker may go on.
constexpr UINT kProgressReportMessage = WM_USER + 1;
// Sent by the worker thread once the worker returned, lParam its result.
constexpr UINT kWorkerFinishedMessage = WM_USER + 2;

struct ProgressReportRecord {
  std::uint32_t done;
  std::uint32_t total;
  std::uint8_t goOn;  // written by the dialog
};

// "処理を中止してもよろしいですか?" with Yes and No (the default); ends with
// IDYES or IDNO. Escape and the close box count as No.
class CYesNoDialog : public CModalDialog {
 public:
  CYesNoDialog();
  // Ends the open question as if No had been pressed; nothing when it is
  // not open.
  void EndAsNo();

 protected:
  void OnInitDialog() override;
  bool OnCommand(WORD id, WORD code) override;
};

class CProgressDialog : public CModalDialog {
 public:
  // The two caption lines may be null (absent); they and the worker must
  // outlive Run.
  CProgressDialog(const ProgressWorker& worker, const std::wstring* line1,
                  const std::wstring* line2);

  // Shows the dialog owned by `owner`, runs the worker on its thread and
  // returns the worker's result once the dialog has closed and the thread
  // has ended. DISK_E_NOMEM when the dialog or the thread could not be
  // made; the worker has not run then.
  int Run(HWND owner);

 protected:
  void OnInitDialog() override;
  bool OnCommand(WORD id, WORD code) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  static unsigned __stdcall ThreadMain(void* param);
  static bool ReportThroughDialog(std::uint32_t done, std::uint32_t total, void* context);

  const ProgressWorker* worker_;
  const std::wstring* line1_;
  const std::wstring* line2_;
  // Set before the thread starts and not changed while it runs: the worker
  // thread's only way to the dialog.
  HWND window_ = nullptr;
  HWND bar_ = nullptr;
  HWND counter_ = nullptr;
  HWND cancel_ = nullptr;
  HANDLE thread_ = nullptr;
  // Written by the worker thread, read once it has ended.
  int workerResult_ = 0;
  ProgressDialogState state_;
  CYesNoDialog question_;
};

// The dialog owned by `owner` over the worker: CProgressDialog::Run.
int RunWithProgressDialog(HWND owner, const ProgressWorker& worker, const std::wstring* line1,
                          const std::wstring* line2);

}  // namespace qvt::win32

#endif
