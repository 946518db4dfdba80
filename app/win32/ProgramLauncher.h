// CProgramLauncher: the system calls behind the program starts that
// ProgramLaunch decides: process creation, the shell, the message boxes,
// and the thread of a placed start (WindowPlacement's loop over the real
// windows).
#ifndef QVT_APP_WIN32_PROGRAMLAUNCHER_H
#define QVT_APP_WIN32_PROGRAMLAUNCHER_H

#include <windows.h>

#include <cstdint>

#include "ProgramLaunch.h"

namespace qvt::win32 {

class CProgramLauncher final : public ILaunchSystem {
 public:
  // The window that owns the message boxes, the shell's windows and that
  // the placement threads report to; set once it exists.
  void SetOwner(HWND owner) { owner_ = owner; }

  bool StartNow(const LaunchRequest& request, std::uint32_t* systemError) override;
  bool StartPlaced(const LaunchRequest& request) override;
  void ShowError(int textId) override;
  void ShowSystemError(std::uint32_t systemError) override;

 private:
  HWND owner_ = nullptr;
};

}  // namespace qvt::win32

#endif
