/*
 * Opens VMDK files to count the grains each one holds itself, and builds the derived layout the
 * trimmed copies use.
 */
#include "TrimmedCopyKit.h"

#include <gtest/gtest.h>

#include "VmdkImage.h"

namespace qvt::test {

VmdkLayout DerivedLayout() {
  // Value-initialising the layout zeroes every field that is not set below.
  VmdkLayout layout{};
  layout.mode = kVmdkLayoutDerived;
  layout.adapter = kVmdkAdapterLsiLogic;
  layout.hwVersionIndex = 7;
  layout.encoding = kVmdkEncodingNone;
  return layout;
}

std::uint64_t OwnGrainsOf(const std::string& enginePath) {
  VmdkImage* image = nullptr;
  EXPECT_EQ(VmdkImageOpen(&image, enginePath.c_str(), true, VMDK_PARENT_NONE, nullptr, nullptr),
            DISK_OK)
      << enginePath;
  std::uint64_t grains = 0;
  if (image != nullptr) {
    EXPECT_EQ(VmdkImageCountGrains(image, &grains), DISK_OK) << enginePath;
  }
  VmdkImageClose(image);
  return grains;
}

}  // namespace qvt::test
