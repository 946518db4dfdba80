// The screen's DPI, read once per call from the screen's device context.
#ifndef QVT_PLATFORM_WIN32_UI_DPI_H
#define QVT_PLATFORM_WIN32_UI_DPI_H

namespace qvt::win32 {

struct ScreenDpi {
  int x = 96;
  int y = 96;
};

// 96 in a direction the system does not report.
ScreenDpi GetScreenDpi();

}  // namespace qvt::win32

#endif
