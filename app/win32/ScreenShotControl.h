// CScreenShotControl: the screenshot window's picture: a child window that
// paints the picture stretched (fit) or unscaled with scroll bars (full
// size). Every decision comes from ScreenshotView; this class maps the
// system's messages onto it and draws what it says.
#ifndef QVT_APP_WIN32_SCREENSHOTCONTROL_H
#define QVT_APP_WIN32_SCREENSHOTCONTROL_H

#include <windows.h>

#include "ScreenshotView.h"
#include "Window.h"

namespace qvt::win32 {

// Window class of the picture control; the GUI tests look for it.
inline constexpr wchar_t kScreenShotControlClassName[] = L"QVTScreenShotControl";

class CScreenShotControl final : public CWindow {
 public:
  // A visible child of `parent` over `rect` (client coordinates of the
  // parent); false when it could not be made.
  bool Create(HWND parent, const RECT& rect);
  // The bitmap to show (null: none) and its size. The control only borrows
  // it: its owner keeps it until it hands over another one.
  void SetPicture(HBITMAP bitmap, int width, int height);
  void SetFit(bool fit);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnSize();
  void OnScroll(int bar, WORD request);
  void OnPaint();
  // The scroll bars as the view says, and the whole area painted anew.
  void Refresh();

  ScreenshotView view_;
  HBITMAP bitmap_ = nullptr;
};

}  // namespace qvt::win32

#endif
