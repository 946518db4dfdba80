#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DiskResult.h"
#include "ProgressDialogState.h"

namespace qvt {
namespace {

TEST(ProgressDialogState, ReportShowsCounterAndScalesLargeTotals) {
  const struct {
    std::uint32_t done;
    std::uint32_t total;
    const wchar_t* counter;
    std::int32_t rangeMax;
    std::int32_t position;
  } cases[] = {
      // Nothing to do yet: an empty range, still a counter.
      {0, 0, L"0 / 0", 0, 0},
      {5, 100, L"5 / 100", 100, 5},
      // Up to ten thousand the bar counts every unit...
      {5, 10000, L"5 / 10000", 10000, 5},
      {10000, 10000, L"10000 / 10000", 10000, 10000},
      // ...above, tenths, rounded down.
      {5, 10001, L"5 / 10001", 1000, 0},
      {9999, 10001, L"9999 / 10001", 1000, 999},
      {12345, 20000, L"12345 / 20000", 2000, 1234},
      // Large totals stay inside the control's signed 32-bit range.
      {150000000, 200000000, L"150000000 / 200000000", 20000000, 15000000},
      {4000000000u, 4294967295u, L"4000000000 / 4294967295", 429496729, 400000000},
      {4294967295u, 4294967295u, L"4294967295 / 4294967295", 429496729, 429496729},
      // A count past a small total neither wraps nor leaves the bar.
      {4294967295u, 100, L"4294967295 / 100", 100, 100},
      {20000, 10000, L"20000 / 10000", 10000, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
    ProgressDialogState state;
    const ProgressView view = state.OnProgress(c.done, c.total);
    EXPECT_TRUE(view.goOn);
    EXPECT_TRUE(view.rangeChanged);
    EXPECT_STREQ(view.counter, c.counter);
    EXPECT_EQ(view.rangeMax, c.rangeMax);
    EXPECT_EQ(view.position, c.position);
  }
}

// The bar restarts when its range is set: a report sets it only when it
// differs from the one the bar has, whatever the total behind it.
TEST(ProgressDialogState, RangeIsSetOnlyWhenItChanges) {
  const struct {
    std::uint32_t done;
    std::uint32_t total;
    bool rangeChanged;
  } reports[] = {
      {0, 20000, true},
      {5, 20000, false},
      // Another total in the same tenths: the same range.
      {6, 20009, false},
      {6, 100, true},
      {7, 100, false},
      {0, 0, true},
      {0, 0, false},
      {1, 20000, true},
  };
  ProgressDialogState state;
  for (const auto& r : reports) {
    SCOPED_TRACE(testing::Message() << r.done << " of " << r.total);
    EXPECT_EQ(state.OnProgress(r.done, r.total).rangeChanged, r.rangeChanged);
  }
}

// One thing that happens to the dialog, what its handler answers and the
// state afterwards (`goOn` is what the worker's next report is told).
enum class Event { kCancel, kYes, kNo, kFinish };
struct Step {
  Event event;
  int result;    // of kFinish
  bool answer;   // OnCancel: ask; OnAnswer: disable Cancel; OnWorkerFinished: close question
  bool goOn;
  bool confirming;
};

void Play(const std::vector<Step>& steps, ProgressDialogState* state) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    bool answer = false;
    switch (s.event) {
      case Event::kCancel: answer = state->OnCancel(); break;
      case Event::kYes: answer = state->OnAnswer(true); break;
      case Event::kNo: answer = state->OnAnswer(false); break;
      case Event::kFinish: answer = state->OnWorkerFinished(s.result); break;
    }
    EXPECT_EQ(answer, s.answer);
    EXPECT_EQ(state->OnProgress(1, 2).goOn, s.goOn);
    EXPECT_EQ(state->Running(), s.goOn);
    EXPECT_EQ(state->Confirming(), s.confirming);
  }
}

TEST(ProgressDialogState, StopQuestionAndWorkerEnd) {
  using E = Event;
  const struct {
    const char* name;
    std::vector<Step> steps;
    int result;
  } cases[] = {
      {"No leaves the work going and Cancel can ask again",
       {{E::kCancel, 0, true, true, true},
        {E::kNo, 0, false, true, false},
        {E::kCancel, 0, true, true, true},
        {E::kNo, 0, false, true, false},
        {E::kFinish, DISK_OK, false, false, false}},
       DISK_OK},
      {"Yes disables Cancel at once; the stopped worker ends the dialog",
       {{E::kCancel, 0, true, true, true},
        {E::kYes, 0, true, false, false},
        // Cancel after a confirmed stop does nothing.
        {E::kCancel, 0, false, false, false},
        {E::kFinish, DISK_CANCELLED, false, false, false}},
       DISK_CANCELLED},
      {"a second cancel while the question is open asks nothing",
       {{E::kCancel, 0, true, true, true},
        {E::kCancel, 0, false, true, true},
        {E::kNo, 0, false, true, false}},
       0},
      {"success while the question is open closes it as a No",
       {{E::kCancel, 0, true, true, true},
        {E::kFinish, DISK_OK, true, false, false},
        // The closed question's own answer then changes nothing.
        {E::kNo, 0, false, false, false}},
       DISK_OK},
      {"an error while the question is open closes it as a No",
       {{E::kCancel, 0, true, true, true},
        {E::kFinish, DISK_E_WRITE, true, false, false},
        {E::kNo, 0, false, false, false}},
       DISK_E_WRITE},
      {"a worker that stopped by itself leaves the open question to its user",
       {{E::kCancel, 0, true, true, true},
        {E::kFinish, DISK_CANCELLED, false, true, true},
        // A Yes after the end disables nothing: there is nothing to stop.
        {E::kYes, 0, false, true, false}},
       DISK_CANCELLED},
      {"an ended worker asks no question",
       {{E::kFinish, DISK_E_READ, false, false, false},
        {E::kCancel, 0, false, false, false}},
       DISK_E_READ},
      {"a worker that stopped by itself with no question open",
       {{E::kFinish, DISK_CANCELLED, false, true, false},
        {E::kCancel, 0, false, true, false}},
       DISK_CANCELLED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressDialogState state;
    EXPECT_TRUE(state.Running());
    EXPECT_FALSE(state.Confirming());
    EXPECT_FALSE(state.Finished());
    Play(c.steps, &state);
    EXPECT_EQ(state.Result(), c.result);
  }
}

TEST(ProgressDialogState, EmptyWorkEndsNormally) {
  ProgressDialogState state;
  const ProgressView view = state.OnProgress(0, 0);
  EXPECT_TRUE(view.goOn);
  EXPECT_STREQ(view.counter, L"0 / 0");
  EXPECT_EQ(view.rangeMax, 0);
  EXPECT_FALSE(state.OnWorkerFinished(DISK_OK));
  EXPECT_TRUE(state.Finished());
  EXPECT_EQ(state.Result(), DISK_OK);
}

}  // namespace
}  // namespace qvt
