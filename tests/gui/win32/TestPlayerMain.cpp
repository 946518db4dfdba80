// A stand-in for the programs QVT starts on a machine (VMware Player, the
// hard-disk programs): it writes down how it was started and shows a main
// window the placement can find, so that the launch tests see both.
//
// QVT_TEST_PLAYER_LOG: a file the command line is appended to (UTF-8, one
// line each). QVT_TEST_PLAYER_DIALOG_FIRST: a small owned window is shown
// first and the main window only a moment later, as a program that opens
// with a dialog would. QVT_TEST_PLAYER_NO_WINDOW: it ends at once, without
// a window.
#include <windows.h>

#include <cstddef>
#include <string>

namespace {

const wchar_t kMainClass[] = L"QVTTestPlayer";
const wchar_t kOwnedClass[] = L"QVTTestPlayerDialog";
constexpr UINT_PTR kShowMainTimer = 1;
constexpr UINT kShowMainAfterMs = 300;

std::wstring Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

void AppendToLog(const std::wstring& logPath, const std::wstring& line) {
  if (logPath.empty()) return;
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(),
                        size, nullptr, nullptr);
  }
  bytes += "\n";
  HANDLE file = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

HWND g_main = nullptr;
HWND g_owned = nullptr;

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kShowMainTimer) {
        KillTimer(window, kShowMainTimer);
        ShowWindow(window, SW_SHOWNORMAL);
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool Register(HINSTANCE instance, const wchar_t* name) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &MainProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass) != 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const std::wstring commandLine = GetCommandLineW();
  AppendToLog(Environment(L"QVT_TEST_PLAYER_LOG"), commandLine);
  if (!Environment(L"QVT_TEST_PLAYER_NO_WINDOW").empty()) return 0;
  const bool dialogFirst = !Environment(L"QVT_TEST_PLAYER_DIALOG_FIRST").empty();
  if (!Register(instance, kMainClass) || !Register(instance, kOwnedClass)) return 1;
  g_main = CreateWindowExW(0, kMainClass, commandLine.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 480, 240, nullptr, nullptr, instance, nullptr);
  if (g_main == nullptr) return 1;
  if (dialogFirst) {
    g_owned = CreateWindowExW(WS_EX_TOOLWINDOW, kOwnedClass, L"dialog",
                              WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 40, 40, 200, 100, g_main,
                              nullptr, instance, nullptr);
    if (g_owned == nullptr) return 1;
    SetTimer(g_main, kShowMainTimer, kShowMainAfterMs, nullptr);
  } else {
    ShowWindow(g_main, SW_SHOWNORMAL);
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
