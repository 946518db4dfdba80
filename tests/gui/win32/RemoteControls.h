// Reads of the common controls of QVT.exe (status bar, toolbar, rebar, tab
// strip, tree) from the test process, through RemoteBuffer. Both programs
// are 64-bit builds, so the structures have the same layout on both sides.
// Each read returns false when the control did not answer.
#ifndef QVT_TESTS_GUI_REMOTECONTROLS_H
#define QVT_TESTS_GUI_REMOTECONTROLS_H

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace qvt::gui {

bool StatusBarText(HWND statusBar, int pane, std::wstring* text);

struct ToolbarButton {
  int idCommand = 0;
  BYTE fsState = 0;
  BYTE fsStyle = 0;
  bool IsSeparator() const { return (fsStyle & BTNS_SEP) != 0; }
  bool IsEnabled() const { return (fsState & TBSTATE_ENABLED) != 0; }
};
bool ToolbarButtons(HWND toolbar, std::vector<ToolbarButton>* buttons);
// TB_ISBUTTONENABLED for the button with that command; false when disabled,
// missing or not answered.
bool ToolbarButtonEnabled(HWND toolbar, int commandId);
// The button's rectangle in the toolbar's client area (TB_GETRECT).
bool ToolbarButtonRect(HWND toolbar, int commandId, RECT* rect);

struct RebarBand {
  UINT id = 0;
  UINT cx = 0;
  UINT style = 0;
  HWND child = nullptr;
  bool StartsRow() const { return (style & RBBS_BREAK) != 0; }
  bool IsHidden() const { return (style & RBBS_HIDDEN) != 0; }
};
bool RebarBands(HWND rebar, std::vector<RebarBand>* bands);

struct TabStrip {
  int selected = -1;
  std::vector<std::wstring> texts;
};
bool TabItems(HWND tabs, TabStrip* strip);

struct TreeItem {
  std::wstring text;
  int image = 0;
  int selectedImage = 0;
  UINT state = 0;
  int Overlay() const { return static_cast<int>((state & TVIS_OVERLAYMASK) >> 8); }
  bool IsSelected() const { return (state & TVIS_SELECTED) != 0; }
  std::vector<TreeItem> children;
};
// The items from the roots down, in the tree's order.
bool TreeItems(HWND tree, std::vector<TreeItem>* roots);

}  // namespace qvt::gui

#endif
