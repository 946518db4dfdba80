// HFS Plus volumes that were not left as their allocation file describes
// them: not cleanly unmounted, marked inconsistent, or journaled with
// transactions still in the journal. Generated volumes (Debian has no
// mkfs.hfsplus) with the volume header's attributes and a journal info
// block and header laid in free blocks, one field per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ByteOrder.h"
#include "FsHandlerTable.h"
#include "FsPropertyKit.h"
#include "HfsPlusVolume.h"

namespace qvt::test {
namespace {

constexpr std::uint64_t kHeader = 1024;
constexpr std::uint32_t kBlock = 4096, kBlocks = 3000;
// Volume header attribute bits: cleanly unmounted, marked inconsistent, and journaled.
constexpr std::uint32_t kUnmounted = 1u << 8, kInconsistent = 1u << 11, kJournaled = 1u << 13;

// The journal header a case lays down; start equal to end means an empty journal, and present
// false writes none.
struct JournalHeader {
  bool present = false;
  bool littleEndian = false;
  // The magic a sound header carries; one case writes a different value.
  std::uint32_t magic = 0x4A4E4C78;
  std::uint64_t start = 512, end = 512;
};

struct UncleanCase {
  const char* name;
  std::uint32_t attributes;
  std::uint32_t infoFlags;        // journal info block flags (with kJournaled)
  std::int64_t infoBlockShift;    // added to the info block's number
  std::int64_t headerShift;       // added to the header's byte offset
  JournalHeader header;
  DiskResult expected;
};

JournalHeader Header(bool le, std::uint64_t start, std::uint64_t end, std::uint32_t magic = 0x4A4E4C78) {
  JournalHeader h;
  h.present = true;
  h.littleEndian = le;
  h.magic = magic;
  h.start = start;
  h.end = end;
  return h;
}

// Each case changes one field from the clean volume, with the code the open must return.
const UncleanCase kCases[] = {
    {"clean", kUnmounted, 0, 0, 0, {}, DISK_OK},
    {"still mounted", 0, 0, 0, 0, {}, DISK_E_FS_BITMAP},
    {"inconsistent", kUnmounted | kInconsistent, 0, 0, 0, {}, DISK_E_FS_BITMAP},
    {"journal empty, big-endian", kUnmounted | kJournaled, 1, 0, 0, Header(false, 512, 512), DISK_OK},
    {"journal empty, little-endian", kUnmounted | kJournaled, 1, 0, 0, Header(true, 8192, 8192), DISK_OK},
    {"journal holds transactions, big-endian", kUnmounted | kJournaled, 1, 0, 0, Header(false, 512, 4096), DISK_E_FS_BITMAP},
    {"journal holds transactions, little-endian", kUnmounted | kJournaled, 1, 0, 0, Header(true, 512, 4096), DISK_E_FS_BITMAP},
    {"journal wrapped round", kUnmounted | kJournaled, 1, 0, 0, Header(false, 4096, 512), DISK_E_FS_BITMAP},
    {"journal to be initialised", kUnmounted | kJournaled, 1 | 4, 0, 0, Header(false, 512, 4096), DISK_OK},
    {"journal on another device", kUnmounted | kJournaled, 2, 0, 0, Header(false, 512, 512), DISK_E_FS_BITMAP},
    {"journal header without its magic", kUnmounted | kJournaled, 1, 0, 0, Header(false, 512, 512, 0x4A4E4C79), DISK_E_FS_BITMAP},
    {"journal info block past the volume", kUnmounted | kJournaled, 1, kBlocks, 0, Header(false, 512, 512), DISK_E_FS_BITMAP},
    {"journal header past the volume", kUnmounted | kJournaled, 1, 0, std::int64_t{kBlocks} * kBlock, Header(false, 512, 512), DISK_E_FS_BITMAP},
};

class HfsPlusUnclean : public ::testing::Test {
 protected:
  void SetUp() override {
    const HfsPlusRecipe recipe{kBlock, kBlocks, false, true, SomeHfsPlusFiles(kBlock, 5)};
    ASSERT_TRUE(MakeHfsPlusVolume(recipe, &volume_));
    // Two free blocks near the end for the journal info block and header.
    infoBlock_ = kBlocks - 8;
    ASSERT_FALSE(volume_.blockUsed[infoBlock_] || volume_.blockUsed[infoBlock_ + 1]);
  }
  std::vector<std::uint8_t> Patched(const UncleanCase& c) const {
    std::vector<std::uint8_t> b = volume_.bytes;
    // Attributes are at header offset 4 and the journal info block number at offset 12;
    // unjournaled cases stop here.
    WriteBE32(&b[kHeader + 4], c.attributes);
    if ((c.attributes & kJournaled) == 0) return b;
    // A shift of kBlocks puts the info block past the volume.
    WriteBE32(&b[kHeader + 12], static_cast<std::uint32_t>(infoBlock_ + c.infoBlockShift));
    std::uint8_t* info = &b[static_cast<std::uint64_t>(infoBlock_) * kBlock];
    // Info block: flags at 0, the journal's byte offset at 36 and its size at 44.
    WriteBE32(info, c.infoFlags);
    const std::uint64_t at = static_cast<std::uint64_t>(infoBlock_ + 1) * kBlock;
    WriteBE64(info + 36, at + static_cast<std::uint64_t>(c.headerShift));
    WriteBE64(info + 44, kBlock);
    if (!c.header.present) return b;
    std::uint8_t* h = &b[at];
    // Header fields in the case's byte order: magic at 0, the endian field at 4, start at 8, end
    // at 16, size at 24.
    auto put32 = [&](std::size_t o, std::uint32_t v) { c.header.littleEndian ? WriteLE32(h + o, v) : WriteBE32(h + o, v); };
    auto put64 = [&](std::size_t o, std::uint64_t v) { c.header.littleEndian ? WriteLE64(h + o, v) : WriteBE64(h + o, v); };
    put32(0, c.header.magic);
    put32(4, 0x12345678);
    put64(8, c.header.start);
    put64(16, c.header.end);
    put64(24, kBlock);
    return b;
  }
  std::vector<bool> GeneratorSectors() const {
    std::vector<bool> used(volume_.bytes.size() / 512);
    // Same per-sector expansion as the reader tests: sector s belongs to block s/8.
    for (std::size_t s = 0; s < used.size(); ++s) used[s] = volume_.blockUsed[s / (kBlock / 512)];
    return used;
  }
  TempFolder dir_;
  HfsPlusVolume volume_;
  std::uint32_t infoBlock_ = 0;
};

TEST_F(HfsPlusUnclean, AVolumeNotLeftCleanIsRefusedAndAnEmptyJournalIsRead) {
  const auto sectors = static_cast<std::uint32_t>(volume_.bytes.size() / 512);
  for (const UncleanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    RawDisk disk(dir_, L"hfs", sectors);
    disk.Put(0, Patched(c));
    const ReaderAnswer a = AskReader(kHfsPlusHandler, &disk, 0, sectors, sectors);
    EXPECT_EQ(a.open, c.expected);
    if (a.open == DISK_OK) {
      EXPECT_TRUE(a.used == GeneratorSectors());
    }
  }
}

// Through the whole map, in an Apple_HFS partition: a refused volume is
// kept in use sector for sector.
TEST_F(HfsPlusUnclean, TheMapKeepsAVolumeStillMountedWholeInUse) {
  // The partition starts at sector 2048, with 2048 spare sectors after the volume.
  constexpr std::uint32_t kStart = 2048;
  const auto sectors = static_cast<std::uint32_t>(volume_.bytes.size() / 512);
  // The clean case, the still-mounted case and the journal holding transactions.
  for (const UncleanCase* c : {&kCases[0], &kCases[1], &kCases[5]}) {
    SCOPED_TRACE(c->name);
    RawDisk disk(dir_, L"guest", kStart + sectors + 2048);
    // Partition entry 0 spans exactly the volume.
    disk.PutEntry(0, 0, 0xAF, kStart, sectors);
    disk.Put(static_cast<std::uint64_t>(kStart) * 512, Patched(*c));
    AllocationMap* map = MapOf(&disk);
    ASSERT_NE(map, nullptr);
    const std::vector<bool> bits = MapBits(map, kStart, sectors);
    FreeAllocationMap(map);
    // A clean volume must free some sectors, while a refused one is kept wholly in use.
    const auto freeSectors = std::count(bits.begin(), bits.end(), false);
    if (c->expected == DISK_OK) {
      EXPECT_GT(freeSectors, 0);
    } else {
      EXPECT_EQ(freeSectors, 0);
    }
  }
}

}  // namespace
}  // namespace qvt::test
