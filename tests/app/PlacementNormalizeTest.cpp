#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PlacementNormalize.h"

namespace qvt {
namespace {

// A 1920 x 1040 primary work area and a 1280 x 984 one to its right, shifted
// down by 40 (the monitors' bottoms do not line up).
const std::vector<RectRecord> kTwoMonitors = {{0, 0, 1920, 1040}, {1920, 40, 3200, 1024}};

WindowPlacementRecord Placement(std::uint32_t showCmd, RectRecord normal, std::uint32_t flags = 0) {
  WindowPlacementRecord p;
  p.length = 44;
  p.flags = flags;
  p.showCmd = showCmd;
  p.ptMinPosition = {-1, -1};
  p.ptMaxPosition = {-8, -8};
  p.rcNormalPosition = normal;
  return p;
}

void ExpectRect(const RectRecord& actual, const RectRecord& expected, const char* what) {
  EXPECT_EQ(actual.left, expected.left) << what;
  EXPECT_EQ(actual.top, expected.top) << what;
  EXPECT_EQ(actual.right, expected.right) << what;
  EXPECT_EQ(actual.bottom, expected.bottom) << what;
}

TEST(PlacementShowCommand, MinimisedAndHiddenShowNormalAndMaximisedStays) {
  struct Case {
    std::uint32_t showCmd;
    std::uint32_t flags;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0, 0, 1},
      {1, 0, 1},
      {2, 0, 1},
      {3, 0, 3},
      {6, 0, 1},
      {7, 0, 1},
      {11, 0, 1},
      {5, 0, 1},
      {9, 0, 1},
      {99, 0, 1},
      // Minimised from maximised comes back maximised, as the system restores it.
      {2, kPlacementRestoreToMaximized, 3},
      {6, kPlacementRestoreToMaximized, 3},
      {1, kPlacementRestoreToMaximized, 1},
  };
  for (const Case& c : cases) {
    const WindowPlacementRecord p = Placement(c.showCmd, {100, 100, 900, 700}, c.flags);
    const WindowPlacementRecord n = NormalizePlacement(p, kTwoMonitors);
    EXPECT_EQ(n.showCmd, c.expected) << c.showCmd << " flags " << c.flags;
    EXPECT_EQ(n.flags, c.flags);
    EXPECT_EQ(n.length, 44u);
    EXPECT_EQ(n.ptMinPosition.x, -1);
    EXPECT_EQ(n.ptMinPosition.y, -1);
    EXPECT_EQ(n.ptMaxPosition.x, -1);
    EXPECT_EQ(n.ptMaxPosition.y, -1);
  }
}

TEST(PlacementRectangle, AGrabbableCaptionKeepsTheRectangle) {
  struct Case {
    const char* what;
    RectRecord normal;
  };
  const Case cases[] = {
      {"inside the primary", {100, 100, 900, 700}},
      {"on the second monitor", {2000, 100, 2800, 700}},
      {"across both", {1500, 100, 2300, 700}},
      {"mostly off the left edge", {-700, 100, 100, 700}},
      {"bottom half below the screen", {100, 800, 900, 1400}},
  };
  for (const Case& c : cases) {
    const WindowPlacementRecord n = NormalizePlacement(Placement(1, c.normal), kTwoMonitors);
    ExpectRect(n.rcNormalPosition, c.normal, c.what);
  }
}

TEST(PlacementRectangle, AnUnreachableCaptionMovesOntoTheNearestWorkArea) {
  struct Case {
    const char* what;
    RectRecord normal;
    RectRecord expected;
  };
  const Case cases[] = {
      // A monitor that went away on the right: onto the second monitor.
      {"right of everything", {4000, 100, 4800, 700}, {2400, 100, 3200, 700}},
      {"far left", {-3000, 200, -2200, 800}, {0, 200, 800, 800}},
      {"above the top", {100, -800, 900, -200}, {100, 0, 900, 600}},
      // Only the window's body is on screen; the caption is above it.
      {"caption above, body on screen", {100, -100, 900, 500}, {100, 0, 900, 600}},
      // The caption lies in the gap below the second monitor's bottom edge.
      {"caption under the second monitor", {2000, 1030, 2800, 1600}, {2000, 454, 2800, 1024}},
      {"only 40 px of the caption on screen", {-760, 100, 40, 700}, {0, 100, 800, 700}},
      {"only 4 px of the caption on screen", {100, 1036, 900, 1636}, {100, 440, 900, 1040}},
      // Too big for the area it lands on: shrunk to it.
      {"too big and off screen", {5000, 0, 7000, 2000}, {1920, 40, 3200, 1024}},
      // Wider than every screen together: cut to their width first, which
      // leaves the caption far off the left edge.
      {"far left and wider than the screens", {-5000, 0, 2000, 600}, {0, 0, 1920, 600}},
      {"the whole 32-bit range", {INT32_MIN, 0, INT32_MAX, 600}, {0, 0, 1920, 600}},
  };
  for (const Case& c : cases) {
    const WindowPlacementRecord n = NormalizePlacement(Placement(1, c.normal), kTwoMonitors);
    ExpectRect(n.rcNormalPosition, c.expected, c.what);
  }
}

TEST(PlacementPoints, StoredMinAndMaxPositionsAreLeftToTheSystem) {
  // Maximised last on a monitor that has gone: its points would put the
  // maximised window mostly off the remaining screen.
  WindowPlacementRecord p = Placement(3, {100, 100, 900, 700}, kPlacementSetMinPosition);
  p.ptMinPosition = {5000, 5000};
  p.ptMaxPosition = {1912, -8};
  const WindowPlacementRecord n = NormalizePlacement(p, kTwoMonitors);
  EXPECT_EQ(n.showCmd, 3u);
  EXPECT_EQ(n.flags & kPlacementSetMinPosition, 0u);
  EXPECT_EQ(n.ptMinPosition.x, -1);
  EXPECT_EQ(n.ptMinPosition.y, -1);
  EXPECT_EQ(n.ptMaxPosition.x, -1);
  EXPECT_EQ(n.ptMaxPosition.y, -1);
}

TEST(PlacementRectangle, ALargerRectangleIsCutToTheScreensKeepingItsCorner) {
  const WindowPlacementRecord n =
      NormalizePlacement(Placement(1, {-100, 10, 4000, 3000}), kTwoMonitors);
  ExpectRect(n.rcNormalPosition, {-100, 10, 3100, 1050}, "larger than every screen");
}

TEST(PlacementRectangle, ARectangleWithoutSizeGetsTheFallbackOnAWorkArea) {
  const RectRecord empty[] = {{100, 100, 100, 700}, {100, 100, 900, 100}, {100, 100, 50, 50}};
  for (const RectRecord& r : empty) {
    const WindowPlacementRecord n = NormalizePlacement(Placement(1, r), kTwoMonitors);
    ExpectRect(n.rcNormalPosition, {100, 100, 100 + kFallbackWidth, 100 + kFallbackHeight},
               "no size");
  }
  const std::vector<RectRecord> small = {{0, 0, 640, 480}};
  const WindowPlacementRecord n = NormalizePlacement(Placement(1, {50, 50, 50, 50}), small);
  ExpectRect(n.rcNormalPosition, {0, 0, 640, 480}, "fallback shrunk to a small screen");
}

TEST(PlacementRectangle, WorkspaceOffsetsAreTheCallersAndTheFirstAreaWinsTies) {
  // A taskbar at the top of the primary monitor: the caller passes the work
  // areas shifted by the same offset as rcNormalPosition, so (0, 0) is the
  // work area's top-left corner and a window there is kept.
  const std::vector<RectRecord> shifted = {{0, 0, 1920, 1040}};
  ExpectRect(NormalizePlacement(Placement(1, {0, 0, 800, 600}), shifted).rcNormalPosition,
             {0, 0, 800, 600}, "at the work area's corner");
  // Equally far from two areas: the first.
  const std::vector<RectRecord> twins = {{0, 0, 1000, 1000}, {2000, 0, 3000, 1000}};
  ExpectRect(NormalizePlacement(Placement(1, {1250, -900, 1750, -400}), twins).rcNormalPosition,
             {500, 0, 1000, 500}, "tie");
}

TEST(PlacementRectangle, EmptyWorkAreasAreIgnoredAndExtremeEdgesDoNotOverflow) {
  const std::vector<RectRecord> withEmpty = {{0, 0, 0, 0}, {0, 0, 1920, 1040}};
  ExpectRect(NormalizePlacement(Placement(1, {4000, 100, 4800, 700}), withEmpty).rcNormalPosition,
             {1120, 100, 1920, 700}, "the empty area is not a target");
  const WindowPlacementRecord unchanged =
      NormalizePlacement(Placement(2, {4000, 100, 4800, 700}), {});
  EXPECT_EQ(unchanged.showCmd, 1u);
  ExpectRect(unchanged.rcNormalPosition, {4000, 100, 4800, 700}, "no work areas: left alone");
  ExpectRect(NormalizePlacement(Placement(1, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}), {})
                 .rcNormalPosition,
             {INT32_MAX - kFallbackWidth, INT32_MAX - kFallbackHeight, INT32_MAX, INT32_MAX},
             "fallback size at the far edge");
  ExpectRect(
      NormalizePlacement(Placement(1, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}), kTwoMonitors)
          .rcNormalPosition,
      {0, 0, 1920, 1040}, "widest rectangle: caption far above, shrunk onto the primary");
}

}  // namespace
}  // namespace qvt
