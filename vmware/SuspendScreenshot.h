// The screenshot VMware keeps in a suspend file: the PNG stream of the
// "imageData" item at the start of the first "MKSVMX" group.
#ifndef QVT_VMWARE_SUSPENDSCREENSHOT_H
#define QVT_VMWARE_SUSPENDSCREENSHOT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Picture.h"

namespace qvt {

// The group is read into memory whole: this bounds what one screenshot
// takes.
constexpr std::uint64_t kScreenshotGroupLimit = 0x2000000;

// Where the PNG stream lies in the data of an "MKSVMX" group: it starts at
// `start` and runs to the group's end, at least `length` bytes.
struct ScreenshotPlace {
  std::size_t start = 0;
  std::uint32_t length = 0;
};

// Checks that the group's data begins with the items VMware writes, in
// order: the u32 "checkpoint.mks.numScreenshots" (tag 0x04), not 0, then the
// block "imageData" (tag 0x3F) with a u64 not read and a u64 length (its low
// 32 bits count). The stream starts at the first multiple of 16 at or after
// the end of the length field. False when an item differs, the count is 0,
// or the data ends before an item or before `length` bytes of stream.
bool LocateScreenshot(const std::uint8_t* group, std::size_t size, ScreenshotPlace* place);

// The decoded screenshot of the suspend file at `suspendPath` (the first
// group named exactly "MKSVMX", of 1 to kScreenshotGroupLimit bytes); null
// when the file cannot be read, is no suspend file, has no such group or no
// screenshot in it, or the picture does not decode. Nothing is reported.
std::unique_ptr<Picture> ReadScreenshot(const std::wstring& suspendPath);

}  // namespace qvt

#endif
