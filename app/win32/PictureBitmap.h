// A picture record as a GDI bitmap for the screenshot window.
#ifndef QVT_APP_WIN32_PICTUREBITMAP_H
#define QVT_APP_WIN32_PICTUREBITMAP_H

#include <windows.h>

#include "Picture.h"

namespace qvt::win32 {

// A DIB section holding the picture's pixels (one copy: the record already
// has the DIB's layout, bottom-up rows padded to four bytes). Null for a
// record that is not well formed or when the system refuses the bitmap.
// The caller owns the bitmap (DeleteObject).
HBITMAP CreatePictureBitmap(const Picture& picture);

}  // namespace qvt::win32

#endif
