#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "ToolbarImages.h"

namespace qvt {
namespace {

TEST(ToolbarImageChoice, ScalesEachDirectionAndPicksTheBitmap) {
  struct Case {
    int dpiX, dpiY;
    int width, height, bitmap;
  };
  const Case cases[] = {
      {96, 96, 16, 15, 128},   {144, 144, 24, 23, 218},  // 22.5 rounds up
      {120, 120, 20, 19, 218},                           // 18.75
      {72, 72, 12, 11, 128},   // 11.25: smaller screens keep the small bitmap
      {96, 144, 16, 23, 218},  // growing in one direction is enough
      {102, 96, 17, 15, 218},  // 17.0
      {99, 99, 17, 15, 218},   // 16.5 rounds away from zero; 15.47 down
      {98, 98, 16, 15, 128},   // 16.33 and 15.31 both round down
      {192, 192, 32, 30, 218}, {0, -5, 16, 15, 128},  // not reported: as 96
  };
  for (const Case& c : cases) {
    const ToolbarImages images = ChooseToolbarImages(c.dpiX, c.dpiY);
    EXPECT_EQ(images.width, c.width) << c.dpiX << " x " << c.dpiY;
    EXPECT_EQ(images.height, c.height) << c.dpiX << " x " << c.dpiY;
    EXPECT_EQ(images.bitmapId, c.bitmap) << c.dpiX << " x " << c.dpiY;
  }
}

TEST(ToolbarImageChoice, MultiplyDivideRoundsHalvesAwayFromZeroAsMulDiv) {
  EXPECT_EQ(MultiplyDivide(15, 144, 96), 23);
  EXPECT_EQ(MultiplyDivide(-15, 144, 96), -23);
  EXPECT_EQ(MultiplyDivide(15, -144, 96), -23);
  EXPECT_EQ(MultiplyDivide(15, 144, -96), -23);
  EXPECT_EQ(MultiplyDivide(-15, -144, 96), 23);
  EXPECT_EQ(MultiplyDivide(1, 1, 3), 0);
  EXPECT_EQ(MultiplyDivide(2, 1, 3), 1);
  // The product is taken in 64 bits, as the system does.
  EXPECT_EQ(MultiplyDivide(std::numeric_limits<int>::max(), 2, 4),
            std::numeric_limits<int>::max() / 2 + 1);
  EXPECT_EQ(MultiplyDivide(1, 1, 0), -1);
  EXPECT_EQ(MultiplyDivide(std::numeric_limits<int>::max(), 2, 1), -1);
  EXPECT_EQ(ChooseToolbarImages(std::numeric_limits<int>::max(), 96).width,
            std::numeric_limits<int>::max() / 6)
      << "the product of a huge DPI still fits in 64 bits";
}

std::vector<unsigned char> Words(const std::vector<std::uint16_t>& words) {
  std::vector<unsigned char> bytes;
  for (std::uint16_t w : words) {
    bytes.push_back(static_cast<unsigned char>(w & 0xFF));
    bytes.push_back(static_cast<unsigned char>(w >> 8));
  }
  return bytes;
}

TEST(ToolbarResourceParsing, ReadsTheButtonsInOrderWithSeparators) {
  const std::vector<unsigned char> bytes = Words({1, 16, 15, 4, 57600, 57601, 0, 57664});
  ToolbarResource toolbar;
  ASSERT_TRUE(ParseToolbarResource(bytes.data(), bytes.size(), &toolbar));
  EXPECT_EQ(toolbar.width, 16);
  EXPECT_EQ(toolbar.height, 15);
  EXPECT_EQ(toolbar.items, (std::vector<std::uint16_t>{57600, 57601, 0, 57664}));
}

TEST(ToolbarResourceParsing, IgnoresPaddingAndAcceptsNoButtons) {
  std::vector<unsigned char> bytes = Words({1, 16, 15, 1, 57664, 0});
  ToolbarResource toolbar;
  ASSERT_TRUE(ParseToolbarResource(bytes.data(), bytes.size(), &toolbar));
  EXPECT_EQ(toolbar.items, (std::vector<std::uint16_t>{57664}));
  bytes = Words({1, 16, 15, 0});
  ASSERT_TRUE(ParseToolbarResource(bytes.data(), bytes.size(), &toolbar));
  EXPECT_TRUE(toolbar.items.empty());
}

TEST(ToolbarResourceParsing, RejectsDamagedResourcesAndKeepsTheOutput) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> odd = Words({1, 16, 15, 2, 57600});
  odd.push_back(0x01);  // half of the second id
  const Case cases[] = {
      {"empty", {}},
      {"header cut short", Words({1, 16, 15})},
      {"version 2", Words({2, 16, 15, 1, 57600})},
      {"version 0", Words({0, 16, 15, 1, 57600})},
      {"count past the end", Words({1, 16, 15, 3, 57600, 57601})},
      {"odd byte short", odd},
      {"count 0xFFFF", Words({1, 16, 15, 0xFFFF, 1, 2, 3})},
  };
  for (const Case& c : cases) {
    ToolbarResource toolbar;
    toolbar.items = {7};
    EXPECT_FALSE(ParseToolbarResource(c.bytes.data(), c.bytes.size(), &toolbar)) << c.what;
    EXPECT_EQ(toolbar.items, (std::vector<std::uint16_t>{7})) << c.what;
  }
  ToolbarResource toolbar;
  EXPECT_FALSE(ParseToolbarResource(nullptr, 8, &toolbar));
}

}  // namespace
}  // namespace qvt
