/*
 * Keeps the picture size, the client size, the fit mode and the two scroll positions, and derives
 * from them the scroll bar values, the effect of each scroll request and the rectangles to paint.
 * Every setter either resets `x_` and `y_` to 0 or clamps them, so `Paint` can rely on each
 * position lying between 0 and `MaxPosition`. `LayoutScreenshotDialog` is separate and keeps no
 * state: it shifts the template's rectangles by the change in client size.
 */
#include "ScreenshotView.h"

#include <algorithm>

namespace qvt {

void ScreenshotView::SetPicture(std::int32_t width, std::int32_t height) {
  // A zero or negative side counts as no picture. This keeps `HasPicture`, which tests only the
  // width, from being true with a height of 0.
  if (width <= 0 || height <= 0) {
    ClearPicture();
    return;
  }
  pictureWidth_ = width;
  pictureHeight_ = height;
  // No clamp is needed here, because 0 is inside every range.
  x_ = 0;
  y_ = 0;
}

void ScreenshotView::ClearPicture() {
  pictureWidth_ = 0;
  pictureHeight_ = 0;
  x_ = 0;
  y_ = 0;
}

void ScreenshotView::SetFit(bool fit) {
  fit_ = fit;
  x_ = 0;
  y_ = 0;
}

void ScreenshotView::SetClientSize(std::int32_t width, std::int32_t height) {
  // Negative sizes become 0. The clamp keeps the position valid after a resize. For example, with
  // a picture 800 wide, a client 600 wide and x 200, growing the client to 700 gives a largest
  // position of 800 − 1 − 700 + 1 = 100, so x becomes 100.
  clientWidth_ = std::max<std::int32_t>(width, 0);
  clientHeight_ = std::max<std::int32_t>(height, 0);
  ClampPositions();
}

ScrollAxisState ScreenshotView::Axis(ScrollAxis axis) const {
  ScrollAxisState state;
  // Returns all zeros, which `Visible` reports as false.
  if (!Scrolls()) return state;  // empty range: no bar
  const bool horizontal = axis == ScrollAxis::kHorizontal;
  // The range is the last pixel index: a picture 800 wide gives 0 … 799.
  state.max = (horizontal ? pictureWidth_ : pictureHeight_) - 1;
  state.page = static_cast<std::uint32_t>(horizontal ? clientWidth_ : clientHeight_);
  state.position = horizontal ? x_ : y_;
  return state;
}

std::int32_t ScreenshotView::MaxPosition(ScrollAxis axis) const {
  if (!Scrolls()) return 0;
  const ScrollAxisState state = Axis(axis);
  // In 64 bits: range end − page + 1 goes below 0 when the picture is
  // narrower than the client area, and a position there would paint the
  // picture off its left edge.
  const std::int64_t last =
      static_cast<std::int64_t>(state.max) - static_cast<std::int64_t>(state.page) + 1;
  // For example, a picture 500 wide in a client 600 wide gives 499 − 600 + 1 = −101, which becomes
  // 0.
  return static_cast<std::int32_t>(std::max<std::int64_t>(last, 0));
}

void ScreenshotView::ClampPositions() {
  // `MaxPosition` is never below 0, so the low bound never exceeds the high one, as `std::clamp`
  // requires.
  x_ = std::clamp(x_, 0, MaxPosition(ScrollAxis::kHorizontal));
  y_ = std::clamp(y_, 0, MaxPosition(ScrollAxis::kVertical));
}

std::int32_t ScreenshotView::Scroll(ScrollAxis axis, ScrollAction action,
                                    std::int32_t trackPosition) {
  if (!Scrolls()) return 0;
  std::int32_t& position = axis == ScrollAxis::kHorizontal ? x_ : y_;
  // Held in 64 bits so that position ± page, and any track position, cannot overflow before the
  // clamp.
  const std::int64_t page = Axis(axis).page;
  std::int64_t target = position;
  switch (action) {
    case ScrollAction::kLineBack:
      target -= 1;
      break;
    case ScrollAction::kLineForward:
      target += 1;
      break;
    case ScrollAction::kPageBack:
      target -= page;
      break;
    case ScrollAction::kPageForward:
      target += page;
      break;
    case ScrollAction::kTrack:
      target = trackPosition;
      break;
    // Leaves the position untouched.
    case ScrollAction::kOther:
      return 0;
  }
  const std::int32_t old = position;
  position = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, MaxPosition(axis)));
  // For example, at position 100 with a largest position of 150 and a page of 600, kPageForward
  // aims at 700, is clamped to 150 and returns 50.
  return position - old;
}

ScreenshotPaint ScreenshotView::Paint() const {
  ScreenshotPaint paint;
  // An empty client area gets kNothing and no fills at all.
  if (clientWidth_ <= 0 || clientHeight_ <= 0) return paint;
  const RectRecord client{0, 0, clientWidth_, clientHeight_};
  if (!HasPicture()) {
    paint.faceFills.push_back(client);
    return paint;
  }
  // The whole picture is stretched, whatever the positions hold.
  if (fit_) {
    paint.kind = ScreenshotPaint::Kind::kStretch;
    paint.destination = client;
    paint.source = RectRecord{0, 0, pictureWidth_, pictureHeight_};
    return paint;
  }
  // The positions are clamped, so what is left of the picture is never
  // negative; it may be narrower than the client area.
  const std::int32_t width = std::min(clientWidth_, pictureWidth_ - x_);
  const std::int32_t height = std::min(clientHeight_, pictureHeight_ - y_);
  paint.kind = ScreenshotPaint::Kind::kCopy;
  paint.destination = RectRecord{0, 0, width, height};
  paint.source = RectRecord{x_, y_, x_ + width, y_ + height};
  // For example, a client 600×400 with a picture 500×300 at 0,0 copies 500×300. It then fills
  // {500,0,600,400} and {0,300,500,400}; the right strip already covers the corner, so the bottom
  // strip stops at `width`.
  if (width < clientWidth_) paint.faceFills.push_back(RectRecord{width, 0, clientWidth_, clientHeight_});
  if (height < clientHeight_) paint.faceFills.push_back(RectRecord{0, height, width, clientHeight_});
  return paint;
}

ScreenshotDialogLayout LayoutScreenshotDialog(const ScreenshotDialogLayout& initial,
                                              std::int32_t initialWidth,
                                              std::int32_t initialHeight, std::int32_t width,
                                              std::int32_t height) {
  // Negative when the dialog shrinks.
  const std::int32_t dx = width - initialWidth;
  const std::int32_t dy = height - initialHeight;
  ScreenshotDialogLayout layout = initial;
  RectRecord& picture = layout.placeholder;
  // The right edge never passes the left. For example, a placeholder spanning 10…300, shrunk by
  // 400, gets right = max(10, −100) = 10, a width of 0.
  picture.right = std::max(picture.left, picture.right + dx);
  picture.bottom = std::max(picture.top, picture.bottom + dy);
  RectRecord& check = layout.fitCheck;
  // The check box keeps its height and moves down by `dy`.
  check.top += dy;
  check.bottom += dy;
  check.right = std::max(check.left, check.right + dx);
  // These are shifted unclamped, so they keep their distance to the bottom-right corner even when
  // that takes them off the left or top edge.
  for (RectRecord* corner : {&layout.cancel, &layout.sizeGrip}) {
    corner->left += dx;
    corner->right += dx;
    corner->top += dy;
    corner->bottom += dy;
  }
  return layout;
}

}  // namespace qvt
