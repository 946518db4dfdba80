#include "ProgressDialogState.h"

#include <algorithm>
#include <cwchar>

#include "DiskResult.h"

namespace qvt {

ProgressView ProgressDialogState::OnProgress(std::uint32_t done, std::uint32_t total) {
  ProgressView view;
  view.goOn = running_;
  std::swprintf(view.counter, kProgressCounterSize, L"%lu / %lu", static_cast<unsigned long>(done),
                static_cast<unsigned long>(total));
  // A total above the limit is at most 4294967295 / 10, well inside the
  // control's signed range; a small one is kept exact. A position past the
  // end is where the control would put it anyway, and a done count beyond
  // a small total would not fit the signed position.
  const std::uint32_t scale = total <= kProgressFullScaleLimit ? 1 : 10;
  const std::uint32_t rangeMax = total / scale;
  view.rangeMax = static_cast<std::int32_t>(rangeMax);
  view.position = static_cast<std::int32_t>(std::min(done / scale, rangeMax));
  view.rangeChanged = view.rangeMax != rangeMax_;
  rangeMax_ = view.rangeMax;
  return view;
}

bool ProgressDialogState::OnCancel() {
  if (!running_ || confirming_ || finished_) return false;
  confirming_ = true;
  return true;
}

bool ProgressDialogState::OnAnswer(bool yes) {
  const bool wasAsking = confirming_;
  confirming_ = false;
  if (!wasAsking || !yes || !running_ || finished_) return false;
  running_ = false;
  return true;
}

bool ProgressDialogState::OnWorkerFinished(int result) {
  result_ = result;
  finished_ = true;
  if (result == DISK_CANCELLED) return false;
  const bool closeQuestion = confirming_;
  confirming_ = false;
  running_ = false;
  return closeQuestion;
}

}  // namespace qvt
