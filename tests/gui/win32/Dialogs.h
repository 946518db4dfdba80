// Finding and driving the dialog boxes of QVT.exe from the test process.
// Clicks that may open a modal window are posted, so that the test never
// waits inside a message QVT answers only when that window closes.
#ifndef QVT_TESTS_GUI_DIALOGS_H
#define QVT_TESTS_GUI_DIALOGS_H

#include <windows.h>

#include <string>

#include "GuiHarness.h"

namespace qvt::gui {

// Waits for a visible dialog box (class #32770) of the process with that
// caption (any when null), owned by `owner` (any owner when null); nullptr
// after `ms`.
HWND WaitForDialog(DWORD processId, const wchar_t* caption, HWND owner, DWORD ms = kWaitMs);

// Presses the dialog's button `id` as a click would: the dialog gets
// BN_CLICKED from the button. Posted; returns at once.
bool PostButtonClick(HWND dialog, int id);

// Clicks a check box or radio button and waits for the click to be handled
// (BM_CLICK): the button changes its state as under the mouse and the
// dialog hears of it. Only for buttons that open no window.
bool ClickButtonNow(HWND dialog, int id);

// BST_CHECKED, BST_UNCHECKED, BST_INDETERMINATE; -1 when the button did not
// answer.
int ButtonCheck(HWND dialog, int id);
// Sets the state without a click (BM_SETCHECK): radio partners are left as
// they are.
bool SetButtonCheck(HWND dialog, int id, int state);
// Clicks the check box until it shows `checked`; false when it will not.
bool ClickCheckTo(HWND dialog, int id, bool checked);

std::wstring ItemText(HWND dialog, int id);
bool SetItemText(HWND dialog, int id, const std::wstring& text);
bool IsItemEnabled(HWND dialog, int id);

}  // namespace qvt::gui

#endif
