#include "ProgramLauncher.h"

#include <objbase.h>
#include <process.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "MainFrame.h"
#include "ResourceText.h"
#include "StringTable.h"
#include "WindowPlacement.h"

namespace qvt::win32 {
namespace {

// CreateProcessW may write into its command line, so it gets a copy.
bool CreateFromCommandLine(const std::wstring& commandLine, PROCESS_INFORMATION* info,
                           std::uint32_t* systemError) {
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  *info = PROCESS_INFORMATION{};
  if (CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, info)) {
    return true;
  }
  if (systemError != nullptr) *systemError = GetLastError();
  return false;
}

SHELLEXECUTEINFOW ShellRequest(HWND owner, const LaunchRequest& request, ULONG mask) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = mask;
  info.hwnd = owner;
  info.lpVerb = L"open";
  info.lpFile = request.command.c_str();
  info.lpParameters = request.parameters.empty() ? nullptr : request.parameters.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  return info;
}

// The record a placement thread owns: freed by the thread when it is done.
struct PlacementRecord {
  HWND owner = nullptr;
  LaunchRequest request;
};

class Win32PlacementSystem final : public IPlacementSystem {
 public:
  explicit Win32PlacementSystem(HWND owner) : owner_(owner) {}
  Win32PlacementSystem(const Win32PlacementSystem&) = delete;
  Win32PlacementSystem& operator=(const Win32PlacementSystem&) = delete;
  ~Win32PlacementSystem() {
    if (process_ != nullptr) CloseHandle(process_);
  }

  bool Start(const LaunchRequest& request, std::uint32_t* processId) override {
    *processId = 0;
    if (request.variant == LaunchVariant::kProcessCreation) {
      PROCESS_INFORMATION info;
      if (!CreateFromCommandLine(request.command, &info, nullptr)) return false;
      CloseHandle(info.hThread);
      process_ = info.hProcess;
      *processId = info.dwProcessId;
      return true;
    }
    // As for a start not placed: a failure is told by our own box alone.
    SHELLEXECUTEINFOW info =
        ShellRequest(owner_, request,
                     SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_WAITFORINPUTIDLE |
                         SEE_MASK_FLAG_NO_UI);
    if (!ShellExecuteExW(&info)) return false;
    // No process when the file went to a program already running.
    process_ = info.hProcess;
    if (process_ != nullptr) *processId = GetProcessId(process_);
    return true;
  }

  bool WaitForInputIdle(std::uint32_t milliseconds) override {
    return process_ != nullptr && ::WaitForInputIdle(process_, milliseconds) == 0;
  }

  bool ProcessEnded() override {
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
  }

  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

  std::vector<TopLevelWindow> TopLevelWindows() override {
    std::vector<TopLevelWindow> windows;
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
  }

  bool MoveWindowTo(std::uintptr_t handle, std::int32_t x, std::int32_t y) override {
    return SetWindowPos(reinterpret_cast<HWND>(handle), nullptr, x, y, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
  }

 private:
  static BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    auto* windows = reinterpret_cast<std::vector<TopLevelWindow>*>(context);
    TopLevelWindow entry;
    entry.handle = reinterpret_cast<std::uintptr_t>(window);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    entry.processId = processId;
    entry.owned = GetWindow(window, GW_OWNER) != nullptr;
    entry.visible = IsWindowVisible(window) != 0;
    windows->push_back(entry);
    return TRUE;
  }

  HWND owner_;
  HANDLE process_ = nullptr;
};

unsigned __stdcall PlacementThread(void* context) {
  std::unique_ptr<PlacementRecord> record(static_cast<PlacementRecord*>(context));
  // The shell may hand the start to COM objects (file associations, shell
  // extensions), which need COM on the calling thread. Should it fail, the
  // start is still tried: a plain program needs none of that.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  int failure = 0;
  {
    Win32PlacementSystem system(record->owner);
    failure = RunPlacement(record->request, system);
  }
  // The main window shows the text on its own thread. Should it have gone
  // meanwhile, the send fails and there is no one left to tell.
  if (failure != 0) {
    SendMessageW(record->owner, kLaunchFailedMessage, static_cast<WPARAM>(failure), 0);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace

bool CProgramLauncher::StartNow(const LaunchRequest& request, std::uint32_t* systemError) {
  if (request.variant == LaunchVariant::kProcessCreation) {
    PROCESS_INFORMATION info;
    if (!CreateFromCommandLine(request.command, &info, systemError)) return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
  }
  // The failure is told by our own box: the shell's would come first and
  // say it twice.
  SHELLEXECUTEINFOW info = ShellRequest(owner_, request, SEE_MASK_FLAG_NO_UI);
  return ShellExecuteExW(&info) != FALSE;
}

bool CProgramLauncher::StartPlaced(const LaunchRequest& request) {
  auto record = std::make_unique<PlacementRecord>();
  record->owner = owner_;
  record->request = request;
  // Through the C runtime, so that the thread has its per-thread data.
  const std::uintptr_t thread =
      _beginthreadex(nullptr, 0, &PlacementThread, record.get(), 0, nullptr);
  if (thread == 0) return false;
  record.release();  // the thread's now
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

void CProgramLauncher::ShowError(int textId) {
  const std::wstring text = LoadResourceText(textId);
  const std::wstring caption = LoadResourceText(IDS_CAPTION_ERROR);
  MessageBoxW(owner_, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

void CProgramLauncher::ShowSystemError(std::uint32_t systemError) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, systemError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A code the system has no text for is at least shown as its number.
  const std::wstring shown = length != 0 ? std::wstring(text) : std::to_wstring(systemError);
  MessageBoxW(owner_, shown.c_str(), nullptr, MB_OK);
  if (text != nullptr) LocalFree(text);
}

}  // namespace qvt::win32
