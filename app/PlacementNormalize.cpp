#include "PlacementNormalize.h"

#include <algorithm>
#include <cstdint>

namespace qvt {
namespace {

// Edges in 64 bits: a hand-edited file may hold any 32-bit values, and their
// differences do not fit 32 bits.
struct Box {
  std::int64_t left, top, right, bottom;
  std::int64_t Width() const { return right - left; }
  std::int64_t Height() const { return bottom - top; }
  bool HasSize() const { return Width() > 0 && Height() > 0; }
};

Box ToBox(const RectRecord& r) { return Box{r.left, r.top, r.right, r.bottom}; }

RectRecord ToRect(const Box& b) {
  return RectRecord{static_cast<std::int32_t>(b.left), static_cast<std::int32_t>(b.top),
                    static_cast<std::int32_t>(b.right), static_cast<std::int32_t>(b.bottom)};
}

Box Intersection(const Box& a, const Box& b) {
  return Box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
}

std::int64_t OverlapArea(const Box& a, const Box& b) {
  const Box i = Intersection(a, b);
  return i.HasSize() ? i.Width() * i.Height() : 0;
}

// Squared gap between two boxes; 0 when they touch or overlap. Kept in
// double: the gaps of 32-bit edges squared overflow 64 bits when summed.
double GapSquared(const Box& a, const Box& b) {
  const double dx =
      static_cast<double>(std::max<std::int64_t>({0, b.left - a.right, a.left - b.right}));
  const double dy =
      static_cast<double>(std::max<std::int64_t>({0, b.top - a.bottom, a.top - b.bottom}));
  return dx * dx + dy * dy;
}

std::uint32_t NormalShowCommand(const WindowPlacementRecord& placement) {
  switch (placement.showCmd) {
    case kShowMaximized:
      return kShowMaximized;
    case kShowMinimized:
    case kShowMinimize:
    case kShowMinNoActive:
    case kShowForceMinimize:
      return (placement.flags & kPlacementRestoreToMaximized) != 0 ? kShowMaximized : kShowNormal;
    default:
      return kShowNormal;
  }
}

bool CaptionGrabbable(const Box& window, const std::vector<Box>& areas) {
  const Box strip{window.left, window.top, window.right,
                  std::min(window.bottom, window.top + kCaptionStripHeight)};
  for (const Box& area : areas) {
    const Box i = Intersection(strip, area);
    if (i.Width() >= kGrabbableWidth && i.Height() >= kGrabbableHeight) return true;
  }
  return false;
}

const Box& NearestArea(const Box& window, const std::vector<Box>& areas) {
  std::size_t best = 0;
  std::int64_t bestOverlap = OverlapArea(window, areas[0]);
  double bestGap = GapSquared(window, areas[0]);
  for (std::size_t i = 1; i < areas.size(); ++i) {
    const std::int64_t overlap = OverlapArea(window, areas[i]);
    const double gap = GapSquared(window, areas[i]);
    if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && gap < bestGap)) {
      best = i;
      bestOverlap = overlap;
      bestGap = gap;
    }
  }
  return areas[best];
}

// Shrinks to the area, then shifts the least distance that puts it inside.
Box MoveOnto(const Box& window, const Box& area) {
  const std::int64_t width = std::min(window.Width(), area.Width());
  const std::int64_t height = std::min(window.Height(), area.Height());
  const std::int64_t left = std::clamp(window.left, area.left, area.right - width);
  const std::int64_t top = std::clamp(window.top, area.top, area.bottom - height);
  return Box{left, top, left + width, top + height};
}

// The system cuts a window larger than the screens to about their size and
// keeps its top-left corner; judge the caption where the window will be, not
// where a rectangle wider than every screen says it reaches.
Box FitToAllAreas(const Box& window, const std::vector<Box>& areas) {
  Box all = areas[0];
  for (const Box& area : areas) {
    all = Box{std::min(all.left, area.left), std::min(all.top, area.top),
              std::max(all.right, area.right), std::max(all.bottom, area.bottom)};
  }
  const std::int64_t width = std::min(window.Width(), all.Width());
  const std::int64_t height = std::min(window.Height(), all.Height());
  return Box{window.left, window.top, window.left + width, window.top + height};
}

}  // namespace

WindowPlacementRecord NormalizePlacement(const WindowPlacementRecord& placement,
                                         const std::vector<RectRecord>& monitorWorkAreas) {
  WindowPlacementRecord result = placement;
  result.showCmd = NormalShowCommand(placement);
  // The stored minimised and maximised positions may belong to a monitor
  // that is gone; (-1, -1) lets the system place them on the window's own.
  result.ptMinPosition = PointRecord{-1, -1};
  result.ptMaxPosition = PointRecord{-1, -1};
  result.flags &= ~kPlacementSetMinPosition;

  Box window = ToBox(placement.rcNormalPosition);
  const bool hadSize = window.HasSize();
  if (!hadSize)
    window =
        Box{window.left, window.top, window.left + kFallbackWidth, window.top + kFallbackHeight};
  std::vector<Box> areas;
  for (const RectRecord& r : monitorWorkAreas) {
    if (ToBox(r).HasSize()) areas.push_back(ToBox(r));
  }
  if (!areas.empty()) window = FitToAllAreas(window, areas);
  if (!areas.empty() && (!hadSize || !CaptionGrabbable(window, areas))) {
    window = MoveOnto(window, NearestArea(window, areas));
  }
  // Without areas a fallback size may still run past 32 bits at the far
  // edge; pull it back so that the stored edges stay what they mean.
  if (window.right > INT32_MAX || window.bottom > INT32_MAX) {
    window = Box{std::min<std::int64_t>(window.left, INT32_MAX - kFallbackWidth),
                 std::min<std::int64_t>(window.top, INT32_MAX - kFallbackHeight), 0, 0};
    window.right = window.left + kFallbackWidth;
    window.bottom = window.top + kFallbackHeight;
  }
  result.rcNormalPosition = ToRect(window);
  return result;
}

}  // namespace qvt
