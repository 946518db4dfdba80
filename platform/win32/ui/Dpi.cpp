#include "Dpi.h"

#include <windows.h>

namespace qvt::win32 {

ScreenDpi GetScreenDpi() {
  ScreenDpi dpi;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return dpi;
  const int x = GetDeviceCaps(screen, LOGPIXELSX);
  const int y = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (x > 0) dpi.x = x;
  if (y > 0) dpi.y = y;
  return dpi;
}

}  // namespace qvt::win32
