#include "BtrfsFreeSpaceTree.h"

#include "BtrfsLayout.h"
#include "ByteOrder.h"

namespace qvt {
namespace {

using namespace btrfs;

struct Visit {
  BtrfsFreeSpaceLoad* load;
  const BtrfsChunk* group;  // the group of the last info item; null for a group gone
  bool orphan;              // the last info item's group no longer exists
  std::uint32_t infos;      // info items of existing groups
};

bool BitAt(const std::uint8_t* bits, std::uint64_t unit) { return ((bits[unit / 8] >> (unit % 8)) & 1) != 0; }

// Logical [from, from + length) of the current group is free on every copy.
DiskResult MarkFree(Visit* v, std::uint64_t from, std::uint64_t length) {
  const BtrfsFreeSpaceLoad& load = *v->load;
  const std::uint64_t ss = load.chunks->sectorSize;
  const BtrfsChunk* g = v->group;
  if (v->orphan) return DISK_OK;
  if (g == nullptr || length == 0 || from % ss != 0 || length % ss != 0 || from < g->logical || length > g->length ||
      from - g->logical > g->length - length) {
    return DISK_E_FS_BITMAP;
  }
  for (std::uint32_t s = 0; s < g->stripes; ++s) {
    const std::uint64_t first = (g->stripe[s] + (from - g->logical)) / ss;
    for (std::uint64_t unit = first; unit < first + length / ss; ++unit) {
      if (unit >= load.units || BitAt(load.bits, unit)) return DISK_E_FS_BITMAP;
      load.freeBits[unit / 8] = static_cast<std::uint8_t>(load.freeBits[unit / 8] | (1u << (unit % 8)));
    }
  }
  return DISK_OK;
}

DiskResult OnItem(void* context, const BtrfsKey& key, const std::uint8_t* data, std::uint32_t size) {
  auto* v = static_cast<Visit*>(context);
  const std::uint64_t ss = v->load->chunks->sectorSize;
  switch (key.type) {
    case kTypeFreeSpaceInfo: {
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
      if (g.logical != key.objectid || g.length != key.offset) return DISK_E_FS_BITMAP;
      v->group = &g;
      v->orphan = false;
      ++v->infos;
      return DISK_OK;
    }
    case kTypeFreeSpaceExtent:
      return MarkFree(v, key.objectid, key.offset);
    case kTypeFreeSpaceBitmap: {
      if (key.offset % ss != 0 || size < (key.offset / ss + 7) / 8) return DISK_E_FS_BITMAP;
      // Runs of set bits, each one range.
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
  Visit v{load, nullptr, false, 0};
  const DiskResult r = WalkBtrfsTree(walk, root, &OnItem, &v);
  if (r != DISK_OK) return r;
  // The info items come one per group, in key order, so a count says all.
  return v.infos == load->chunks->count ? DISK_OK : DISK_E_FS_BITMAP;
}

}  // namespace qvt
