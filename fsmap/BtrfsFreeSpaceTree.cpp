#include "BtrfsFreeSpaceTree.h"

#include "BtrfsLayout.h"
#include "ByteOrder.h"
#include "FsHandlers.h"

namespace qvt {
namespace {

using namespace btrfs;

struct Visit {
  BtrfsFreeSpaceLoad* load;
  const BtrfsChunk* group;  // the group of the last info item; null for a group gone
  bool orphan;              // the last info item's group no longer exists
  bool bitmaps;             // the group's free space is kept as bitmaps
  std::uint32_t infos;      // info items of existing groups
  std::uint32_t expected;   // the info item's extent count
  std::uint32_t extents;    // free extents met under it so far
  std::uint64_t itemEnd;    // logical end of the group's last extent or bitmap item
  std::uint64_t runEnd;     // logical end of the group's last free range
};

bool BitAt(const std::uint8_t* bits, std::uint64_t unit) { return ((bits[unit / 8] >> (unit % 8)) & 1) != 0; }

// Whether any of units [first, first + count) is set, a byte at a time
// where it can.
bool AnySet(const std::uint8_t* bits, std::uint64_t first, std::uint64_t count) {
  std::uint64_t unit = first;
  const std::uint64_t end = first + count;
  for (; unit < end && unit % 8 != 0; ++unit) {
    if (BitAt(bits, unit)) return true;
  }
  for (; unit + 8 <= end; unit += 8) {
    if (bits[unit / 8] != 0) return true;
  }
  for (; unit < end; ++unit) {
    if (BitAt(bits, unit)) return true;
  }
  return false;
}

// The group before the next info item (or the tree's end) must have had
// as many free extents as its info item said.
DiskResult CloseGroup(const Visit& v) {
  if (v.group == nullptr) return DISK_OK;
  return v.extents == v.expected ? DISK_OK : DISK_E_FS_BITMAP;
}

// An extent or bitmap item's logical range [from, from + length): inside
// the current group, after the group's previous item. Ranges that overlap
// would let a forged leaf mark the same units again and again.
DiskResult TakeItemRange(Visit* v, std::uint64_t from, std::uint64_t length) {
  const std::uint64_t ss = v->load->chunks->sectorSize;
  const BtrfsChunk* g = v->group;
  if (from + length < from) return DISK_E_FS_BITMAP;
  if (v->orphan) return DISK_OK;
  if (g == nullptr || length == 0 || from % ss != 0 || length % ss != 0 || from < v->itemEnd || length > g->length ||
      from - g->logical > g->length - length) {
    return DISK_E_FS_BITMAP;
  }
  v->itemEnd = from + length;
  return DISK_OK;
}

// Logical [from, from + length) of the current group, already inside it
// and after every earlier range, is free on every copy.
DiskResult MarkFree(Visit* v, std::uint64_t from, std::uint64_t length) {
  const BtrfsFreeSpaceLoad& load = *v->load;
  const std::uint64_t ss = load.chunks->sectorSize;
  const BtrfsChunk* g = v->group;
  // A run of a bitmap that goes on where the last one stopped (across two
  // bitmap items) is the same free extent.
  if (!v->bitmaps || from != v->runEnd || v->extents == 0) ++v->extents;
  v->runEnd = from + length;
  const std::uint64_t count = length / ss;
  for (std::uint32_t s = 0; s < g->stripes; ++s) {
    const std::uint64_t first = (g->stripe[s] + (from - g->logical)) / ss;
    if (first > load.units || count > load.units - first || AnySet(load.bits, first, count)) return DISK_E_FS_BITMAP;
    SetBitRange(load.freeBits, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count), true);
  }
  return DISK_OK;
}

DiskResult OnItem(void* context, const BtrfsKey& key, const std::uint8_t* data, std::uint32_t size) {
  auto* v = static_cast<Visit*>(context);
  const std::uint64_t ss = v->load->chunks->sectorSize;
  switch (key.type) {
    case kTypeFreeSpaceInfo: {
      const DiskResult closed = CloseGroup(*v);
      if (closed != DISK_OK) return closed;
      // Its key sorts before every range of its group. mkfs.btrfs leaves
      // the entries of the groups it made for itself and removed; Btrfs
      // never hands out their logical addresses again, so they touch no
      // chunk and free nothing.
      const BtrfsChunkMap& map = *v->load->chunks;
      const std::uint32_t k = FirstBtrfsChunkEndingAbove(map, key.objectid);
      if (key.objectid + key.offset < key.objectid) return DISK_E_FS_BITMAP;
      if (k == map.count || map.chunks[k].logical >= key.objectid + key.offset) {
        v->group = nullptr;
        v->orphan = true;
        return DISK_OK;
      }
      const BtrfsChunk& g = map.chunks[k];
      if (g.logical != key.objectid || g.length != key.offset || size < kFreeSpaceInfoSize) return DISK_E_FS_BITMAP;
      const std::uint32_t flags = ReadLE32(data + kFreeSpaceInfoFlags);
      if ((flags & ~kFreeSpaceUsingBitmaps) != 0) return DISK_E_FS_BITMAP;
      v->group = &g;
      v->orphan = false;
      v->bitmaps = flags != 0;
      v->expected = ReadLE32(data + kFreeSpaceInfoExtentCount);
      v->extents = 0;
      v->itemEnd = g.logical;
      v->runEnd = g.logical;
      ++v->infos;
      return DISK_OK;
    }
    case kTypeFreeSpaceExtent: {
      if (!v->orphan && v->bitmaps) return DISK_E_FS_BITMAP;
      const DiskResult r = TakeItemRange(v, key.objectid, key.offset);
      if (r != DISK_OK || v->orphan) return r;
      return MarkFree(v, key.objectid, key.offset);
    }
    case kTypeFreeSpaceBitmap: {
      if (!v->orphan && !v->bitmaps) return DISK_E_FS_BITMAP;
      const DiskResult taken = TakeItemRange(v, key.objectid, key.offset);
      if (taken != DISK_OK || v->orphan) return taken;
      if (size < (key.offset / ss + 7) / 8) return DISK_E_FS_BITMAP;
      // Runs of set bits, each one range; the item lies inside its group,
      // so no unit's address wraps.
      const std::uint64_t bitsInMap = key.offset / ss;
      std::uint64_t k = 0;
      while (k < bitsInMap) {
        if (!BitAt(data, k)) {
          ++k;
          continue;
        }
        std::uint64_t end = k;
        while (end < bitsInMap && BitAt(data, end)) ++end;
        const DiskResult r = MarkFree(v, key.objectid + k * ss, (end - k) * ss);
        if (r != DISK_OK) return r;
        k = end;
      }
      return DISK_OK;
    }
    default:
      return DISK_E_FS_BITMAP;
  }
}

}  // namespace

DiskResult LoadBtrfsFreeSpaceTree(BtrfsTreeWalk* walk, const BtrfsTreeRoot& root, BtrfsFreeSpaceLoad* load) {
  Visit v{load, nullptr, false, false, 0, 0, 0, 0, 0};
  DiskResult r = WalkBtrfsTree(walk, root, &OnItem, &v);
  if (r != DISK_OK) return r;
  r = CloseGroup(v);
  if (r != DISK_OK) return r;
  // The info items come one per group, in key order, so a count says all.
  return v.infos == load->chunks->count ? DISK_OK : DISK_E_FS_BITMAP;
}

}  // namespace qvt
