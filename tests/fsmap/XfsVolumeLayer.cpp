/*
 * Builds a version 4 XFS image in memory. For each group, LayXfsVolume writes a superblock copy at
 * the group's start and an AGF at byte 512. LayTree then lays the by-block-number tree from AG
 * block kTreeStart, with the by-size tree right behind it, and the AGF records their roots, levels
 * and free count. blockInUse starts all true, is cleared for the given extents, and is then set
 * again over the tree blocks. LayLog runs last and writes an unmount record in group 0. The
 * offsets of the AGFs, roots and leaves are kept so tests can damage them.
 */
#include "XfsVolumeLayer.h"

#include <algorithm>
#include <cstring>

#include "ByteOrder.h"

namespace qvt::test {
namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kTreeStart = 4;  // AG block of the first tree block (headers use sectors 0..3)

void LaySuperblock(const XfsShape& s, std::uint8_t* sb) {
  WriteBE32(sb + 0, 0x58465342);
  WriteBE32(sb + 4, s.blockSize);
  WriteBE64(sb + 8, s.dataBlocks);
  WriteBE32(sb + 84, s.agBlocks);
  WriteBE32(sb + 88, s.agCount);
  WriteBE16(sb + 100, 0x3084);  // version 4 with the usual feature bits
  WriteBE16(sb + 102, kSector);
  std::memcpy(sb + 32, kXfsLaidUuid, 16);
  WriteBE64(sb + 48, kXfsLogStart);  // group 0's block
  WriteBE32(sb + 96, kXfsLogBlocks);
  std::uint8_t agBlockLog = 0;
  while ((1u << agBlockLog) < s.agBlocks) ++agBlockLog;
  sb[124] = agBlockLog;
}

void LayLog(LaidXfs& l, const XfsShape& s) {
  // With 512-byte blocks, the log begins at byte 5120 of the volume.
  l.logOffset = static_cast<std::uint64_t>(kXfsLogStart) * s.blockSize;
  // The header goes in log block 0 and the data in block 1, both in cycle 1.
  LayXfsUnmountRecord(l.bytes.data() + l.logOffset, 0, 1);
}

std::uint8_t* Block(LaidXfs& l, const XfsShape& s, std::uint64_t agStart, std::uint32_t agBlock) {
  return l.bytes.data() + agStart + static_cast<std::uint64_t>(agBlock) * s.blockSize;
}

constexpr std::uint32_t kBnoMagic = 0x41425442;  // "ABTB"
constexpr std::uint32_t kCntMagic = 0x41425443;  // "ABTC"

// Both sibling fields get all ones, so each block is laid without links to its neighbours.
void LayHeader(std::uint8_t* b, std::uint32_t magic, std::uint16_t level, std::uint16_t records) {
  WriteBE32(b, magic);
  WriteBE16(b + 4, level);
  WriteBE16(b + 6, records);
  WriteBE32(b + 8, 0xFFFFFFFF);
  WriteBE32(b + 12, 0xFFFFFFFF);
}

struct TreeAt {
  std::uint32_t magic;
  std::uint32_t root;     // AG block
  std::uint32_t levels;
  std::uint32_t blocks;   // blocks the tree takes
};

// Lays one free-space tree of a group at AG block `tree.root` onwards.
void LayTree(LaidXfs& l, const XfsShape& s, std::uint64_t agStart, const std::vector<XfsExtent>& extents,
             TreeAt* tree, bool keepOffsets) {
  // Records are 8 bytes each after a 16-byte header, so a 512-byte block holds 62.
  const std::uint32_t perLeaf = (s.blockSize - 16) / 8;
  // There is always at least one leaf, even with no extents; 100 extents at 62 per leaf give 2
  // leaves.
  const std::uint32_t leaves = std::max<std::uint32_t>(1, (static_cast<std::uint32_t>(extents.size()) + perLeaf - 1) / perLeaf);
  const bool twoLevels = leaves > 1;
  // With two levels, the root takes tree->root and the leaves follow it.
  const std::uint32_t firstLeaf = tree->root + (twoLevels ? 1 : 0);
  tree->levels = twoLevels ? 2 : 1;
  tree->blocks = leaves + (twoLevels ? 1 : 0);
  for (std::uint32_t k = 0; k < leaves; ++k) {
    std::uint8_t* b = Block(l, s, agStart, firstLeaf + k);
    const std::size_t from = static_cast<std::size_t>(k) * perLeaf;
    // The last leaf takes the remainder: 100 extents split 62 and 38. With no extents, n is 0.
    const std::size_t n = std::min<std::size_t>(perLeaf, extents.size() - std::min(from, extents.size()));
    LayHeader(b, tree->magic, 0, static_cast<std::uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      WriteBE32(b + 16 + i * 8, extents[from + i].start);
      WriteBE32(b + 20 + i * 8, extents[from + i].count);
    }
    // Offsets are kept only when keepOffsets is set, which LayXfsVolume does for the
    // by-block-number tree alone.
    if (keepOffsets) l.leafOffsets.push_back(agStart + static_cast<std::uint64_t>(firstLeaf + k) * s.blockSize);
  }
  if (keepOffsets) l.rootOffsets.push_back(agStart + static_cast<std::uint64_t>(tree->root) * s.blockSize);
  if (!twoLevels) return;
  std::uint8_t* root = Block(l, s, agStart, tree->root);
  // Keys fill the root first and pointers start after capacity keys; a 512-byte block holds 41, so
  // the pointers begin at byte 344.
  const std::uint32_t capacity = (s.blockSize - 16) / 12;
  LayHeader(root, tree->magic, 1, static_cast<std::uint16_t>(leaves));
  for (std::uint32_t k = 0; k < leaves; ++k) {
    // Each key repeats the first record of its leaf.
    WriteBE32(root + 16 + k * 8, extents[k * perLeaf].start);
    WriteBE32(root + 20 + k * 8, extents[k * perLeaf].count);
    WriteBE32(root + 16 + capacity * 8 + k * 4, firstLeaf + k);
  }
}

}  // namespace

void LayXfsLogHeader(std::uint8_t* at, std::uint32_t cycle, std::uint32_t block, std::uint32_t dataBytes,
                     std::uint32_t ops) {
  std::memset(at, 0, kSector);
  WriteBE32(at, 0xFEEDBABE);
  WriteBE32(at + 4, cycle);
  WriteBE32(at + 8, 1);
  WriteBE32(at + 12, dataBytes);
  // The high 32 bits hold the cycle and the low 32 bits the block, written to both fields.
  WriteBE64(at + 16, static_cast<std::uint64_t>(cycle) << 32 | block);
  WriteBE64(at + 24, static_cast<std::uint64_t>(cycle) << 32 | block);
  WriteBE32(at + 36, 0xFFFFFFFF);
  WriteBE32(at + 40, ops);
  WriteBE32(at + 300, 1);
  std::memcpy(at + 304, kXfsLaidUuid, 16);
  WriteBE32(at + 320, 32768);
}

void LayXfsUnmountRecord(std::uint8_t* log, std::uint32_t block, std::uint32_t cycle) {
  // One operation and one sector of data, which sits in the next log block.
  LayXfsLogHeader(log + static_cast<std::size_t>(block) * kSector, cycle, block, kSector, 1);
  std::uint8_t* data = log + static_cast<std::size_t>(block + 1) * kSector;
  std::memset(data, 0, kSector);
  WriteBE32(data, cycle);      // the cycle stamp over the operation's transaction id
  WriteBE32(data + 4, 8);      // operation length
  data[8] = 0xAA;              // the log's own client
  data[9] = 0x20;              // unmount
  WriteBE16(data + 12, 0x556E);
}

LaidXfs LayXfsVolume(const XfsShape& s) {
  LaidXfs l;
  l.bytes.assign(static_cast<std::size_t>(s.dataBlocks) * s.blockSize, 0);
  l.blockInUse.assign(s.dataBlocks, true);
  for (std::uint32_t ag = 0; ag < s.agCount; ++ag) {
    const std::uint32_t first = ag * s.agBlocks;
    // The last group may be short: 65236 data blocks with 32768 per group leave group 1 with
    // 32468.
    const std::uint32_t blocks = std::min(s.agBlocks, s.dataBlocks - first);
    const std::uint64_t agStart = static_cast<std::uint64_t>(first) * s.blockSize;
    LaySuperblock(s, l.bytes.data() + agStart);
    std::uint8_t* agf = l.bytes.data() + agStart + kSector;
    WriteBE32(agf + 0, 0x58414746);
    WriteBE32(agf + 4, 1);
    WriteBE32(agf + 8, ag);
    WriteBE32(agf + 12, blocks);
    l.agfOffsets.push_back(agStart + kSector);
    const std::vector<XfsExtent> none;
    // Groups beyond freeExtents get an empty tree.
    const std::vector<XfsExtent>& extents = ag < s.freeExtents.size() ? s.freeExtents[ag] : none;
    TreeAt bno{kBnoMagic, kTreeStart, 0, 0};
    LayTree(l, s, agStart, extents, &bno, true);
    // The by-size tree lists the same extents by (count, start); empty
    // extents are left out of it.
    std::vector<XfsExtent> bySize;
    std::uint32_t freeBlocks = 0;
    for (const XfsExtent& e : extents) {
      if (e.count != 0) bySize.push_back(e);
      freeBlocks += e.count;
    }
    std::sort(bySize.begin(), bySize.end(), [](const XfsExtent& a, const XfsExtent& b) {
      return a.count != b.count ? a.count < b.count : a.start < b.start;
    });
    // The by-size tree starts right after the by-block-number tree's blocks.
    TreeAt cnt{kCntMagic, kTreeStart + bno.blocks, 0, 0};
    LayTree(l, s, agStart, bySize, &cnt, false);
    WriteBE32(agf + 16, bno.root);
    WriteBE32(agf + 20, cnt.root);
    WriteBE32(agf + 28, bno.levels);
    WriteBE32(agf + 32, cnt.levels);
    WriteBE32(agf + 52, freeBlocks);
    for (const XfsExtent& e : extents) {
      for (std::uint32_t k = 0; k < e.count; ++k) l.blockInUse[first + e.start + k] = false;
    }
    // Runs after the extents are cleared, so the tree blocks are in use even if a given extent
    // covers them.
    for (std::uint32_t b = kTreeStart; b < cnt.root + cnt.blocks; ++b) l.blockInUse[first + b] = true;
  }
  LayLog(l, s);
  return l;
}

}  // namespace qvt::test
