// The XFS superblock as the allocation reader needs it: the geometry of
// the groups, the format (version 4, or version 5 with its CRCs and
// feature words), the metadata UUID the version 5 headers must carry, and
// where the internal log lies.
#ifndef QVT_FSMAP_XFSSUPERBLOCK_H
#define QVT_FSMAP_XFSSUPERBLOCK_H

#include <cstddef>
#include <cstdint>

#include "DiskResult.h"

namespace qvt {

struct XfsGeometry {
  std::uint32_t blockSize;
  std::uint32_t sectorSize;
  std::uint32_t dataBlocks;
  std::uint32_t agBlocks;
  std::uint32_t agCount;
  std::uint32_t headerBlocks;
  bool crc;                     // version 5
  bool logV2;                   // log records may carry extension headers
  std::uint8_t uuid[16];        // the log records' UUID
  std::uint8_t metaUuid[16];    // the version 5 headers' UUID
  std::uint64_t logByte;        // volume byte of the internal log
  std::uint64_t logLength;      // its 512-byte log blocks
};

// Reads the superblock `sb` (g.sectorSize bytes are needed for a version 5
// CRC, so `available` says how many `sb` holds) of a volume of
// `volumeSectors` sectors. DISK_E_FS_UNKNOWN for anything not XFS or a
// layout or feature this reader does not follow; DISK_E_FS_BITMAP for an
// XFS that says it needs repair or is still being made.
DiskResult ParseXfsSuperblock(const std::uint8_t* sb, std::size_t available, std::uint32_t volumeSectors,
                              XfsGeometry* g);

// CRC-32C as XFS stores it: over `size` bytes of `p` with the four bytes
// at `crcAt` taken as zero, compared with the LE32 there.
bool XfsCrcHolds(const std::uint8_t* p, std::size_t size, std::size_t crcAt);

}  // namespace qvt

#endif
