// qvt_screenshot PNG-PATH: starts a copy of QVT.exe (the one beside this
// program) in a folder of its own, saves a picture of its main window to
// PNG-PATH and closes it again. Used to show the program where no display
// is at hand; the copy's QVT.DAT goes with its folder.
#include <cstdio>
#include <string>

#include "GuiHarness.h"
#include "QvtSandbox.h"

int wmain(int argc, wchar_t** argv) {
  using namespace qvt::gui;
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: qvt_screenshot PNG-PATH\n");
    return 2;
  }
  QvtSandbox sandbox(L"screenshot");
  HWND window = sandbox.Start();
  if (window == nullptr) {
    std::fwprintf(stderr, L"%ls\n", sandbox.Error().c_str());
    sandbox.Keep();
    return 1;
  }
  std::wstring error;
  const bool saved = SaveWindowPng(window, argv[1], &error);
  if (!saved) std::fwprintf(stderr, L"%ls\n", error.c_str());
  DWORD code = 0;
  CloseAndWait(sandbox.Qvt(), window, &code);
  return saved ? 0 : 1;
}
