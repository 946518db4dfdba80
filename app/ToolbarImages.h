// The toolbar's button images and buttons: which bitmap and which image size
// suit the screen, and the button list of the toolbar resource. The Win32
// frame only loads and stretches what these choose.
#ifndef QVT_APP_TOOLBARIMAGES_H
#define QVT_APP_TOOLBARIMAGES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvt {

// The images of the toolbar resource are drawn at this size.
inline constexpr int kToolbarImageWidth = 16;
inline constexpr int kToolbarImageHeight = 15;
// Bitmap ids: the 16 x 15 images and the 32 x 30 ones for larger screens.
inline constexpr int kToolbarBitmapSmall = 128;
inline constexpr int kToolbarBitmapLarge = 218;

struct ToolbarImages {
  int width = kToolbarImageWidth;
  int height = kToolbarImageHeight;
  int bitmapId = kToolbarBitmapSmall;
  // The width of one image in that bitmap as drawn (16, or 32 in the large
  // one): the bitmap's width divided by it is the number of images.
  int bitmapImageWidth = kToolbarImageWidth;
};

// value * numerator / denominator rounded to the nearest, halves away from
// zero, as the system's MulDiv does; -1 when the denominator is 0 or the
// result does not fit, as there too.
int MultiplyDivide(int value, int numerator, int denominator);

// The button image size for the screen's DPI (16 x 15 at 96 DPI, each
// direction scaled on its own) and the bitmap to stretch to it: the small one
// as long as no direction grows, else the large one, which shrinks better
// than the small one grows. A DPI that is not positive counts as 96.
ToolbarImages ChooseToolbarImages(int dpiX, int dpiY);

// The toolbar resource (RT_TOOLBAR): little-endian 16-bit words: version
// (1), image width, image height, item count, then one command id per item,
// 0 for a separator.
struct ToolbarResource {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint16_t> items;
};

// False for another version or when the items run past `size`; bytes after
// the items (the resource's padding) are ignored.
bool ParseToolbarResource(const void* data, std::size_t size, ToolbarResource* toolbar);

}  // namespace qvt

#endif
