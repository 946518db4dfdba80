// The thread of a placed start: start the program, wait until it takes
// input, find its main window and move it to the node's position. The
// system's part is behind IPlacementSystem, so that the loop is tested with
// a scripted window list and clock.
#ifndef QVT_APP_WINDOWPLACEMENT_H
#define QVT_APP_WINDOWPLACEMENT_H

#include <cstdint>
#include <vector>

#include "ProgramLaunch.h"

namespace qvt {

inline constexpr std::uint32_t kInputIdleWaitMilliseconds = 5000;
inline constexpr int kWindowSearchRounds = 100;
inline constexpr std::uint32_t kWindowSearchPauseMilliseconds = 100;

struct TopLevelWindow {
  std::uintptr_t handle = 0;
  std::uint32_t processId = 0;
  bool owned = false;  // has an owner window (a dialog, a tool window)
  bool visible = false;
};

class IPlacementSystem {
 public:
  // Starts the request's program. False when the start failed. On success
  // `processId` is the new process's id, or 0 when the shell started the
  // program without handing out a process (an instance already running
  // took the file, say).
  virtual bool Start(const LaunchRequest& request, std::uint32_t* processId) = 0;
  // Waits until the started process is idle for input; false on a time-out
  // or when it cannot be told (a console program).
  virtual bool WaitForInputIdle(std::uint32_t milliseconds) = 0;
  // Whether the started process has exited.
  virtual bool ProcessEnded() = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // The top-level windows in the system's order, front first.
  virtual std::vector<TopLevelWindow> TopLevelWindows() = 0;
  // Moves the window to (x, y), keeping its size and place in the Z order.
  virtual bool MoveWindowTo(std::uintptr_t handle, std::int32_t x, std::int32_t y) = 0;

 protected:
  ~IPlacementSystem() = default;
};

// Looks for the first visible top-level window of `processId` without an
// owner, once per pause, for kWindowSearchRounds pauses, and moves the first
// one found. True when it was found and moved.
bool FindAndMoveWindow(IPlacementSystem& system, std::uint32_t processId, std::int32_t x,
                       std::int32_t y);

// The whole placed start: 0, or the string to tell the user
// (IDS_CREATE_PROCESS_FAILED / IDS_SHELL_EXECUTE_FAILED when the program did
// not start, IDS_WINDOW_MOVE_FAILED when it started but its window was not
// found or not moved).
int RunPlacement(const LaunchRequest& request, IPlacementSystem& system);

}  // namespace qvt

#endif
