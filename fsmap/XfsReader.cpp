// The XFS reader (version 4, and version 5 with its CRCs): every block
// starts in use and the free extents of each allocation group's
// by-block-number tree are cleared. A log that is not clean, anything
// outside these formats, or any header that disagrees with the superblock
// rejects the volume so that it stays in use as a whole.
#include <cstring>

#include "ByteOrder.h"
#include "ClusterBitmap.h"
#include "FsHandlerTable.h"
#include "Heap.h"
#include "XfsFreeSpaceTree.h"
#include "XfsLayout.h"
#include "XfsLog.h"
#include "XfsSuperblock.h"

namespace qvt {
namespace {

constexpr std::uint32_t kSectorBytes = 512;
// Tree blocks remembered per group walk (a power of two); trees this large
// (tens of millions of free extents in one group) are not trusted.
constexpr std::uint32_t kTreeBlockCapacity = 65536;
// The superblock and AGF are read a whole sector of the volume at a time
// (the version 5 CRC covers it); XFS sectors are at most 32 KiB.
constexpr std::uint32_t kMaxSectorBytes = 32768;

struct XfsLoad {
  ImageHandle* image;
  std::uint64_t volumeByte;
  XfsGeometry geometry;
  std::uint8_t* bits;
  std::uint8_t* sector;       // one volume sector: a group's superblock copy or AGF
  std::uint8_t* buffers;      // one block per tree level
  std::uint32_t* treeBlocks;
  std::uint32_t* seen;
};

DiskResult LoadGroup(XfsLoad* load, std::uint32_t ag) {
  const XfsGeometry& g = load->geometry;
  const std::uint32_t firstBlock = ag * g.agBlocks;  // below dataBlocks < 2^32
  const std::uint32_t blocks = g.dataBlocks - firstBlock < g.agBlocks ? g.dataBlocks - firstBlock : g.agBlocks;
  const std::uint64_t groupByte = load->volumeByte + static_cast<std::uint64_t>(firstBlock) * g.blockSize;
  DiskResult r = ImageRead(load->image, groupByte, kSectorBytes, load->sector);
  if (r != DISK_OK) return r;
  if (ReadBE32(load->sector + xfs::kSbMagic) != xfs::kSuperMagic) return DISK_E_FS_UNKNOWN;
  const std::uint32_t agfBytes = g.crc ? g.sectorSize : kSectorBytes;
  r = ImageRead(load->image, groupByte + g.sectorSize, agfBytes, load->sector);
  if (r != DISK_OK) return r;
  const std::uint8_t* agf = load->sector;
  if (ReadBE32(agf + xfs::kAgfMagic) != xfs::kAgfMagicValue || ReadBE32(agf + xfs::kAgfSeqNo) != ag ||
      ReadBE32(agf + xfs::kAgfLength) != blocks) {
    return DISK_E_FS_UNKNOWN;
  }
  if (g.crc && (!XfsCrcHolds(agf, agfBytes, xfs::kAgfCrc) ||
                std::memcmp(agf + xfs::kAgfUuid, g.metaUuid, sizeof g.metaUuid) != 0)) {
    return DISK_E_FS_UNKNOWN;
  }
  const XfsTreeRoot bno{ReadBE32(agf + xfs::kAgfBnoRoot), ReadBE32(agf + xfs::kAgfBnoLevel)};
  const XfsTreeRoot cnt{ReadBE32(agf + xfs::kAgfCntRoot), ReadBE32(agf + xfs::kAgfCntLevel)};
  XfsGroupWalk walk{load->image, groupByte, g.blockSize, blocks, g.headerBlocks, firstBlock,
                    load->bits, load->buffers, load->treeBlocks, kTreeBlockCapacity,
                    load->seen, g.crc, ag, static_cast<std::uint64_t>(firstBlock) * (g.blockSize / kSectorBytes),
                    g.metaUuid};
  return ClearXfsFreeExtents(&walk, bno, cnt, ReadBE32(agf + xfs::kAgfFreeBlocks));
}

DiskResult LoadGroups(XfsLoad* load) {
  HeapBlock sector(load->geometry.sectorSize);
  HeapBlock buffers(static_cast<std::size_t>(xfs::kMaxTreeLevels) * load->geometry.blockSize);
  HeapBlock treeBlocks(sizeof(std::uint32_t) * kTreeBlockCapacity);
  HeapBlock seen(sizeof(std::uint32_t) * 2 * kTreeBlockCapacity);
  if (!sector || !buffers || !treeBlocks || !seen) return DISK_E_NOMEM;
  load->seen = static_cast<std::uint32_t*>(seen.get());
  std::memset(load->seen, 0xFF, sizeof(std::uint32_t) * 2 * kTreeBlockCapacity);
  load->sector = static_cast<std::uint8_t*>(sector.get());
  load->buffers = static_cast<std::uint8_t*>(buffers.get());
  load->treeBlocks = static_cast<std::uint32_t*>(treeBlocks.get());
  for (std::uint32_t ag = 0; ag < load->geometry.agCount; ++ag) {
    const DiskResult r = LoadGroup(load, ag);
    if (r != DISK_OK) return r;
  }
  return DISK_OK;
}

// The first 512 bytes say how long the sector is; a version 5 superblock's
// CRC needs all of it.
DiskResult ReadSuperblock(ImageHandle* image, std::uint64_t volumeByte, std::uint32_t count, XfsGeometry* g) {
  std::uint8_t first[kSectorBytes];
  DiskResult r = ImageRead(image, volumeByte, kSectorBytes, first);
  if (r != DISK_OK) return r;
  r = ParseXfsSuperblock(first, kSectorBytes, count, g);
  if (r == DISK_OK || g->sectorSize <= kSectorBytes || g->sectorSize > kMaxSectorBytes ||
      ReadBE32(first + xfs::kSbMagic) != xfs::kSuperMagic) {
    return r;
  }
  HeapBlock sector(g->sectorSize);
  if (!sector) return DISK_E_NOMEM;
  std::uint8_t* sb = static_cast<std::uint8_t*>(sector.get());
  r = ImageRead(image, volumeByte, g->sectorSize, sb);
  if (r != DISK_OK) return r;
  return ParseXfsSuperblock(sb, g->sectorSize, count, g);
}

DiskResult XfsOpen(void** state, ImageHandle* image, std::uint32_t first, std::uint32_t count) {
  *state = nullptr;
  const std::uint64_t volumeByte = static_cast<std::uint64_t>(first) * kSectorBytes;
  XfsLoad load{image, volumeByte, {}, nullptr, nullptr, nullptr, nullptr, nullptr};
  DiskResult r = ReadSuperblock(image, volumeByte, count, &load.geometry);
  if (r != DISK_OK) return r;
  const XfsGeometry& g = load.geometry;
  r = CheckXfsLogClean(image, volumeByte, g);
  if (r != DISK_OK) return r;
  ClusterBitmap* map = NewClusterBitmap(first, g.blockSize / kSectorBytes, g.dataBlocks, (g.dataBlocks + 7ull) / 8);
  if (map == nullptr) return DISK_E_NOMEM;
  std::memset(map->bits, 0xFF, map->bitmapBytes);
  load.bits = map->bits;
  r = LoadGroups(&load);
  if (r != DISK_OK) {
    FreeClusterBitmap(map);
    return r;
  }
  *state = map;
  return DISK_OK;
}

}  // namespace

const FsHandler kXfsHandler{"XFS", &XfsOpen, &ClusterBitmapQuery, &FreeClusterBitmap};

}  // namespace qvt
