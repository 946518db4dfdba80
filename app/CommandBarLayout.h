// Where the command bar's buttons go and which images its popup items carry.
// The Win32 bar measures the item texts and draws; the sizes and the image
// choice are decided here so that they follow the screen's DPI the same way
// the toolbar does.
#ifndef QVT_APP_COMMANDBARLAYOUT_H
#define QVT_APP_COMMANDBARLAYOUT_H

#include <cstdint>
#include <vector>

#include "ToolbarImages.h"

namespace qvt {

// At 96 DPI, scaled by DPI / 96 like the toolbar images: the space left and
// right of an item's text, and above and below the taller of the text and an
// image, so that the bar is as tall as a toolbar button row.
inline constexpr int kCommandBarPaddingX = 6;
inline constexpr int kCommandBarMarginY = 3;
// At 96 DPI, scaled: the space left and right of a popup item's image, so
// that the image does not touch the item's text.
inline constexpr int kCommandBarImageGapX = 2;

// A popup item without a toolbar image.
inline constexpr int kNoCommandBarImage = -1;

struct CommandBarRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct CommandBarLayout {
  // One per item, left to right, touching, all of the bar's height.
  std::vector<CommandBarRect> items;
  int width = 0;
  int height = 0;
  // The size the popup items' images are drawn at, and the bitmap to
  // stretch to it: the toolbar's choice.
  ToolbarImages images;
  // The room a popup item gives its image: the image with the gap on
  // either side, as tall as the image.
  int imageCellWidth = 0;
};

// `textWidths` are the items' texts as measured in pixels, `textHeight` the
// font's line height; negative measures count as 0. A DPI that is not
// positive counts as 96. Sums that would not fit in an int stop at its
// largest value.
CommandBarLayout LayOutCommandBar(int dpiX, int dpiY, int textHeight,
                                  const std::vector<int>& textWidths);

// The item under the point (bar coordinates), -1 when none is: the right
// and bottom edges belong to the next item or to nothing.
int CommandBarItemAt(const CommandBarLayout& layout, int x, int y);

// The image a popup item of the menu bar carries: the toolbar's button for
// the same command. Images are numbered by the toolbar resource's buttons in
// order, separators skipped (New 0, Open 1, About 2).
int CommandBarImageOf(const ToolbarResource& toolbar, std::uint32_t commandId);

}  // namespace qvt

#endif
