/*
 * Builds the test's picture of a Btrfs volume by running btrfs inspect-internal and scraping its
 * text output. ViewOf collects the sizes, the chunk map and the extent items, and UsedSectors
 * turns that view into a per-512-byte-sector in-use map. TreeNodes lists a tree's node addresses.
 * LeafItem and FixChecksum let a test edit a raw leaf and then rewrite its CRC32C, so only the
 * intended change shows.
 */
#include "BtrfsVolumeKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "BtrfsChecksum.h"
#include "ByteOrder.h"
#include "FsmapTestKit.h"

namespace qvt::test {

bool HaveBtrfsProgs() { return HaveTool("mkfs.btrfs") && HaveTool("btrfs"); }

// Only stripe 0 is used, and ranges are half-open: for a chunk at logical 1 MiB with stripe 22
// MiB, logical 1 MiB + 4096 maps to 22 MiB + 4096.
std::uint64_t BtrfsView::Physical(std::uint64_t logical) const {
  for (const BtrfsChunkView& c : chunks) {
    if (logical >= c.logical && logical < c.logical + c.length) return c.stripes[0] + (logical - c.logical);
  }
  return 0;
}

namespace {

// A nonzero exit is recorded as a test failure naming the arguments, but the captured output is
// still returned.
std::string Dump(const std::string& args) {
  std::string out;
  EXPECT_EQ(Shell("btrfs inspect-internal " + args + " 2>/dev/null", &out), 0) << args;
  return out;
}

}  // namespace

BtrfsView ViewOf(const std::string& volume) {
  BtrfsView view;
  std::istringstream super(Dump("dump-super " + ShellQuote(volume)));
  std::string line;
  while (std::getline(super, line)) {
    unsigned long long value = 0;
    if (std::sscanf(line.c_str(), "sectorsize %llu", &value) == 1) view.sectorSize = static_cast<std::uint32_t>(value);
    if (std::sscanf(line.c_str(), "nodesize %llu", &value) == 1) view.nodeSize = static_cast<std::uint32_t>(value);
    if (std::sscanf(line.c_str(), "dev_item.total_bytes %llu", &value) == 1) view.deviceBytes = value;
  }
  std::istringstream chunks(Dump("dump-tree -t chunk " + ShellQuote(volume)));
  while (std::getline(chunks, line)) {
    unsigned long long a = 0, b = 0;
    int n = 0;
    // A chunk key opens a new chunk, and later length and stripe lines fill in the most recent
    // one, so the dump must print them in that order.
    if (std::sscanf(line.c_str(), " item %d key (FIRST_CHUNK_TREE CHUNK_ITEM %llu)", &n, &a) == 2) {
      view.chunks.push_back({a, 0, {}});
    } else if (!view.chunks.empty() && std::sscanf(line.c_str(), " length %llu", &a) == 1) {
      view.chunks.back().length = a;
    } else if (!view.chunks.empty() &&
               std::sscanf(line.c_str(), " stripe %d devid %llu offset %llu", &n, &b, &a) == 3) {
      view.chunks.back().stripes.push_back(a);
    }
  }
  std::istringstream extents(Dump("dump-tree -t extent " + ShellQuote(volume)));
  while (std::getline(extents, line)) {
    unsigned long long a = 0, b = 0;
    int n = 0;
    // Metadata items keep the tree level in the key offset, not a length, so their size is
    // nodeSize, which dump-super must have set first.
    if (std::sscanf(line.c_str(), " item %d key (%llu EXTENT_ITEM %llu)", &n, &a, &b) == 3) {
      view.extents.push_back({a, b});
    } else if (std::sscanf(line.c_str(), " item %d key (%llu METADATA_ITEM %llu)", &n, &a, &b) == 3) {
      view.extents.push_back({a, view.nodeSize});
    }
  }
  EXPECT_NE(view.sectorSize, 0u);
  EXPECT_FALSE(view.chunks.empty());
  EXPECT_FALSE(view.extents.empty());
  return view;
}

std::vector<bool> UsedSectors(const BtrfsView& view, std::uint32_t sectors) {
  // Chunk copies start free, then every extent is put back on each copy.
  std::vector<bool> used(sectors, true);
  // Rounds outward to whole sectors, so 1000..1600 marks sectors 1 to 3; indices past `sectors`
  // are ignored.
  auto mark = [&](std::uint64_t from, std::uint64_t to, bool value) {
    for (std::uint64_t s = from / 512; s < (to + 511) / 512 && s < sectors; ++s) used[s] = value;
  };
  for (const BtrfsChunkView& c : view.chunks) {
    // Chunk copies are cleared first and extents are set afterwards, so any sector an extent
    // touches stays in use.
    for (std::uint64_t stripe : c.stripes) mark(stripe, stripe + c.length, false);
  }
  for (const auto& e : view.extents) {
    for (const BtrfsChunkView& c : view.chunks) {
      if (e.first < c.logical || e.first >= c.logical + c.length) continue;
      for (std::uint64_t stripe : c.stripes) {
        mark(stripe + (e.first - c.logical), stripe + (e.first - c.logical) + e.second, true);
      }
    }
  }
  // Space outside every chunk is free on the device too, except what Btrfs
  // never allocates: its first MiB and each superblock copy.
  std::vector<bool> inChunk(sectors, false);
  for (const BtrfsChunkView& c : view.chunks) {
    for (std::uint64_t stripe : c.stripes) {
      // Unlike mark, the end rounds down, so a sector only partly inside a chunk counts as outside
      // and is freed below.
      for (std::uint64_t s = stripe / 512; s < (stripe + c.length) / 512 && s < sectors; ++s) inChunk[s] = true;
    }
  }
  const std::uint64_t deviceSectors = view.deviceBytes / 512;
  for (std::uint64_t s = 0; s < sectors && s < deviceSectors; ++s) {
    if (!inChunk[s]) used[s] = false;
  }
  // Applied last so these ranges override any earlier free marking.
  mark(0, 1u << 20, true);
  for (std::uint64_t mirror : {64ull << 20, 256ull << 30}) mark(mirror, mirror + 4096, true);
  return used;
}

// The first header printed is the root, so its level sets *rootLevel (0 for a leaf); *rootLevel
// stays -1 if nothing matched.
std::vector<std::uint64_t> TreeNodes(const std::string& volume, const std::string& tree, int* rootLevel) {
  std::istringstream lines(Dump("dump-tree -t " + tree + " " + ShellQuote(volume)));
  std::string line;
  std::vector<std::uint64_t> nodes;
  *rootLevel = -1;
  while (std::getline(lines, line)) {
    unsigned long long at = 0, items = 0;
    int level = 0;
    if (std::sscanf(line.c_str(), "node %llu level %d items %llu", &at, &level, &items) == 3 ||
        std::sscanf(line.c_str(), "leaf %llu items %llu", &at, &items) == 2) {
      if (!nodes.empty() && nodes.back() == at) continue;  // the flags line repeats it
      if (*rootLevel < 0) *rootLevel = line.rfind("node", 0) == 0 ? level : 0;
      nodes.push_back(at);
    }
  }
  return nodes;
}

// The sum covers everything after the 32-byte checksum field, so all edits must come before this
// call.
void FixChecksum(std::uint8_t* block, std::uint32_t size) { WriteLE32(block, BtrfsCrc32c(block + 32, size - 32)); }

// Walks the 25-byte items after the 101-byte header; each item's data offset at byte 17 is
// relative to the header's end.
std::uint8_t* LeafItem(std::uint8_t* leaf, std::uint64_t objectid, std::uint8_t type) {
  const std::uint32_t items = ReadLE32(leaf + 96);
  for (std::uint32_t k = 0; k < items; ++k) {
    std::uint8_t* item = leaf + 101 + k * 25;
    if (ReadLE64(item) == objectid && item[8] == type) return leaf + 101 + ReadLE32(item + 17);
  }
  return nullptr;
}

}  // namespace qvt::test
