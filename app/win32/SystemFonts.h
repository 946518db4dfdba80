// The fonts the system's own windows use, from its non-client metrics.
#ifndef QVT_APP_WIN32_SYSTEMFONTS_H
#define QVT_APP_WIN32_SYSTEMFONTS_H

#include <windows.h>

namespace qvt::win32 {

// A new font made from one of the metrics' fonts (lfMenuFont,
// lfMessageFont, ...); null when the system does not tell. The caller owns
// it.
HFONT CreateNonClientFont(LOGFONTW NONCLIENTMETRICSW::*which);

}  // namespace qvt::win32

#endif
