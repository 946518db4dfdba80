// The placed start's thread against a scripted system: windows that appear
// at given times on a clock that only the pauses move.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "StringTable.h"
#include "WindowPlacement.h"

namespace qvt {
namespace {

constexpr std::uint32_t kPid = 4242;

struct ScriptedWindow {
  TopLevelWindow window;
  std::uint32_t appearsAt = 0;  // milliseconds on the scripted clock
};

class ScriptedPlacementSystem final : public IPlacementSystem {
 public:
  bool startSucceeds = true;
  std::uint32_t processId = kPid;
  bool becomesIdle = true;
  bool moveSucceeds = true;
  std::uint32_t endsAt = UINT32_MAX;
  std::vector<ScriptedWindow> windows;

  std::uint32_t now = 0;
  int starts = 0;
  int listings = 0;
  std::vector<std::uint32_t> idleWaits;
  std::vector<std::uintptr_t> moved;
  std::int32_t movedX = 0;
  std::int32_t movedY = 0;

  bool Start(const LaunchRequest&, std::uint32_t* id) override {
    ++starts;
    if (startSucceeds) *id = processId;
    return startSucceeds;
  }
  bool WaitForInputIdle(std::uint32_t milliseconds) override {
    idleWaits.push_back(milliseconds);
    if (!becomesIdle) now += milliseconds;
    return becomesIdle;
  }
  bool ProcessEnded() override { return now >= endsAt; }
  void Sleep(std::uint32_t milliseconds) override { now += milliseconds; }
  std::vector<TopLevelWindow> TopLevelWindows() override {
    ++listings;
    std::vector<TopLevelWindow> shown;
    for (const ScriptedWindow& w : windows) {
      if (w.appearsAt <= now) shown.push_back(w.window);
    }
    return shown;
  }
  bool MoveWindowTo(std::uintptr_t handle, std::int32_t x, std::int32_t y) override {
    moved.push_back(handle);
    movedX = x;
    movedY = y;
    return moveSucceeds;
  }
};

ScriptedWindow Window(std::uintptr_t handle, std::uint32_t appearsAt, bool owned = false,
                      bool visible = true, std::uint32_t pid = kPid) {
  return ScriptedWindow{TopLevelWindow{handle, pid, owned, visible}, appearsAt};
}

LaunchRequest Placed(LaunchVariant variant = LaunchVariant::kProcessCreation) {
  LaunchRequest request;
  request.variant = variant;
  request.command = L"\"C:\\p.exe\"";
  request.placed = true;
  request.x = 300;
  request.y = -20;
  return request;
}

TEST(WindowPlacement, MovesTheProgramsFirstVisibleUnownedWindow) {
  ScriptedPlacementSystem system;
  system.windows = {
      Window(1, 0, false, true, kPid + 1),  // another program's, in front
      Window(2, 0, /*owned=*/true),         // its own dialog, shown first
      Window(3, 0, false, /*visible=*/false),
      Window(4, 0),  // the main window
      Window(5, 0),
  };
  EXPECT_EQ(RunPlacement(Placed(), system), 0);
  EXPECT_EQ(system.moved, std::vector<std::uintptr_t>{4});
  EXPECT_EQ(system.movedX, 300);
  EXPECT_EQ(system.movedY, -20);
  EXPECT_EQ(system.idleWaits, std::vector<std::uint32_t>{kInputIdleWaitMilliseconds});
  EXPECT_EQ(system.now, kWindowSearchPauseMilliseconds) << "one pause before the first look";
}

TEST(WindowPlacement, LooksForAboutTenSecondsAndNoLonger) {
  const std::uint32_t searchTime = kWindowSearchRounds * kWindowSearchPauseMilliseconds;
  ScriptedPlacementSystem inTime;
  inTime.windows = {Window(7, searchTime)};  // seen on the last look
  EXPECT_EQ(RunPlacement(Placed(), inTime), 0);
  EXPECT_EQ(inTime.moved, std::vector<std::uintptr_t>{7});

  ScriptedPlacementSystem late;
  late.windows = {Window(7, searchTime + 1)};
  EXPECT_EQ(RunPlacement(Placed(), late), IDS_WINDOW_MOVE_FAILED);
  EXPECT_TRUE(late.moved.empty());
  EXPECT_EQ(late.listings, kWindowSearchRounds);
  EXPECT_EQ(late.now, searchTime);
}

TEST(WindowPlacement, AProgramSlowToTakeInputStillHasItsWindowMoved) {
  // Busy past the wait, or a console program that never reports idleness:
  // it did start, so only a window that never comes is reported.
  ScriptedPlacementSystem system;
  system.becomesIdle = false;
  system.windows = {Window(9, kInputIdleWaitMilliseconds + 2000)};
  EXPECT_EQ(RunPlacement(Placed(), system), 0);
  EXPECT_EQ(system.moved, std::vector<std::uintptr_t>{9});
}

TEST(WindowPlacement, AStartThatFailedIsReportedByItsVariantAndNothingIsSearched) {
  const struct {
    LaunchVariant variant;
    int message;
  } cases[] = {{LaunchVariant::kProcessCreation, IDS_CREATE_PROCESS_FAILED},
               {LaunchVariant::kShellOpen, IDS_SHELL_EXECUTE_FAILED}};
  for (const auto& c : cases) {
    ScriptedPlacementSystem system;
    system.startSucceeds = false;
    EXPECT_EQ(RunPlacement(Placed(c.variant), system), c.message);
    EXPECT_TRUE(system.idleWaits.empty());
    EXPECT_EQ(system.listings, 0);
  }
}

TEST(WindowPlacement, AShellStartWithoutAProcessIsNoFailure) {
  ScriptedPlacementSystem system;
  system.processId = 0;
  EXPECT_EQ(RunPlacement(Placed(LaunchVariant::kShellOpen), system), 0);
  EXPECT_EQ(system.listings, 0);
  EXPECT_TRUE(system.moved.empty());
}

TEST(WindowPlacement, AWindowThatWillNotMoveOrAProgramThatEndsIsReported) {
  ScriptedPlacementSystem stuck;
  stuck.moveSucceeds = false;
  stuck.windows = {Window(3, 0)};
  EXPECT_EQ(RunPlacement(Placed(), stuck), IDS_WINDOW_MOVE_FAILED);
  EXPECT_EQ(stuck.moved.size(), 1u) << "one attempt, not one per round";

  // A program that exits without a window of its own stops the search early.
  ScriptedPlacementSystem ended;
  ended.endsAt = 500;
  ended.windows = {Window(3, 0, false, true, kPid + 1)};
  EXPECT_EQ(RunPlacement(Placed(), ended), IDS_WINDOW_MOVE_FAILED);
  EXPECT_TRUE(ended.moved.empty());
  EXPECT_EQ(ended.now, 500u);
}

}  // namespace
}  // namespace qvt
