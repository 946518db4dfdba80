#include "SystemFonts.h"

namespace qvt::win32 {

HFONT CreateNonClientFont(LOGFONTW NONCLIENTMETRICSW::*which) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    return nullptr;
  }
  return CreateFontIndirectW(&(metrics.*which));
}

}  // namespace qvt::win32
