#include "CommandBar.h"

#include "Dpi.h"

#include "SystemFonts.h"

namespace qvt::win32 {
namespace {

// The private message that opens a popup once the message that asked for
// it has been handled: wParam the item, lParam nonzero to select its first
// command.
constexpr UINT kOpenPopupMessage = WM_APP + 42;

std::vector<std::wstring> TopItemTexts(HMENU menu) {
  std::vector<std::wstring> texts;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t buffer[256] = L"";
    const int length = GetMenuStringW(menu, static_cast<UINT>(i), buffer, 256, MF_BYPOSITION);
    texts.emplace_back(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  return texts;
}


}  // namespace

bool ReadCommandBarKey(const MSG& msg, CommandBarKeyMessage* key) {
  switch (msg.message) {
    case WM_KEYDOWN:
      key->kind = KeyMessageKind::kKeyDown;
      break;
    case WM_KEYUP:
      key->kind = KeyMessageKind::kKeyUp;
      break;
    case WM_SYSKEYDOWN:
      key->kind = KeyMessageKind::kSysKeyDown;
      break;
    case WM_SYSKEYUP:
      key->kind = KeyMessageKind::kSysKeyUp;
      break;
    case WM_CHAR:
      key->kind = KeyMessageKind::kChar;
      break;
    case WM_SYSCHAR:
      key->kind = KeyMessageKind::kSysChar;
      break;
    default:
      return false;
  }
  key->code = static_cast<std::uint32_t>(msg.wParam);
  key->shift = GetKeyState(VK_SHIFT) < 0;
  key->control = GetKeyState(VK_CONTROL) < 0;
  // Bit 30: the key was already down.
  key->repeat = (key->kind == KeyMessageKind::kKeyDown ||
                 key->kind == KeyMessageKind::kSysKeyDown) &&
                (msg.lParam & (LPARAM{1} << 30)) != 0;
  return true;
}

CDpiAwareCommandBarCtrl::~CDpiAwareCommandBarCtrl() {
  if (menu_ != nullptr) DestroyMenu(menu_);
  if (font_ != nullptr) DeleteObject(font_);
}

bool CDpiAwareCommandBarCtrl::Create(HWND parent, HWND commandTarget, UINT id, HMENU menu,
                                     HIMAGELIST images, const ToolbarResource& toolbar) {
  menu_ = menu;
  commandTarget_ = commandTarget;
  images_ = images;
  toolbar_ = toolbar;
  texts_ = TopItemTexts(menu);
  keys_ = std::make_unique<CommandBarKeys>(texts_);
  font_ = CreateNonClientFont(&NONCLIENTMETRICSW::lfMenuFont);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!RegisterClassOnce(instance, kCommandBarClassName, nullptr)) return false;
  const HWND hwnd = CreateWindowExW(0, kCommandBarClassName, L"", WS_CHILD | WS_VISIBLE |
                                                                      WS_CLIPSIBLINGS,
                                    0, 0, 0, 0, parent, reinterpret_cast<HMENU>(
                                                            static_cast<UINT_PTR>(id)),
                                    instance, static_cast<CWindow*>(this));
  if (hwnd == nullptr) return false;
  SetUpItemImages();
  LayOut();
  return true;
}

SIZE CDpiAwareCommandBarCtrl::IdealSize() const { return SIZE{layout_.width, layout_.height}; }

// Each item is as wide as its text in the menu font plus the padding; the
// bar is as tall as the taller of a line and a button image.
void CDpiAwareCommandBarCtrl::LayOut() {
  std::vector<int> widths;
  int textHeight = 0;
  HDC dc = GetDC(Handle());
  if (dc != nullptr) {
    HGDIOBJ old = font_ != nullptr ? SelectObject(dc, font_) : nullptr;
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(dc, &metrics)) textHeight = metrics.tmHeight;
    for (const std::wstring& text : texts_) {
      RECT measured{0, 0, 0, 0};
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
                DT_SINGLELINE | DT_CALCRECT);
      widths.push_back(measured.right - measured.left);
    }
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(Handle(), dc);
  }
  widths.resize(texts_.size(), 0);
  const ScreenDpi dpi = GetScreenDpi();
  layout_ = LayOutCommandBar(dpi.x, dpi.y, textHeight, widths);
}

void CDpiAwareCommandBarCtrl::Relayout() {
  HFONT font = CreateNonClientFont(&NONCLIENTMETRICSW::lfMenuFont);
  if (font != nullptr) {
    if (font_ != nullptr) DeleteObject(font_);
    font_ = font;
  }
  LayOut();
  const HWND rebar = GetParent(Handle());
  const LRESULT index =
      SendMessageW(rebar, RB_IDTOINDEX, static_cast<WPARAM>(GetDlgCtrlID(Handle())), 0);
  if (index >= 0) {
    REBARBANDINFOW band{};
    band.cbSize = sizeof(band);
    band.fMask = RBBIM_CHILDSIZE | RBBIM_IDEALSIZE;
    band.cxMinChild = static_cast<UINT>(layout_.width);
    band.cyMinChild = static_cast<UINT>(layout_.height);
    band.cxIdeal = static_cast<UINT>(layout_.width);
    SendMessageW(rebar, RB_SETBANDINFOW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&band));
  }
  InvalidateRect(Handle(), nullptr, FALSE);
}

RECT CDpiAwareCommandBarCtrl::ItemRect(int item) const {
  const CommandBarRect& r = layout_.items[static_cast<std::size_t>(item)];
  return RECT{r.left, r.top, r.right, r.bottom};
}

int CDpiAwareCommandBarCtrl::ItemAtScreenPoint(POINT screen) const {
  POINT client = screen;
  if (!ScreenToClient(Handle(), &client)) return -1;
  return CommandBarItemAt(layout_, client.x, client.y);
}

void CDpiAwareCommandBarCtrl::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(Handle(), &paint);
  if (dc == nullptr) return;
  PaintBackground(dc);
  HGDIOBJ old = font_ != nullptr ? SelectObject(dc, font_) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  BOOL cues = FALSE;
  SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues, 0);
  shown_.state = keys_->state();
  shown_.highlighted = keys_->highlighted();
  shown_.mnemonics = cues != FALSE || keys_->ShowsMnemonics();
  shown_.hot = hot_;
  for (std::size_t i = 0; i < layout_.items.size(); ++i) {
    PaintItem(dc, static_cast<int>(i), shown_.mnemonics);
  }
  if (old != nullptr) SelectObject(dc, old);
  EndPaint(Handle(), &paint);
}

// The rebar's band shows through, as it does through the flat toolbar
// below, so that both rows look alike.
void CDpiAwareCommandBarCtrl::PaintBackground(HDC dc) {
  const HWND parent = GetParent(Handle());
  POINT origin{0, 0};
  MapWindowPoints(Handle(), parent, &origin, 1);
  POINT previous{};
  OffsetWindowOrgEx(dc, origin.x, origin.y, &previous);
  const bool erased = parent != nullptr &&
                      SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
  SetWindowOrgEx(dc, previous.x, previous.y, nullptr);
  if (erased) return;
  RECT client;
  GetClientRect(Handle(), &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
}

// The highlighted item of a bar in use is filled like a selected menu item;
// the one under the pointer of an idle bar stands out a little.
void CDpiAwareCommandBarCtrl::PaintItem(HDC dc, int item, bool showMnemonics) {
  RECT rect = ItemRect(item);
  const bool selected = keys_->state() != CommandBarState::kIdle && keys_->highlighted() == item;
  COLORREF textColour = GetSysColor(COLOR_MENUTEXT);
  if (selected) {
    FillRect(dc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
    textColour = GetSysColor(COLOR_HIGHLIGHTTEXT);
  } else if (item == hot_ && keys_->state() == CommandBarState::kIdle) {
    DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
  }
  SetTextColor(dc, textColour);
  const std::wstring& text = texts_[static_cast<std::size_t>(item)];
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER | (showMnemonics ? 0 : DT_HIDEPREFIX));
}

void CDpiAwareCommandBarCtrl::SetHot(int item) {
  hot_ = item;
  Refresh();
}

bool CDpiAwareCommandBarCtrl::IsNewPointerPosition(POINT screen) {
  if (screen.x == lastPointer_.x && screen.y == lastPointer_.y) return false;
  lastPointer_ = screen;
  return true;
}

void CDpiAwareCommandBarCtrl::OnMouseMove(POINT point) {
  POINT screen = point;
  ClientToScreen(Handle(), &screen);
  if (!IsNewPointerPosition(screen)) return;
  const int item = CommandBarItemAt(layout_, point.x, point.y);
  if (!trackingMouse_) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = Handle();
    trackingMouse_ = TrackMouseEvent(&track) != FALSE;
  }
  SetHot(item);
  CommandBarEvent hover;
  hover.kind = CommandBarEventKind::kHover;
  hover.item = item;
  Carry(keys_->Step(hover));
}

void CDpiAwareCommandBarCtrl::OnButtonDown(POINT point) {
  CommandBarEvent click;
  click.kind = CommandBarEventKind::kClick;
  click.item = CommandBarItemAt(layout_, point.x, point.y);
  Carry(keys_->Step(click));
}

bool CDpiAwareCommandBarCtrl::PreTranslateMessage(MSG* msg) {
  if (Handle() == nullptr || inMenuLoop_) return false;
  switch (msg->message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      // A click anywhere else ends the keyboard's use of the bar; the click
      // itself goes on to where it was meant.
      if (msg->hwnd != Handle() && keys_->state() != CommandBarState::kIdle) {
        CommandBarEvent closed;
        closed.kind = CommandBarEventKind::kMenuClosed;
        Carry(keys_->Step(closed));
      }
      return false;
    default:
      break;
  }
  CommandBarKeyMessage key;
  if (!ReadCommandBarKey(*msg, &key)) return false;
  const CommandBarKeyOutcome outcome = FeedCommandBarKey(*keys_, key);
  Carry(outcome.step);
  if (outcome.translate) TranslateMessage(msg);
  return outcome.keep;
}

void CDpiAwareCommandBarCtrl::Cancel() {
  if (Handle() == nullptr) return;
  CommandBarEvent closed;
  closed.kind = CommandBarEventKind::kMenuClosed;
  Carry(keys_->Step(closed));
}

// A popup to open is opened once the current message is done with.
void CDpiAwareCommandBarCtrl::Carry(const CommandBarStep& step) {
  if (Handle() == nullptr) return;
  Refresh();
  if (step.action.kind == CommandBarActionKind::kOpenPopup && !inMenuLoop_) {
    const LPARAM selection = step.action.selectLast ? VK_UP : step.action.selectFirst ? VK_DOWN : 0;
    PostMessageW(Handle(), kOpenPopupMessage, static_cast<WPARAM>(step.action.item), selection);
  }
}

void CDpiAwareCommandBarCtrl::Refresh() {
  if (Handle() == nullptr) return;
  BOOL cues = FALSE;
  SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues, 0);
  Shown now;
  now.state = keys_->state();
  now.highlighted = keys_->highlighted();
  now.mnemonics = cues != FALSE || keys_->ShowsMnemonics();
  now.hot = hot_;
  if (now == shown_) return;
  shown_ = now;
  InvalidateRect(Handle(), nullptr, FALSE);
}

LRESULT CDpiAwareCommandBarCtrl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole bar
    case WM_MOUSEMOVE:
      OnMouseMove(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
      return 0;
    case WM_MOUSELEAVE:
      trackingMouse_ = false;
      lastPointer_ = POINT{-32768, -32768};
      SetHot(-1);
      return 0;
    case WM_LBUTTONDOWN:
      OnButtonDown(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
      return 0;
    case kOpenPopupMessage:
      // A request left over from a step the state has moved past is dropped.
      if (!inMenuLoop_ && keys_->state() == CommandBarState::kTracking &&
          keys_->highlighted() == static_cast<int>(wParam)) {
        TrackPopups(static_cast<int>(wParam), static_cast<WPARAM>(lParam));
      }
      return 0;
    case WM_DESTROY:
      // A popup open now belongs to a window that goes: its loop must end
      // before the program's message loop may see WM_QUIT.
      if (inMenuLoop_) EndMenu();
      return 0;
    case WM_SETTINGCHANGE:
      Relayout();
      return 0;
    case WM_INITMENUPOPUP:
    case WM_MENUSELECT:
      return SendMessageW(commandTarget_, message, wParam, lParam);
    case WM_MEASUREITEM:
      OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DRAWITEM:
      OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case kCommandBarGetState:
      return MAKELRESULT(static_cast<WORD>(keys_->state()),
                         static_cast<WORD>(keys_->highlighted() + 1));
    case kCommandBarGetItemSpan: {
      if (wParam >= layout_.items.size()) return -1;
      const CommandBarRect& r = layout_.items[wParam];
      return MAKELRESULT(static_cast<WORD>(r.left), static_cast<WORD>(r.right));
    }
    default:
      return Default(message, wParam, lParam);
  }
}

}  // namespace qvt::win32
