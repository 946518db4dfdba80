// Driving a document's tree in a running QVT and the windows its node
// commands open: the visible tree, its items' texts and selection, the
// node menu, the questions, and the system's folder chooser. Shared by the
// tests of the node commands.
#ifndef QVT_TESTS_GUI_TREEDRIVING_H
#define QVT_TESTS_GUI_TREEDRIVING_H

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SettingsText.h"

namespace qvt::gui {

// A QVT.DAT (from `given`) whose one tab opens the document at `path`;
// empty when the given text has no empty tab list to fill.
std::string SettingsOpening(const std::wstring& path, const GivenSettings& given = {});

// The tree control of the visible document tab of the main window.
HWND VisibleTree(HWND main);

// Whether a child window of `dialog` shows `text`.
bool ShowsText(HWND dialog, const std::wstring& text);
// The dialog's caption and its controls' texts, for a failure message.
std::string DialogTexts(HWND dialog);

bool EndsWith(const std::wstring& text, const std::wstring& end);

// The text of one item of a tree control of another process.
bool TreeText(HWND tree, HTREEITEM item, std::wstring* text);
// TVM_GETNEXTITEM; nullptr when there is none or the tree did not answer.
HTREEITEM NextItem(HWND tree, UINT relation, HTREEITEM item);
std::wstring SelectedText(HWND tree);

// The item reached from the first root by `path`: each number the index of
// a child below the one before ({} is the root, {0, 1} its first child's
// second child); nullptr when there is no such item.
HTREEITEM ItemAt(HWND tree, const std::vector<int>& path);
// Selects the item at `path` as a click would (TVM_SELECTITEM, so QVT hears
// of the change) and waits until the tree shows it selected.
::testing::AssertionResult SelectItemAt(HWND tree, const std::vector<int>& path);

// Opens the node menu of the selected item as the menu key does and picks
// the item with `mnemonic`. With `pressEnter` an Enter follows the key: where
// the menu shares a mnemonic between items, Windows only moves the highlight
// to the first of them, and the Enter carries it out (a menu that carried
// the item out on the key is gone before the Enter).
::testing::AssertionResult ChooseFromNodeMenu(DWORD processId, HWND tree, wchar_t mnemonic,
                                              bool pressEnter = false);

// A visible dialog of the process with a control that shows `text` (of
// several open at once, any one), now or after waiting; nullptr when none.
HWND FindDialogShowing(DWORD processId, const std::wstring& text);
HWND WaitForDialogShowing(DWORD processId, const std::wstring& text);

// Brings the folder chooser's selection (its tree `tree`) to `folder`.
::testing::AssertionResult SelectFolder(HWND tree, const std::wstring& folder);

// Runs `open`, the steps that bring up a command's folder chooser, waits
// for the chooser that asks `question` and brings its selection to
// `folder`; `*chooser` is then the chooser, waiting for its OK. Under a
// loaded Wine a chooser has been seen to stay on the Desktop with a tree
// that never showed the drive: such a chooser is cancelled, which stops
// the command, and the command is opened again, once, as a user would.
::testing::AssertionResult ChooseFolder(DWORD processId,
                                        const std::function<::testing::AssertionResult()>& open,
                                        const std::wstring& question, const std::wstring& folder,
                                        HWND* chooser);

}  // namespace qvt::gui

#endif
