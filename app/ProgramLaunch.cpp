/*
 * Plans and makes program starts. PlanLaunch turns executeFunction, the executable, the argument
 * and an optional node into a LaunchRequest, and refuses one whose command line exceeds
 * kMaxCommandLine. Launch then hands the request to ILaunchSystem: StartPlaced when it carries a
 * window position, StartNow otherwise. It also picks which error is shown. RunPlayer,
 * LaunchPlayerAlone, RunSecond and OpenWithShell check the settings before calling into this path,
 * and no state is kept between calls.
 */
#include "ProgramLaunch.h"

#include "StringTable.h"

namespace qvt {
namespace {

int StartFailureText(LaunchVariant variant) {
  return variant == LaunchVariant::kProcessCreation ? IDS_CREATE_PROCESS_FAILED
                                                    : IDS_SHELL_EXECUTE_FAILED;
}

std::wstring Quoted(const std::wstring& text) { return L'"' + text + L'"'; }

// Joins with a backslash: directory C:\vm and vmxFile a.vmx give C:\vm\a.vmx.
std::wstring ConfigurationPath(const CQVTNode& node) {
  return node.directory + L'\\' + node.vmxFile;
}

}  // namespace

std::wstring ProcessArgumentText(const std::wstring& argument) {
  return argument.empty() ? std::wstring() : L' ' + Quoted(argument);
}

std::wstring CommandLineOf(const std::wstring& executable, const std::wstring& argument) {
  return Quoted(executable) + ProcessArgumentText(argument);
}

std::wstring ShellParametersOf(const std::wstring& argument) {
  return argument.empty() ? std::wstring() : Quoted(argument);
}

int PlanLaunch(std::uint32_t executeFunction, const std::wstring& executable,
               const std::wstring& argument, const CQVTNode* node, LaunchRequest* request) {
  LaunchRequest planned;
  planned.variant =
      executeFunction == 0 ? LaunchVariant::kProcessCreation : LaunchVariant::kShellOpen;
  // The shell joins the executable and its parameters into the same kind of
  // command line in the end, so one bound serves both.
  const std::wstring commandLine = CommandLineOf(executable, argument);
  // The length counts the quotes and the space. A 10-character executable and a 20-character
  // argument give 2+10+1+2+20 = 35.
  if (commandLine.size() > kMaxCommandLine) return StartFailureText(planned.variant);
  if (planned.variant == LaunchVariant::kProcessCreation) {
    planned.command = commandLine;
  } else {
    planned.command = executable;
    planned.parameters = ShellParametersOf(argument);
  }
  // Placement comes only from a node that has a window position; a null node, as RunSecond passes,
  // is never placed.
  if (node != nullptr && node->hasWindowPos) {
    planned.placed = true;
    planned.x = node->windowPos.x;
    planned.y = node->windowPos.y;
  }
  *request = std::move(planned);
  return 0;
}

void Launch(const Settings& settings, ILaunchSystem& system, const std::wstring& executable,
            const std::wstring& argument, const CQVTNode* node) {
  LaunchRequest request;
  const int refusal = PlanLaunch(settings.executeFunction, executable, argument, node, &request);
  if (refusal != 0) {
    system.ShowError(refusal);
    return;
  }
  if (request.placed) {
    // StartPlaced only says whether its thread was made, so there is no system error code to show,
    // only the variant's fixed text.
    if (!system.StartPlaced(request)) system.ShowError(StartFailureText(request.variant));
    return;
  }
  std::uint32_t systemError = 0;
  if (system.StartNow(request, &systemError)) return;
  // Only process creation fills `systemError`, so a failed shell start falls back to a fixed text.
  if (request.variant == LaunchVariant::kProcessCreation) {
    system.ShowSystemError(systemError);
  } else {
    system.ShowError(IDS_SHELL_EXECUTE_FAILED);
  }
}

void LaunchPlayerAlone(const Settings& settings, ILaunchSystem& system, const CQVTNode& node) {
  // Checked before planning, so an empty executable never reaches the system.
  if (settings.VMwarePlayer.empty()) {
    system.ShowError(IDS_NO_EXECUTABLE);
    return;
  }
  Launch(settings, system, settings.VMwarePlayer, std::wstring(), &node);
}

void RunPlayer(const Settings& settings, ILaunchSystem& system, const CQVTNode& node) {
  if (settings.VMwarePlayer.empty()) {
    system.ShowError(IDS_NO_EXECUTABLE);
    return;
  }
  Launch(settings, system, settings.VMwarePlayer, ConfigurationPath(node), &node);
}

void RunSecond(const Settings& settings, ILaunchSystem& system, const CQVTNode& node) {
  if (settings.secondExecute.empty()) return;
  // A leaf-only second program is skipped silently for any node that is not a leaf.
  if (settings.secondExecuteLeafNodeOnly && !node.IsLeaf()) return;
  // The second program's window is never moved: the position is the
  // player's.
  Launch(settings, system, settings.secondExecute, ConfigurationPath(node), nullptr);
}

void OpenWithShell(ILaunchSystem& system, const std::wstring& path) {
  LaunchRequest request;
  request.variant = LaunchVariant::kShellOpen;
  request.command = Quoted(path);
  // A shell request carries no parameters, so the quoted path alone is held to the same bound.
  if (request.command.size() > kMaxCommandLine) {
    system.ShowError(IDS_SHELL_EXECUTE_FAILED);
    return;
  }
  std::uint32_t systemError = 0;
  if (!system.StartNow(request, &systemError)) system.ShowError(IDS_SHELL_EXECUTE_FAILED);
}

}  // namespace qvt
