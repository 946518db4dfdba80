// The Btrfs superblock as the allocation reader takes it: the primary copy
// parsed and checked, and its mirrors consulted only to learn that the
// primary is stale. Everything the reader does not understand (other
// checksum types, several devices, a log tree to replay, features that
// change the layout) refuses the volume here.
#ifndef QVT_FSMAP_BTRFSSUPERBLOCK_H
#define QVT_FSMAP_BTRFSSUPERBLOCK_H

#include <cstdint>

#include "BtrfsLayout.h"
#include "DiskResult.h"
#include "ImageHandle.h"

namespace qvt {

struct BtrfsSuper {
  std::uint8_t nodeFsid[16];  // what every tree node's header must carry
  std::uint64_t generation;
  std::uint64_t root;
  std::uint64_t chunkRoot;
  std::uint64_t chunkRootGeneration;
  std::uint64_t bytesUsed;
  std::uint64_t deviceBytes;  // the one device's size, within the volume
  std::uint32_t sectorSize;
  std::uint32_t nodeSize;
  std::uint8_t rootLevel;
  std::uint8_t chunkRootLevel;
  bool freeSpaceTreeValid;  // the free-space tree is there and up to date
  std::uint32_t sysChunkArraySize;
  std::uint8_t sysChunkArray[btrfs::kSysChunkArrayMax];
};

// Parses the primary superblock `sb` (kSuperSize bytes) of a volume of
// `volumeBytes` bytes. DISK_E_FS_UNKNOWN when it is not Btrfs,
// DISK_E_FS_BITMAP when it is but this reader must keep it whole.
DiskResult ParseBtrfsSuperblock(const std::uint8_t* sb, std::uint64_t volumeBytes, BtrfsSuper* out);

// Reads and parses the primary superblock of the volume at image byte
// `volumeByte`, then the mirrors that fit on the device: a valid mirror of
// the same filesystem with a newer generation means the primary is stale
// (DISK_E_FS_BITMAP).
DiskResult ReadBtrfsSuperblock(ImageHandle* image, std::uint64_t volumeByte, std::uint64_t volumeBytes,
                               BtrfsSuper* out);

}  // namespace qvt

#endif
