#include "ScreenShotControl.h"

namespace qvt::win32 {
namespace {

ScrollAction ActionOfRequest(WORD request) {
  switch (request) {
    case SB_LINEUP:  // SB_LINELEFT
      return ScrollAction::kLineBack;
    case SB_LINEDOWN:  // SB_LINERIGHT
      return ScrollAction::kLineForward;
    case SB_PAGEUP:  // SB_PAGELEFT
      return ScrollAction::kPageBack;
    case SB_PAGEDOWN:  // SB_PAGERIGHT
      return ScrollAction::kPageForward;
    case SB_THUMBTRACK:
      return ScrollAction::kTrack;
    default:
      return ScrollAction::kOther;
  }
}

void ApplyAxis(HWND hwnd, int bar, const ScrollAxisState& state) {
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = state.min;
  info.nMax = state.max;
  info.nPage = state.page;
  info.nPos = state.position;
  SetScrollInfo(hwnd, bar, &info, TRUE);
}

RECT ToRect(const RectRecord& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

bool CScreenShotControl::Create(HWND parent, const RECT& rect) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!RegisterClassOnce(instance, kScreenShotControlClassName, nullptr)) return false;
  // Both bars from the start: the scroll information hides the one whose
  // range is empty, and shows it again when a picture wants it.
  const HWND hwnd = CreateWindowExW(
      0, kScreenShotControlClassName, L"", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
      rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
      instance, static_cast<CWindow*>(this));
  if (hwnd == nullptr) return false;
  OnSize();
  return true;
}

void CScreenShotControl::SetPicture(HBITMAP bitmap, int width, int height) {
  bitmap_ = bitmap;
  if (bitmap != nullptr) {
    view_.SetPicture(width, height);
  } else {
    view_.ClearPicture();
  }
  Refresh();
}

void CScreenShotControl::SetFit(bool fit) {
  view_.SetFit(fit);
  Refresh();
}

void CScreenShotControl::Refresh() {
  if (Handle() == nullptr) return;
  // A bar that comes or goes resizes the client area; its WM_SIZE comes
  // back through OnSize before this returns, with the pages of the new size.
  OnSize();
  InvalidateRect(Handle(), nullptr, FALSE);
}

void CScreenShotControl::OnSize() {
  RECT client{};
  GetClientRect(Handle(), &client);
  view_.SetClientSize(client.right - client.left, client.bottom - client.top);
  // The pages follow the client size, and the positions may have been
  // clamped to it.
  ApplyAxis(Handle(), SB_HORZ, view_.Axis(ScrollAxis::kHorizontal));
  ApplyAxis(Handle(), SB_VERT, view_.Axis(ScrollAxis::kVertical));
}

void CScreenShotControl::OnScroll(int bar, WORD request) {
  const ScrollAxis axis = bar == SB_HORZ ? ScrollAxis::kHorizontal : ScrollAxis::kVertical;
  int track = 0;
  if (request == SB_THUMBTRACK) {
    // The message carries only 16 bits of the position; the bar has all 32.
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_TRACKPOS;
    if (!GetScrollInfo(Handle(), bar, &info)) return;
    track = info.nTrackPos;
  }
  const int delta = view_.Scroll(axis, ActionOfRequest(request), track);
  if (delta == 0) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_POS;
  info.nPos = view_.Axis(axis).position;
  SetScrollInfo(Handle(), bar, &info, TRUE);
  const int dx = axis == ScrollAxis::kHorizontal ? -delta : 0;
  const int dy = axis == ScrollAxis::kVertical ? -delta : 0;
  ScrollWindowEx(Handle(), dx, dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
  UpdateWindow(Handle());
}

void CScreenShotControl::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(Handle(), &ps);
  if (dc == nullptr) return;
  const ScreenshotPaint paint = view_.Paint();
  if (paint.kind != ScreenshotPaint::Kind::kNothing && bitmap_ != nullptr) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = memory != nullptr ? SelectObject(memory, bitmap_) : nullptr;
    if (old != nullptr) {
      const RECT d = ToRect(paint.destination);
      const RECT s = ToRect(paint.source);
      if (paint.kind == ScreenshotPaint::Kind::kStretch) {
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, memory, s.left, s.top,
                   s.right - s.left, s.bottom - s.top, SRCCOPY);
      } else {
        BitBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, memory, s.left, s.top,
               SRCCOPY);
      }
      SelectObject(memory, old);
    }
    if (memory != nullptr) DeleteDC(memory);
  }
  const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  for (const RectRecord& fill : paint.faceFills) {
    const RECT r = ToRect(fill);
    FillRect(dc, &r, face);
  }
  EndPaint(Handle(), &ps);
}

LRESULT CScreenShotControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      OnSize();
      InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    case WM_HSCROLL:
      OnScroll(SB_HORZ, LOWORD(wParam));
      return 0;
    case WM_VSCROLL:
      OnScroll(SB_VERT, LOWORD(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT:
      OnPaint();
      return 0;
    default:
      return Default(message, wParam, lParam);
  }
}

}  // namespace qvt::win32
