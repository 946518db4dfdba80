/*
 * Checks that an open image answers its size, read and emptiness calls consistently. ProbeImage
 * takes the geometry, compares it with the VMDK or VHD record behind the handle, then reads four
 * ranges twice through GuardedRead, which catches any write past the requested length. It then
 * reads past the capacity, which must fail, and makes the emptiness and VMDK queries, whose
 * answers are not checked.
 */
#include "disk/ImageProbe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzTarget.h"
#include "VhdImage.h"
#include "VmdkImage.h"

namespace qvt::fuzz {
namespace {

// Bytes placed after each read buffer, filled with the guard value, which every read must leave
// unchanged.
constexpr std::size_t kGuardBytes = 64;
constexpr std::uint8_t kGuard = 0xCC;

// One read into a buffer with guard bytes behind it; the bytes read, or
// empty for a failed read.
std::vector<std::uint8_t> GuardedRead(ImageHandle* image, std::uint64_t offset,
                                      std::uint32_t length, DiskResult* result) {
  std::vector<std::uint8_t> buffer(length + kGuardBytes, kGuard);
  *result = ImageRead(image, offset, length, buffer.data());
  // The guards are checked even after a failed read, because a refused read must not write either.
  for (std::size_t i = length; i < buffer.size(); ++i) QVT_FUZZ_CHECK(buffer[i] == kGuard);
  // A failed read returns an empty vector, so two failing reads still compare equal.
  if (*result != DISK_OK) return {};
  buffer.resize(length);
  return buffer;
}

void CheckCapacities(ImageHandle* image, const ImageGeometry& geometry) {
  // Both a VMDK child's parent view and a parent used directly must report the child's sector
  // count; a parent reached through a view may differ.
  if (const VmdkImage* vmdk = VmdkImageFromHandle(image)) {
    QVT_FUZZ_CHECK(vmdk->capacity == geometry.sectors);
    if (vmdk->parentView.kind != IMAGE_NONE) {
      ImageGeometry view{};
      QVT_FUZZ_CHECK(ImageGetSize(&vmdk->parentView, &view) == DISK_OK);
      QVT_FUZZ_CHECK(view.sectors == geometry.sectors);
    }
    if (const ImageHandle* parent = VmdkImageParent(vmdk)) {
      ImageGeometry parentGeometry{};
      QVT_FUZZ_CHECK(ImageGetSize(parent, &parentGeometry) == DISK_OK);
      if (vmdk->parentView.kind == IMAGE_NONE) {
        QVT_FUZZ_CHECK(parentGeometry.sectors == geometry.sectors);
      }
    }
  }
  if (const VhdImage* vhd = VhdImageFromHandle(image)) {
    QVT_FUZZ_CHECK(vhd->sectors == geometry.sectors);
    if (vhd->differencing && !vhd->parentMissing) QVT_FUZZ_CHECK(vhd->parent.kind != IMAGE_NONE);
  }
}

}  // namespace

void ProbeImage(ImageHandle* image) {
  ImageGeometry geometry{};
  QVT_FUZZ_CHECK(ImageGetSize(image, &geometry) == DISK_OK);
  QVT_FUZZ_CHECK(geometry.sectorSize == kSectorSize);
  CheckCapacities(image, geometry);
  const std::uint64_t bytes = static_cast<std::uint64_t>(geometry.sectors) * kSectorSize;

  struct Range {
    std::uint64_t offset;
    std::uint32_t length;
  };
  std::vector<Range> ranges;
  auto add = [&](std::uint64_t offset, std::uint32_t length) {
    if (offset + length <= bytes && length > 0) ranges.push_back({offset, length});
  };
  // Worked example: for 1 sector (512 bytes) these add the start [0,512), the middle [257,512),
  // the last sector and the last 3 bytes. The middle and tail reads are not sector aligned. For 0
  // bytes, bytes / 2 - 1 wraps, the min picks 70000, and the bounds test rejects every range.
  add(0, static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 65536)));
  add(bytes / 2 + 1, static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes / 2 - 1, 70000)));
  add(bytes >= 512 ? bytes - 512 : 0, 512);
  add(bytes >= 3 ? bytes - 3 : 0, 3);
  for (const Range& range : ranges) {
    DiskResult first = DISK_OK;
    DiskResult second = DISK_OK;
    const std::vector<std::uint8_t> a = GuardedRead(image, range.offset, range.length, &first);
    const std::vector<std::uint8_t> b = GuardedRead(image, range.offset, range.length, &second);
    QVT_FUZZ_CHECK(first == second);
    QVT_FUZZ_CHECK(a == b);
  }
  // Past the end: refused, nothing written.
  DiskResult past = DISK_OK;
  // The first read starts exactly at the capacity; the second straddles it, starting 256 bytes
  // before the end.
  GuardedRead(image, bytes, 512, &past);
  QVT_FUZZ_CHECK(past == DISK_E_LIMIT);
  GuardedRead(image, bytes >= 256 ? bytes - 256 : 0, 512, &past);
  QVT_FUZZ_CHECK(past == DISK_E_LIMIT);

  // The emptiness queries cover at most the first 4096 sectors; the sectors - 1 query is reached
  // only when count > 0.
  const std::uint32_t count = std::min<std::uint32_t>(geometry.sectors, 4096);
  if (count > 0) {
    bool empty = false;
    (void)ImageIsRangeEmpty(image, nullptr, 0, count, &empty);
    bool absent = false;
    (void)ImageIsRangeAbsent(image, 0, count, &absent);
    (void)ImageIsRangeAbsent(image, geometry.sectors - 1, 1, &absent);
  }
  if (VmdkImage* vmdk = VmdkImageFromHandle(image)) {
    std::uint64_t grains = 0;
    (void)VmdkImageCountGrains(vmdk, &grains);
    TextEncoding encoding{};
    (void)VmdkImageDescriptor(vmdk, &encoding);
    (void)VmdkImageIsChild(vmdk);
  }
}

}  // namespace qvt::fuzz
