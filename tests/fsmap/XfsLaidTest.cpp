// The XFS reader's rules on hand-laid version 4 volumes (XfsVolumeLayer),
// which run everywhere: free extents of one- and two-level trees, what
// stays in use, the layouts and trees it refuses (the newer format, loops,
// extents outside their group), random damage, and running out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>

#include "ByteOrder.h"
#include "FsHandlerTable.h"
#include "FsPropertyKit.h"
#include "FsmapTestKit.h"
#include "ReaderProbeKit.h"
#include "XfsVolumeLayer.h"

namespace qvt::test {
namespace {

// One laid volume on a raw disk file. `dir` is declared before `disk`, so `disk` is destroyed
// first and the folder outlives the disk file written in it.
struct LaidDisk {
  TempFolder dir;
  std::unique_ptr<RawDisk> disk;
  std::uint32_t sectors = 0;
  // One flag per 512-byte sector, true where the sector is in use, as the intact layout has it.
  std::vector<bool> truth;
};

// Computes the truth from `blockInUse` before `patch` runs, so damaged volumes are still judged
// against the undamaged layout; the patched bytes then go to the disk from sector 0.
void Place(const XfsShape& shape, const std::function<void(LaidXfs&)>& patch, LaidDisk* out) {
  LaidXfs laid = LayXfsVolume(shape);
  // Each block flag spreads over blockSize / 512 sectors: one for 512-byte blocks, eight for
  // 4096-byte blocks.
  out->truth = SectorsOfBlocks(laid.blockInUse, shape.blockSize / 512,
                               static_cast<std::uint32_t>(laid.bytes.size() / 512));
  if (patch) patch(laid);
  // The disk is sized from the laid bytes after the patch, so it holds the whole image and no
  // more.
  out->sectors = static_cast<std::uint32_t>(laid.bytes.size() / 512);
  out->disk = std::make_unique<RawDisk>(out->dir, L"xfs", out->sectors);
  out->disk->Put(0, laid.bytes);
}

// Runs the XFS handler over the whole disk, from sector 0 through `d->sectors` sectors.
Probe ProbeLaid(LaidDisk* d) { return ProbeHandler(kXfsHandler, d->disk->Open(), 0, d->sectors); }

// 512-byte blocks: 62 records fill a leaf, so group 0's 100 extents need a
// second level; group 1 (the short one) has a single leaf, with an empty
// extent in it.
XfsShape TwoLevelShape() {
  XfsShape s;
  std::vector<XfsExtent> many;
  // Extent k starts 3k blocks past the first free block and is 1 or 2 blocks long (k % 2 gives 0
  // then 1), so neighbouring extents never touch.
  for (std::uint32_t k = 0; k < 100; ++k) many.push_back({kXfsFirstFreeBlock + 3 * k, 1 + k % 2});
  // The last extent's length, 268, is the one the "extent past the group" fault raises to 269.
  s.freeExtents = {many, {{20, 0}, {30, 100}, {32200, 268}}};
  return s;
}

// Three groups of 4096 blocks, with data 12 blocks short, so the last group holds 4084 blocks; its
// extent {4000, 84} ends exactly there, as {16, 4080} ends at group 1's block 4096.
XfsShape FourKibShape() {
  XfsShape s;
  s.blockSize = 4096;
  s.agBlocks = 4096;
  s.agCount = 3;
  s.dataBlocks = 3 * 4096 - 12;
  s.freeExtents = {{{16, 100}, {200, 3}}, {{16, 4080}}, {{400, 100}, {4000, 84}}};
  return s;
}

TEST(XfsLaid, FreeExtentsOfEveryGroupAreFreeAndEverythingElseInUse) {
  // Both shapes must match the truth sector for sector: the two-level tree with 512-byte blocks
  // and the one-leaf trees with 4096-byte blocks.
  for (const XfsShape& s : {TwoLevelShape(), FourKibShape()}) {
    LaidDisk d;
    Place(s, nullptr, &d);
    const Probe p = ProbeLaid(&d);
    ASSERT_EQ(p.open, DISK_OK);
    EXPECT_EQ(p.bits, d.truth);
  }
}

TEST(XfsLaid, AnEmptyExtentClearsNothingAndTheHeadersStayInUse) {
  LaidDisk d;
  Place(TwoLevelShape(), nullptr, &d);
  const Probe p = ProbeLaid(&d);
  ASSERT_EQ(p.open, DISK_OK);
  // With 512-byte blocks a block is one sector, so group 1's block n is sector 32768 + n.
  const std::uint32_t ag1 = 32768;  // sectors of 512-byte blocks
  // The extent {20, 0} has no blocks, so block 20 stays in use.
  EXPECT_TRUE(p.bits[ag1 + 20]);
  // The first 16 sectors of each group stay in use.
  for (std::uint32_t s = 0; s < 16; ++s) EXPECT_TRUE(p.bits[s] && p.bits[ag1 + s]) << s;
  // Block 30 starts the extent {30, 100}, so it is free.
  EXPECT_FALSE(p.bits[ag1 + 30]);
}

TEST(XfsLaid, TheWholeMapPassesThroughTheMapBuilder) {
  LaidDisk d;
  Place(FourKibShape(), nullptr, &d);
  // The full map path must give one XFS segment whose bits equal the probe's truth; the map is
  // released with FreeAllocationMap.
  AllocationMap* map = MapOf(d.disk.get());
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->segmentCount, 1u);
  EXPECT_EQ(map->segments[0].kind, kFsXfs);
  EXPECT_EQ(MapBits(map, 0, d.sectors), d.truth);
  FreeAllocationMap(map);
}

// One byte patch on a laid volume and the result the probe must give for it.
struct Fault {
  const char* name;
  std::function<void(LaidXfs&)> patch;
  DiskResult open;
};

// Offsets count bytes from the volume's start, like `agfOffsets`, `rootOffsets` and `leafOffsets`.
std::uint8_t* At(LaidXfs& l, std::uint64_t offset) { return l.bytes.data() + offset; }

// Faults on TwoLevelShape: group 0's root is an inner node over two leaves.
const Fault kFaults[] = {
    {"no superblock magic", [](LaidXfs& l) { l.bytes[0] = 'x'; }, DISK_E_FS_UNKNOWN},
    {"version 5", [](LaidXfs& l) { WriteBE16(At(l, 100), 0xB4A5); }, DISK_E_FS_UNKNOWN},
    {"newer tree magic AB3B", [](LaidXfs& l) { WriteBE32(At(l, l.rootOffsets[0]), 0x41423342); }, DISK_E_FS_UNKNOWN},
    {"block size not a power of two", [](LaidXfs& l) { WriteBE32(At(l, 4), 1000); }, DISK_E_FS_UNKNOWN},
    {"sector size above the block size", [](LaidXfs& l) { WriteBE16(At(l, 102), 1024); }, DISK_E_FS_UNKNOWN},
    {"no groups", [](LaidXfs& l) { WriteBE32(At(l, 88), 0); }, DISK_E_FS_UNKNOWN},
    {"more groups than data blocks", [](LaidXfs& l) { WriteBE32(At(l, 88), 3); }, DISK_E_FS_UNKNOWN},
    {"more data blocks than the volume", [](LaidXfs& l) { WriteBE64(At(l, 8), 2 * 32768); }, DISK_E_FS_UNKNOWN},
    {"groups below 16 MiB", [](LaidXfs& l) {
       // 16384 blocks of 512 bytes are 8 MiB, half the floor the case name sets.
       WriteBE32(At(l, 84), 16384);
       WriteBE32(At(l, 88), 4);
     }, DISK_E_FS_UNKNOWN},
    {"data blocks of 2^32", [](LaidXfs& l) { WriteBE64(At(l, 8), 1ull << 32); }, DISK_E_FS_UNKNOWN},
    {"second group without its superblock", [](LaidXfs& l) { l.bytes[32768 * 512] = 0; }, DISK_E_FS_UNKNOWN},
    {"AGF magic", [](LaidXfs& l) { l.bytes[l.agfOffsets[1]] = 0; }, DISK_E_FS_UNKNOWN},
    {"AGF of another group", [](LaidXfs& l) { WriteBE32(At(l, l.agfOffsets[1] + 8), 0); }, DISK_E_FS_UNKNOWN},
    {"AGF length past the data", [](LaidXfs& l) { WriteBE32(At(l, l.agfOffsets[1] + 12), 32768); }, DISK_E_FS_UNKNOWN},
    {"root past the group", [](LaidXfs& l) { WriteBE32(At(l, l.agfOffsets[0] + 16), 40000); }, DISK_E_FS_UNKNOWN},
    {"root in the headers", [](LaidXfs& l) { WriteBE32(At(l, l.agfOffsets[0] + 16), 1); }, DISK_E_FS_UNKNOWN},
    {"no levels", [](LaidXfs& l) { WriteBE32(At(l, l.agfOffsets[0] + 28), 0); }, DISK_E_FS_UNKNOWN},
    {"too many levels", [](LaidXfs& l) { WriteBE32(At(l, l.agfOffsets[0] + 28), 10); }, DISK_E_FS_UNKNOWN},
    {"levels disagreeing with the root", [](LaidXfs& l) { WriteBE32(At(l, l.agfOffsets[0] + 28), 3); }, DISK_E_FS_UNKNOWN},
    {"child pointing back at the root", [](LaidXfs& l) {
       // An inner node of 512 bytes holds (512 - 16) / 12 = 41 records: a 16-byte header, then 41
       // keys of 8 bytes, then the pointers at 16 + 41 * 8 = 344; the extra + 4 reaches the second
       // pointer.
       const std::uint32_t capacity = (512 - 16) / 12;
       // Block 4 is the root, so the tree loops back on itself.
       WriteBE32(At(l, l.rootOffsets[0] + 16 + capacity * 8 + 4), 4);
     }, DISK_E_FS_UNKNOWN},
    {"root naming itself with its own level", [](LaidXfs& l) {
       const std::uint32_t capacity = (512 - 16) / 12;
       // Level 0 marks the root a leaf although its records are inner ones; `capacity` is unused
       // here.
       WriteBE16(At(l, l.rootOffsets[0] + 4), 0);  // a leaf claiming inner records
       (void)capacity;
     }, DISK_E_FS_UNKNOWN},
    {"the same leaf twice", [](LaidXfs& l) {
       const std::uint32_t capacity = (512 - 16) / 12;
       // The second pointer is set to block 5; the case name has it repeat a leaf the tree already
       // reaches.
       WriteBE32(At(l, l.rootOffsets[0] + 16 + capacity * 8 + 4), 5);
     }, DISK_E_FS_UNKNOWN},
    {"records beyond a leaf", [](LaidXfs& l) { WriteBE16(At(l, l.leafOffsets[0] + 6), 63); }, DISK_E_FS_UNKNOWN},
    {"an empty inner leaf", [](LaidXfs& l) { WriteBE16(At(l, l.leafOffsets[1] + 6), 0); }, DISK_E_FS_UNKNOWN},
    {"extent past the group", [](LaidXfs& l) { WriteBE32(At(l, l.leafOffsets[2] + 16 + 2 * 8 + 4), 269); }, DISK_E_FS_UNKNOWN},
    {"extent over the headers", [](LaidXfs& l) { WriteBE32(At(l, l.leafOffsets[2] + 16 + 8), 2); }, DISK_E_FS_UNKNOWN},
    {"extents out of order", [](LaidXfs& l) { WriteBE32(At(l, l.leafOffsets[2] + 16 + 2 * 8), 40); }, DISK_E_FS_UNKNOWN},
};

// Each fault is applied alone to a fresh TwoLevelShape, so no other damage can cause the refusal.
TEST(XfsLaid, EachSingleFaultRejectsTheVolume) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    LaidDisk d;
    Place(TwoLevelShape(), f.patch, &d);
    EXPECT_EQ(ProbeLaid(&d).open, f.open);
  }
}

// The log of TwoLevelShape: six 512-byte log blocks. Each case rewrites it
// whole: `cycles` stamps every block, then the unmount record goes where
// it says (-1: none).
struct LogState {
  const char* name;
  // One cycle number per log block, written big-endian to the block's first word.
  std::vector<std::uint32_t> cycles;
  // The log block that gets the unmount record, or -1 for none.
  int unmountAt;
  std::uint32_t unmountCycle;
  // Applied last, with a pointer to the log's first block.
  std::function<void(std::uint8_t* log)> patch;
  DiskResult open;
};

// The head is where the cycle drops: in {2, 2, 1, 1, 1, 1} blocks 0 and 1 are of the newer cycle,
// so the unmount record at block 0 is the last one written. The refused cases break that picture:
// a stamp of the current cycle after the head, an old one before it, or cycles 3 and 1 two apart.
const LogState kLogStates[] = {
    {"as mkfs leaves it", {0, 0, 0, 0, 0, 0}, 0, 1, nullptr, DISK_OK},
    {"wrapped: the head in the second cycle", {2, 2, 1, 1, 1, 1}, 0, 2, nullptr, DISK_OK},
    {"the head at the log's end", {1, 1, 1, 1, 1, 1}, 4, 1, nullptr, DISK_OK},
    {"the head mid-log in cycle 3", {3, 3, 3, 3, 2, 2}, 2, 3, nullptr, DISK_OK},
    {"never written", {0, 0, 0, 0, 0, 0}, -1, 0, nullptr, DISK_E_FS_BITMAP},
    {"a record after the unmount record", {2, 2, 2, 2, 1, 1}, 0, 2,
     [](std::uint8_t* log) { LayXfsLogHeader(log + 2 * 512, 2, 2, 512, 3); }, DISK_E_FS_BITMAP},
    {"a block of the current cycle after the head", {2, 2, 1, 2, 1, 1}, 0, 2, nullptr, DISK_E_FS_BITMAP},
    {"a hole of the old cycle before the head", {2, 1, 2, 2, 2, 1}, 2, 2, nullptr, DISK_E_FS_BITMAP},
    {"cycles two apart", {3, 3, 1, 1, 1, 1}, 0, 3, nullptr, DISK_E_FS_BITMAP},
    {"a record whose length overruns the head", {0, 0, 0, 0, 0, 0}, 0, 1,
     [](std::uint8_t* log) { WriteBE32(log + 12, 1024); }, DISK_E_FS_BITMAP},
    {"a record at another address", {0, 0, 0, 0, 0, 0}, 0, 1,
     [](std::uint8_t* log) { WriteBE32(log + 20, 4); }, DISK_E_FS_BITMAP},
    {"a record of another volume", {0, 0, 0, 0, 0, 0}, 0, 1, [](std::uint8_t* log) { log[304] ^= 1; },
     DISK_E_FS_BITMAP},
    {"a record of another log version", {0, 0, 0, 0, 0, 0}, 0, 1, [](std::uint8_t* log) { WriteBE32(log + 8, 2); },
     DISK_E_FS_BITMAP},
    {"a transaction, not an unmount", {0, 0, 0, 0, 0, 0}, 0, 1, [](std::uint8_t* log) { log[512 + 9] = 0x02; },
     DISK_E_FS_BITMAP},
};

TEST(XfsLaid, OnlyALogWhoseLastRecordIsACleanUnmountIsRead) {
  // Only accepted logs are compared with the truth; a log rewrite moves no free extent, so the
  // truth laid before the patch still holds.
  for (const LogState& c : kLogStates) {
    SCOPED_TRACE(c.name);
    LaidDisk d;
    Place(TwoLevelShape(), [&c](LaidXfs& l) {
      std::uint8_t* log = l.bytes.data() + l.logOffset;
      // Clears all kXfsLogBlocks blocks, so nothing of the laid log survives into the case.
      std::memset(log, 0, kXfsLogBlocks * 512);
      for (std::size_t k = 0; k < c.cycles.size(); ++k) WriteBE32(log + k * 512, c.cycles[k]);
      // Laid after the stamps, so the record's block carries whatever LayXfsUnmountRecord writes.
      if (c.unmountAt >= 0) LayXfsUnmountRecord(log, static_cast<std::uint32_t>(c.unmountAt), c.unmountCycle);
      if (c.patch) c.patch(log);
    }, &d);
    const Probe p = ProbeLaid(&d);
    EXPECT_EQ(p.open, c.open);
    if (c.open == DISK_OK) {
      EXPECT_EQ(p.bits, d.truth);
    }
  }
}

// A log of 20000 blocks, longer than the records in flight reach, moved
// to group 0's blocks 1000 on: near either end of the log the blocks the
// writer could have reached wrap round to the other end. Each case stamps
// runs of blocks with a cycle, then puts the unmount record.
struct LongLogState {
  const char* name;
  // Half-open runs: blocks from run[0] up to but not including run[1] get cycle run[2].
  std::vector<std::array<std::uint32_t, 3>> runs;  // first block, end, cycle
  std::uint32_t unmountAt;
  std::uint32_t unmountCycle;
  DiskResult open;
};

// 1000 blocks of 512 bytes put the log 512000 bytes into group 0, and its 20000 blocks end at
// block 21000, inside the group's 32768.
constexpr std::uint32_t kLongLogStart = 1000;
constexpr std::uint32_t kLongLogBlocks = 20000;

// With the head at block 0, the old-cycle tail near the log's end is in the writer's reach: a hole
// at 19700..19799 is refused, while one at 12000..12099 is accepted. With the head at block 19990,
// the log's start is in reach, so a cycle-3 block at block 100 is refused.
const LongLogState kLongLogStates[] = {
    {"wrapped clean: the head near block 0", {{0, 2, 2}, {2, 20000, 1}}, 0, 2, DISK_OK},
    {"a hole of the cycle before last in the wrapped tail", {{0, 2, 2}, {2, 20000, 1}, {19700, 19800, 0}}, 0, 2,
     DISK_E_FS_BITMAP},
    {"a hole past the tail the writer could reach", {{0, 2, 2}, {2, 20000, 1}, {12000, 12100, 0}}, 0, 2, DISK_OK},
    {"clean: the head near the log's end", {{0, 19992, 2}, {19992, 20000, 1}}, 19990, 2, DISK_OK},
    {"a block of a newer cycle at the log's start, after a head near its end",
     {{0, 19992, 2}, {19992, 20000, 1}, {100, 101, 3}}, 19990, 2, DISK_E_FS_BITMAP},
};

TEST(XfsLaid, ALongLogIsCheckedWhereTheWriterCouldReachRoundItsEnd) {
  for (const LongLogState& c : kLongLogStates) {
    SCOPED_TRACE(c.name);
    LaidDisk d;
    Place(TwoLevelShape(), [&c](LaidXfs& l) {
      // Moves the log start to block 1000 and its length to 20000 blocks, at superblock bytes 48
      // and 96, the same fields the log-placement faults patch.
      WriteBE64(At(l, 48), kLongLogStart);
      WriteBE32(At(l, 96), kLongLogBlocks);
      // The size_t casts keep the byte offsets out of 32-bit arithmetic.
      std::uint8_t* log = l.bytes.data() + static_cast<std::size_t>(kLongLogStart) * 512;
      std::memset(log, 0, static_cast<std::size_t>(kLongLogBlocks) * 512);
      for (const auto& run : c.runs) {
        for (std::uint32_t b = run[0]; b < run[1]; ++b) WriteBE32(log + static_cast<std::size_t>(b) * 512, run[2]);
      }
      LayXfsUnmountRecord(log, c.unmountAt, c.unmountCycle);
    }, &d);
    const Probe p = ProbeLaid(&d);
    EXPECT_EQ(p.open, c.open);
    if (c.open == DISK_OK) {
      EXPECT_EQ(p.bits, d.truth);
    }
  }
}

TEST(XfsLaid, WhereTheSuperblockPutsTheLogIsChecked) {
  // DISK_E_FS_UNKNOWN marks a layout the reader rejects outright; DISK_E_FS_BITMAP marks a volume
  // whose log gives no clean state to read.
  const Fault faults[] = {
      {"an external log", [](LaidXfs& l) { WriteBE64(At(l, 48), 0); }, DISK_E_FS_BITMAP},
      {"a log running past its group", [](LaidXfs& l) { WriteBE32(At(l, 96), 32768); }, DISK_E_FS_UNKNOWN},
      {"a log in the group's headers", [](LaidXfs& l) { WriteBE64(At(l, 48), 2); }, DISK_E_FS_UNKNOWN},
      {"a log in a group past the last", [](LaidXfs& l) { WriteBE64(At(l, 48), 2ull << 15 | 10); },
       DISK_E_FS_UNKNOWN},
      {"a group size shift below the group", [](LaidXfs& l) { l.bytes[124] = 14; }, DISK_E_FS_UNKNOWN},
      {"a group size shift above what the group needs", [](LaidXfs& l) { l.bytes[124] = 16; }, DISK_E_FS_UNKNOWN},
      {"a log too short to hold a record", [](LaidXfs& l) { WriteBE32(At(l, 96), 1); }, DISK_E_FS_BITMAP},
      {"mkfs still at work", [](LaidXfs& l) { l.bytes[126] = 1; }, DISK_E_FS_BITMAP},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    LaidDisk d;
    Place(TwoLevelShape(), f.patch, &d);
    EXPECT_EQ(ProbeLaid(&d).open, f.open);
  }
}

TEST(XfsLaid, AnExtentOverTheTreesOwnBlocksLeavesThemInUse) {
  XfsShape s = TwoLevelShape();
  // The extent {4, 10} covers blocks 4 to 13, the two roots among them.
  s.freeExtents[1] = {{4, 10}, {30, 100}};  // group 1's tree roots are its blocks 4 and 5
  LaidDisk d;
  Place(s, nullptr, &d);
  const Probe p = ProbeLaid(&d);
  ASSERT_EQ(p.open, DISK_OK);
  // Tree blocks stay in use even when a free extent names them, while block 6 of the same extent
  // is freed.
  EXPECT_TRUE(p.bits[32768 + 4]);
  EXPECT_TRUE(p.bits[32768 + 5]);   // its by-size root
  EXPECT_FALSE(p.bits[32768 + 6]);
}

// Group 1's by-block-number tree replaced by one of empty extents (which
// clear nothing), laid from group 1's block 1000 on: `fanout` children per
// inner level from the root down, each leaf holding one extent of no
// blocks; with `shareLeaf`, every pointer of the last inner level names
// the same leaf. The by-size tree is an empty root, the AGF counts no free
// block, so only the shape of the tree can refuse it.
struct EmptyTreeLayer {
  LaidXfs* laid;
  // Next block to lay, counted in group 1 from its block 1000; blocks are handed out in the order
  // they are laid.
  std::uint32_t next = 1000;
  bool shareLeaf = false;
  // 0 means no shared leaf yet; laid blocks start at 1000, so 0 never names one.
  std::uint32_t sharedLeaf = 0;

  // Group 1 starts at block 32768, and blocks are 512 bytes.
  std::uint8_t* Block(std::uint32_t block) { return laid->bytes.data() + (32768ull + block) * 512; }

  // Zeroes the block, then writes the magic, level and record count, and sets the words at bytes 8
  // and 12 to all ones.
  std::uint32_t NewBlock(std::uint32_t level, std::uint32_t records) {
    const std::uint32_t block = next++;
    std::uint8_t* b = Block(block);
    std::memset(b, 0, 512);
    WriteBE32(b, 0x41425442);  // "ABTB"
    WriteBE16(b + 4, static_cast<std::uint16_t>(level));
    WriteBE16(b + 6, static_cast<std::uint16_t>(records));
    WriteBE32(b + 8, 0xFFFFFFFFu);
    WriteBE32(b + 12, 0xFFFFFFFFu);
    return block;
  }

  // A leaf with one record: start 20, length 0 (the zeroed bytes), so it frees nothing.
  std::uint32_t Leaf() {
    const std::uint32_t block = NewBlock(0, 1);
    WriteBE32(Block(block) + 16, 20);
    return block;
  }

  // Depth-first: a node's level is fanout.size() - depth, so leaves get 0. {41, 41} lays a level-2
  // root, 41 level-1 nodes and 1681 leaves, 1723 blocks from block 1000.
  std::uint32_t Lay(const std::vector<std::uint32_t>& fanout, std::size_t depth) {
    if (depth == fanout.size()) return Leaf();
    const std::uint32_t block = NewBlock(static_cast<std::uint32_t>(fanout.size() - depth), fanout[depth]);
    for (std::uint32_t k = 0; k < fanout[depth]; ++k) {
      std::uint32_t child = 0;
      if (shareLeaf && depth + 1 == fanout.size()) {
        // The first leaf at the last inner level is laid once, and every later pointer names it.
        if (sharedLeaf == 0) sharedLeaf = Leaf();
        child = sharedLeaf;
      } else {
        child = Lay(fanout, depth + 1);
      }
      // Every key is 20, matching the leaves; pointers sit after room for 41 keys, the inner
      // capacity of a 512-byte block.
      WriteBE32(Block(block) + 16 + k * 8, 20);
      WriteBE32(Block(block) + 16 + 41 * 8 + k * 4, child);
    }
    return block;
  }
};

TEST(XfsLaid, ATreeBlockReachedTwiceOrTreesOverAnEighthOfTheGroupAreRefused) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> fanout;
    bool shareLeaf;
    DiskResult open;
  } cases[] = {
      {"two leaves", {2}, false, DISK_OK},
      {"one leaf reached twice", {2}, true, DISK_E_FS_UNKNOWN},
      {"1681 leaves", {41, 41}, false, DISK_OK},
      {"one leaf reached 1681 times", {41, 41}, true, DISK_E_FS_UNKNOWN},
      {"5043 leaves: more than an eighth of the group", {3, 41, 41}, false, DISK_E_FS_UNKNOWN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LaidDisk d;
    Place(TwoLevelShape(), [&c](LaidXfs& l) {
      EmptyTreeLayer layer{&l};
      layer.shareLeaf = c.shareLeaf;
      const std::uint32_t root = layer.Lay(c.fanout, 0);
      const std::uint32_t bySize = layer.next++;
      std::memset(layer.Block(bySize), 0, 512);
      WriteBE32(layer.Block(bySize), 0x41425443);  // "ABTC", a leaf of no records
      // Group 1's AGF is pointed at the new roots; its level count is one more than the fanout
      // entries, since the leaves add a level.
      const std::uint64_t agf = l.agfOffsets[1];
      WriteBE32(At(l, agf + 16), root);
      WriteBE32(At(l, agf + 20), bySize);
      WriteBE32(At(l, agf + 28), static_cast<std::uint32_t>(c.fanout.size() + 1));
      WriteBE32(At(l, agf + 32), 1);
      WriteBE32(At(l, agf + 52), 0);
    }, &d);
    const Probe p = ProbeLaid(&d);
    EXPECT_EQ(p.open, c.open);
    if (c.open == DISK_OK) {
      // Every extent in group 1 is empty, so none of its sectors are free; group 0 must still have
      // free sectors.
      EXPECT_EQ(std::count(p.bits.begin() + 32768, p.bits.end(), false), 0);
      EXPECT_NE(std::count(p.bits.begin(), p.bits.begin() + 32768, false), 0);
    }
  }
}

TEST(XfsLaid, RandomDamageToHeadersAndTreesNeverFreesAUsedSector) {
  LaidDisk d;
  Place(TwoLevelShape(), nullptr, &d);
  // A second laying of the same shape supplies the offsets of the superblocks, AGFs, tree blocks
  // and the first three log blocks that the mutations damage.
  const LaidXfs laid = LayXfsVolume(TwoLevelShape());
  std::vector<ByteRegion> regions{{0, 204}, {32768 * 512, 204}};
  for (std::uint64_t at : laid.agfOffsets) regions.push_back({at, 64});
  for (std::uint64_t at : laid.rootOffsets) regions.push_back({at, 512});
  for (std::uint64_t at : laid.leafOffsets) regions.push_back({at, 512});
  regions.push_back({laid.logOffset, 3 * 512});
  // Each mutated image is checked against the intact truth, so no damage may free a sector the
  // truth marks in use.
  RunByteMutations(d.disk.get(), kXfsHandler, 0, d.sectors, regions, d.truth, 1000, 11);
}

TEST(XfsLaid, RunningOutOfMemoryAtAnyAllocationGivesNomemAndLeaksNothing) {
  LaidDisk d;
  Place(FourKibShape(), nullptr, &d);
  // Fails each allocation in turn while reading FourKibShape, expecting a no-memory result and no
  // leak each time.
  RunAllocationFailures(kXfsHandler, d.disk->Open(), 0, d.sectors);
}

}  // namespace
}  // namespace qvt::test
