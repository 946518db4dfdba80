// What the progress dialog decides while a worker runs: the counter and the
// bar for each report, whether the worker goes on, when the stop question
// is asked and what its answer does, and how the worker's end closes the
// dialog (and a question still open). The Windows dialog only applies these
// answers, on its user-interface thread.
#ifndef QVT_DOCUMENT_PROGRESSDIALOGSTATE_H
#define QVT_DOCUMENT_PROGRESSDIALOGSTATE_H

#include <cstdint>

namespace qvt {

// Room for the longest counter, "4294967295 / 4294967295", and its end.
constexpr int kProgressCounterSize = 24;

// What one progress report shows and answers. The bar's range and position
// stay within a signed 32-bit count, as the progress bar's messages take
// them, whatever the total. The counter is held in place: a report is
// answered from a window procedure, where a failed allocation could only
// turn into a silent "stop".
struct ProgressView {
  bool goOn = false;
  wchar_t counter[kProgressCounterSize] = {};  // "done / total"
  // Setting the range restarts the bar: it is set only when it changes.
  bool rangeChanged = false;
  std::int32_t rangeMax = 0;
  std::int32_t position = 0;
};

// Totals above this are shown in tenths, so that the bar's range stays
// small enough for the control.
constexpr std::uint32_t kProgressFullScaleLimit = 10000;

class ProgressDialogState {
 public:
  // The worker may go on, no question is open, nothing has ended yet.
  ProgressDialogState() = default;

  // A report of the worker: what to show, and whether it goes on. The
  // first report always sets the bar's range.
  ProgressView OnProgress(std::uint32_t done, std::uint32_t total);

  // The cancel command (button, Escape, close box). True when the stop
  // question is to be asked now; the question then counts as open until
  // OnAnswer. A stop already confirmed, a question already open or a worker
  // that has ended asks nothing.
  bool OnCancel();
  // The question's answer. True when the Cancel button is to be disabled
  // now (a Yes that stops the worker at its next report). An answer that
  // comes after the worker ended stops nothing.
  bool OnAnswer(bool yes);

  // The worker returned `result`; the dialog is to end. True when an open
  // question is to be closed as a No: the worker ended with success or an
  // error, so there is nothing left to stop. A worker that stopped on
  // request (1) leaves the question to its user.
  bool OnWorkerFinished(int result);

  // While the worker may go on: until a stop was confirmed or it ended
  // with anything but a stop.
  bool Running() const { return running_; }
  bool Confirming() const { return confirming_; }
  bool Finished() const { return finished_; }
  // The worker's result once it has finished (0 before).
  int Result() const { return result_; }

 private:
  // The range the bar was last given; none before the first report.
  std::int32_t rangeMax_ = -1;
  bool running_ = true;
  bool confirming_ = false;
  bool finished_ = false;
  int result_ = 0;
};

}  // namespace qvt

#endif
