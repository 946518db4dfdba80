// The PNG stream of a suspend file's screenshot: a picture comes back only
// within the size limits, with exactly its rows' bytes.
#include "FuzzTarget.h"
#include "PngPicture.h"

QVT_FUZZ_TARGET(PngPicture) {
  const auto picture = qvt::DecodePngToBitmap(data, size);
  if (!picture) return 0;
  QVT_FUZZ_CHECK(picture->width > 0 && picture->height > 0);
  QVT_FUZZ_CHECK(static_cast<std::uint32_t>(picture->width) <= qvt::kPngSideLimit);
  QVT_FUZZ_CHECK(static_cast<std::uint32_t>(picture->height) <= qvt::kPngSideLimit);
  QVT_FUZZ_CHECK(picture->bitsPerPixel == 24 || picture->bitsPerPixel == 32);
  QVT_FUZZ_CHECK(picture->pixels.size() <= qvt::kPngPixelBytesLimit);
  QVT_FUZZ_CHECK(picture->IsWellFormed());
  return 0;
}
