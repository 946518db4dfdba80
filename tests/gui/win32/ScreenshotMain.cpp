// qvt_screenshot PNG-PATH [QVT-EXE]: saves a picture of QVT's main window
// to PNG-PATH and closes QVT again. Used to show the program where no
// display is at hand.
//
// Without QVT-EXE it starts a copy of the QVT.exe beside this program in a
// folder of its own (no documents open). With QVT-EXE it starts that
// executable where it is, so that its own QVT.DAT opens its documents, and
// waits until a tree in the window shows machines before the picture is
// taken; it says so when none appears (the picture is saved either way).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "GuiHarness.h"
#include "MainFrame.h"
#include "QvtSandbox.h"

namespace {

using namespace qvt::gui;

// The first visible tree-view control inside the window.
HWND FindTree(HWND window) {
  HWND found = nullptr;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM context) -> BOOL {
        if (ClassName(child) != WC_TREEVIEWW || !IsWindowVisible(child)) return TRUE;
        *reinterpret_cast<HWND*>(context) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

bool TreeHasItems(HWND window) {
  const HWND tree = FindTree(window);
  LRESULT count = 0;
  return tree != nullptr && SendBounded(tree, TVM_GETCOUNT, 0, 0, &count) && count > 0;
}

int Save(HWND window, const wchar_t* path) {
  std::wstring error;
  if (SaveWindowPng(window, path, &error)) return 0;
  std::fwprintf(stderr, L"%ls\n", error.c_str());
  return 1;
}

int ShootSandboxCopy(const wchar_t* path) {
  QvtSandbox sandbox(L"screenshot");
  HWND window = sandbox.Start();
  if (window == nullptr) {
    std::fwprintf(stderr, L"%ls\n", sandbox.Error().c_str());
    sandbox.Keep();
    return 1;
  }
  const int status = Save(window, path);
  DWORD code = 0;
  CloseAndWait(sandbox.Qvt(), window, &code);
  return status;
}

int ShootWithDocuments(const wchar_t* path, const std::wstring& exe) {
  std::wstring error;
  Process qvt = Process::Start(exe, &error);
  if (!qvt.IsStarted()) {
    std::fwprintf(stderr, L"cannot start %ls: %ls\n", exe.c_str(), error.c_str());
    return 1;
  }
  const HWND window = WaitForWindow(qvt.Id(), qvt::win32::kMainFrameClassName, nullptr);
  if (window == nullptr) {
    std::fwprintf(stderr, L"no main window of %ls appeared within %lu ms\n", exe.c_str(),
                  static_cast<unsigned long>(kWaitMs));
    return 1;
  }
  const bool tree = WaitUntil([window] { return TreeHasItems(window); });
  if (!tree) {
    std::fwprintf(stderr, L"no tree of machines appeared in %ls within %lu ms\n", exe.c_str(),
                  static_cast<unsigned long>(kWaitMs));
  }
  int status = Save(window, path);
  if (status == 0 && !tree) status = 3;
  DWORD code = 0;
  CloseAndWait(qvt, window, &code);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) {
    std::fwprintf(stderr, L"usage: qvt_screenshot PNG-PATH [QVT-EXE]\n");
    return 2;
  }
  return argc == 2 ? ShootSandboxCopy(argv[1]) : ShootWithDocuments(argv[1], argv[2]);
}
