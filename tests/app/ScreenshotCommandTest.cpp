/*
 * Checks the two frame commands against a RecordingFrame that logs each call by name. The
 * screenshot command runs its show callback before it asks the frame to refresh, and both commands
 * leave out the frame when it is null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameTestKit.h"
#include "MainFrameCommands.h"

namespace qvt {
namespace {

using test::FrameParts;
using test::RecordingFrame;

// The frame must find the window visible when it is asked for the picture.
TEST(ShowScreenshotCommand, ShowsTheWindowBeforeTheFrameIsAsked) {
  FrameParts parts;
  RecordingFrame frame(parts.main, parts.tree, parts.ui);
  std::vector<std::string> order;
  ShowScreenshotCommand(
      [&] {
        order.push_back("show");
        // The frame must have no calls yet inside the callback, so the order is checked as it
        // happens and not only in the final list.
        EXPECT_TRUE(frame.calls.empty());
      },
      &frame);
  order.insert(order.end(), frame.calls.begin(), frame.calls.end());
  EXPECT_EQ(order, (std::vector<std::string>{"show", "RefreshScreenshot"}));
}

TEST(ShowScreenshotCommand, WithoutASelectedTabOnlyShowsTheWindow) {
  int shown = 0;
  ShowScreenshotCommand([&] { ++shown; }, nullptr);
  EXPECT_EQ(shown, 1);
}

TEST(ReadPowerStateCommand, AsksTheFrameInFrontAndNothingWithoutOne) {
  FrameParts parts;
  RecordingFrame frame(parts.main, parts.tree, parts.ui);
  ReadPowerStateCommand(&frame);
  EXPECT_EQ(frame.calls, std::vector<std::string>{"ReadPowerStates"});
  ReadPowerStateCommand(nullptr);  // must not reach any frame
  EXPECT_EQ(frame.calls.size(), 1u);
}

}  // namespace
}  // namespace qvt
