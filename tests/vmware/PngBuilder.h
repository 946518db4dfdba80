// PNG streams written by libpng for tests, from samples the test states
// one by one, and the byte surgery that damages them. Portable: usable by
// native tests and by tests built for Windows alike.
#ifndef QVT_TESTS_VMWARE_PNGBUILDER_H
#define QVT_TESTS_VMWARE_PNGBUILDER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Picture.h"

namespace qvt::test {

// The colour types of the PNG format (the IHDR values).
enum PngColour : int {
  kPngGrey = 0,
  kPngRgb = 2,
  kPngPalette = 3,
  kPngGreyAlpha = 4,
  kPngRgba = 6,
};

struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 8;  // 1, 2, 4, 8 or 16, as the colour type allows
  int colour = kPngRgb;
  bool interlaced = false;  // Adam7
  // The gAMA value times 100000; 0 writes no gAMA chunk.
  std::uint32_t gamma = 0;
  // Samples top row first, each pixel's channels in PNG order (R, G, B, A;
  // grey, alpha; a palette index), one value per sample whatever the depth.
  std::vector<std::uint16_t> samples;
  std::vector<std::array<std::uint8_t, 3>> palette;  // R, G, B
  // A tRNS chunk: the alpha of the first palette entries, or the one
  // transparent colour (R, G, B; grey uses the first) of other types.
  std::vector<std::uint8_t> paletteAlpha;
  bool hasTransparentColour = false;
  std::array<std::uint16_t, 3> transparentColour{};
};

// The stream libpng writes for the image; empty when libpng refused it.
std::vector<std::uint8_t> EncodePng(const PngImage& image);

// A 4 x 3 RGB picture whose every pixel differs, rows distinguishable top
// from bottom: the stream, and the colour (R, G, B) of pixel (x, y).
std::vector<std::uint8_t> SamplePng();
std::array<std::uint8_t, 3> SamplePngColour(std::uint32_t x, std::uint32_t y);

// The byte offset of the first chunk of that type in a stream (its length
// field); npos when none.
std::size_t FindPngChunk(const std::vector<std::uint8_t>& png, const char type[4]);
// Recomputes the CRC of the chunk at `offset` after its bytes were changed.
void FixPngChunkCrc(std::vector<std::uint8_t>* png, std::size_t offset);

// The pixel (x, y) of a picture, y counted from the top of the displayed
// picture: blue, green, red and (32 bits) the fourth byte.
std::array<std::uint8_t, 4> PixelAt(const Picture& picture, std::uint32_t x, std::uint32_t y);

}  // namespace qvt::test

#endif
