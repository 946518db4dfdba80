/*
 * Tests ScreenshotView, which works from a picture size, a client size, a fit flag and one scroll
 * position per axis, and derives scroll bar ranges, clamped scrolling and a paint plan from them;
 * it also tests the dialog layout that moves controls on resize. Fit mode and no picture give
 * empty ranges and no scrolling, while full size gives the range 0 … size − 1 with the client as
 * the page. Setting the mode or a new picture puts both positions back at 0, and a client resize
 * keeps them, clamped. Paint either copies or stretches the picture and lists the client parts it
 * leaves for face colour.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ScreenshotView.h"

namespace qvt {

// For the comparisons below: gtest finds them beside the record.
static bool operator==(const RectRecord& a, const RectRecord& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Lets gtest print a mismatched rectangle as (left,top)-(right,bottom) instead of raw bytes.
static std::ostream& operator<<(std::ostream& out, const RectRecord& r) {
  return out << '(' << r.left << ',' << r.top << ")-(" << r.right << ',' << r.bottom << ')';
}

namespace {

// A new view starts in fit mode, as the fit test below relies on, so SetFit(false) is what allows
// any scrolling here.
ScreenshotView FullSize(std::int32_t pictureWidth, std::int32_t pictureHeight,
                        std::int32_t clientWidth, std::int32_t clientHeight) {
  ScreenshotView view;
  view.SetClientSize(clientWidth, clientHeight);
  view.SetPicture(pictureWidth, pictureHeight);
  view.SetFit(false);
  return view;
}

TEST(ScreenshotViewScrollBars, RangesAndPagesFollowPictureModeAndClient) {
  struct Case {
    const char* name;
    bool picture;
    bool fit;
    std::int32_t max;  // horizontal range end; the vertical one is checked alike
    std::uint32_t page;
    bool visible;
  };
  // Picture 800 × 600, client 300 × 200.
  const Case cases[] = {
      {"fit: no bars", true, true, 0, 0, false},
      {"no picture: empty ranges", false, false, 0, 0, false},
      {"full size: 0 … width − 1, page of the client", true, false, 799, 300, true},
  };
  // Only full size with a picture gets a range: width 800 gives max 799 with the client width 300
  // as page, and height 600 gives 599 with page 200.
  for (const Case& c : cases) {
    ScreenshotView view;
    view.SetClientSize(300, 200);
    if (c.picture) view.SetPicture(800, 600);
    view.SetFit(c.fit);
    const ScrollAxisState h = view.Axis(ScrollAxis::kHorizontal);
    const ScrollAxisState v = view.Axis(ScrollAxis::kVertical);
    EXPECT_EQ(h.min, 0) << c.name;
    EXPECT_EQ(h.max, c.max) << c.name;
    EXPECT_EQ(h.page, c.page) << c.name;
    EXPECT_EQ(h.Visible(), c.visible) << c.name;
    EXPECT_EQ(v.max, c.picture && !c.fit ? 599 : 0) << c.name;
    EXPECT_EQ(v.page, c.picture && !c.fit ? 200u : 0u) << c.name;
    EXPECT_EQ(v.Visible(), c.visible) << c.name;
  }
}

TEST(ScreenshotViewScrollBars, BarShowsOnlyWhileThePictureIsWiderThanTheClient) {
  struct Case {
    std::int32_t client;
    bool visible;
  };
  // Visible means the page is smaller than the range. A picture 100 wide needs a client of 99 or
  // less, and a client of 0 has page 0 and so shows the bar.
  for (const Case& c : {Case{99, true}, Case{100, false}, Case{101, false}, Case{0, true}}) {
    const ScreenshotView view = FullSize(100, 100, c.client, c.client);
    EXPECT_EQ(view.Axis(ScrollAxis::kHorizontal).Visible(), c.visible) << c.client;
  }
}

TEST(ScreenshotViewScrolling, ActionsMoveAndClampThePosition) {
  // Picture 1000 wide, client 300: positions 0 … 700.
  struct Case {
    const char* name;
    std::int32_t start;
    ScrollAction action;
    std::int32_t track;
    std::int32_t position;
  };
  // Page forward from 100 adds the page of 300 to reach 400. From 500 it would reach 800, so it
  // clamps to 1000 − 300 = 700. Track takes the given value clamped to 0 … 700, and kOther ignores
  // it.
  const Case cases[] = {
      {"line forward", 0, ScrollAction::kLineForward, 0, 1},
      {"line back", 10, ScrollAction::kLineBack, 0, 9},
      {"line back at 0", 0, ScrollAction::kLineBack, 0, 0},
      {"line forward at the end", 700, ScrollAction::kLineForward, 0, 700},
      {"page forward", 100, ScrollAction::kPageForward, 0, 400},
      {"page forward past the end", 500, ScrollAction::kPageForward, 0, 700},
      {"page back", 500, ScrollAction::kPageBack, 0, 200},
      {"page back past 0", 200, ScrollAction::kPageBack, 0, 0},
      {"track", 0, ScrollAction::kTrack, 456, 456},
      {"track past the end", 0, ScrollAction::kTrack, 5000, 700},
      {"track below 0", 300, ScrollAction::kTrack, -5, 0},
      {"other requests", 300, ScrollAction::kOther, 600, 300},
  };
  for (const Case& c : cases) {
    for (const ScrollAxis axis : {ScrollAxis::kHorizontal, ScrollAxis::kVertical}) {
      ScreenshotView view = FullSize(1000, 1000, 300, 300);
      // Each start lies inside 0 … 700, so the assert confirms that tracking placed the view with
      // no clamp before the action under test.
      view.Scroll(axis, ScrollAction::kTrack, c.start);
      ASSERT_EQ(view.Axis(axis).position, c.start) << c.name;
      // Scroll returns the distance it actually moved, which is 0 wherever a clamp or an ignored
      // action kept the position.
      const std::int32_t delta = view.Scroll(axis, c.action, c.track);
      EXPECT_EQ(view.Axis(axis).position, c.position) << c.name;
      EXPECT_EQ(delta, c.position - c.start) << c.name;
    }
  }
}

TEST(ScreenshotViewScrolling, AxesMoveIndependently) {
  // Moving one axis must not change the other axis's position.
  ScreenshotView view = FullSize(1000, 800, 300, 200);
  view.Scroll(ScrollAxis::kHorizontal, ScrollAction::kTrack, 40);
  view.Scroll(ScrollAxis::kVertical, ScrollAction::kLineForward, 0);
  EXPECT_EQ(view.Axis(ScrollAxis::kHorizontal).position, 40);
  EXPECT_EQ(view.Axis(ScrollAxis::kVertical).position, 1);
}

// The thumb of a picture taller than 65535 rows must reach past the 16-bit
// position a scroll message carries.
TEST(ScreenshotViewScrolling, TrackTakesPositionsBeyondSixteenBits) {
  // The range 0 … 199999 with a page of 1000 allows positions up to 199000, and 70000 lies beyond
  // 65535.
  ScreenshotView view = FullSize(100, 200000, 100, 1000);
  EXPECT_EQ(view.Scroll(ScrollAxis::kVertical, ScrollAction::kTrack, 70000), 70000);
  EXPECT_EQ(view.Axis(ScrollAxis::kVertical).position, 70000);
  view.Scroll(ScrollAxis::kVertical, ScrollAction::kTrack, 300000);
  // 300000 clamps to 200000 − 1000 = 199000.
  EXPECT_EQ(view.Axis(ScrollAxis::kVertical).position, 199000);
}

// A picture smaller than the client area must not scroll at all: a clamp to
// range end − page + 1 alone would go negative there.
TEST(ScreenshotViewScrolling, PictureSmallerThanTheClientStaysAtZero) {
  for (const ScrollAction action : {ScrollAction::kLineForward, ScrollAction::kPageForward,
                                    ScrollAction::kLineBack, ScrollAction::kPageBack}) {
    // Picture 100 × 50 in a 300 × 200 client: range end 99 − page 300 + 1 is −200, so 0 has to act
    // as the lower bound.
    ScreenshotView view = FullSize(100, 50, 300, 200);
    EXPECT_EQ(view.Scroll(ScrollAxis::kHorizontal, action, 0), 0);
    EXPECT_EQ(view.Scroll(ScrollAxis::kVertical, action, 0), 0);
    EXPECT_EQ(view.Axis(ScrollAxis::kHorizontal).position, 0);
    EXPECT_EQ(view.Axis(ScrollAxis::kVertical).position, 0);
  }
  ScreenshotView view = FullSize(100, 50, 300, 200);
  view.Scroll(ScrollAxis::kHorizontal, ScrollAction::kTrack, 50);
  EXPECT_EQ(view.Axis(ScrollAxis::kHorizontal).position, 0);
}

TEST(ScreenshotViewScrolling, FitAndNoPictureDoNotScroll) {
  // No SetFit call, so the view is in fit mode and even a page forward moves nothing.
  ScreenshotView fit;
  fit.SetClientSize(100, 100);
  fit.SetPicture(1000, 1000);
  EXPECT_EQ(fit.Scroll(ScrollAxis::kHorizontal, ScrollAction::kPageForward, 0), 0);
  EXPECT_EQ(fit.Axis(ScrollAxis::kHorizontal).position, 0);

  // Full size but no picture: the range is empty, so a track request also returns 0.
  ScreenshotView blank;
  blank.SetClientSize(100, 100);
  blank.SetFit(false);
  EXPECT_EQ(blank.Scroll(ScrollAxis::kVertical, ScrollAction::kTrack, 10), 0);
}

TEST(ScreenshotViewResize, PositionIsKeptOrClampedAndPagesFollow) {
  struct Case {
    std::int32_t client;
    std::int32_t position;
  };
  // Picture 1000 wide scrolled to 600 with a client of 300.
  for (const Case& c : {Case{350, 600}, Case{500, 500}, Case{1000, 0}, Case{1200, 0}}) {
    // Scrolled to 600, the largest position is 1000 − client. A client of 350 keeps 600 (max 650),
    // 500 clamps to 500, and 1000 or 1200 leave only 0.
    ScreenshotView view = FullSize(1000, 1000, 300, 300);
    view.Scroll(ScrollAxis::kHorizontal, ScrollAction::kTrack, 600);
    view.SetClientSize(c.client, 300);
    // The page always follows the new client width.
    EXPECT_EQ(view.Axis(ScrollAxis::kHorizontal).page, static_cast<std::uint32_t>(c.client));
    EXPECT_EQ(view.Axis(ScrollAxis::kHorizontal).position, c.position) << c.client;
  }
}

TEST(ScreenshotViewModes, SwitchingModeOrPictureStartsAtTheTopLeft) {
  ScreenshotView view = FullSize(1000, 1000, 300, 300);
  view.Scroll(ScrollAxis::kHorizontal, ScrollAction::kTrack, 200);
  view.Scroll(ScrollAxis::kVertical, ScrollAction::kTrack, 100);
  // Turning fit on and off again resets both positions, even though no size changed.
  view.SetFit(true);
  view.SetFit(false);
  EXPECT_EQ(view.Axis(ScrollAxis::kHorizontal).position, 0);
  EXPECT_EQ(view.Axis(ScrollAxis::kVertical).position, 0);
  EXPECT_TRUE(view.Axis(ScrollAxis::kHorizontal).Visible());

  view.Scroll(ScrollAxis::kVertical, ScrollAction::kTrack, 100);
  // A new picture also resets the position and takes its own range, so max becomes 1999.
  view.SetPicture(2000, 2000);
  EXPECT_EQ(view.Axis(ScrollAxis::kVertical).position, 0);
  EXPECT_EQ(view.Axis(ScrollAxis::kVertical).max, 1999);
}

TEST(ScreenshotViewPaint, WhatGoesWhereInEachMode) {
  using Kind = ScreenshotPaint::Kind;
  struct Case {
    const char* name;
    std::int32_t pictureWidth, pictureHeight;  // 0: no picture
    bool fit;
    std::int32_t scrollX, scrollY;
    Kind kind;
    RectRecord destination;
    RectRecord source;
    std::vector<RectRecord> fills;
  };
  // Client 300 × 200 throughout.
  const Case cases[] = {
      {"no picture: all face colour", 0, 0, false, 0, 0, Kind::kNothing, {}, {}, {{0, 0, 300, 200}}},
      {"no picture in fit mode", 0, 0, true, 0, 0, Kind::kNothing, {}, {}, {{0, 0, 300, 200}}},
      {"fit stretches the whole picture", 800, 600, true, 0, 0, Kind::kStretch,
       {0, 0, 300, 200}, {0, 0, 800, 600}, {}},
      {"fit stretches a small picture up", 30, 20, true, 0, 0, Kind::kStretch,
       {0, 0, 300, 200}, {0, 0, 30, 20}, {}},
      {"full size at the top-left", 800, 600, false, 0, 0, Kind::kCopy,
       {0, 0, 300, 200}, {0, 0, 300, 200}, {}},
      {"full size scrolled", 800, 600, false, 120, 70, Kind::kCopy,
       {0, 0, 300, 200}, {120, 70, 420, 270}, {}},
      {"full size scrolled to the end", 800, 600, false, 900, 900, Kind::kCopy,
       {0, 0, 300, 200}, {500, 400, 800, 600}, {}},
      {"small picture: margins right and below", 100, 50, false, 0, 0, Kind::kCopy,
       {0, 0, 100, 50}, {0, 0, 100, 50}, {{100, 0, 300, 200}, {0, 50, 100, 200}}},
      {"narrow picture: margin right only", 100, 600, false, 0, 30, Kind::kCopy,
       {0, 0, 100, 200}, {0, 30, 100, 230}, {{100, 0, 300, 200}}},
      {"short picture: margin below only", 800, 50, false, 40, 0, Kind::kCopy,
       {0, 0, 300, 50}, {40, 0, 340, 50}, {{0, 50, 300, 200}}},
  };
  for (const Case& c : cases) {
    ScreenshotView view;
    view.SetClientSize(300, 200);
    if (c.pictureWidth > 0) view.SetPicture(c.pictureWidth, c.pictureHeight);
    view.SetFit(c.fit);
    // Track requests are ignored in fit mode and without a picture, so scrollX and scrollY only
    // matter for full size. Scrolled to the end, 900 clamps to 800 − 300 = 500 and 600 − 200 =
    // 400, which gives the source (500,400)-(800,600).
    view.Scroll(ScrollAxis::kHorizontal, ScrollAction::kTrack, c.scrollX);
    view.Scroll(ScrollAxis::kVertical, ScrollAction::kTrack, c.scrollY);
    const ScreenshotPaint paint = view.Paint();
    EXPECT_EQ(paint.kind, c.kind) << c.name;
    // Destination and source are only compared when something is drawn.
    if (c.kind != Kind::kNothing) {
      EXPECT_EQ(paint.destination, c.destination) << c.name;
      EXPECT_EQ(paint.source, c.source) << c.name;
    }
    // Fills are compared in order: right margin first, then bottom. For the 100 × 50 picture the
    // right margin spans the full client height and the bottom one only the picture's width, so
    // the two never overlap.
    ASSERT_EQ(paint.faceFills.size(), c.fills.size()) << c.name;
    for (std::size_t i = 0; i < c.fills.size(); ++i) {
      EXPECT_EQ(paint.faceFills[i], c.fills[i]) << c.name << " fill " << i;
    }
  }
}

TEST(ScreenshotViewPaint, EmptyClientPaintsNothing) {
  ScreenshotView view;
  view.SetPicture(100, 100);
  // With a width of 0, nothing is drawn even though a picture is set, and there are no fills, not
  // even face colour.
  view.SetClientSize(0, 50);
  const ScreenshotPaint paint = view.Paint();
  EXPECT_EQ(paint.kind, ScreenshotPaint::Kind::kNothing);
  EXPECT_TRUE(paint.faceFills.empty());
}

TEST(ScreenshotViewPaint, NoPictureAfterAPictureBlanks) {
  ScreenshotView view = FullSize(800, 600, 300, 200);
  view.Scroll(ScrollAxis::kHorizontal, ScrollAction::kTrack, 100);
  // ClearPicture also hides the bars and resets the position.
  view.ClearPicture();
  EXPECT_EQ(view.Paint().kind, ScreenshotPaint::Kind::kNothing);
  EXPECT_FALSE(view.Axis(ScrollAxis::kHorizontal).Visible());
  EXPECT_EQ(view.Axis(ScrollAxis::kHorizontal).position, 0);
  // A size that is not a picture counts as none.
  view.SetPicture(0, 600);
  EXPECT_FALSE(view.HasPicture());
}

TEST(ScreenshotDialogResize, ControlsFollowTheSizeAsTheirRulesSay) {
  // The template's client area 480 × 390 with its three controls.
  const ScreenshotDialogLayout initial{
      {10, 10, 470, 330}, {10, 350, 340, 366}, {388, 347, 470, 370}, {463, 373, 480, 390}};
  struct Case {
    const char* name;
    std::int32_t width, height;
    ScreenshotDialogLayout expected;
  };
  const Case cases[] = {
      {"unchanged", 480, 390, initial},
      {"wider and taller", 580, 440,
       {{10, 10, 570, 380}, {10, 400, 440, 416}, {488, 397, 570, 420}, {563, 423, 580, 440}}},
      {"narrower and shorter", 400, 300,
       {{10, 10, 390, 240}, {10, 260, 260, 276}, {308, 257, 390, 280}, {383, 283, 400, 300}}},
      {"smaller than the controls: sizes stop at 0", 100, 50,
       {{10, 10, 90, 10}, {10, 10, 10, 26}, {8, 7, 90, 30}, {83, 33, 100, 50}}},
  };
  for (const Case& c : cases) {
    // The placeholder grows with both sizes, fitCheck keeps its left edge, grows in width and
    // moves down, and cancel and the grip follow the bottom-right corner. At 100 × 50 (−380, −340)
    // only the placeholder's bottom and fitCheck's right edge are clamped, to their own top and
    // left, while cancel simply moves to left 388 − 380 = 8.
    const ScreenshotDialogLayout got = LayoutScreenshotDialog(initial, 480, 390, c.width, c.height);
    EXPECT_EQ(got.placeholder, c.expected.placeholder) << c.name;
    EXPECT_EQ(got.fitCheck, c.expected.fitCheck) << c.name;
    EXPECT_EQ(got.cancel, c.expected.cancel) << c.name;
    EXPECT_EQ(got.sizeGrip, c.expected.sizeGrip) << c.name;
  }
}

}  // namespace
}  // namespace qvt
