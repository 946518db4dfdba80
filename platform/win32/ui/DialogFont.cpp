#include "DialogFont.h"

#include <windows.h>

#include <cstdlib>

#include "Dpi.h"

namespace qvt::win32 {
namespace {

// The largest size a template can hold: 0x7FFF means "message box font".
constexpr long long kLargestPointSize = 0x7FFE;

std::uint16_t PointsFromHeight(LONG height, int dpiY) {
  // Rounded to the nearest point, as MulDiv does.
  const long long pixels = std::llabs(static_cast<long long>(height));
  long long points = (pixels * 72 + dpiY / 2) / dpiY;
  if (points < 1) points = 1;
  if (points > kLargestPointSize) points = kLargestPointSize;
  return static_cast<std::uint16_t>(points);
}

DialogFontSpec ReadMessageFont() {
  DialogFontSpec font;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return font;
  const LOGFONTW& message = metrics.lfMessageFont;
  for (int i = 0; i < LF_FACESIZE && message.lfFaceName[i] != L'\0'; ++i) {
    font.faceName.push_back(static_cast<char16_t>(message.lfFaceName[i]));
  }
  font.pointSize = PointsFromHeight(message.lfHeight, GetScreenDpi().y);
  font.weight = static_cast<std::uint16_t>(message.lfWeight < 0      ? 0
                                           : message.lfWeight > 1000 ? 1000
                                                                     : message.lfWeight);
  font.italic = message.lfItalic != 0;
  font.charset = message.lfCharSet;
  return font;
}

}  // namespace

DialogFontSpec ProgramDialogFont() {
  static const DialogFontSpec font = ReadMessageFont();
  return font;
}

}  // namespace qvt::win32
