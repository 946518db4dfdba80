// The ext reader's rules on hand-laid volumes (ExtVolumeLayer), which run
// everywhere: how sectors take block bits, groups whose bitmaps were never
// written, the layouts it refuses, single faults and random damage, and
// running out of memory.
#include <gtest/gtest.h>

#include <functional>

#include "ByteOrder.h"
#include "ExtVolumeLayer.h"
#include "FsHandlerTable.h"
#include "FsPropertyKit.h"
#include "FsmapTestKit.h"
#include "ReaderProbeKit.h"

namespace qvt::test {
namespace {

// Members are destroyed in reverse order, so the disk goes before the folder it was created in;
// Place fills every field.
struct LaidDisk {
  TempFolder dir;
  std::unique_ptr<RawDisk> disk;
  std::uint32_t sectors = 0;
  std::vector<bool> truth;  // per sector
};

// The volume at sector 0 of a disk of its own size (no MBR: the boot block
// is zero), with `patch` applied to its bytes first.
void Place(const ExtShape& shape, const std::function<void(LaidExt&)>& patch, LaidDisk* out) {
  LaidExt laid = LayExtVolume(shape);
  if (patch) patch(laid);
  // Sectors of the whole volume; blocksCount * blockSize is a multiple of 512 for both block sizes
  // used here.
  out->sectors = static_cast<std::uint32_t>(laid.bytes.size() / 512);
  // The truth comes from a fresh, unpatched layout, so it records the blocks really in use even
  // when `patch` has damaged the metadata that claims them.
  out->truth = SectorsOfBlocks(LayExtVolume(shape).blockInUse, shape.blockSize / 512, out->sectors);
  out->disk = std::make_unique<RawDisk>(out->dir, L"ext", out->sectors);
  out->disk->Put(0, laid.bytes);
}

// Asks the ext handler about the whole disk, from sector 0 to its last sector.
Probe ProbeLaid(LaidDisk* d) { return ProbeHandler(kExtHandler, d->disk->Open(), 0, d->sectors); }

// Every other field keeps ExtShape's default; the tests below treat this shape as 1 KiB blocks
// with group 1 starting at block 1025.
ExtShape Shape1k() {
  ExtShape s;
  s.fileBlocks = {100, 101, 102, 1500, 2100, 3000};
  return s;
}

// Three groups: (12188 + 4095) / 4096 = 3, the last one holding 12188 - 8192 = 3996 blocks.
// 64-byte descriptors turn on the 64bit feature, and blocks 40, 41, 5000 and 9000 put file data in
// each group.
ExtShape Shape4k64() {
  ExtShape s;
  s.blockSize = 4096;
  s.blocksCount = 3 * 4096 - 100;  // a short last group
  s.blocksPerGroup = 4096;
  s.descSize = 64;
  s.fileBlocks = {40, 41, 5000, 9000};
  return s;
}

// The boot block reads in use even though no group holds it, because the layer marks every block
// below the first data block.
TEST(ExtLaid, OneKibBlocksKeepTheBootBlockAndMapBlockNToSectors2nAnd2nPlus1) {
  LaidDisk d;
  Place(Shape1k(), nullptr, &d);
  const Probe p = ProbeLaid(&d);
  ASSERT_EQ(p.open, DISK_OK);
  EXPECT_EQ(p.bits, d.truth);
  EXPECT_TRUE(p.bits[0] && p.bits[1]);             // boot block
  EXPECT_TRUE(p.bits[2] && p.bits[3]);             // block 1, the superblock
  EXPECT_TRUE(p.bits[200] && p.bits[205]);         // blocks 100..102, file data
  EXPECT_FALSE(p.bits[206] || p.bits[207]);        // block 103, free
}

// The layer writes only the low 32-bit fields, so every high half of the 64-byte descriptors reads
// as zero.
TEST(ExtLaid, SixtyFourBitDescriptorsWithZeroHighHalvesAreReadNormally) {
  LaidDisk d;
  Place(Shape4k64(), nullptr, &d);
  const Probe p = ProbeLaid(&d);
  ASSERT_EQ(p.open, DISK_OK);
  EXPECT_EQ(p.bits, d.truth);
}

// Groups 1 and 2 carry garbage bitmaps but valid checksums and true free counts, so the reader
// must work out their used blocks from where their metadata lies.
TEST(ExtLaid, GroupsWhoseBitmapWasNeverWrittenUseOnlyTheirOwnMetadata) {
  ExtShape s = Shape1k();
  s.uninitGroups = true;
  s.fileBlocks = {100};  // groups 1 and 2 stay BLOCK_UNINIT, their bitmaps 0xAA
  LaidDisk d;
  Place(s, nullptr, &d);
  const Probe p = ProbeLaid(&d);
  ASSERT_EQ(p.open, DISK_OK);
  EXPECT_EQ(p.bits, d.truth);
}

// With no partition table, the map holds the volume as one ext segment from sector 0, and its bits
// must match the truth exactly.
TEST(ExtLaid, TheWholeMapPassesThroughTheMapBuilder) {
  LaidDisk d;
  Place(Shape1k(), nullptr, &d);
  AllocationMap* map = MapOf(d.disk.get());
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->segmentCount, 1u);
  EXPECT_EQ(map->segments[0].kind, kFsExt);
  EXPECT_EQ(MapBits(map, 0, d.sectors), d.truth);
  FreeAllocationMap(map);
}

// One change to a laid volume and the answer the ext reader must give: a refusal code, or DISK_OK
// with every truly used sector still marked.
struct Fault {
  const char* name;
  bool wide;  // on the 64-bit shape
  std::function<void(LaidExt&, const ExtShape&)> patch;
  DiskResult open;
  int groupInUse;  // with DISK_OK: this group must read wholly in use (-1: none)
};

// The primary superblock sits at byte 1024 whatever the block size.
std::uint8_t* Sb(LaidExt& l) { return l.bytes.data() + 1024; }
// Group g's descriptor in the primary table; the copies in later groups are left untouched.
std::uint8_t* Desc(LaidExt& l, const ExtShape& s, std::uint32_t g) { return l.bytes.data() + DescriptorOffset(l, s, g); }

// Patches that break the layout's rules expect DISK_E_FS_UNKNOWN. Those that mark the volume as
// possibly unclean expect DISK_E_FS_BITMAP. Those that damage one group's accounting expect
// DISK_OK with that group kept whole. Only 1 KiB cases name a group, and the range check in the
// test below relies on that.
const Fault kFaults[] = {
    {"wrong magic", false, [](LaidExt& l, const ExtShape&) { WriteLE16(Sb(l) + 56, 0xEF54); }, DISK_E_FS_UNKNOWN, -1},
    {"8 KiB blocks", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 24, 3); }, DISK_E_FS_UNKNOWN, -1},
    {"huge log block size", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 24, 0xFFFFFFFF); }, DISK_E_FS_UNKNOWN, -1},
    {"first data block 0 with 1 KiB blocks", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 20, 0); }, DISK_E_FS_UNKNOWN, -1},
    {"no blocks per group", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 32, 0); }, DISK_E_FS_UNKNOWN, -1},
    {"blocks per group beyond one bitmap block", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 32, 8200); }, DISK_E_FS_UNKNOWN, -1},
    {"blocks per group below 256", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 32, 128); }, DISK_E_FS_UNKNOWN, -1},
    {"blocks per group not a multiple of 8", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 32, 1023); }, DISK_E_FS_UNKNOWN, -1},
    {"more blocks than the volume", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 4, 3 * 1024 + 2); }, DISK_E_FS_UNKNOWN, -1},
    {"bigalloc", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 100, 0x0200); }, DISK_E_FS_UNKNOWN, -1},
    {"journal device", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 96, 0x0008); }, DISK_E_FS_UNKNOWN, -1},
    {"journal to replay", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 96, 0x0006); }, DISK_E_FS_BITMAP, -1},
    {"still mounted (valid bit clear)", false, [](LaidExt& l, const ExtShape&) { WriteLE16(Sb(l) + 58, 0); }, DISK_E_FS_BITMAP, -1},
    {"errors recorded", false, [](LaidExt& l, const ExtShape&) { WriteLE16(Sb(l) + 58, 0x0003); }, DISK_E_FS_BITMAP, -1},
    {"orphans being released", false, [](LaidExt& l, const ExtShape&) { WriteLE16(Sb(l) + 58, 0x0005); }, DISK_E_FS_BITMAP, -1},
    {"orphan list not empty", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 232, 12); }, DISK_E_FS_BITMAP, -1},
    {"orphan file in use", false, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 100, 0x10000); }, DISK_E_FS_BITMAP, -1},
    {"64-bit with high block count", true, [](LaidExt& l, const ExtShape&) { WriteLE32(Sb(l) + 336, 1); }, DISK_E_FS_UNKNOWN, -1},
    {"descriptor size not a power of two", true, [](LaidExt& l, const ExtShape&) { WriteLE16(Sb(l) + 254, 48); }, DISK_E_FS_UNKNOWN, -1},
    {"high bitmap block", true, [](LaidExt& l, const ExtShape& s) { WriteLE32(Desc(l, s, 1) + 32, 1); }, DISK_E_FS_UNKNOWN, -1},
    {"high free count", true, [](LaidExt& l, const ExtShape& s) { WriteLE16(Desc(l, s, 1) + 44, 1); }, DISK_E_FS_UNKNOWN, -1},
    {"free count one too many", false, [](LaidExt& l, const ExtShape& s) { Desc(l, s, 1)[12]++; }, DISK_OK, 1},
    {"bitmap beyond the volume", false, [](LaidExt& l, const ExtShape& s) { WriteLE32(Desc(l, s, 1), 1u << 30); }, DISK_OK, 1},
    {"bitmap in the boot block", false, [](LaidExt& l, const ExtShape& s) { WriteLE32(Desc(l, s, 2), 0); }, DISK_OK, 2},
    {"a used bit cleared", false, [](LaidExt& l, const ExtShape&) { l.bytes[l.groupBitmapOffsets[1] + (1500 - 1025) / 8] = 0; }, DISK_OK, 1},
    {"uninit flag without a good checksum", false, [](LaidExt& l, const ExtShape& s) {
       // Turns on gdt_csum and flags group 2 BLOCK_UNINIT without resealing; the 1 KiB shape never
       // sealed its descriptors, so the checksum cannot match.
       WriteLE32(Sb(l) + 100, 0x0010);
       WriteLE16(Desc(l, s, 2) + 18, 0x0002);
     }, DISK_OK, 2},
    {"uninit group whose count disagrees", false, [](LaidExt& l, const ExtShape& s) {
       WriteLE32(Sb(l) + 100, 0x0010);
       WriteLE16(Desc(l, s, 2) + 18, 0x0002);
       // The free count is lowered and the descriptor is then resealed, so the checksum is good
       // but the count no longer matches the bitmap the reader would synthesise.
       Desc(l, s, 2)[12]--;
       ResealDescriptor(l, s, 2);
     }, DISK_OK, 2},
    {"uninit group with a good checksum", false, [](LaidExt& l, const ExtShape& s) {
       // Group 2's bitmap says what the synthesised one says, so the
       // counter matches and the group reads normally.
       WriteLE32(Sb(l) + 100, 0x0010);
       WriteLE16(Desc(l, s, 2) + 18, 0x0002);
       ResealDescriptor(l, s, 2);
     }, DISK_OK, -1},
    {"inode table claimed free", false, [](LaidExt& l, const ExtShape& s) {
       // The bitmap and the counter agree on a free inode table: the table
       // still stays in use.
       l.bytes[l.groupBitmapOffsets[1]] = 0x1F & ~0x10;
       // 0x1F & ~0x10 keeps bits 0..3 and clears bit 4, the inode table's bit, and the free count
       // rises by one to agree with it.
       Desc(l, s, 1)[12]++;
     }, DISK_OK, -1},
};

TEST(ExtLaid, EachSingleFaultIsRefusedOrKeepsTheDoubtfulGroupInUse) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    const ExtShape shape = f.wide ? Shape4k64() : Shape1k();
    LaidDisk d;
    Place(shape, [&](LaidExt& l) { f.patch(l, shape); }, &d);
    const Probe p = ProbeLaid(&d);
    // ASSERT ends the whole test at the first case whose answer differs.
    ASSERT_EQ(p.open, f.open);
    if (p.open != DISK_OK) continue;
    // No sector that the unpatched layout uses may be reported free, whatever the fault.
    EXPECT_TRUE(UsedButFree(d.truth, p.bits).empty());
    if (f.groupInUse < 0) continue;
    const std::uint32_t spb = shape.blockSize / 512;
    // The leading 1 is the boot block of 1 KiB volumes; if blocksPerGroup is 1024, group 1 covers
    // sectors 2050 to 4097.
    const std::uint32_t first = (1 + f.groupInUse * shape.blocksPerGroup) * spb;
    // Stopping at d.sectors keeps a short last group from reading past the disk.
    for (std::uint32_t s = first; s < first + shape.blocksPerGroup * spb && s < d.sectors; ++s) {
      ASSERT_TRUE(p.bits[s]) << "sector " << s;
    }
  }
}

TEST(ExtLaid, RandomDamageToSuperblockDescriptorsAndBitmapsNeverFreesAUsedSector) {
  for (bool uninit : {false, true}) {
    ExtShape s = Shape1k();
    s.uninitGroups = uninit;
    s.fileBlocks = {100, 101, 1500};
    LaidDisk d;
    Place(s, nullptr, &d);
    // Laid again because Place keeps only the bytes; the same shape gives the same offsets.
    const LaidExt laid = LayExtVolume(s);
    // Mutations hit the first 400 superblock bytes, three 32-byte descriptors, and the first 1024
    // bits of each group's bitmap.
    std::vector<ByteRegion> regions{{1024, 400}, {laid.descriptorTable, 3 * 32}};
    for (std::uint64_t at : laid.groupBitmapOffsets) regions.push_back({at, 1024 / 8});
    RunByteMutations(d.disk.get(), kExtHandler, 0, d.sectors, regions, d.truth, 1500, uninit ? 7 : 3);
  }
}

TEST(ExtLaid, RunningOutOfMemoryAtAnyAllocationGivesNomemAndLeaksNothing) {
  // Both shapes, so the 64-bit descriptor path also meets every failing allocation.
  for (const ExtShape& s : {Shape1k(), Shape4k64()}) {
    LaidDisk d;
    Place(s, nullptr, &d);
    RunAllocationFailures(kExtHandler, d.disk->Open(), 0, d.sectors);
  }
}

TEST(ExtLaid, AVolumeTooSmallForASuperblockIsNotExt) {
  TempFolder dir;
  // Three sectors end at byte 1536, before the superblock at bytes 1024..2047 is complete.
  RawDisk disk(dir, L"tiny", 3);
  EXPECT_EQ(ProbeHandler(kExtHandler, disk.Open(), 0, 3).open, DISK_E_FS_UNKNOWN);
}

}  // namespace
}  // namespace qvt::test
