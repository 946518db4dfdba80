#include "GuiHarness.h"

#include <utility>

namespace qvt::gui {
namespace {

constexpr DWORD kPollMs = 50;

std::wstring Parent(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

struct WindowSearch {
  DWORD processId;
  const wchar_t* className;
  const wchar_t* caption;
  HWND owner;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
  if (search->className != nullptr && ClassName(window) != search->className) return TRUE;
  if (search->caption != nullptr && WindowText(window) != search->caption) return TRUE;
  if (search->owner != nullptr && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

std::wstring ProgramDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  return Parent(std::wstring(buffer, length));
}

std::wstring QvtExecutable() { return ProgramDirectory() + L"\\QVT.exe"; }

std::wstring ArtifactDirectory() {
  const std::wstring dir = Parent(ProgramDirectory()) + L"\\artifacts";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

Process::~Process() { Kill(); }

Process::Process(Process&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Kill();
    handle_ = std::exchange(other.handle_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Process Process::Start(const std::wstring& exe, std::wstring* error) {
  Process process;
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // Under load Wine's process creation now and then fails with
  // ERROR_INTERNAL_ERROR and succeeds when asked again; that says nothing
  // about QVT, so the harness asks a few times before it gives up.
  DWORD lastError = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &info)) {
      lastError = 0;
      break;
    }
    lastError = GetLastError();
    if (lastError != ERROR_INTERNAL_ERROR) break;
    Sleep(200);
  }
  if (lastError != 0) {
    if (error != nullptr) {
      *error = L"CreateProcess failed for " + exe + L", error " + std::to_wstring(lastError);
    }
    return process;
  }
  CloseHandle(info.hThread);
  process.handle_ = info.hProcess;
  process.id_ = info.dwProcessId;
  return process;
}

bool Process::IsRunning() const {
  return handle_ != nullptr && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
}

bool Process::WaitForExit(DWORD ms, DWORD* exitCode) {
  if (handle_ == nullptr || WaitForSingleObject(handle_, ms) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(handle_, &code);
  if (exitCode != nullptr) *exitCode = code;
  return true;
}

void Process::Kill() {
  if (handle_ == nullptr) return;
  if (WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(handle_, 255);
    WaitForSingleObject(handle_, kWaitMs);
  }
  CloseHandle(handle_);
  handle_ = nullptr;
  id_ = 0;
}

bool WaitUntil(const std::function<bool()>& done, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() >= deadline) return done();
    Sleep(kPollMs);
  }
}

HWND FindProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* caption,
                       HWND owner) {
  WindowSearch search{processId, className, caption, owner, nullptr};
  EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForWindow(DWORD processId, const wchar_t* className, const wchar_t* caption, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    if (HWND found = FindProcessWindow(processId, className, caption, nullptr)) return found;
    if (GetTickCount64() >= deadline) return nullptr;
    Sleep(kPollMs);
  }
}

bool WaitForWindowGone(HWND window, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  while (IsWindow(window)) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(kPollMs);
  }
  return true;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

std::wstring WindowText(HWND window) {
  wchar_t buffer[1024] = L"";
  // WM_GETTEXT across processes is answered by the system for the caption.
  const int length = GetWindowTextW(window, buffer, 1024);
  return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendMs, &answer)) {
    return false;
  }
  if (result != nullptr) *result = static_cast<LRESULT>(answer);
  return true;
}

std::wstring ControlText(HWND control) {
  LRESULT length = 0;
  if (!SendBounded(control, WM_GETTEXTLENGTH, 0, 0, &length)) return std::wstring();
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT copied = 0;
  if (!SendBounded(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(&buffer[0]),
                   &copied)) {
    return std::wstring();
  }
  const std::size_t got = static_cast<std::size_t>(copied);
  buffer.resize(got < buffer.size() ? got : buffer.size() - 1);
  return buffer;
}

bool SetControlText(HWND control, const std::wstring& text) {
  LRESULT result = 0;
  return SendBounded(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &result) &&
         result != FALSE;
}

std::wstring ClassName(HWND window) {
  wchar_t buffer[256] = L"";
  const int length = GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::vector<std::wstring> MenuItemTexts(HMENU menu) {
  std::vector<std::wstring> texts;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t buffer[512] = L"";
    const int length = GetMenuStringW(menu, static_cast<UINT>(i), buffer, 512, MF_BYPOSITION);
    texts.emplace_back(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  return texts;
}

UINT MenuItemState(HMENU menu, UINT commandId) {
  return GetMenuState(menu, commandId, MF_BYCOMMAND);
}

void PostCommand(HWND window, UINT commandId) {
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(commandId, 0), 0);
}

bool PostClick(HWND window, POINT client) {
  const LPARAM at = MAKELPARAM(client.x, client.y);
  return PostMessageW(window, WM_MOUSEMOVE, 0, at) != FALSE &&
         PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at) != FALSE &&
         PostMessageW(window, WM_LBUTTONUP, 0, at) != FALSE;
}

bool HoverOver(HWND window, POINT client) {
  POINT screen = client;
  if (!ClientToScreen(window, &screen)) return false;
  SetForegroundWindow(GetAncestor(window, GA_ROOT));
  if (!SetCursorPos(screen.x, screen.y)) return false;
  // The move of the pointer reaches the window only with the next input
  // event; the window is told at once, as it would be by a real move.
  return PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y)) != FALSE;
}

bool PressKeys(HWND window, const std::vector<WORD>& keys) {
  // Typed keys go to the foreground window: on a busy machine the window
  // may take a moment to come to the front, and keys sent before that would
  // land elsewhere.
  const bool inFront = WaitUntil(
      [&] {
        SetForegroundWindow(window);
        SetActiveWindow(window);
        return GetForegroundWindow() == window;
      },
      5000);
  if (!inFront) return false;
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    INPUT down{};
    down.type = INPUT_KEYBOARD;
    down.ki.wVk = key;
    inputs.push_back(down);
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    INPUT up{};
    up.type = INPUT_KEYBOARD;
    up.ki.wVk = *it;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(up);
  }
  const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  return sent == inputs.size();
}

bool CloseAndWait(Process& process, HWND window, DWORD* exitCode) {
  PostMessageW(window, WM_CLOSE, 0, 0);
  return process.WaitForExit(kWaitMs, exitCode);
}

std::wstring ClipboardText() {
  if (!OpenClipboard(nullptr)) return L"<not opened>";
  std::wstring text = L"<none>";
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data != nullptr) {
    const auto* chars = static_cast<const wchar_t*>(GlobalLock(data));
    if (chars != nullptr) text = chars;
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

}  // namespace qvt::gui
