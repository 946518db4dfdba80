// Starting other programs on a machine: VMware Player, the second program and
// the hard-disk programs. Which program, which text goes to the system, which
// start runs on a thread of its own and which message a failure shows are
// decided here; the main window only makes the system calls (ILaunchSystem).
#ifndef QVT_APP_PROGRAMLAUNCH_H
#define QVT_APP_PROGRAMLAUNCH_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "QvtNode.h"
#include "Settings.h"

namespace qvt {

enum class LaunchVariant {
  kProcessCreation,  // the command line is built here
  kShellOpen,        // the shell's "Open" verb on the executable
};

// One start as the system is asked for it. Held as UTF-16 and handed to the
// wide system calls whole, so that a path the ANSI code page cannot hold
// still starts.
struct LaunchRequest {
  LaunchVariant variant = LaunchVariant::kProcessCreation;
  // Process creation: the whole command line. Shell: the executable.
  std::wstring command;
  // Shell only: the parameter text.
  std::wstring parameters;
  // Whether the new program's window is to be moved to (x, y), on a thread
  // of its own.
  bool placed = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// CreateProcessW takes at most 32767 characters with the terminating NUL.
// A longer start is refused, never cut: a cut path would name another file.
inline constexpr std::size_t kMaxCommandLine = 32766;

// " \"argument\"", or nothing for an empty argument.
std::wstring ProcessArgumentText(const std::wstring& argument);
// "\"executable\"" followed by ProcessArgumentText(argument).
std::wstring CommandLineOf(const std::wstring& executable, const std::wstring& argument);
// "\"argument\"" (no leading space), or nothing for an empty argument.
std::wstring ShellParametersOf(const std::wstring& argument);

// The request for starting `executable` on `argument` with the start
// function of `executeFunction` (0 process creation, anything else the
// shell); placed when a node with a window position is given. Returns 0, or
// the text a start too long for the system is refused with
// (IDS_CREATE_PROCESS_FAILED or IDS_SHELL_EXECUTE_FAILED).
int PlanLaunch(std::uint32_t executeFunction, const std::wstring& executable,
               const std::wstring& argument, const CQVTNode* node, LaunchRequest* request);

// The system calls behind a start, made by the main window.
class ILaunchSystem {
 public:
  // Starts a request that is not placed and returns once the system has
  // answered. False when the start failed; for process creation
  // `systemError` then holds the system's error code.
  virtual bool StartNow(const LaunchRequest& request, std::uint32_t* systemError) = 0;
  // Hands a placed request to a thread of its own (RunPlacement) and returns
  // at once; false when the thread could not be made.
  virtual bool StartPlaced(const LaunchRequest& request) = 0;
  // Caption IDS_CAPTION_ERROR, the string `textId`, the error icon, owned by
  // the main window.
  virtual void ShowError(int textId) = 0;
  // The system's own text for `systemError`, owned by the main window.
  virtual void ShowSystemError(std::uint32_t systemError) = 0;

 protected:
  ~ILaunchSystem() = default;
};

// IQVTMainFrame's starts, in the main window's terms.
void Launch(const Settings& settings, ILaunchSystem& system, const std::wstring& executable,
            const std::wstring& argument, const CQVTNode* node);
// VMware Player without a configuration; IDS_NO_EXECUTABLE when none is set.
void LaunchPlayerAlone(const Settings& settings, ILaunchSystem& system, const CQVTNode& node);
// VMware Player on the node's configuration; IDS_NO_EXECUTABLE when none is
// set.
void RunPlayer(const Settings& settings, ILaunchSystem& system, const CQVTNode& node);
// The second program on the node's configuration, never placed; nothing at
// all when none is set, or when it is for leaves only and the node has
// children.
void RunSecond(const Settings& settings, ILaunchSystem& system, const CQVTNode& node);
// The shell's "open" on the file `path`, quoted, without parameters and
// never placed: what the file's association starts is not ours to move.
// IDS_SHELL_EXECUTE_FAILED when the shell refuses.
void OpenWithShell(ILaunchSystem& system, const std::wstring& path);

}  // namespace qvt

#endif
