/*
 * Tests the bar's geometry without a window. LayOutCommandBar turns DPI, a text height and
 * measured text widths into item rectangles that touch end to end. It also gives the overall size,
 * the toolbar image set chosen for that DPI and the width of an image cell in popups.
 * CommandBarItemAt maps a point back to an item index, and CommandBarImageOf maps a command id to
 * its image index in a toolbar resource. The expected numbers show paddings and margins scaled
 * from their 96 DPI values, with halves rounded away from zero.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "../../resources/resource.h"
#include "CommandBarLayout.h"

namespace qvt {
namespace {

// The four top items' texts as a 9-point UI font might measure them.
const std::vector<int> kWidths = {62, 80, 50, 52};
// The 96 DPI text height, reused unchanged at every DPI by the tests that take it.
constexpr int kTextHeight = 15;

// Items must start at x 0 and each must begin where the one before ended. Each must span top 0 to
// the full bar height, and the last right edge must be the bar width.
void ExpectContiguous(const CommandBarLayout& layout, int dpi) {
  ASSERT_EQ(layout.items.size(), kWidths.size()) << dpi;
  int left = 0;
  for (std::size_t i = 0; i < layout.items.size(); ++i) {
    const CommandBarRect& r = layout.items[i];
    EXPECT_EQ(r.left, left) << dpi << " DPI, item " << i;
    EXPECT_GT(r.right, r.left) << dpi << " DPI, item " << i;
    EXPECT_EQ(r.top, 0) << dpi << " DPI, item " << i;
    EXPECT_EQ(r.bottom, layout.height) << dpi << " DPI, item " << i;
    left = r.right;
  }
  EXPECT_EQ(layout.width, left) << dpi;
}

TEST(CommandBarLayoutSizes, ButtonsAreTextPlusScaledPaddingAndTouch) {
  struct Case {
    int dpi;
    int textHeight;  // the font grows with the screen too
    int padding;     // each side
    int height;
  };
  // Padding is 6 each side at 96 DPI scaled by dpi/96, so 7.5 at 120 rounds to 8. Height is the
  // taller of text and toolbar image plus twice a margin of 3 scaled the same way: at 144 the
  // 23-pixel image beats the 22-pixel text, giving 23 + 2 * 5 = 33.
  const Case cases[] = {
      {96, 15, 6, 15 + 2 * 3},   // text and image both 15
      {120, 19, 8, 19 + 2 * 4},  // 7.5 -> 8, 3.75 -> 4; image 19
      {144, 22, 9, 23 + 2 * 5},  // image 23 is taller than the text; 4.5 -> 5
      {192, 30, 12, 30 + 2 * 6},
  };
  int previousWidth = 0;
  int previousHeight = 0;
  for (const Case& c : cases) {
    std::vector<int> widths;
    // Integer division truncates, so 62 at 120 DPI measures 62 * 120 / 96 = 77.
    for (int w : kWidths) widths.push_back(w * c.dpi / 96);
    const CommandBarLayout layout = LayOutCommandBar(c.dpi, c.dpi, c.textHeight, widths);
    ASSERT_EQ(layout.items.size(), widths.size()) << c.dpi;
    int left = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      EXPECT_EQ(layout.items[i].left, left) << c.dpi << " DPI, item " << i;
      EXPECT_EQ(layout.items[i].right - layout.items[i].left, widths[i] + 2 * c.padding)
          << c.dpi << " DPI, item " << i;
      EXPECT_EQ(layout.items[i].top, 0);
      EXPECT_EQ(layout.items[i].bottom, c.height) << c.dpi;
      left = layout.items[i].right;
    }
    EXPECT_EQ(layout.width, left) << c.dpi;
    EXPECT_EQ(layout.height, c.height) << c.dpi;
    // Both dimensions must grow strictly from one DPI to the next.
    EXPECT_GT(layout.width, previousWidth) << c.dpi;
    EXPECT_GT(layout.height, previousHeight) << c.dpi;
    previousWidth = layout.width;
    previousHeight = layout.height;
  }
}

TEST(CommandBarLayoutSizes, SameTextsGrowWithTheScreenAndStayContiguous) {
  int previousWidth = 0;
  int previousHeight = 0;
  for (int dpi : {96, 120, 144, 192}) {
    // With the text height fixed at 15, the growth in height must come from the image and the
    // scaled margin.
    const CommandBarLayout layout = LayOutCommandBar(dpi, dpi, kTextHeight, kWidths);
    ExpectContiguous(layout, dpi);
    EXPECT_GT(layout.width, previousWidth) << dpi;
    EXPECT_GE(layout.height, layout.images.height) << dpi;
    EXPECT_GT(layout.height, previousHeight) << dpi;
    previousWidth = layout.width;
    previousHeight = layout.height;
  }
}

TEST(CommandBarLayoutSizes, ImagesAreTheToolbarsChoice) {
  for (int dpi : {96, 120, 144, 192}) {
    // The bar takes the same choice as the toolbar for that DPI, so both draw one bitmap at one
    // size.
    const ToolbarImages toolbar = ChooseToolbarImages(dpi, dpi);
    const ToolbarImages bar = LayOutCommandBar(dpi, dpi, kTextHeight, kWidths).images;
    EXPECT_EQ(bar.width, toolbar.width) << dpi;
    EXPECT_EQ(bar.height, toolbar.height) << dpi;
    EXPECT_EQ(bar.bitmapId, toolbar.bitmapId) << dpi;
  }
}

TEST(CommandBarLayoutSizes, PopupImagesKeepAScaledGapEitherSide) {
  struct CellCase {
    int dpiX;
    int dpiY;
    int cellWidth;
  };
  // The cell is a 16-pixel image plus a 2-pixel gap each side, both scaled by the horizontal DPI:
  // 120 gives 20 + 2 * 3 from 2.5. A DPI of 0 counts as 96.
  const CellCase cases[] = {
      {96, 96, 16 + 2 * 2},
      {120, 120, 20 + 2 * 3},  // 2.5 rounds away from zero
      {144, 96, 24 + 2 * 3},   // the width follows the horizontal DPI only
      {192, 192, 32 + 2 * 4},
      {0, 0, 16 + 2 * 2},
  };
  for (const CellCase& c : cases) {
    EXPECT_EQ(LayOutCommandBar(c.dpiX, c.dpiY, kTextHeight, kWidths).imageCellWidth, c.cellWidth)
        << c.dpiX << " x " << c.dpiY;
  }
}

TEST(CommandBarLayoutSizes, BadMeasuresNeitherOverlapNorOverflow) {
  // A failed measure reported as negative, and absurd widths, still give
  // rectangles in order and no signed overflow (checked under UBSan).
  const CommandBarLayout layout =
      LayOutCommandBar(0, -1, -20, {-5, INT_MAX, INT_MAX, 10});
  ASSERT_EQ(layout.items.size(), 4u);
  // The negative width counts as zero, leaving only the padding on both sides.
  EXPECT_EQ(layout.items[0].right - layout.items[0].left, 2 * kCommandBarPaddingX);
  EXPECT_EQ(layout.height, kToolbarImageHeight + 2 * kCommandBarMarginY)
      << "no DPI counts as 96; a negative text height as none";
  for (std::size_t i = 1; i < layout.items.size(); ++i) {
    EXPECT_EQ(layout.items[i].left, layout.items[i - 1].right);
    EXPECT_GE(layout.items[i].right, layout.items[i].left);
  }
  // The running right edge saturates at INT_MAX rather than wrapping, so items past it may be
  // empty, which the check above allows.
  EXPECT_EQ(layout.width, INT_MAX);
  // No widths give no items and a bar of zero width.
  EXPECT_TRUE(LayOutCommandBar(96, 96, kTextHeight, {}).items.empty());
  EXPECT_EQ(LayOutCommandBar(96, 96, kTextHeight, {}).width, 0);
}

TEST(CommandBarLayoutHits, FindTheItemUnderThePointAndNothingOffTheBar) {
  const CommandBarLayout layout = LayOutCommandBar(96, 96, kTextHeight, kWidths);
  ASSERT_EQ(layout.items.size(), 4u);
  const CommandBarRect& second = layout.items[1];
  struct Hit {
    int x;
    int y;
    int item;
  };
  // A point on an item's left edge belongs to it, while the bar's right and bottom edges, and any
  // negative coordinate, hit nothing (-1).
  const Hit hits[] = {
      {0, 0, 0},
      {second.left - 1, 1, 0},
      {second.left, 1, 1},  // an edge belongs to the item it starts
      {second.right - 1, layout.height - 1, 1},
      {second.right, 1, 2},
      {layout.width - 1, 1, 3},
      {layout.width, 1, -1},
      {-1, 1, -1},
      {1, -1, -1},
      {1, layout.height, -1},
  };
  for (const Hit& hit : hits) {
    EXPECT_EQ(CommandBarItemAt(layout, hit.x, hit.y), hit.item) << hit.x << "," << hit.y;
  }
  // An empty layout never hits an item.
  EXPECT_EQ(CommandBarItemAt(LayOutCommandBar(96, 96, kTextHeight, {}), 0, 0), -1);
}

TEST(CommandBarPopupImages, FollowTheToolbarButtonsSkippingSeparators) {
  ToolbarResource toolbar;
  // The 0 is a separator, which takes no image index, so ID_APP_ABOUT gets 2, not 3.
  toolbar.items = {ID_FILE_NEW, ID_FILE_OPEN, 0, ID_APP_ABOUT};
  struct Case {
    std::uint32_t id;
    int image;
  };
  const Case cases[] = {
      {ID_FILE_NEW, 0},
      {ID_FILE_OPEN, 1},
      {ID_APP_ABOUT, 2},
      {ID_APP_EXIT, kNoCommandBarImage},
      {ID_VIEW_TOOLBAR, kNoCommandBarImage},
      {0, kNoCommandBarImage},  // a separator is no command
  };
  // Commands missing from the buttons, id 0 itself, and any id in an empty resource all give
  // kNoCommandBarImage.
  for (const Case& c : cases) EXPECT_EQ(CommandBarImageOf(toolbar, c.id), c.image) << c.id;
  EXPECT_EQ(CommandBarImageOf(ToolbarResource{}, ID_FILE_NEW), kNoCommandBarImage);
}

}  // namespace
}  // namespace qvt
