// Btrfs volumes for the reader's tests, and Btrfs's own account of them
// taken from btrfs-progs (dump-super, dump-tree): which device bytes hold
// chunks, which logical ranges the extent tree calls allocated, where each
// tree's nodes are; plus the checksum repairs that let a test patch one
// field of a real volume and show exactly that fault.
#ifndef QVT_TESTS_FSMAP_BTRFSVOLUMEKIT_H
#define QVT_TESTS_FSMAP_BTRFSVOLUMEKIT_H

#include <cstdint>
#include <string>
#include <vector>

namespace qvt::test {

// Whether mkfs.btrfs and btrfs (dump-tree, check, restore) are here.
bool HaveBtrfsProgs();

struct BtrfsChunkView {
  std::uint64_t logical;
  std::uint64_t length;
  std::vector<std::uint64_t> stripes;  // device bytes of each copy
};

struct BtrfsView {
  std::uint32_t sectorSize = 0;
  std::uint32_t nodeSize = 0;
  std::uint64_t deviceBytes = 0;
  std::vector<BtrfsChunkView> chunks;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // logical start, length
  std::uint64_t Physical(std::uint64_t logical) const;           // first copy; 0 when outside every chunk
};

// btrfs-progs' view of the volume file `volume`.
BtrfsView ViewOf(const std::string& volume);

// Per 512-byte sector of the volume's first `sectors`: in use unless it lies
// on a chunk's copy at a logical address no extent item covers, or outside
// every chunk.
std::vector<bool> UsedSectors(const BtrfsView& view, std::uint32_t sectors);

// The logical address of tree `tree`'s root node ("root", "extent",
// "chunk", "dev") and of its children when it has any.
std::vector<std::uint64_t> TreeNodes(const std::string& volume, const std::string& tree, int* rootLevel);

// Checksum repairs on bytes of a superblock (4096) or a node.
void FixChecksum(std::uint8_t* block, std::uint32_t size);

// Leaf `leaf`'s data of the first item with key objectid and type, or null.
std::uint8_t* LeafItem(std::uint8_t* leaf, std::uint64_t objectid, std::uint8_t type);

}  // namespace qvt::test

#endif
