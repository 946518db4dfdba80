#include "PictureBitmap.h"

#include <cstring>

namespace qvt::win32 {

HBITMAP CreatePictureBitmap(const Picture& picture) {
  if (!picture.IsWellFormed()) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = picture.height;  // positive: bottom-up, as the record
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = picture.bitsPerPixel;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    return nullptr;
  }
  // A DIB section's rows are padded to four bytes as the record's are, so
  // the sizes agree byte for byte.
  std::memcpy(bits, picture.pixels.data(), picture.pixels.size());
  GdiFlush();
  return bitmap;
}

}  // namespace qvt::win32
