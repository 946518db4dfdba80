// The two allocation queries: is a range free through the whole chain (a
// copy would not have to carry it), and is it absent from this file alone.
#include "Heap.h"
#include "VhdBlocks.h"
#include "VhdImage.h"

namespace qvt {
namespace {

bool RangeFits(const VhdImage& m, std::uint32_t first, std::uint32_t count) {
  return first <= m.sectors && count <= m.sectors - first;
}

DiskResult BelowIsFree(VhdImage* m, const AllocationMap* map, std::uint32_t first,
                       std::uint32_t count, bool* free) {
  if (m->parent.kind == IMAGE_NONE) {
    *free = true;
    return DISK_OK;
  }
  return ImageIsRangeEmpty(&m->parent, map, first, count, free);
}

// Held sectors are free when they are all zero; the others are the
// parent's question. Runs of equal bits are asked at once.
DiskResult AllocatedIsFree(VhdImage* m, const AllocationMap* map, std::uint32_t block,
                           std::uint32_t from, std::uint32_t count, bool* free) {
  DiskResult r = VhdCacheBitmap(m, block);
  if (r != DISK_OK) return r;
  const std::uint32_t diskBase = block * m->sectorsPerBlock;
  const std::uint32_t end = from + count;
  constexpr std::uint32_t kChunkSectors = 128;
  HeapBlock area(kChunkSectors * kSectorSize);
  if (!area) return DISK_E_NOMEM;
  auto* chunk = static_cast<std::uint8_t*>(area.get());
  for (std::uint32_t s = from; s < end;) {
    const std::uint32_t run = VhdBitRun(m->bitmap, s, end);
    if (VhdBitIsSet(m->bitmap, s)) {
      for (std::uint32_t done = 0; done < run;) {
        const std::uint32_t n = run - done < kChunkSectors ? run - done : kChunkSectors;
        const std::uint64_t at = VhdBlockData(*m, block) + static_cast<std::uint64_t>(s + done) * kSectorSize;
        if (!StreamRead(&m->file, at, n * kSectorSize, chunk)) return DISK_E_READ;
        if (!VhdIsZero(chunk, n * kSectorSize)) {
          *free = false;
          return DISK_OK;
        }
        done += n;
      }
    } else {
      r = BelowIsFree(m, map, diskBase + s, run, free);
      if (r != DISK_OK || !*free) return r;
    }
    s += run;
  }
  *free = true;
  return DISK_OK;
}

}  // namespace

DiskResult VhdImageIsRangeEmpty(VhdImage* m, const AllocationMap* map, std::uint32_t first,
                                std::uint32_t count, bool* empty) {
  if (!RangeFits(*m, first, count)) return DISK_E_LIMIT;
  *empty = true;
  const std::uint32_t end = first + count;  // within the disk: RangeFits
  for (std::uint32_t s = first; s < end;) {
    const VhdSectorPiece p = VhdPieceOf(*m, s, end);
    bool free = true;
    const DiskResult r = m->bat[p.block] == kVhdUnusedBlock
                             ? BelowIsFree(m, map, s, p.count, &free)
                             : AllocatedIsFree(m, map, p.block, p.within, p.count, &free);
    if (r != DISK_OK) return r;
    if (!free) {
      *empty = false;
      return DISK_OK;
    }
    s += p.count;
  }
  return DISK_OK;
}

DiskResult VhdImageIsRangeAbsent(VhdImage* m, std::uint32_t first, std::uint32_t count,
                                 bool* absent) {
  if (!RangeFits(*m, first, count)) return DISK_E_LIMIT;
  *absent = true;
  const std::uint32_t end = first + count;  // within the disk: RangeFits
  for (std::uint32_t s = first; s < end;) {
    const VhdSectorPiece p = VhdPieceOf(*m, s, end);
    if (m->bat[p.block] != kVhdUnusedBlock) {
      const DiskResult r = VhdCacheBitmap(m, p.block);
      if (r != DISK_OK) return r;
      if (VhdBitRun(m->bitmap, p.within, p.within + p.count) != p.count ||
          VhdBitIsSet(m->bitmap, p.within)) {
        *absent = false;
        return DISK_OK;
      }
    }
    s += p.count;
  }
  return DISK_OK;
}

}  // namespace qvt
