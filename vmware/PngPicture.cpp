#include "PngPicture.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace qvt {
namespace {

// Without a gAMA chunk the stream counts as made for a screen of 2.2, so
// that the correction below leaves its values as they are.
constexpr double kDefaultFileGamma = 0.45455;
constexpr double kScreenGamma = 2.2;

// libpng reports errors by long-jumping back to the setjmp of the phase that
// called it. The two phases below are plain functions that hold nothing
// with a destructor, so the jump skips no C++ clean-up; everything they use
// lives in the caller's frame, which the jump never crosses.

struct MemoryStream {
  const std::uint8_t* bytes;
  std::size_t count;
  std::size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  MemoryStream* stream = static_cast<MemoryStream*>(png_get_io_ptr(png));
  // A stream that asks for more than remains is damaged, not a reason to
  // read past the bytes handed over.
  if (length > stream->count - stream->position) png_error(png, "stream cut short");
  std::memcpy(out, stream->bytes + stream->position, length);
  stream->position += length;
}

// No text goes anywhere: the caller only learns that there is no picture.
void FailQuietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

struct Layout {
  png_uint_32 width;
  png_uint_32 height;
  png_byte channels;
  png_byte bitDepth;
  png_size_t rowBytes;
};

// Reads the header, sets the transformations and reads back what they make.
bool ReadLayout(png_structp png, png_infop info, Layout* layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

  png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_expand(png);
  png_set_bgr(png);
  png_set_packing(png);
  double fileGamma = 0;
  if (!png_get_gAMA(png, info, &fileGamma)) fileGamma = kDefaultFileGamma;
  png_set_gamma(png, kScreenGamma, fileGamma);
  // Adam7 streams are read whole; without this only the first pass would be.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
  layout->width = width;
  layout->height = height;
  layout->channels = png_get_channels(png, info);
  layout->bitDepth = static_cast<png_byte>(bitDepth);
  layout->rowBytes = png_get_rowbytes(png, info);
  return true;
}

// Reads every row into `rows` (one pointer per stream row) and the end.
bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

// The picture for the layout, its pixels zeroed (row padding included);
// null when the layout is not one a DIB holds or its size passes the limits.
std::unique_ptr<Picture> NewPicture(const Layout& layout) {
  if (layout.bitDepth != 8 || (layout.channels != 3 && layout.channels != 4)) return nullptr;
  if (layout.width == 0 || layout.height == 0 || layout.width > kPngSideLimit ||
      layout.height > kPngSideLimit) {
    return nullptr;
  }
  // Counted in 64 bits before anything is taken; the row libpng writes must
  // fit in the bitmap row it is given.
  const std::uint64_t pixelRow = std::uint64_t{layout.width} * layout.channels;
  if (layout.rowBytes != pixelRow) return nullptr;
  auto picture = std::make_unique<Picture>();
  picture->width = static_cast<std::int32_t>(layout.width);
  picture->height = static_cast<std::int32_t>(layout.height);
  picture->bitsPerPixel = static_cast<std::uint16_t>(layout.channels * 8u);
  const std::uint64_t total = std::uint64_t{picture->Stride()} * layout.height;
  if (total > kPngPixelBytesLimit) return nullptr;
  picture->pixels.assign(static_cast<std::size_t>(total), 0);
  return picture;
}

std::unique_ptr<Picture> Decode(png_structp png, png_infop info, MemoryStream* stream) {
  png_set_read_fn(png, stream, ReadFromMemory);
  // A header beyond these is refused before any row is allocated.
  png_set_user_limits(png, kPngSideLimit, kPngSideLimit);
  Layout layout{};
  if (!ReadLayout(png, info, &layout)) return nullptr;
  std::unique_ptr<Picture> picture = NewPicture(layout);
  if (picture == nullptr) return nullptr;
  // Stream row r lands in bitmap row height - 1 - r: the bitmap is stored
  // bottom-up.
  const std::size_t stride = picture->Stride();
  std::vector<png_bytep> rows(layout.height);
  for (png_uint_32 r = 0; r < layout.height; ++r) {
    rows[r] = picture->pixels.data() + stride * (layout.height - 1 - r);
  }
  if (!ReadRows(png, info, rows.data())) return nullptr;
  return picture;
}

}  // namespace

std::unique_ptr<Picture> DecodePngToBitmap(const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr) return nullptr;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailQuietly, IgnoreWarning);
  if (png == nullptr) return nullptr;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  MemoryStream stream{bytes, count, 0};
  std::unique_ptr<Picture> picture;
  try {
    picture = Decode(png, info, &stream);
  } catch (const std::bad_alloc&) {
    picture = nullptr;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return picture;
}

}  // namespace qvt
