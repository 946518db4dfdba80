#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "PictureBitmap.h"

namespace qvt::win32 {
namespace {

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// A 3 x 2 picture whose every pixel is told apart by its position: blue =
// column, green = row (counted from the top), red = 0x80 + bits per pixel.
Picture Numbered(std::uint16_t bits) {
  Picture p;
  p.width = 3;
  p.height = 2;
  p.bitsPerPixel = bits;
  p.pixels.assign(p.Stride() * 2u, 0xEE);  // padding that must not matter
  const int bytes = bits / 8;
  for (int rowFromTop = 0; rowFromTop < 2; ++rowFromTop) {
    // Bottom-up: the top row is stored last.
    const std::uint32_t row = static_cast<std::uint32_t>(1 - rowFromTop) * p.Stride();
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* px = &p.pixels[row + static_cast<std::uint32_t>(x * bytes)];
      px[0] = static_cast<std::uint8_t>(x);
      px[1] = static_cast<std::uint8_t>(rowFromTop);
      px[2] = static_cast<std::uint8_t>(0x80 + bits);
      if (bytes == 4) px[3] = 0;
    }
  }
  return p;
}

// The bitmap read back through GetDIBits as 32-bit top-down rows.
std::vector<std::uint32_t> ReadTopDown(HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height), 0);
  HDC dc = GetDC(nullptr);
  const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info,
                              DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(lines, height);
  return pixels;
}

TEST(PictureBitmap, HoldsThePixelsWithTheBottomRowStoredFirst) {
  for (const std::uint16_t bits : {std::uint16_t{24}, std::uint16_t{32}}) {
    SCOPED_TRACE(bits);
    const Picture picture = Numbered(bits);
    ASSERT_TRUE(picture.IsWellFormed());
    Bitmap bitmap(CreatePictureBitmap(picture));
    ASSERT_NE(bitmap.get(), nullptr);

    BITMAP shape{};
    ASSERT_NE(GetObjectW(bitmap.get(), sizeof(shape), &shape), 0);
    EXPECT_EQ(shape.bmWidth, 3);
    EXPECT_EQ(shape.bmHeight, 2);
    EXPECT_EQ(shape.bmBitsPixel, bits);

    const std::vector<std::uint32_t> pixels = ReadTopDown(bitmap.get(), 3, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const std::uint32_t expected = static_cast<std::uint32_t>(x) |
                                       (static_cast<std::uint32_t>(y) << 8) |
                                       (static_cast<std::uint32_t>(0x80 + bits) << 16);
        EXPECT_EQ(pixels[static_cast<std::size_t>(y * 3 + x)] & 0xFFFFFFu, expected)
            << "x " << x << " y " << y;
      }
    }
  }
}

TEST(PictureBitmap, AMalformedRecordGivesNoBitmap) {
  Picture shortRows = Numbered(24);
  shortRows.pixels.pop_back();
  Picture noPixels = Numbered(32);
  noPixels.width = 1 << 27;  // a row of 2^32 bytes
  noPixels.pixels.clear();
  Picture sixteenBits = Numbered(24);
  sixteenBits.bitsPerPixel = 16;
  Picture topDown = Numbered(24);
  topDown.height = -2;
  for (const Picture* p : {&shortRows, &noPixels, &sixteenBits, &topDown}) {
    HBITMAP bitmap = CreatePictureBitmap(*p);
    EXPECT_EQ(bitmap, nullptr);
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
}

}  // namespace
}  // namespace qvt::win32
