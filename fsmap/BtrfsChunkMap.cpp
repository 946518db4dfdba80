/*
 * Builds and searches the sorted chunk table of a single-device volume. AddBtrfsChunk checks one
 * chunk item and appends it only above the previous chunk, so the array stays in ascending logical
 * order without sorting. AddBtrfsSysChunks feeds it from the superblock's key-plus-item array, and
 * FindBtrfsChunk relies on that order through FirstBtrfsChunkEndingAbove's binary search.
 */
#include "BtrfsChunkMap.h"

#include "BtrfsLayout.h"
#include "ByteOrder.h"

namespace qvt {

using namespace btrfs;

DiskResult AddBtrfsChunk(BtrfsChunkMap* map, std::uint64_t logical, const std::uint8_t* item, std::uint32_t size) {
  if (size < kChunkItemSize || map->count >= map->capacity) return DISK_E_FS_BITMAP;
  const std::uint64_t length = ReadLE64(item + kChunkLength);
  const std::uint64_t type = ReadLE64(item + kChunkType);
  const std::uint32_t stripes = ReadLE16(item + kChunkNumStripes);
  // The item must be exactly its fixed part plus its stripes; one stripe gives 48 + 32 = 80 bytes.
  if (size != kChunkItemSize + stripes * kStripeSize) return DISK_E_FS_BITMAP;
  if ((type & ~kGroupKnown) != 0 || (type & kGroupRaidProfiles) != 0 ||
      (type & (kGroupData | kGroupSystem | kGroupMetadata)) == 0) {
    return DISK_E_FS_BITMAP;
  }
  // DUP needs exactly two stripes, and anything else exactly one.
  if (stripes != ((type & kGroupDup) != 0 ? 2u : 1u)) return DISK_E_FS_BITMAP;
  const std::uint64_t ss = map->sectorSize;
  // The last test rejects a range whose end wraps past 2^64.
  if (length == 0 || length % ss != 0 || logical % ss != 0 || logical + length < logical) return DISK_E_FS_BITMAP;
  if (map->count > 0) {
    const BtrfsChunk& last = map->chunks[map->count - 1];
    if (logical < last.logical + last.length) return DISK_E_FS_BITMAP;
  }
  BtrfsChunk chunk{logical, length, type, {0, 0}, stripes, 0, false, 0, 0};
  for (std::uint32_t k = 0; k < stripes; ++k) {
    const std::uint8_t* s = item + kChunkItemSize + k * kStripeSize;
    const std::uint64_t offset = ReadLE64(s + kStripeOffset);
    // Btrfs allocates nothing in the device's first MiB.
    if (ReadLE64(s + kStripeDevid) != 1 || offset % ss != 0 || offset < kReservedHead || offset > map->deviceBytes ||
        length > map->deviceBytes - offset) {
      return DISK_E_FS_BITMAP;
    }
    chunk.stripe[k] = offset;
  }
  if (stripes == 2) {
    const std::uint64_t lo = chunk.stripe[0] < chunk.stripe[1] ? chunk.stripe[0] : chunk.stripe[1];
    // XOR of both offsets with the smaller leaves the larger; copies at 1 MiB and 2 MiB with a 1
    // MiB length just fit.
    const std::uint64_t hi = chunk.stripe[0] ^ chunk.stripe[1] ^ lo;
    if (hi - lo < length) return DISK_E_FS_BITMAP;  // the two copies overlap
  }
  map->chunks[map->count++] = chunk;
  return DISK_OK;
}

DiskResult AddBtrfsSysChunks(BtrfsChunkMap* map, const std::uint8_t* array, std::uint32_t size) {
  std::uint32_t at = 0;
  while (at < size) {
    if (size - at < kKeySize + kChunkItemSize) return DISK_E_FS_BITMAP;
    const std::uint8_t* key = array + at;
    if (ReadLE64(key) != kFirstChunkTreeObjectid || key[8] != kTypeChunkItem) return DISK_E_FS_BITMAP;
    const std::uint8_t* item = key + kKeySize;
    // The earlier check guarantees the fixed part is present, so reading the stripe count is in
    // bounds; the full size is checked next.
    const std::uint32_t itemSize = kChunkItemSize + ReadLE16(item + kChunkNumStripes) * kStripeSize;
    if (size - at - kKeySize < itemSize) return DISK_E_FS_BITMAP;
    const DiskResult r = AddBtrfsChunk(map, ReadLE64(key + 9), item, itemSize);
    if (r != DISK_OK) return r;
    at += kKeySize + itemSize;
  }
  // An empty array maps nothing, so it refuses the volume.
  return map->count == 0 ? DISK_E_FS_BITMAP : DISK_OK;
}

std::uint32_t FirstBtrfsChunkEndingAbove(const BtrfsChunkMap& map, std::uint64_t logical) {
  std::uint32_t lo = 0, hi = map.count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const BtrfsChunk& c = map.chunks[mid];
    // Chunks ending at or below `logical` are skipped; with chunks [0,4) and [4,8), logical 4
    // yields index 1.
    if (c.logical + c.length <= logical) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

BtrfsChunk* FindBtrfsChunk(const BtrfsChunkMap& map, std::uint64_t logical, std::uint64_t length) {
  const std::uint32_t k = FirstBtrfsChunkEndingAbove(map, logical);
  if (k >= map.count) return nullptr;
  BtrfsChunk& c = map.chunks[k];
  // Tests containment without computing logical + length, so no sum can overflow.
  if (logical < c.logical || length > c.length || logical - c.logical > c.length - length) return nullptr;
  return &c;
}

}  // namespace qvt
