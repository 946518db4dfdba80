/*
 * Tests DecodePngToBitmap by encoding images through libpng from samples stated pixel by pixel,
 * decoding them, and comparing every pixel with an expected colour. DecodeCases builds a table of
 * colour types, depths, transparency chunks, Adam7 interlacing and gamma, and the first test runs
 * each case through EncodePng, Decode and PixelAt. The other tests check that rows sit bottom up
 * in memory, that rows are zero-padded to four bytes, that gamma is corrected, and that truncated,
 * oversized or corrupted streams give a null picture. Damaged streams come from the sample stream
 * by byte surgery, with FixPngChunkCrc called only where the change should get past the CRC check.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PngBuilder.h"
#include "PngPicture.h"

namespace qvt {
namespace {

using test::PngImage;
using Rgba = std::array<std::uint8_t, 4>;  // R, G, B, A (255 for none)

// Decodes from a buffer of exactly the stream's size, so that a read past
// its end is one the sanitizers see.
std::unique_ptr<Picture> Decode(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> exact(png);
  // Dropping spare capacity makes the stream's last byte the last byte of the allocation, so even
  // a one-byte overread lands outside it.
  exact.shrink_to_fit();
  return DecodePngToBitmap(exact.data(), exact.size());
}

// An image of `width` x `height` whose samples come from `sample(x, y)`.
PngImage MakeImage(std::uint32_t width, std::uint32_t height, int colour, int bitDepth,
                   const std::function<std::vector<std::uint16_t>(std::uint32_t, std::uint32_t)>&
                       sample) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.colour = colour;
  image.bitDepth = bitDepth;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Channels are appended in the order the sampler returns them, so the sampler must return
      // exactly the channel count of the colour type; nothing here checks that count.
      for (std::uint16_t v : sample(x, y)) image.samples.push_back(v);
    }
  }
  return image;
}

struct DecodeCase {
  std::string name;
  PngImage image;
  // The depth the decoder must choose: 24 for opaque images, 32 whenever an alpha channel or a
  // tRNS chunk is present.
  std::uint16_t bitsPerPixel;
  // What pixel (x, y), y from the top, must show.
  std::function<Rgba(std::uint32_t, std::uint32_t)> expected;
};

std::uint8_t Byte(unsigned v) { return static_cast<std::uint8_t>(v); }

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  auto rgb = [](std::uint32_t x, std::uint32_t y) {
    // For example, pixel (1, 1) is R 60, G 200, B 38. At the sizes used here (x up to 6 is never
    // passed to this lambda, only x up to 2 and y up to 1) every channel stays within a byte.
    return Rgba{Byte(20 + 40 * x), Byte(250 - 50 * y), Byte(7 * x + 31 * y), 255};
  };
  cases.push_back({"rgb8", MakeImage(3, 2, test::kPngRgb, 8,
                                     [&](std::uint32_t x, std::uint32_t y) {
                                       const Rgba c = rgb(x, y);
                                       return std::vector<std::uint16_t>{c[0], c[1], c[2]};
                                     }),
                   24, rgb});
  {
    auto rgba = [](std::uint32_t x, std::uint32_t y) {
      // For example, pixel (2, 1) is R 3, G 101, B 203 with alpha 2 * 90 + 40 = 220, so alpha
      // varies across the image.
      return Rgba{Byte(1 + x), Byte(100 + y), Byte(200 + x + y), Byte(x * 90 + y * 40)};
    };
    cases.push_back({"rgba8", MakeImage(3, 2, test::kPngRgba, 8,
                                        [&](std::uint32_t x, std::uint32_t y) {
                                          const Rgba c = rgba(x, y);
                                          return std::vector<std::uint16_t>{c[0], c[1], c[2], c[3]};
                                        }),
                     32, rgba});
  }
  {
    // Samples of 16 bits whose low byte repeats the high one: however the
    // decoder narrows them, 0xABAB is 0xAB.
    cases.push_back({"rgb16", MakeImage(2, 2, test::kPngRgb, 16,
                                        [&](std::uint32_t x, std::uint32_t y) {
                                          const Rgba c = rgb(x, y);
                                          // Multiplying by 257 repeats the byte: 60 becomes 15420,
                                          // which is 0x3C3C.
                                          return std::vector<std::uint16_t>{
                                              static_cast<std::uint16_t>(c[0] * 257),
                                              static_cast<std::uint16_t>(c[1] * 257),
                                              static_cast<std::uint16_t>(c[2] * 257)};
                                        }),
                     24, rgb});
  }
  {
    const std::vector<std::array<std::uint8_t, 3>> palette = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 34, 56}, {200, 100, 50}};
    // Every index lies in 0..4, within the five entries. For example, (3, 1) gives (3 + 2) % 5 =
    // 0, the red entry.
    auto index = [](std::uint32_t x, std::uint32_t y) { return (x + 2 * y) % 5; };
    auto colour = [palette, index](std::uint32_t x, std::uint32_t y) {
      const auto& c = palette[index(x, y)];
      return Rgba{c[0], c[1], c[2], 255};
    };
    // At depth 4 two indices share a byte, so each five-pixel row ends halfway through its last
    // byte.
    for (int depth : {8, 4}) {
      PngImage image = MakeImage(5, 3, test::kPngPalette, depth, [&](std::uint32_t x, std::uint32_t y) {
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(index(x, y))};
      });
      image.palette = palette;
      cases.push_back({"palette" + std::to_string(depth), image, 24, colour});
    }
    // A transparency chunk gives the first entries their alpha; the rest
    // stay opaque.
    PngImage image = MakeImage(5, 3, test::kPngPalette, 8, [&](std::uint32_t x, std::uint32_t y) {
      return std::vector<std::uint16_t>{static_cast<std::uint16_t>(index(x, y))};
    });
    image.palette = palette;
    // Only entries 0 and 1 get an alpha (0 and 128). Entries 2 to 4 lie beyond the tRNS chunk,
    // which leaves them opaque.
    image.paletteAlpha = {0, 128};
    cases.push_back({"paletteTrns", image, 32, [colour, index](std::uint32_t x, std::uint32_t y) {
                       Rgba c = colour(x, y);
                       const unsigned i = index(x, y);
                       c[3] = i == 0 ? 0 : i == 1 ? 128 : 255;
                       return c;
                     }});
  }
  // Grey of every depth below 8 is widened to 8 bits by repeating its bits.
  for (int depth : {1, 2, 4, 8}) {
    // top is the largest level, and multiplying by scale equals repeating the bits. At depth 2,
    // top is 3 and scale is 85, so level 2 (binary 10) becomes 170 (binary 10101010).
    const unsigned top = (1u << depth) - 1;
    const unsigned scale = 255 / top;
    // Levels cover 0..top. At depth 1 this reduces to (x + y) % 2, so neighbouring pixels
    // alternate.
    auto level = [top](std::uint32_t x, std::uint32_t y) { return (x * 3 + y * 5) % (top + 1); };
    // Nine pixels a row: the packed rows end inside a byte.
    cases.push_back({"grey" + std::to_string(depth),
                     MakeImage(9, 2, test::kPngGrey, depth,
                               [&](std::uint32_t x, std::uint32_t y) {
                                 return std::vector<std::uint16_t>{
                                     static_cast<std::uint16_t>(level(x, y))};
                               }),
                     24, [level, scale](std::uint32_t x, std::uint32_t y) {
                       const std::uint8_t g = Byte(level(x, y) * scale);
                       return Rgba{g, g, g, 255};
                     }});
  }
  cases.push_back({"greyAlpha8",
                   MakeImage(3, 2, test::kPngGreyAlpha, 8,
                             [](std::uint32_t x, std::uint32_t y) {
                               // The largest pixel (2, 1) gives grey 121 and alpha 255 - 160 - 1 =
                               // 94, so neither channel wraps below zero or above 255.
                               return std::vector<std::uint16_t>{
                                   static_cast<std::uint16_t>(60 * x + y),
                                   static_cast<std::uint16_t>(255 - 80 * x - y)};
                             }),
                   32, [](std::uint32_t x, std::uint32_t y) {
                     const std::uint8_t g = Byte(60 * x + y);
                     return Rgba{g, g, g, Byte(255 - 80 * x - y)};
                   }});
  {
    // The one transparent colour of an RGB image: that pixel alone is clear.
    PngImage image = MakeImage(3, 2, test::kPngRgb, 8, [&](std::uint32_t x, std::uint32_t y) {
      const Rgba c = rgb(x, y);
      return std::vector<std::uint16_t>{c[0], c[1], c[2]};
    });
    // The clear colour is rgb(1, 1) = (60, 200, 38). Red fixes x and green fixes y, so no other
    // pixel shares it.
    const Rgba clear = rgb(1, 1);
    image.hasTransparentColour = true;
    image.transparentColour = {clear[0], clear[1], clear[2]};
    cases.push_back({"rgbTrns", image, 32, [rgb](std::uint32_t x, std::uint32_t y) {
                       Rgba c = rgb(x, y);
                       c[3] = (x == 1 && y == 1) ? 0 : 255;
                       return c;
                     }});
  }
  {
    PngImage image = MakeImage(4, 1, test::kPngGrey, 8, [](std::uint32_t x, std::uint32_t) {
      return std::vector<std::uint16_t>{static_cast<std::uint16_t>(50 * x)};
    });
    image.hasTransparentColour = true;
    // Grey uses only the first component: 100 equals 50 * 2, so just pixel x = 2 is clear.
    image.transparentColour = {100, 0, 0};
    cases.push_back({"greyTrns", image, 32, [](std::uint32_t x, std::uint32_t) {
                       const std::uint8_t g = Byte(50 * x);
                       return Rgba{g, g, g, Byte(x == 2 ? 0 : 255)};
                     }});
  }
  {
    // Adam7 on sizes that leave some passes nearly empty.
    auto pattern = [](std::uint32_t x, std::uint32_t y) {
      return Rgba{Byte(x * 30 + y), Byte(y * 45 + x), Byte((x * y * 13) % 256), 255};
    };
    PngImage image = MakeImage(7, 5, test::kPngRgb, 8, [&](std::uint32_t x, std::uint32_t y) {
      const Rgba c = pattern(x, y);
      return std::vector<std::uint16_t>{c[0], c[1], c[2]};
    });
    image.interlaced = true;
    cases.push_back({"interlacedRgb", image, 24, pattern});
    PngImage grey = MakeImage(10, 9, test::kPngGrey, 1, [](std::uint32_t x, std::uint32_t y) {
      // The comparison yields a sample of 0 or 1, the only two values a 1-bit grey sample can
      // hold.
      return std::vector<std::uint16_t>{static_cast<std::uint16_t>((x * 7 + y * 3) % 5 == 0)};
    });
    grey.interlaced = true;
    cases.push_back({"interlacedGrey1", grey, 24, [](std::uint32_t x, std::uint32_t y) {
                       const std::uint8_t g = (x * 7 + y * 3) % 5 == 0 ? 255 : 0;
                       return Rgba{g, g, g, 255};
                     }});
  }
  {
    // A gAMA of 1/2.2 is what a missing chunk stands for: values unchanged.
    PngImage image = MakeImage(3, 2, test::kPngRgb, 8, [&](std::uint32_t x, std::uint32_t y) {
      const Rgba c = rgb(x, y);
      return std::vector<std::uint16_t>{c[0], c[1], c[2]};
    });
    // 45455 is 100000 / 2.2 rounded, so the decoder must treat this chunk like an absent one and
    // leave the values unchanged.
    image.gamma = 45455;
    cases.push_back({"gamma45455", image, 24, rgb});
  }
  return cases;
}

TEST(PngDecodeTest, EveryKindOfStreamBecomesBottomUpBgrRowsOfTheRightDepth) {
  // An ASSERT failing inside the loop ends the whole test, so cases after it are not run.
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> png = test::EncodePng(c.image);
    ASSERT_FALSE(png.empty());
    const std::unique_ptr<Picture> picture = Decode(png);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->IsWellFormed());
    EXPECT_EQ(picture->width, static_cast<std::int32_t>(c.image.width));
    EXPECT_EQ(picture->height, static_cast<std::int32_t>(c.image.height));
    EXPECT_EQ(picture->bitsPerPixel, c.bitsPerPixel);
    for (std::uint32_t y = 0; y < c.image.height; ++y) {
      for (std::uint32_t x = 0; x < c.image.width; ++x) {
        const Rgba want = c.expected(x, y);
        const std::array<std::uint8_t, 4> got = test::PixelAt(*picture, x, y);
        // The picture stores blue, green, red. For 24-bit pictures the test expects PixelAt's
        // fourth byte to be 0.
        const std::array<std::uint8_t, 4> bgr{want[2], want[1], want[0],
                                              c.bitsPerPixel == 32 ? want[3] : std::uint8_t{0}};
        EXPECT_EQ(got, bgr) << "pixel " << x << "," << y;
      }
    }
  }
}

TEST(PngDecodeTest, TheTopRowOfTheStreamIsTheLastRowInMemory) {
  const std::unique_ptr<Picture> picture = Decode(test::SamplePng());
  ASSERT_NE(picture, nullptr);
  // 4 pixels * 3 bytes = 12 is already a multiple of four, so no padding is added, and 3 rows * 12
  // bytes = 36 bytes.
  ASSERT_EQ(picture->Stride(), 12u);  // 4 pixels of 3 bytes
  ASSERT_EQ(picture->pixels.size(), 36u);
  const auto top = test::SamplePngColour(0, 0);
  const auto bottom = test::SamplePngColour(0, 2);
  // Memory starts with the bottom row, blue first.
  EXPECT_EQ(picture->pixels[0], bottom[2]);
  // Offset 2 of the first row is red, the third byte of the BGR triple.
  EXPECT_EQ(picture->pixels[2], bottom[0]);
  // Offset 24 starts the third row in memory, which is the stream's first (top) row.
  EXPECT_EQ(picture->pixels[24], top[2]);
  EXPECT_EQ(picture->pixels[26], top[0]);
}

TEST(PngDecodeTest, RowsArePaddedToFourBytesWithZeros) {
  PngImage image = MakeImage(3, 2, test::kPngRgb, 8, [](std::uint32_t, std::uint32_t) {
    return std::vector<std::uint16_t>{255, 255, 255};
  });
  const std::unique_ptr<Picture> picture = Decode(test::EncodePng(image));
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->Stride(), 12u);  // 9 bytes of pixels, 3 of padding
  ASSERT_TRUE(picture->IsWellFormed());
  for (std::size_t row = 0; row < 2; ++row) {
    for (std::size_t i = 0; i < 12; ++i) {
      // Each row holds nine bytes of white followed by three padding bytes that must read 0.
      EXPECT_EQ(picture->pixels[row * 12 + i], i < 9 ? 255 : 0) << row << ":" << i;
    }
  }
}

// A stream made for another gamma is brought to the screen's 2.2: with a
// file gamma of 1.0 every value v becomes about 255 * (v / 255)^(1 / 2.2).
TEST(PngDecodeTest, AnotherFileGammaIsCorrectedForTheScreen) {
  // The ramp holds every grey value 0..255 once, so the whole correction curve is checked.
  PngImage image = MakeImage(256, 1, test::kPngGrey, 8, [](std::uint32_t x, std::uint32_t) {
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x)};
  });
  // 100000 is a file gamma of 1.0.
  image.gamma = 100000;
  const std::unique_ptr<Picture> picture = Decode(test::EncodePng(image));
  ASSERT_NE(picture, nullptr);
  int previous = -1;
  int changed = 0;
  for (std::uint32_t x = 0; x < 256; ++x) {
    const auto px = test::PixelAt(*picture, x, 0);
    // For example, x = 64 gives 255 * 0.251^(1/2.2), about 136.
    const double want = 255.0 * std::pow(x / 255.0, 1.0 / 2.2);
    EXPECT_NEAR(px[0], want, 1.0) << x;
    EXPECT_EQ(px[0], px[1]);
    EXPECT_EQ(px[1], px[2]);
    EXPECT_GE(px[0], previous) << "not monotonic at " << x;
    previous = px[0];
    if (px[0] != x) ++changed;
  }
  // Both ends (0 and 255) map to themselves, so this count shows that the curve was actually
  // applied and the values were not passed through.
  EXPECT_GT(changed, 200);
}

// --- Damaged and hostile streams ---------------------------------------

TEST(PngDecodeTest, EveryShortenedStreamGivesNoPicture) {
  // An interlaced RGBA stream adds cut points inside Adam7 pass data, alongside the sample
  // stream's plain rows.
  PngImage interlaced = MakeImage(7, 5, test::kPngRgba, 8, [](std::uint32_t x, std::uint32_t y) {
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                                      9, 200};
  });
  interlaced.interlaced = true;
  for (const std::vector<std::uint8_t>& png : {test::SamplePng(), test::EncodePng(interlaced)}) {
    ASSERT_NE(Decode(png), nullptr);
    // Every prefix, from empty to one byte short, must be refused, including a stream missing only
    // the last CRC byte of IEND.
    for (std::size_t length = 0; length < png.size(); ++length) {
      const std::vector<std::uint8_t> cut(png.begin(), png.begin() + length);
      EXPECT_EQ(Decode(cut), nullptr) << "cut at " << length << " of " << png.size();
    }
  }
  // A null buffer of length 0 must also give no picture.
  EXPECT_EQ(DecodePngToBitmap(nullptr, 0), nullptr);
}

// The IHDR of the sample stream with its width and height replaced.
std::vector<std::uint8_t> WithSize(std::uint32_t width, std::uint32_t height, int colour = -1) {
  std::vector<std::uint8_t> png = test::SamplePng();
  const std::size_t ihdr = test::FindPngChunk(png, "IHDR");
  for (int i = 0; i < 4; ++i) {
    // IHDR data starts 8 bytes past the chunk's length field. Width and height are written
    // big-endian, most significant byte first.
    png[ihdr + 8 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    png[ihdr + 12 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  // Offset 17 is the colour type, after the bit depth at 16. A negative colour keeps the sample's
  // own type.
  if (colour >= 0) png[ihdr + 17] = static_cast<std::uint8_t>(colour);
  // The CRC is recomputed so that only the size checks can reject the header.
  test::FixPngChunkCrc(&png, ihdr);
  return png;
}

TEST(PngDecodeTest, SizesBeyondTheLimitsAreRefusedBeforeAnythingIsAllocated) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    int colour;
  };
  const Case cases[] = {
      {"zero width", 0, 3, -1},
      {"zero height", 4, 0, -1},
      {"wider than the limit", kPngSideLimit + 1, 1, -1},
      {"taller than the limit", 1, kPngSideLimit + 1, -1},
      {"the largest width the format allows", 0x7FFFFFFF, 0x7FFFFFFF, -1},
      // Within both side limits but 1 GiB of pixels.
      {"too many pixels", kPngSideLimit, kPngSideLimit, test::kPngRgba},
  };
  for (const Case& c : cases) {
    // The rows these headers promise are not in the stream: only a decoder
    // that allocated first and read afterwards would get far.
    EXPECT_EQ(Decode(WithSize(c.width, c.height, c.colour)), nullptr) << c.name;
  }
}

TEST(PngDecodeTest, DamagedChunksGiveNoPicture) {
  const std::vector<std::uint8_t> good = test::SamplePng();
  ASSERT_NE(Decode(good), nullptr);
  {
    std::vector<std::uint8_t> png = good;
    // Flipping one bit of the signature's first byte must be enough to refuse the stream.
    png[0] ^= 0x01;  // the signature
    EXPECT_EQ(Decode(png), nullptr) << "signature";
  }
  for (const char* type : {"IHDR", "IDAT"}) {
    std::vector<std::uint8_t> png = good;
    const std::size_t at = test::FindPngChunk(png, type);
    ASSERT_NE(at, std::string::npos);
    // The CRC is not recomputed, so rejection depends on the decoder verifying chunk CRCs.
    png[at + 8] ^= 0x40;  // the first data byte, the CRC left as it was
    EXPECT_EQ(Decode(png), nullptr) << type << " CRC";
  }
  {
    // A chunk that claims more bytes than the stream holds: the decoder
    // must stop at the end of what it was given.
    std::vector<std::uint8_t> png = good;
    const std::size_t idat = test::FindPngChunk(png, "IDAT");
    // Setting the top two bytes of the big-endian length to 0x00 and 0x10 makes it at least
    // 0x00100000 = 1048576 bytes, far more than the sample stream holds.
    png[idat] = 0x00;
    png[idat + 1] = 0x10;
    EXPECT_EQ(Decode(png), nullptr) << "IDAT length";
  }
  {
    // Pixel data that inflates to fewer rows than the header promises.
    std::vector<std::uint8_t> png = WithSize(4, 40);
    EXPECT_EQ(Decode(png), nullptr) << "rows missing";
  }
}

}  // namespace
}  // namespace qvt
