// CQVTTabFrame: the main window's client: a tab strip with one tab per open
// document, and the documents' windows as its pages, only the selected one
// shown, each tab with its document's path as its tooltip. It tells the
// main window of right clicks and selection changes as WM_NOTIFY from itself
// (its own id, IDC_TAB_VIEW), and moves between tabs on Ctrl+Tab and
// Ctrl+Shift+Tab.
#ifndef QVT_APP_WIN32_TABFRAME_H
#define QVT_APP_WIN32_TABFRAME_H

#include <windows.h>

#include <string>
#include <vector>

#include "Window.h"

namespace qvt::win32 {

// Window class of the tab view; the strip inside it is a SysTabControl32
// with the same id (IDC_TAB_VIEW).
inline constexpr wchar_t kTabFrameClassName[] = L"QVTTabFrame";

class CQVTTabFrame final : public CWindow {
 public:
  // A visible child of `parent` with the id IDC_TAB_VIEW; false when the
  // window or its strip could not be made.
  bool Create(HINSTANCE instance, HWND parent);

  int Count() const;
  // The selected tab, -1 for none.
  int Selected() const;
  HWND Page(int index) const;
  int IndexOfPage(HWND page) const;
  std::wstring Text(int index) const;
  // Sets the tab's text and lays the strip out again (its rows may change).
  bool SetText(int index, const std::wstring& text);

  // Adds a tab at the end for `page` (a window made as a child of this one)
  // with its text and tooltip, and selects it without notifying. The new
  // tab's index, or -1 when the strip refused it.
  int Add(const std::wstring& text, const std::wstring& tooltip, HWND page);
  // Removes the tab; its page is left to the caller. When it was selected,
  // the tab that took its place (or the one before, at the end) is selected
  // and the main window told, as the user's choice would.
  void Remove(int index);
  // Shows that tab's page and hides the others; no notification.
  void Select(int index);
  // Selects and tells the main window, as a click on the tab does.
  void SelectAndNotify(int index);
  // The tab under a point of the screen, or -1.
  int TabAtScreenPoint(POINT screen) const;
  // Fits the strip to the window and the pages to the strip's display area.
  void Layout();

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Tab {
    HWND page = nullptr;
    std::wstring tooltip;
  };

  LRESULT OnStripNotify(NMHDR* header);
  void NotifyParent(UINT code);
  void OnKeyDown(WPARAM key);
  void ShowSelectedPage();
  void SyncToolTips();

  HWND strip_ = nullptr;
  HFONT font_ = nullptr;
  HWND toolTip_ = nullptr;
  // Tools registered: ids 0 to toolCount_ - 1.
  UINT_PTR toolCount_ = 0;
  // One entry per tab item, in the strip's order.
  std::vector<Tab> tabs_;
};

}  // namespace qvt::win32

#endif
