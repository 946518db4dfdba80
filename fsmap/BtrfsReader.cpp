// The Btrfs reader (one device, profiles single and DUP): every sector
// starts in use; device space outside every device extent is cleared, and
// inside each block group the ranges no extent item covers, on every copy,
// less what a valid free-space tree does not list free. The first MiB, the
// superblock copies and every tree node read stay in use. The extent tree
// must add up to each block group's used bytes and to the superblock's, and
// the device extents must match the chunks stripe by stripe; anything else
// keeps the volume whole.
#include <cstring>

#include "BtrfsChunkMap.h"
#include "BtrfsFreeSpaceTree.h"
#include "BtrfsLayout.h"
#include "BtrfsSuperblock.h"
#include "BtrfsTreeWalk.h"
#include "ByteOrder.h"
#include "ClusterBitmap.h"
#include "FsHandlerTable.h"
#include "Heap.h"

namespace qvt {
namespace {

using namespace btrfs;

constexpr std::uint32_t kSectorBytes = 512;
// Chunks of a volume this reader maps: a 2 TiB volume of 1 GiB data chunks
// needs about two thousand.
constexpr std::uint32_t kChunkCapacity = 16384;
constexpr std::uint32_t kSysChunkCapacity = kSysChunkArrayMax / (kKeySize + kChunkItemSize + kStripeSize) + 1;
// Nodes of the root, chunk, device, extent and free-space trees together:
// 4 GiB of 16 KiB nodes, far more than these trees reach on any volume it
// maps.
constexpr std::uint32_t kNodeCapacity = 1u << 18;

struct Load {
  const BtrfsSuper* super;
  BtrfsChunkMap* chunks;
  std::uint8_t* bits;
  std::uint64_t cursor;  // the device pass: physical; the extent pass: logical
  std::uint32_t devItems;
  BtrfsTreeRoot extentRoot;
  BtrfsTreeRoot devRoot;
  BtrfsTreeRoot freeSpaceRoot;
  std::uint64_t units;  // bitmap units: the device's whole sectors
};

// Clears the whole sectors inside device bytes [from, to).
void ClearDevice(Load* load, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t ss = load->super->sectorSize;
  if (to > load->super->deviceBytes) to = load->super->deviceBytes;
  from = (from + ss - 1) / ss;
  to /= ss;
  if (from >= to) return;
  SetBitRange(load->bits, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from), false);
}

// Clears logical [from, to) on every copy of every chunk it touches.
void ClearLogical(Load* load, std::uint64_t from, std::uint64_t to) {
  const BtrfsChunkMap& map = *load->chunks;
  for (std::uint32_t k = FirstBtrfsChunkEndingAbove(map, from); k < map.count; ++k) {
    const BtrfsChunk& c = map.chunks[k];
    if (c.logical >= to) break;
    const std::uint64_t lo = from > c.logical ? from - c.logical : 0;
    const std::uint64_t hi = to - c.logical < c.length ? to - c.logical : c.length;
    for (std::uint32_t s = 0; s < c.stripes; ++s) ClearDevice(load, c.stripe[s] + lo, c.stripe[s] + hi);
  }
}

void MarkDevice(Load* load, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t ss = load->super->sectorSize;
  if (to > load->super->deviceBytes) to = load->super->deviceBytes;
  from /= ss;
  to = (to + ss - 1) / ss;
  if (from >= to) return;
  SetBitRange(load->bits, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from), true);
}

DiskResult OnChunkTreeItem(void* context, const BtrfsKey& key, const std::uint8_t* data, std::uint32_t size) {
  auto* load = static_cast<Load*>(context);
  if (key.type == kTypeChunkItem) {
    if (key.objectid != kFirstChunkTreeObjectid) return DISK_E_FS_BITMAP;
    return AddBtrfsChunk(load->chunks, key.offset, data, size);
  }
  if (key.type == kTypeDevItem) {
    if (size < kDevItemSize || key.offset != 1 || ReadLE64(data + kDevItemDevid) != 1 ||
        ReadLE64(data + kDevItemTotalBytes) != load->super->deviceBytes) {
      return DISK_E_FS_BITMAP;
    }
    ++load->devItems;
  }
  return DISK_OK;
}

DiskResult OnRootTreeItem(void* context, const BtrfsKey& key, const std::uint8_t* data, std::uint32_t size) {
  auto* load = static_cast<Load*>(context);
  // A balance under way moves extents between trees the reader does not follow.
  if (key.objectid == kBalanceObjectid || key.objectid == kTreeRelocObjectid) return DISK_E_FS_BITMAP;
  if (key.type != kTypeRootItem) return DISK_OK;
  if (key.objectid == kBlockGroupTree) return DISK_E_FS_BITMAP;
  BtrfsTreeRoot* root = key.objectid == kExtentTree      ? &load->extentRoot
                        : key.objectid == kDevTree       ? &load->devRoot
                        : key.objectid == kFreeSpaceTree ? &load->freeSpaceRoot
                                                         : nullptr;
  if (root == nullptr) return DISK_OK;
  if (size < kRootItemMinSize || root->owner != 0) return DISK_E_FS_BITMAP;
  *root = BtrfsTreeRoot{key.objectid, ReadLE64(data + kRootItemBytenr), ReadLE64(data + kRootItemGeneration),
                        data[kRootItemLevel]};
  if (root->generation > load->super->generation) return DISK_E_FS_BITMAP;
  return DISK_OK;
}

DiskResult OnDevTreeItem(void* context, const BtrfsKey& key, const std::uint8_t* data, std::uint32_t size) {
  auto* load = static_cast<Load*>(context);
  if (key.type == kTypeDevReplace) {
    if (size < kDevReplaceItemSize) return DISK_E_FS_BITMAP;
    const std::uint64_t state = ReadLE64(data + kDevReplaceState);
    return state == kReplaceNeverStarted || state == kReplaceFinished || state == kReplaceCanceled ? DISK_OK
                                                                                                   : DISK_E_FS_BITMAP;
  }
  if (key.type != kTypeDevExtent) return DISK_OK;
  if (key.objectid != 1 || size < kDevExtentSize || ReadLE64(data + kDevExtentChunkTree) != kChunkTree ||
      ReadLE64(data + kDevExtentChunkObjectid) != kFirstChunkTreeObjectid) {
    return DISK_E_FS_BITMAP;
  }
  const std::uint64_t physical = key.offset;
  const std::uint64_t length = ReadLE64(data + kDevExtentLength);
  BtrfsChunk* chunk = FindBtrfsChunk(*load->chunks, ReadLE64(data + kDevExtentChunkOffset), 1);
  if (chunk == nullptr || chunk->logical != ReadLE64(data + kDevExtentChunkOffset) || chunk->length != length ||
      physical < load->cursor) {
    return DISK_E_FS_BITMAP;
  }
  std::uint32_t stripe = 0;
  while (stripe < chunk->stripes && (chunk->stripe[stripe] != physical || (chunk->devExtents >> stripe & 1) != 0)) {
    ++stripe;
  }
  if (stripe == chunk->stripes) return DISK_E_FS_BITMAP;
  chunk->devExtents |= 1u << stripe;
  ClearDevice(load, load->cursor, physical);
  load->cursor = physical + length;  // inside the device: the chunk's stripe is
  return DISK_OK;
}

DiskResult OnExtentTreeItem(void* context, const BtrfsKey& key, const std::uint8_t* data, std::uint32_t size) {
  auto* load = static_cast<Load*>(context);
  if (key.type == kTypeBlockGroupItem) {
    BtrfsChunk* chunk = FindBtrfsChunk(*load->chunks, key.objectid, key.offset);
    if (chunk == nullptr || chunk->logical != key.objectid || chunk->length != key.offset || chunk->groupSeen ||
        size < kBlockGroupItemSize || ReadLE64(data + kBlockGroupFlags) != chunk->type) {
      return DISK_E_FS_BITMAP;
    }
    chunk->groupSeen = true;
    chunk->groupUsed = ReadLE64(data + kBlockGroupUsed);
    return DISK_OK;
  }
  if (key.type != kTypeExtentItem && key.type != kTypeMetadataItem) return DISK_OK;
  const std::uint64_t length = key.type == kTypeExtentItem ? key.offset : load->super->nodeSize;
  BtrfsChunk* chunk = FindBtrfsChunk(*load->chunks, key.objectid, length);
  // Extents are whole sectors, never overlap, and come in address order.
  const std::uint64_t ss = load->super->sectorSize;
  if (length == 0 || key.objectid % ss != 0 || length % ss != 0 || chunk == nullptr || key.objectid < load->cursor) {
    return DISK_E_FS_BITMAP;
  }
  ClearLogical(load, load->cursor, key.objectid);
  load->cursor = key.objectid + length;
  chunk->extentBytes += length;
  return DISK_OK;
}

// The extent pass's totals and the device pass's claims, chunk by chunk.
DiskResult CheckTotals(const Load& load) {
  std::uint64_t used = 0;
  for (std::uint32_t k = 0; k < load.chunks->count; ++k) {
    const BtrfsChunk& c = load.chunks->chunks[k];
    if (!c.groupSeen || c.groupUsed != c.extentBytes || c.devExtents != (1u << c.stripes) - 1) {
      return DISK_E_FS_BITMAP;
    }
    used += c.extentBytes;
  }
  return used == load.super->bytesUsed ? DISK_OK : DISK_E_FS_BITMAP;
}

// Every sysarray chunk must be the chunk tree's own, unchanged.
DiskResult CheckBootstrap(const BtrfsChunkMap& sys, const BtrfsChunkMap& all) {
  for (std::uint32_t k = 0; k < sys.count; ++k) {
    const BtrfsChunk& a = sys.chunks[k];
    const BtrfsChunk* b = FindBtrfsChunk(all, a.logical, a.length);
    if (b == nullptr || b->logical != a.logical || b->length != a.length || b->type != a.type ||
        b->stripes != a.stripes || b->stripe[0] != a.stripe[0] || b->stripe[1] != a.stripe[1]) {
      return DISK_E_FS_BITMAP;
    }
  }
  return DISK_OK;
}

// The nodes read, the first MiB and the superblock copies: in use whatever
// the passes cleared.
DiskResult MarkReserved(Load* load, const BtrfsTreeWalk& walk) {
  for (std::uint32_t k = 0; k < walk.nodeCount; ++k) {
    const BtrfsChunk* c = FindBtrfsChunk(*load->chunks, walk.nodes[k], load->super->nodeSize);
    if (c == nullptr) return DISK_E_FS_BITMAP;
    for (std::uint32_t s = 0; s < c->stripes; ++s) {
      const std::uint64_t at = c->stripe[s] + (walk.nodes[k] - c->logical);
      MarkDevice(load, at, at + load->super->nodeSize);
    }
  }
  MarkDevice(load, 0, kReservedHead);
  for (const std::uint64_t mirror : kMirrorOffsets) MarkDevice(load, mirror, mirror + kSuperSize);
  return DISK_OK;
}

// Only what both trees call free stays clear.
DiskResult KeepWhatTheFreeSpaceTreeUses(Load* load, BtrfsTreeWalk* walk) {
  if (load->freeSpaceRoot.owner == 0) return DISK_E_FS_BITMAP;
  const std::size_t bytes = static_cast<std::size_t>((load->units + 7) / 8);
  HeapBlock freeBlock(bytes);
  if (!freeBlock) return DISK_E_NOMEM;
  auto* freeBits = static_cast<std::uint8_t*>(freeBlock.get());
  // Outside the chunks the device tree alone decides.
  std::memset(freeBits, 0xFF, bytes);
  const std::uint64_t ss = load->super->sectorSize;
  for (std::uint32_t k = 0; k < load->chunks->count; ++k) {
    const BtrfsChunk& c = load->chunks->chunks[k];
    for (std::uint32_t s = 0; s < c.stripes; ++s) {
      SetBitRange(freeBits, static_cast<std::uint32_t>(c.stripe[s] / ss), static_cast<std::uint32_t>(c.length / ss),
                  false);
    }
  }
  BtrfsFreeSpaceLoad fst{load->chunks, load->bits, freeBits, load->units};
  const DiskResult r = LoadBtrfsFreeSpaceTree(walk, load->freeSpaceRoot, &fst);
  if (r != DISK_OK) return r;
  for (std::size_t k = 0; k < bytes; ++k) load->bits[k] = static_cast<std::uint8_t>(load->bits[k] | ~freeBits[k]);
  return DISK_OK;
}

DiskResult LoadTrees(Load* load, BtrfsTreeWalk* walk, BtrfsChunkMap* sys) {
  const BtrfsSuper& sb = *load->super;
  DiskResult r = AddBtrfsSysChunks(sys, sb.sysChunkArray, sb.sysChunkArraySize);
  if (r != DISK_OK) return r;
  walk->chunks = sys;
  r = WalkBtrfsTree(walk, {kChunkTree, sb.chunkRoot, sb.chunkRootGeneration, sb.chunkRootLevel}, &OnChunkTreeItem,
                    load);
  if (r != DISK_OK) return r;
  if (load->devItems != 1) return DISK_E_FS_BITMAP;
  r = CheckBootstrap(*sys, *load->chunks);
  if (r != DISK_OK) return r;
  walk->chunks = load->chunks;
  r = WalkBtrfsTree(walk, {kRootTree, sb.root, sb.generation, sb.rootLevel}, &OnRootTreeItem, load);
  if (r != DISK_OK) return r;
  if (load->extentRoot.owner == 0 || load->devRoot.owner == 0) return DISK_E_FS_BITMAP;
  load->cursor = 0;
  r = WalkBtrfsTree(walk, load->devRoot, &OnDevTreeItem, load);
  if (r != DISK_OK) return r;
  ClearDevice(load, load->cursor, sb.deviceBytes);
  load->cursor = 0;
  r = WalkBtrfsTree(walk, load->extentRoot, &OnExtentTreeItem, load);
  if (r != DISK_OK) return r;
  ClearLogical(load, load->cursor, ~0ull);
  r = CheckTotals(*load);
  if (r != DISK_OK) return r;
  if (sb.freeSpaceTreeValid) {
    r = KeepWhatTheFreeSpaceTreeUses(load, walk);
    if (r != DISK_OK) return r;
  }
  return MarkReserved(load, *walk);
}

DiskResult LoadVolume(Load* load, ImageHandle* image, std::uint64_t volumeByte) {
  const BtrfsSuper& sb = *load->super;
  HeapBlock chunks(sizeof(BtrfsChunk) * kChunkCapacity);
  HeapBlock sysChunks(sizeof(BtrfsChunk) * kSysChunkCapacity);
  HeapBlock buffers(static_cast<std::size_t>(kMaxLevel) * sb.nodeSize);
  HeapBlock nodes(sizeof(std::uint64_t) * kNodeCapacity);
  if (!chunks || !sysChunks || !buffers || !nodes) return DISK_E_NOMEM;
  BtrfsChunkMap all{static_cast<BtrfsChunk*>(chunks.get()), 0, kChunkCapacity, sb.deviceBytes, sb.sectorSize};
  BtrfsChunkMap sys{static_cast<BtrfsChunk*>(sysChunks.get()), 0, kSysChunkCapacity, sb.deviceBytes, sb.sectorSize};
  load->chunks = &all;
  BtrfsTreeWalk walk{image,
                     volumeByte,
                     sb.nodeFsid,
                     sb.nodeSize,
                     &sys,
                     static_cast<std::uint8_t*>(buffers.get()),
                     static_cast<std::uint64_t*>(nodes.get()),
                     0,
                     kNodeCapacity};
  const DiskResult r = LoadTrees(load, &walk, &sys);
  load->chunks = nullptr;
  return r;
}

DiskResult BtrfsOpen(void** state, ImageHandle* image, std::uint32_t first, std::uint32_t count) {
  *state = nullptr;
  const std::uint64_t volumeByte = static_cast<std::uint64_t>(first) * kSectorBytes;
  HeapBlock superBlock(sizeof(BtrfsSuper));
  if (!superBlock) return DISK_E_NOMEM;
  auto* sb = static_cast<BtrfsSuper*>(superBlock.get());
  DiskResult r = ReadBtrfsSuperblock(image, volumeByte, static_cast<std::uint64_t>(count) * kSectorBytes, sb);
  if (r != DISK_OK) return r;
  const std::uint64_t units = sb->deviceBytes / sb->sectorSize;  // below 2^32: the volume is
  ClusterBitmap* map = NewClusterBitmap(first, sb->sectorSize / kSectorBytes, static_cast<std::uint32_t>(units),
                                        static_cast<std::size_t>((units + 7) / 8));
  if (map == nullptr) return DISK_E_NOMEM;
  std::memset(map->bits, 0xFF, map->bitmapBytes);
  Load load{sb, nullptr, map->bits, 0, 0, {}, {}, {}, units};
  r = LoadVolume(&load, image, volumeByte);
  if (r != DISK_OK) {
    FreeClusterBitmap(map);
    return r;
  }
  *state = map;
  return DISK_OK;
}

}  // namespace

const FsHandler kBtrfsHandler{"Btrfs", &BtrfsOpen, &ClusterBitmapQuery, &FreeClusterBitmap};

}  // namespace qvt
