// A picture handed from a backend to the screenshot window: pixels laid out
// as a device-independent bitmap holds them, so that the Windows side makes
// a DIB section of it with one copy.
#ifndef QVT_APP_INTERFACE_PICTURE_H
#define QVT_APP_INTERFACE_PICTURE_H

#include <cstdint>
#include <vector>

namespace qvt {

struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // 24 (blue, green, red) or 32 (blue, green, red, alpha; the window draws
  // the picture opaque and ignores the fourth byte).
  std::uint16_t bitsPerPixel = 24;
  // Rows bottom-up, each padded to a multiple of four bytes (Stride()).
  std::vector<std::uint8_t> pixels;

  // Meaningful for a well-formed record only.
  std::uint32_t Stride() const { return static_cast<std::uint32_t>(WideStride()); }
  // Whether the record describes a picture a DIB can hold: positive size,
  // 24 or 32 bits, exactly Stride() * height bytes of pixels.
  bool IsWellFormed() const {
    if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return false;
    // Counted in 64 bits: a width near the int32 limit must not wrap round
    // to a small stride that an empty pixel vector would match.
    const std::uint64_t stride = WideStride();
    if (stride > UINT32_MAX) return false;
    return stride * static_cast<std::uint32_t>(height) == pixels.size();
  }

 private:
  std::uint64_t WideStride() const {
    const std::uint64_t bits =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) * bitsPerPixel;
    return ((bits + 31u) / 32u) * 4u;
  }
};

}  // namespace qvt

#endif
