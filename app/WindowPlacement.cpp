#include "WindowPlacement.h"

#include "StringTable.h"

namespace qvt {

bool FindAndMoveWindow(IPlacementSystem& system, std::uint32_t processId, std::int32_t x,
                       std::int32_t y) {
  for (int round = 0; round < kWindowSearchRounds; ++round) {
    system.Sleep(kWindowSearchPauseMilliseconds);
    for (const TopLevelWindow& window : system.TopLevelWindows()) {
      // A dialog the program opens first is owned by its main window; the
      // main window is the first unowned one.
      if (window.processId == processId && !window.owned && window.visible) {
        return system.MoveWindowTo(window.handle, x, y);
      }
    }
    // A program that has gone will show no window: no point waiting.
    if (system.ProcessEnded()) return false;
  }
  return false;
}

int RunPlacement(const LaunchRequest& request, IPlacementSystem& system) {
  std::uint32_t processId = 0;
  if (!system.Start(request, &processId)) {
    return request.variant == LaunchVariant::kProcessCreation ? IDS_CREATE_PROCESS_FAILED
                                                              : IDS_SHELL_EXECUTE_FAILED;
  }
  // The shell may hand the file to a program already running and give no
  // process: the start worked, and there is no window of ours to move.
  if (processId == 0) return 0;
  // The wait only spares the search while the program gets going. A program
  // still busy after it, or one that cannot say (a console program), did
  // start: its window is looked for all the same, and only a window that
  // never comes is reported.
  system.WaitForInputIdle(kInputIdleWaitMilliseconds);
  return FindAndMoveWindow(system, processId, request.x, request.y) ? 0 : IDS_WINDOW_MOVE_FAILED;
}

}  // namespace qvt
