// The PNG screenshot of a suspended machine, decoded into the bottom-up
// picture the screenshot window shows.
#ifndef QVT_VMWARE_PNGPICTURE_H
#define QVT_VMWARE_PNGPICTURE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Picture.h"

namespace qvt {

// Neither side of a picture may pass this many pixels: a screenshot is a
// screen, and the stream's header must not choose how much memory is taken.
constexpr std::uint32_t kPngSideLimit = 16384;
// Nor may its pixels take more than this (an 8K screen at 32 bits takes
// about half of it); deflate can inflate 32 MiB of stream far beyond it.
constexpr std::uint64_t kPngPixelBytesLimit = 256u * 1024u * 1024u;

// Decodes the PNG stream in `bytes` (`count` bytes, never read beyond):
// palette and grey become RGB, a transparency chunk becomes alpha, 16-bit
// samples become 8-bit, samples are stored blue first, and the values are
// gamma-corrected from the file's gamma (0.45455 when it states none) to a
// screen gamma of 2.2. 24 bits per pixel, or 32 with alpha; rows bottom-up,
// so the stream's first row is the picture's last in memory (the top of the
// displayed picture). Null for anything libpng refuses (damage, a stream cut
// short or asking for more bytes than given), a side above kPngSideLimit,
// pixels above kPngPixelBytesLimit, or memory that cannot be had. Nothing is
// reported: a screenshot that cannot be shown is simply not shown.
std::unique_ptr<Picture> DecodePngToBitmap(const std::uint8_t* bytes, std::size_t count);

}  // namespace qvt

#endif
