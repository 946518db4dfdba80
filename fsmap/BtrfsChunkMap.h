// The logical-to-physical map of a single-device Btrfs volume: its chunks
// (block groups' homes), each of profile single (one stripe) or DUP (two
// copies on the one device), in ascending logical order. A chunk item in
// any other shape (RAID profiles, other devices, stripes off the device)
// refuses the volume: the reader never guesses where a chunk lives.
#ifndef QVT_FSMAP_BTRFSCHUNKMAP_H
#define QVT_FSMAP_BTRFSCHUNKMAP_H

#include <cstdint>

#include "DiskResult.h"

namespace qvt {

struct BtrfsChunk {
  std::uint64_t logical;
  std::uint64_t length;
  std::uint64_t type;
  std::uint64_t stripe[2];    // device bytes of each copy
  std::uint32_t stripes;      // 1 or 2
  std::uint32_t devExtents;   // bit k: a device extent claimed stripe k
  bool groupSeen;             // its block group item was found
  std::uint64_t groupUsed;    // that item's used bytes
  std::uint64_t extentBytes;  // the extent tree's extents inside it
};

struct BtrfsChunkMap {
  BtrfsChunk* chunks;  // `capacity` entries, engine memory owned by the caller
  std::uint32_t count;
  std::uint32_t capacity;
  std::uint64_t deviceBytes;
  std::uint32_t sectorSize;
};

// Adds the chunk item `item` (`size` bytes) at logical `logical`, which must
// lie above every chunk added before. DISK_E_FS_BITMAP for a chunk this
// reader does not map, or when the map is full.
DiskResult AddBtrfsChunk(BtrfsChunkMap* map, std::uint64_t logical, const std::uint8_t* item, std::uint32_t size);

// Adds the chunks of the superblock's bootstrap array (`size` bytes of
// key + chunk item pairs).
DiskResult AddBtrfsSysChunks(BtrfsChunkMap* map, const std::uint8_t* array, std::uint32_t size);

// The chunk holding all of [logical, logical + length), or null.
BtrfsChunk* FindBtrfsChunk(const BtrfsChunkMap& map, std::uint64_t logical, std::uint64_t length);

// The index of the first chunk that ends above `logical` (count if none).
std::uint32_t FirstBtrfsChunkEndingAbove(const BtrfsChunkMap& map, std::uint64_t logical);

}  // namespace qvt

#endif
