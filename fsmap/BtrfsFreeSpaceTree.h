// The free-space tree, where the superblock vouches for it, as a second
// witness beside the extent tree: every range it lists free must be free by
// the extent tree too (or the volume is refused), and only what both call
// free may be left out of a copy.
#ifndef QVT_FSMAP_BTRFSFREESPACETREE_H
#define QVT_FSMAP_BTRFSFREESPACETREE_H

#include <cstdint>

#include "BtrfsChunkMap.h"
#include "BtrfsTreeWalk.h"
#include "DiskResult.h"

namespace qvt {

struct BtrfsFreeSpaceLoad {
  const BtrfsChunkMap* chunks;
  const std::uint8_t* bits;  // the device's units by the extent tree, 1 = in use
  std::uint8_t* freeBits;    // clear over every chunk's copies on entry; the tree's free units set
  std::uint64_t units;       // units of the device
};

// Walks the tree at `root`. DISK_E_FS_BITMAP when it lists as free a unit
// the extent tree uses, lists space outside its group, or leaves a block
// group without its info item.
DiskResult LoadBtrfsFreeSpaceTree(BtrfsTreeWalk* walk, const BtrfsTreeRoot& root, BtrfsFreeSpaceLoad* load);

}  // namespace qvt

#endif
