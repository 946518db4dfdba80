/*
 * Tests the Picture record's row arithmetic and its shape check. Stride rounds a row of width
 * times bitsPerPixel bits up to whole 4-byte units; IsWellFormed accepts only positive width and
 * height, 24 or 32 bits per pixel, and a pixel buffer of exactly stride times height bytes, and
 * rejects rows whose byte count wraps in 32 bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Picture.h"

namespace qvt {
namespace {

// Builds a zero-filled record whose buffer size is given apart from the shape, so cases can make
// the two disagree.
Picture Make(std::int32_t width, std::int32_t height, std::uint16_t bits, std::size_t bytes) {
  Picture p;
  p.width = width;
  p.height = height;
  p.bitsPerPixel = bits;
  p.pixels.assign(bytes, 0);
  return p;
}

TEST(PictureRecord, RowsArePaddedToFourBytes) {
  EXPECT_EQ(Make(1, 1, 24, 4).Stride(), 4u);
  EXPECT_EQ(Make(3, 1, 24, 12).Stride(), 12u);  // 9 bytes of pixels
  EXPECT_EQ(Make(4, 1, 24, 12).Stride(), 12u);
  EXPECT_EQ(Make(5, 1, 24, 16).Stride(), 16u);
  EXPECT_EQ(Make(3, 1, 32, 12).Stride(), 12u);
}

TEST(PictureRecord, OnlyRecordsADibCanHoldAreWellFormed) {
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    Picture picture;
    bool wellFormed;
  };
  const Case cases[] = {
      {"3 x 2 at 24 bits", Make(3, 2, 24, 24), true},
      {"3 x 2 at 32 bits", Make(3, 2, 32, 24), true},
      {"one byte short", Make(3, 2, 24, 23), false},
      {"one byte over", Make(3, 2, 24, 25), false},
      {"unpadded rows", Make(3, 2, 24, 18), false},
      {"zero width", Make(0, 2, 24, 0), false},
      {"zero height", Make(3, 0, 24, 0), false},
      {"negative height (top-down)", Make(3, -2, 24, 24), false},
      {"16 bits", Make(3, 2, 16, 16), false},
      {"8 bits", Make(4, 2, 8, 8), false},
      // 2^27 pixels of 32 bits are 2^32 bytes a row: counted in 32 bits
      // that is a stride of 0, which no pixels would match.
      {"row of 2^32 bytes, no pixels", Make(1 << 27, 1, 32, 0), false},
      {"widest row, no pixels", Make(kMax, 1, 32, 0), false},
      {"widest 24-bit row, no pixels", Make(kMax, 1, 24, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.picture.IsWellFormed(), c.wellFormed) << c.name;
  }
}

}  // namespace
}  // namespace qvt
