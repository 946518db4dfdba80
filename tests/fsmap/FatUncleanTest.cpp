// FAT volumes that were not cleanly unmounted: the state byte Linux and
// Windows set in the boot sector while mounted, and the clean-shutdown and
// hard-error flags Windows keeps in FAT entry 1 of FAT16 and FAT32. Each
// case is a volume made by mkfs.fat with one of them changed (no tool of
// dosfstools leaves a volume dirty): the reader must refuse it, so that the
// map keeps it whole, while the same volume clean is trimmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "FatVolumeKit.h"
#include "FsHandlerTable.h"
#include "FsPropertyKit.h"
#include "FsmapTestKit.h"
#include "ReaderProbeKit.h"

namespace qvt::test {
namespace {

constexpr std::uint32_t kVolumeStart = 2048;

struct DirtyCase {
  const char* name;
  int fatBits;
  std::uint32_t bootByte;     // the boot sector byte to OR `bits` into, or 0
  std::uint32_t clearInFat1;  // bits cleared in FAT entry 1 of every copy
  std::uint8_t bits;
  bool refused;
};

const DirtyCase kCases[] = {
    {"FAT12 state byte dirty", 12, 0x25, 0, 0x01, true},
    {"FAT16 state byte dirty", 16, 0x25, 0, 0x01, true},
    {"FAT32 state byte dirty", 32, 0x41, 0, 0x01, true},
    {"FAT16 not shut down cleanly", 16, 0, 0x8000, 0, true},
    {"FAT16 hard error", 16, 0, 0x4000, 0, true},
    {"FAT32 not shut down cleanly", 32, 0, 0x08000000, 0, true},
    {"FAT32 hard error", 32, 0, 0x04000000, 0, true},
    // FAT12 keeps no flags in entry 1; its top bit is just part of the entry.
    {"FAT12 entry 1 top bit", 12, 0, 0x800, 0, false},
    // Other bits of the state byte are not the mount flag.
    {"FAT16 state byte bit 1", 16, 0x25, 0, 0x02, false},
};

std::uint8_t PartitionType(int fatBits) { return fatBits == 12 ? 0x01 : fatBits == 16 ? 0x06 : 0x0C; }

// Takes the bits `clear` out of FAT entry 1 in every FAT copy.
void ClearInEntry1(std::vector<std::uint8_t>* v, int fatBits, std::uint32_t clear) {
  const std::uint32_t bytesPerSector = ReadLE16(&(*v)[11]);
  const std::uint64_t fatOffset = static_cast<std::uint64_t>(ReadLE16(&(*v)[14])) * bytesPerSector;
  const std::uint32_t fatSectors = fatBits == 32 ? ReadLE32(&(*v)[36]) : ReadLE16(&(*v)[22]);
  for (std::uint32_t c = 0; c < (*v)[16]; ++c) {
    std::uint8_t* fat = v->data() + fatOffset + static_cast<std::uint64_t>(c) * fatSectors * bytesPerSector;
    if (fatBits == 32) WriteLE32(fat + 4, ReadLE32(fat + 4) & ~clear);
    if (fatBits == 16) WriteLE16(fat + 2, static_cast<std::uint16_t>(ReadLE16(fat + 2) & ~clear));
    if (fatBits == 12) WriteLE16(fat + 1, static_cast<std::uint16_t>(ReadLE16(fat + 1) & ~(clear << 4)));
  }
}

struct Answer {
  DiskResult open;
  std::int32_t kind;
  std::size_t freeSectors;
};

Answer AskMap(const TempFolder& dir, const DirtyCase& c, const std::vector<std::uint8_t>& volume) {
  const auto sectors = static_cast<std::uint32_t>(volume.size() / 512);
  RawDisk disk(dir, L"disk", kVolumeStart + sectors + 64);
  disk.PutEntry(0, 0, PartitionType(c.fatBits), kVolumeStart, sectors);
  disk.Put(static_cast<std::uint64_t>(kVolumeStart) * 512, volume);
  Answer a{AskFatReader(&disk, kVolumeStart, sectors, 0).open, -3, 0};
  AllocationMap* map = MapOf(&disk);
  if (map == nullptr) return a;
  if (const AllocationSegment* s = SegmentAt(map, kVolumeStart)) a.kind = s->kind;
  const std::vector<bool> bits = MapBits(map, kVolumeStart, sectors);
  a.freeSectors = static_cast<std::size_t>(std::count(bits.begin(), bits.end(), false));
  FreeAllocationMap(map);
  return a;
}

TEST(FatUnclean, AVolumeLeftDirtyIsKeptWholeWhileItsCleanTwinIsTrimmed) {
  if (!HaveTool("mkfs.fat")) GTEST_SKIP() << "dosfstools (mkfs.fat) not on this machine";
  for (const DirtyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = (dir.Native() / "v.img").string();
    const std::uint32_t mebibytes = c.fatBits == 32 ? 40 : c.fatBits == 16 ? 16 : 2;
    std::string out;
    ASSERT_EQ(Shell("truncate -s " + std::to_string(mebibytes) + "M " + ShellQuote(path) + " && mkfs.fat -s 1 -F " +
                        std::to_string(c.fatBits) + " " + ShellQuote(path) + " 2>&1",
                    &out),
              0)
        << out;
    std::vector<std::uint8_t> volume = ReadBytes(path);
    ASSERT_EQ(volume.size(), mebibytes * 1048576ull);
    const Answer clean = AskMap(dir, c, volume);
    ASSERT_EQ(clean.open, DISK_OK);
    EXPECT_EQ(clean.kind, kFsFat);
    EXPECT_GT(clean.freeSectors, 0u);
    if (c.bootByte != 0) volume[c.bootByte] = static_cast<std::uint8_t>(volume[c.bootByte] | c.bits);
    if (c.clearInFat1 != 0) ClearInEntry1(&volume, c.fatBits, c.clearInFat1);
    const Answer dirty = AskMap(dir, c, volume);
    if (!c.refused) {
      EXPECT_EQ(dirty.open, DISK_OK);
      EXPECT_EQ(dirty.freeSectors, clean.freeSectors);
      continue;
    }
    EXPECT_EQ(dirty.open, DISK_E_FS_UNKNOWN);
    EXPECT_NE(dirty.kind, kFsFat);
    EXPECT_EQ(dirty.freeSectors, 0u);
  }
}

}  // namespace
}  // namespace qvt::test
