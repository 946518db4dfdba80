// What the screenshot window shows and how it scrolls, apart from the
// windows: the picture control's scroll bars, the scroll actions, what to
// paint where, and where the dialog's controls go when it is resized. The
// Win32 window procedures only map messages onto this and apply the result.
#ifndef QVT_APP_SCREENSHOTVIEW_H
#define QVT_APP_SCREENSHOTVIEW_H

#include <cstdint>
#include <vector>

#include "WindowLayout.h"

namespace qvt {

// One scroll bar of the picture control, as SCROLLINFO takes it. An empty
// range (max < min + page) leaves the bar hidden by the system.
struct ScrollAxisState {
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::uint32_t page = 0;
  std::int32_t position = 0;
  // Whether the system shows the bar for these values: the page does not
  // cover the range.
  bool Visible() const {
    return max > min && static_cast<std::int64_t>(page) <= static_cast<std::int64_t>(max) - min;
  }
};

enum class ScrollAxis { kHorizontal, kVertical };

// The scroll bar requests (SB_LINEUP … SB_THUMBTRACK); kOther is every request
// that moves nothing (end scroll, top, bottom, thumb position).
enum class ScrollAction { kLineBack, kLineForward, kPageBack, kPageForward, kTrack, kOther };

// Where the picture goes in the control's client area. Rectangles are in
// client coordinates; `source` in picture coordinates, top row first.
struct ScreenshotPaint {
  enum class Kind {
    kNothing,  // the client area is empty
    kStretch,  // the whole picture stretched over `destination`
    kCopy,     // `source` copied unscaled to `destination`
  };
  Kind kind = Kind::kNothing;
  RectRecord destination;
  RectRecord source;
  // Filled with the dialog face colour: the whole client area without a
  // picture, the parts right of and below it at full size.
  std::vector<RectRecord> faceFills;
};

class ScreenshotView {
 public:
  // A picture of that size (both positive), or none. The position goes back
  // to the top-left corner: a new machine's screen starts there.
  void SetPicture(std::int32_t width, std::int32_t height);
  void ClearPicture();
  // Fit (true) stretches, full size (false) scrolls. Each change of mode
  // starts at the top-left corner.
  void SetFit(bool fit);
  // The control's client size; at full size the pages follow it and the
  // position is clamped to the new range.
  void SetClientSize(std::int32_t width, std::int32_t height);

  bool HasPicture() const { return pictureWidth_ > 0; }
  bool Fit() const { return fit_; }
  // Whether the control carries scroll bars (full size with a picture).
  bool Scrolls() const { return !fit_ && HasPicture(); }
  ScrollAxisState Axis(ScrollAxis axis) const;

  // Applies a scroll request; `trackPosition` is the 32-bit track position
  // (SIF_TRACKPOS), used by kTrack only. The result is how far the position
  // moved (new − old): the content moves by its negative.
  std::int32_t Scroll(ScrollAxis axis, ScrollAction action, std::int32_t trackPosition);

  ScreenshotPaint Paint() const;

 private:
  // Largest position: 0 … range end − page + 1, never below 0 (a picture
  // smaller than the window does not scroll at all).
  std::int32_t MaxPosition(ScrollAxis axis) const;
  void ClampPositions();

  std::int32_t pictureWidth_ = 0;
  std::int32_t pictureHeight_ = 0;
  std::int32_t clientWidth_ = 0;
  std::int32_t clientHeight_ = 0;
  bool fit_ = true;
  std::int32_t x_ = 0;
  std::int32_t y_ = 0;
};

// The controls of the screenshot dialog that follow its size.
struct ScreenshotDialogLayout {
  RectRecord placeholder;  // the picture's place
  RectRecord fitCheck;     // "fit to the window size"
  RectRecord cancel;
  RectRecord sizeGrip;  // in the bottom-right corner
};

// The controls' rectangles for a client area of `width` × `height`, from
// their rectangles in the client area the template made (`initialWidth` ×
// `initialHeight`): the placeholder grows both ways, the check box moves
// down and grows in width, Cancel and the size grip keep their distance to
// the bottom-right corner. There is no minimum size; a width or height that would go
// negative stays 0.
ScreenshotDialogLayout LayoutScreenshotDialog(const ScreenshotDialogLayout& initial,
                                              std::int32_t initialWidth,
                                              std::int32_t initialHeight, std::int32_t width,
                                              std::int32_t height);

}  // namespace qvt

#endif
