#include "TabFrame.h"

#include <commctrl.h>

#include "../../resources/resource.h"
#include "TabRules.h"

#include "SystemFonts.h"

namespace qvt::win32 {
namespace {


bool ControlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool ShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace

bool CQVTTabFrame::Create(HINSTANCE instance, HWND parent) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_TAB_CLASSES;
  InitCommonControlsEx(&controls);
  if (!RegisterClassOnce(instance, kTabFrameClassName, nullptr)) return false;
  // The window procedure binds the window to `this` from the creation
  // parameter, as for every CWindow.
  if (CreateWindowExW(0, kTabFrameClassName, nullptr,
                      WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TAB_VIEW)),
                      instance, this) == nullptr) {
    return false;
  }
  // The strip never takes the focus: the keyboard stays with the selected
  // document's tree, which hands Ctrl+Tab up to here. Its tooltips are our
  // own (see SyncToolTips), not the strip's TCS_TOOLTIPS ones.
  strip_ = CreateWindowExW(0, WC_TABCONTROLW, nullptr,
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | TCS_FOCUSNEVER,
                           0, 0, 0, 0, Handle(),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TAB_VIEW)), instance,
                           nullptr);
  if (strip_ == nullptr) {
    DestroyWindow(Handle());
    return false;
  }
  if (HFONT font = CreateNonClientFont(&NONCLIENTMETRICSW::lfMessageFont)) {
    font_ = font;
    SendMessageW(strip_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  // Owned (through this child) by the main window, with which it goes.
  // Without it the tabs only lack their tips.
  toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr,
                             instance, nullptr);
  return true;
}

int CQVTTabFrame::Count() const { return static_cast<int>(tabs_.size()); }

int CQVTTabFrame::Selected() const {
  if (strip_ == nullptr) return -1;
  const int index = static_cast<int>(SendMessageW(strip_, TCM_GETCURSEL, 0, 0));
  return index >= 0 && index < Count() ? index : -1;
}

HWND CQVTTabFrame::Page(int index) const {
  return index >= 0 && index < Count() ? tabs_[static_cast<std::size_t>(index)].page : nullptr;
}

int CQVTTabFrame::IndexOfPage(HWND page) const {
  for (int i = 0; i < Count(); ++i) {
    if (tabs_[static_cast<std::size_t>(i)].page == page) return i;
  }
  return -1;
}

std::wstring CQVTTabFrame::Text(int index) const {
  if (index < 0 || index >= Count()) return std::wstring();
  // The strip tells no text length: grow the buffer until the text fits.
  for (std::size_t size = 256; size <= (1u << 20); size *= 4) {
    std::wstring buffer(size, L'\0');
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(size);
    if (!SendMessageW(strip_, TCM_GETITEMW, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(&item))) {
      return std::wstring();
    }
    // The strip may hand back its own buffer instead of filling ours.
    const wchar_t* text = item.pszText != nullptr ? item.pszText : buffer.c_str();
    const std::size_t length = wcsnlen(text, size);
    if (length + 1 < size) return std::wstring(text, length);
  }
  return std::wstring();
}

bool CQVTTabFrame::SetText(int index, const std::wstring& text) {
  if (index < 0 || index >= Count()) return false;
  std::wstring copy = text;
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = copy.data();
  const bool set = SendMessageW(strip_, TCM_SETITEMW, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(&item)) != 0;
  Layout();
  InvalidateRect(strip_, nullptr, TRUE);
  return set;
}

int CQVTTabFrame::Add(const std::wstring& text, const std::wstring& tooltip, HWND page) {
  tabs_.reserve(tabs_.size() + 1);  // so that the push below cannot fail after the insert
  std::wstring copy = text;
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = copy.data();
  const int index = static_cast<int>(SendMessageW(strip_, TCM_INSERTITEMW,
                                                  static_cast<WPARAM>(Count()),
                                                  reinterpret_cast<LPARAM>(&item)));
  if (index < 0) return -1;
  tabs_.push_back(Tab{page, tooltip});
  Layout();
  Select(index);
  return index;
}

void CQVTTabFrame::Remove(int index) {
  if (index < 0 || index >= Count()) return;
  const bool wasSelected = Selected() == index;
  SendMessageW(strip_, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
  tabs_.erase(tabs_.begin() + index);
  Layout();
  if (!wasSelected) return;
  const int next = TabAfterSelectedRemoved(index, Count());
  if (next < 0) {
    SendMessageW(strip_, TCM_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return;
  }
  SelectAndNotify(next);
}

void CQVTTabFrame::Select(int index) {
  if (index < 0 || index >= Count()) return;
  SendMessageW(strip_, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowSelectedPage();
}

void CQVTTabFrame::SelectAndNotify(int index) {
  if (index < 0 || index >= Count()) return;
  Select(index);
  NotifyParent(TCN_SELCHANGE);
}

int CQVTTabFrame::TabAtScreenPoint(POINT screen) const {
  if (strip_ == nullptr) return -1;
  TCHITTESTINFO hit{};
  hit.pt = screen;
  if (!ScreenToClient(strip_, &hit.pt)) return -1;
  const int index =
      static_cast<int>(SendMessageW(strip_, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  return index >= 0 && index < Count() ? index : -1;
}

void CQVTTabFrame::Layout() {
  if (strip_ == nullptr) return;
  RECT client{};
  GetClientRect(Handle(), &client);
  MoveWindow(strip_, 0, 0, client.right, client.bottom, TRUE);
  // The strip lies at the window's origin, so its display area is already
  // in this window's coordinates.
  RECT display = client;
  SendMessageW(strip_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  for (const Tab& tab : tabs_) {
    if (tab.page == nullptr) continue;
    SetWindowPos(tab.page, HWND_TOP, display.left, display.top, display.right - display.left,
                 display.bottom - display.top, SWP_NOACTIVATE);
  }
  SyncToolTips();
}

// One tool per tab over its rectangle, holding the document path. The
// strip's own TCS_TOOLTIPS cannot serve: not every comctl32 registers a
// tool per tab for it (Wine registers none), and the tips must be the same
// everywhere. Remade whenever the tabs move.
void CQVTTabFrame::SyncToolTips() {
  if (toolTip_ == nullptr) return;
  for (UINT_PTR id = 0; id < toolCount_; ++id) {
    TTTOOLINFOW gone{};
    gone.cbSize = sizeof(gone);
    gone.hwnd = strip_;
    gone.uId = id;
    SendMessageW(toolTip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&gone));
  }
  toolCount_ = 0;
  for (int i = 0; i < Count(); ++i) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = strip_;
    tool.uId = static_cast<UINT_PTR>(i);
    // The control copies the text.
    tool.lpszText = tabs_[static_cast<std::size_t>(i)].tooltip.data();
    if (!SendMessageW(strip_, TCM_GETITEMRECT, static_cast<WPARAM>(i),
                      reinterpret_cast<LPARAM>(&tool.rect))) {
      continue;  // scrolled out of sight
    }
    SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    toolCount_ = static_cast<UINT_PTR>(i) + 1;
  }
}

void CQVTTabFrame::ShowSelectedPage() {
  const int selected = Selected();
  HWND shown = Page(selected);
  // The new page first, then the others go, so that the area never shows
  // the empty strip between them.
  if (shown != nullptr) {
    SetWindowPos(shown, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  for (const Tab& tab : tabs_) {
    if (tab.page != nullptr && tab.page != shown) ShowWindow(tab.page, SW_HIDE);
  }
  // The keyboard follows the document in front when this window or the
  // main window has it (the main window keeps it while no tab is open).
  if (shown != nullptr) {
    HWND focus = GetFocus();
    if (focus == nullptr || focus == Handle() || focus == GetParent(Handle()) ||
        IsChild(Handle(), focus)) {
      SetFocus(shown);
    }
  }
}

void CQVTTabFrame::NotifyParent(UINT code) {
  NMHDR header{};
  header.hwndFrom = Handle();
  header.idFrom = IDC_TAB_VIEW;
  header.code = code;
  SendMessageW(GetParent(Handle()), WM_NOTIFY, IDC_TAB_VIEW, reinterpret_cast<LPARAM>(&header));
}

void CQVTTabFrame::OnKeyDown(WPARAM key) {
  if (key != VK_TAB || !ControlHeld()) return;
  const int next = NextTabIndex(Count(), Selected(), ShiftHeld());
  if (next >= 0) SelectAndNotify(next);
}

LRESULT CQVTTabFrame::OnStripNotify(NMHDR* header) {
  switch (header->code) {
    case TCN_SELCHANGE:
      ShowSelectedPage();
      NotifyParent(TCN_SELCHANGE);
      return 0;
    case NM_RCLICK:
      NotifyParent(NM_RCLICK);
      return 1;  // the menu is shown by the main window
    default:
      return 0;
  }
}

LRESULT CQVTTabFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the strip covers the whole window
    case WM_SETFOCUS:
      if (HWND page = Page(Selected())) SetFocus(page);
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(wParam);
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->hwndFrom == strip_) return OnStripNotify(header);
      return 0;
    }
    case WM_DESTROY:
      strip_ = nullptr;
      toolTip_ = nullptr;  // goes with the main window
      toolCount_ = 0;
      tabs_.clear();
      return Default(message, wParam, lParam);
    case WM_NCDESTROY:
      if (font_ != nullptr) DeleteObject(font_);
      font_ = nullptr;
      return Default(message, wParam, lParam);
    default:
      return Default(message, wParam, lParam);
  }
}

}  // namespace qvt::win32
