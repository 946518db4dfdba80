// Program entry: single-instance check, COM and common controls, C runtime
// locale, the main window and its message loop.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <clocale>

#include "MainFrame.h"
#include "MessageLoop.h"
#include "SingleInstance.h"

namespace {

int RunMainFrame(HINSTANCE instance, int showCommand) {
  qvt::win32::CMessageLoop loop;
  qvt::win32::CMainFrame frame;
  if (!frame.Create(instance)) return 1;
  ShowWindow(frame.Handle(), frame.FirstShowCommand(showCommand));
  UpdateWindow(frame.Handle());
  loop.AddMessageFilter(&frame);
  loop.AddIdleHandler(&frame);
  const int code = loop.Run();
  loop.RemoveIdleHandler(&frame);
  loop.RemoveMessageFilter(&frame);
  return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  std::wstring executablePath;
  if (!qvt::win32::GetExecutablePath(executablePath)) return 1;

  // A second start of the same executable ends here, without a word.
  qvt::win32::SingleInstanceMutex instanceMutex(executablePath);
  if (!instanceMutex.IsFirstInstance()) return 1;

  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_BAR_CLASSES | ICC_COOL_CLASSES | ICC_PROGRESS_CLASS;
  InitCommonControlsEx(&controls);
  std::setlocale(LC_ALL, "");

  const int exitCode = RunMainFrame(instance, showCommand);

  std::setlocale(LC_ALL, "C");
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;  // the mutex is released as instanceMutex goes
}
