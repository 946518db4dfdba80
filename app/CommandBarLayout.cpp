/*
 * Computes the bar's pixel geometry from DPI and measured text widths, finds the item under a
 * point, and maps a command to a toolbar image index. Items are placed left to right starting at x
 * = 0.
 */
#include "CommandBarLayout.h"

#include <algorithm>
#include <limits>

namespace qvt {
namespace {

constexpr int kBaseDpi = 96;

// A DPI of 96, or any DPI that is not positive, leaves the value unchanged. At 144 DPI, the
// padding of 6 becomes MultiplyDivide(6, 144, 96).
int Scale(int value, int dpi) { return MultiplyDivide(value, dpi > 0 ? dpi : kBaseDpi, kBaseDpi); }

int SaturatingAdd(int a, int b) {
  // The sum is widened to long long so it cannot overflow; only the upper end is clamped.
  const long long sum = static_cast<long long>(a) + b;
  return sum > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                               : static_cast<int>(sum);
}

}  // namespace

CommandBarLayout LayOutCommandBar(int dpiX, int dpiY, int textHeight,
                                  const std::vector<int>& textWidths) {
  CommandBarLayout layout;
  layout.images = ChooseToolbarImages(dpiX, dpiY);
  const int paddingX = Scale(kCommandBarPaddingX, dpiX);
  const int marginY = Scale(kCommandBarMarginY, dpiY);
  layout.imageCellWidth =
      SaturatingAdd(layout.images.width, 2 * Scale(kCommandBarImageGapX, dpiX));
  // Example at 96 DPI: with a text height of 20 and an image height of 16, the height is 20 + 2 *
  // 3 = 26.
  const int content = std::max(std::max(textHeight, 0), layout.images.height);
  layout.height = SaturatingAdd(content, 2 * marginY);
  layout.items.reserve(textWidths.size());
  int left = 0;
  for (int textWidth : textWidths) {
    CommandBarRect rect;
    rect.left = left;
    rect.top = 0;
    // Example at 96 DPI: text widths {30, 40} give items [0, 42) and [42, 94), and a bar width of
    // 94.
    rect.right = SaturatingAdd(SaturatingAdd(left, std::max(textWidth, 0)), 2 * paddingX);
    rect.bottom = layout.height;
    layout.items.push_back(rect);
    left = rect.right;
  }
  layout.width = left;
  return layout;
}

int CommandBarItemAt(const CommandBarLayout& layout, int x, int y) {
  for (std::size_t i = 0; i < layout.items.size(); ++i) {
    const CommandBarRect& rect = layout.items[i];
    if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int CommandBarImageOf(const ToolbarResource& toolbar, std::uint32_t commandId) {
  int image = 0;
  for (std::uint16_t item : toolbar.items) {
    if (item == 0) continue;
    // The first button with the command wins; a command that matches no button gets
    // kNoCommandBarImage.
    if (item == commandId) return image;
    ++image;
  }
  return kNoCommandBarImage;
}

}  // namespace qvt
