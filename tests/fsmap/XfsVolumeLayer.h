// A generator of small XFS volumes of the version 4 format for the tests
// that must run without xfsprogs (under Wine) and for single-fault
// fixtures. Each allocation group gets a superblock copy, an AGF and a
// by-block-number free-space tree over the free extents the caller gives
// (AG-relative); with more extents than a leaf holds, the tree gets a
// second level. The tree's blocks sit right after the group's headers, a
// small internal log with a clean unmount record follows them in group 0,
// and everything not listed as free is in use.
#ifndef QVT_TESTS_FSMAP_XFSVOLUMELAYER_H
#define QVT_TESTS_FSMAP_XFSVOLUMELAYER_H

#include <cstdint>
#include <vector>

namespace qvt::test {

struct XfsExtent {
  std::uint32_t start;  // AG block
  std::uint32_t count;
};

struct XfsShape {
  std::uint32_t blockSize = 512;
  std::uint32_t agBlocks = 32768;  // 16 MiB, the smallest group XFS makes
  std::uint32_t agCount = 2;
  std::uint32_t dataBlocks = 2 * 32768 - 300;  // a short last group
  std::vector<std::vector<XfsExtent>> freeExtents;  // per group
};

struct LaidXfs {
  std::vector<std::uint8_t> bytes;
  std::vector<bool> blockInUse;  // the truth, one per block
  std::vector<std::uint64_t> agfOffsets;    // byte offset of each AGF
  std::vector<std::uint64_t> rootOffsets;   // byte offset of each by-block-number root block
  std::vector<std::uint64_t> leafOffsets;   // byte offsets of those trees' leaves (of all groups)
  std::uint64_t logOffset = 0;              // byte offset of the log, kXfsLogBlocks blocks
};

// The first AG block a generated tree leaves free for extents.
constexpr std::uint32_t kXfsFirstFreeBlock = 16;
// The log: group 0's blocks kXfsLogStart .. kXfsFirstFreeBlock - 1; log
// block 0 holds the unmount record's header, 1 its data, the rest are
// zeros (cycle 0), so the head is log block 2 in cycle 1.
constexpr std::uint32_t kXfsLogStart = 10;
constexpr std::uint32_t kXfsLogBlocks = kXfsFirstFreeBlock - kXfsLogStart;
constexpr std::uint8_t kXfsLaidUuid[16] = {0x51, 0x56, 0x54, 0x2D, 0x78, 0x66, 0x73, 0x2D,
                                           0x6C, 0x61, 0x69, 0x64, 0x00, 0x00, 0x00, 0x01};

// Writes a log record header at `at` (a 512-byte log block at log block
// `block`): cycle, version 1, `dataBytes`, `ops` operations, the laid UUID.
void LayXfsLogHeader(std::uint8_t* at, std::uint32_t cycle, std::uint32_t block, std::uint32_t dataBytes,
                     std::uint32_t ops);

// Writes a clean unmount record (a header and one data block) at log
// block `block` of the log at `log`, in `cycle`.
void LayXfsUnmountRecord(std::uint8_t* log, std::uint32_t block, std::uint32_t cycle);

LaidXfs LayXfsVolume(const XfsShape& shape);

}  // namespace qvt::test

#endif
