// Driving QVT.exe from a test: start it, find its windows, look at them,
// send them commands and keys, and end it. Every wait is bounded.
//
// The other parts of the harness: QvtSandbox.h (a copy of QVT.exe in a
// folder of its own, with its QVT.DAT), RunningQvt.h (the test fixtures),
// Dialogs.h (finding dialogs, clicking, edits and check boxes),
// RemoteControls.h over RemoteBuffer.h (status bar, toolbar, rebar, tab and
// tree contents of another process), SettingsText.h (QVT.DAT texts).
#ifndef QVT_TESTS_GUI_GUIHARNESS_H
#define QVT_TESTS_GUI_GUIHARNESS_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace qvt::gui {

// How long a window may take to appear or a process to end before a test
// gives up; Wine's first start of a program can take seconds.
constexpr DWORD kWaitMs = 30000;
// A message sent to a window of QVT.exe is answered at once unless QVT
// hangs; a hung QVT must fail the test, not stop it.
constexpr UINT kSendMs = 10000;

// The folder of the running test program; QVT.exe is built beside it.
std::wstring ProgramDirectory();
std::wstring QvtExecutable();
// <build>/artifacts, created when missing.
std::wstring ArtifactDirectory();

// A started process. Ends it (and waits) when it goes out of scope while it
// still runs, so that no test leaves a QVT behind.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts `exe` with no arguments; error text in `error` on failure.
  static Process Start(const std::wstring& exe, std::wstring* error);

  bool IsStarted() const { return handle_ != nullptr; }
  DWORD Id() const { return id_; }
  bool IsRunning() const;
  // Waits up to `ms`; true with the exit code when the process ended.
  bool WaitForExit(DWORD ms, DWORD* exitCode);
  void Kill();

 private:
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
};

// Asks `done` every few milliseconds until it says yes; false when `ms`
// passed first. `done` is asked once more at the deadline.
bool WaitUntil(const std::function<bool()>& done, DWORD ms = kWaitMs);

// Waits for a visible top-level window of the process with that class (any
// class when null) and caption (any when null); nullptr after `ms`.
// The first visible top-level window of the process with that class, caption
// and owner (each null for any); nullptr when there is none now.
HWND FindProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* caption,
                       HWND owner);
HWND WaitForWindow(DWORD processId, const wchar_t* className, const wchar_t* caption,
                   DWORD ms = kWaitMs);
// Waits until the window is gone; false after `ms`.
bool WaitForWindowGone(HWND window, DWORD ms = kWaitMs);

// The caption the system keeps for the window (no message is sent).
// SendMessage that gives up after kSendMs or when the target hangs; false
// then. `result` may be null.
bool SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// The text in UTF-8, for files QVT writes and for test messages.
std::string Utf8(const std::wstring& text);

// The Unicode text on the clipboard ("<none>" when there is none,
// "<not opened>" when the clipboard could not be opened).
std::wstring ClipboardText();
std::wstring WindowText(HWND window);
// The text the control itself answers to WM_GETTEXT: what an edit of
// another process holds now. Empty when the control does not answer.
std::wstring ControlText(HWND control);
// Sets the control's text with WM_SETTEXT (the system carries the text to
// the other process); false when the control did not take it.
bool SetControlText(HWND control, const std::wstring& text);
std::wstring ClassName(HWND window);
// The texts of the menu's items, as the menu shows them ("" for separators).
std::vector<std::wstring> MenuItemTexts(HMENU menu);
// The state flags (MF_GRAYED, ...) of the item with that command id.
UINT MenuItemState(HMENU menu, UINT commandId);

void PostCommand(HWND window, UINT commandId);
// A left click at that point of the window's client area, posted as the
// mouse would (button down, then up); returns at once.
bool PostClick(HWND window, POINT client);
// Puts the mouse pointer over that point of the window's client area, as a
// user's move would (the window hears of the move).
bool HoverOver(HWND window, POINT client);
// Brings the window to the front and types the keys through the system's
// input queue, as a user would: each key pressed in order, then all released
// in reverse (so {VK_MENU, VK_F4} is Alt+F4).
bool PressKeys(HWND window, const std::vector<WORD>& keys);

// Saves the window's picture on the screen as a PNG file.
bool SaveWindowPng(HWND window, const std::wstring& path, std::wstring* error);

// Closes the main window and waits for the process to end; its exit code.
bool CloseAndWait(Process& process, HWND window, DWORD* exitCode);

}  // namespace qvt::gui

#endif
