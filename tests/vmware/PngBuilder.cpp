#include "PngBuilder.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace qvt::test {

namespace {

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

int Channels(int colour) {
  switch (colour) {
    case kPngGrey: case kPngPalette: return 1;
    case kPngGreyAlpha: return 2;
    case kPngRgb: return 3;
    case kPngRgba: return 4;
    default: throw std::invalid_argument("colour type");
  }
}

// The rows as the format stores them: samples below 8 bits packed from the
// high bits down, 16-bit samples big-endian.
std::vector<std::vector<std::uint8_t>> PackRows(const PngImage& image) {
  const std::size_t perRow = std::size_t{image.width} * Channels(image.colour);
  if (image.samples.size() != perRow * image.height) throw std::invalid_argument("sample count");
  const std::size_t rowBytes = (perRow * image.bitDepth + 7) / 8;
  std::vector<std::vector<std::uint8_t>> rows(image.height, std::vector<std::uint8_t>(rowBytes, 0));
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::size_t i = 0; i < perRow; ++i) {
      const std::uint16_t v = image.samples[y * perRow + i];
      if (image.bitDepth == 16) {
        rows[y][2 * i] = static_cast<std::uint8_t>(v >> 8);
        rows[y][2 * i + 1] = static_cast<std::uint8_t>(v);
      } else if (image.bitDepth == 8) {
        rows[y][i] = static_cast<std::uint8_t>(v);
      } else {
        const std::size_t bit = i * image.bitDepth;
        const int shift = 8 - image.bitDepth - static_cast<int>(bit % 8);
        rows[y][bit / 8] |= static_cast<std::uint8_t>(v << shift);
      }
    }
  }
  return rows;
}

// Nothing with a destructor lives in this frame: libpng may jump out of it.
bool WritePng(png_structp png, png_infop info, const PngImage& image, png_colorp palette,
              int paletteCount, png_bytep alpha, int alphaCount, png_color_16p transparent,
              png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colour,
               image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (paletteCount > 0) png_set_PLTE(png, info, palette, paletteCount);
  if (alphaCount > 0 || transparent != nullptr) {
    png_set_tRNS(png, info, alpha, alphaCount, transparent);
  }
  if (image.gamma != 0) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(image.gamma));
  png_write_info(png, info);
  if (image.interlaced) png_set_interlace_handling(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const PngImage& image) {
  std::vector<std::vector<std::uint8_t>> rows = PackRows(image);
  std::vector<png_bytep> rowPointers;
  for (auto& row : rows) rowPointers.push_back(row.data());
  std::vector<png_color> palette;
  for (const auto& entry : image.palette) palette.push_back(png_color{entry[0], entry[1], entry[2]});
  std::vector<png_byte> alpha(image.paletteAlpha.begin(), image.paletteAlpha.end());
  png_color_16 transparent{};
  transparent.red = image.transparentColour[0];
  transparent.green = image.transparentColour[1];
  transparent.blue = image.transparentColour[2];
  transparent.gray = image.transparentColour[0];

  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return {};
  }
  png_set_write_fn(png, &out, AppendToVector, NoFlush);
  const bool written =
      WritePng(png, info, image, palette.data(), static_cast<int>(palette.size()), alpha.data(),
               static_cast<int>(alpha.size()), image.hasTransparentColour ? &transparent : nullptr,
               rowPointers.data());
  png_destroy_write_struct(&png, &info);
  if (!written) out.clear();
  return out;
}

std::array<std::uint8_t, 3> SamplePngColour(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(10 + 60 * x), static_cast<std::uint8_t>(200 - 70 * y),
          static_cast<std::uint8_t>(x * 16 + y * 3 + 1)};
}

std::vector<std::uint8_t> SamplePng() {
  PngImage image;
  image.width = 4;
  image.height = 3;
  image.colour = kPngRgb;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      for (std::uint8_t c : SamplePngColour(x, y)) image.samples.push_back(c);
    }
  }
  return EncodePng(image);
}

std::size_t FindPngChunk(const std::vector<std::uint8_t>& png, const char type[4]) {
  std::size_t at = 8;  // after the signature
  while (at + 12 <= png.size()) {
    const std::uint32_t length = (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
                                 (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
    if (std::memcmp(png.data() + at + 4, type, 4) == 0) return at;
    at += 12 + std::size_t{length};
  }
  return std::string::npos;
}

void FixPngChunkCrc(std::vector<std::uint8_t>* png, std::size_t offset) {
  std::vector<std::uint8_t>& bytes = *png;
  const std::uint32_t length = (std::uint32_t{bytes[offset]} << 24) |
                               (std::uint32_t{bytes[offset + 1]} << 16) |
                               (std::uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
  const uLong crc = crc32(0L, bytes.data() + offset + 4, static_cast<uInt>(length + 4));
  const std::size_t at = offset + 8 + length;
  bytes[at] = static_cast<std::uint8_t>(crc >> 24);
  bytes[at + 1] = static_cast<std::uint8_t>(crc >> 16);
  bytes[at + 2] = static_cast<std::uint8_t>(crc >> 8);
  bytes[at + 3] = static_cast<std::uint8_t>(crc);
}

std::array<std::uint8_t, 4> PixelAt(const Picture& picture, std::uint32_t x, std::uint32_t y) {
  if (!picture.IsWellFormed() || x >= static_cast<std::uint32_t>(picture.width) ||
      y >= static_cast<std::uint32_t>(picture.height)) {
    throw std::out_of_range("no such pixel");
  }
  const std::size_t bytesPerPixel = picture.bitsPerPixel / 8u;
  const std::size_t row = static_cast<std::size_t>(picture.height) - 1 - y;
  const std::uint8_t* p = picture.pixels.data() + row * picture.Stride() + x * bytesPerPixel;
  return {p[0], p[1], p[2], bytesPerPixel == 4 ? p[3] : std::uint8_t{0}};
}

}  // namespace qvt::test
