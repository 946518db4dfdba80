// The walk of one Btrfs tree, leaf items in key order to a visitor. It
// trusts nothing it reads: each node must carry its crc32c, the volume's
// fsid, its own logical address, the generation its parent (or root
// record) gave it and the tree's owner; levels step down by one, keys
// ascend across the whole tree, a node's first key is its parent's key for
// it, and item data stays inside the node. Every node visited is counted
// against a fixed capacity (and remembered), so a cycle or a damaged
// pointer ends in DISK_E_FS_BITMAP rather than a hang.
#ifndef QVT_FSMAP_BTRFSTREEWALK_H
#define QVT_FSMAP_BTRFSTREEWALK_H

#include <cstdint>

#include "BtrfsChunkMap.h"
#include "DiskResult.h"
#include "ImageHandle.h"

namespace qvt {

struct BtrfsKey {
  std::uint64_t objectid;
  std::uint8_t type;
  std::uint64_t offset;
};

// Called for each leaf item in ascending key order; anything but DISK_OK
// stops the walk with that code.
using BtrfsItemVisitor = DiskResult (*)(void* context, const BtrfsKey& key, const std::uint8_t* data,
                                        std::uint32_t size);

struct BtrfsTreeWalk {
  ImageHandle* image;
  std::uint64_t volumeByte;  // image byte of device byte 0
  const std::uint8_t* fsid;  // 16 bytes every header must carry
  std::uint32_t nodeSize;
  const BtrfsChunkMap* chunks;  // where the tree's nodes are looked up
  std::uint8_t* buffers;        // kMaxLevel nodes, one per level
  std::uint64_t* nodes;         // logical addresses of every node visited
  std::uint32_t nodeCount;
  std::uint32_t nodeCapacity;
};

struct BtrfsTreeRoot {
  std::uint64_t owner;  // the tree's objectid, in every header
  std::uint64_t logical;
  std::uint64_t generation;
  std::uint8_t level;
};

DiskResult WalkBtrfsTree(BtrfsTreeWalk* walk, const BtrfsTreeRoot& root, BtrfsItemVisitor visit, void* context);

}  // namespace qvt

#endif
