// ext volumes that were not cleanly unmounted: their bitmaps may lag behind
// blocks a guest has written, so the map must keep them wholly in use.
// The states are made by e2fsprogs itself (debugfs, on a volume it just
// made) and by the kernel (a copy taken while a loop mount is live).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "FsHandlerTable.h"
#include "FsPropertyKit.h"
#include "FsmapTestKit.h"
#include "MountKit.h"

namespace qvt::test {
namespace {

constexpr std::uint32_t kPartitionStart = 2048;

std::string Path(const TempFolder& dir, const std::string& name) { return (dir.Native() / name).string(); }

// A guest disk holding the volume file `volume` in an MBR partition of type 0x83.
std::unique_ptr<RawDisk> DiskOf(const TempFolder& dir, const std::string& volume, std::uint32_t sectors) {
  auto disk = std::make_unique<RawDisk>(dir, L"guest", kPartitionStart + sectors + 2048);
  disk->PutEntry(0, 0, 0x83, kPartitionStart, sectors);
  PlaceVolume(disk.get(), kPartitionStart, volume);
  return disk;
}

// The ext reader's kind, and how many of the volume's sectors the map
// calls free.
struct MapView {
  std::int32_t kind = -3;
  std::size_t freeSectors = 0;
};

MapView ViewOf(RawDisk* disk, std::uint32_t sectors) {
  MapView view;
  AllocationMap* map = MapOf(disk);
  if (map == nullptr) return view;
  const AllocationSegment* segment = SegmentAt(map, kPartitionStart);
  if (segment != nullptr) view.kind = segment->kind;
  const std::vector<bool> bits = MapBits(map, kPartitionStart, sectors);
  view.freeSectors = static_cast<std::size_t>(std::count(bits.begin(), bits.end(), false));
  FreeAllocationMap(map);
  return view;
}

struct MarkedCase {
  const char* name;
  const char* makeOptions;
  const char* debugfs;  // what turns the clean volume into the unclean one
};

// One superblock field per case, set by debugfs (which keeps the checksum
// of metadata_csum volumes right).
const MarkedCase kMarked[] = {
    {"ext2 left mounted", "-t ext2 -b 1024", "ssv state 0"},
    {"ext4 without journal left mounted", "-t ext4 -O ^has_journal", "ssv state 0"},
    {"ext4 with errors recorded", "-t ext4", "ssv state 3"},
    {"ext3 with orphans being released", "-t ext3", "ssv state 5"},
    {"ext4 with an orphan list", "-t ext4", "ssv last_orphan 12"},
    {"ext4 whose orphan file holds entries", "-t ext4 -O orphan_file", "feature orphan_present"},
    {"ext3 whose journal needs recovery", "-t ext3", "feature needs_recovery"},
};

TEST(ExtUnclean, AVolumeMarkedUncleanByDebugfsIsKeptWholeWhileItsCleanTwinIsTrimmed) {
  if (!HaveTool("mke2fs") || !HaveTool("debugfs")) GTEST_SKIP() << "e2fsprogs (mke2fs, debugfs) not on this machine";
  for (const MarkedCase& c : kMarked) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string volume = Path(dir, "v.img");
    constexpr std::uint32_t kSectors = 16 * 2048;
    std::string out;
    ASSERT_EQ(Shell("truncate -s 16M " + ShellQuote(volume) + " && mke2fs -q -F " + c.makeOptions + " " +
                        ShellQuote(volume) + " 2>&1",
                    &out),
              0)
        << out;
    const MapView clean = ViewOf(DiskOf(dir, volume, kSectors).get(), kSectors);
    EXPECT_EQ(clean.kind, kFsExt);
    EXPECT_GT(clean.freeSectors, 0u);
    ASSERT_EQ(Shell("debugfs -w -R " + ShellQuote(c.debugfs) + " " + ShellQuote(volume) + " 2>&1", &out), 0) << out;
    const std::unique_ptr<RawDisk> disk = DiskOf(dir, volume, kSectors);
    EXPECT_EQ(AskReader(kExtHandler, disk.get(), kPartitionStart, kSectors, 0).open, DISK_E_FS_BITMAP);
    const MapView unclean = ViewOf(disk.get(), kSectors);
    EXPECT_NE(unclean.kind, kFsExt);
    EXPECT_EQ(unclean.freeSectors, 0u);
  }
}

struct MountCase {
  const char* name;
  const char* makeOptions;
  bool fileReadable;  // without a journal replay the copy shows the file as written
};

// ext2 and ext4 without a journal clear the valid bit while mounted; ext4
// with a journal sets needs_recovery instead.
const MountCase kMounted[] = {
    {"ext2", "-t ext2", true},
    {"ext4 without journal", "-t ext4 -O ^has_journal", true},
    {"ext4 with journal", "-t ext4", false},
};

// A file written with fsync through a live mount lands on the volume
// before the block bitmaps that account for it do: a copy taken then shows
// its blocks free. The whole volume must stay, and with it the file.
TEST(ExtUnclean, ACopyTakenWhileMountedKeepsAFileWrittenWithFsync) {
  if (!HaveTool("mke2fs") || !HaveTool("debugfs")) GTEST_SKIP() << "e2fsprogs (mke2fs, debugfs) not on this machine";
  if (!CanLoopMount()) GTEST_SKIP() << "loop mounts are not possible here (needs root and loop devices)";
  for (const MountCase& c : kMounted) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string volume = Path(dir, "v.img"), copy = Path(dir, "copy.img"), data = Path(dir, "data.bin");
    constexpr std::uint32_t kSectors = 48 * 2048;
    std::string out;
    ASSERT_EQ(Shell("truncate -s 48M " + ShellQuote(volume) + " && mke2fs -q -F " + c.makeOptions + " " +
                        ShellQuote(volume) + " && head -c 20M /dev/urandom > " + ShellQuote(data) + " 2>&1",
                    &out),
              0)
        << out;
    ASSERT_EQ(CopyWhileMounted("mount -o loop", volume,
                               "dd if=" + ShellQuote(data) + " of=\"$M/file\" bs=1M conv=fsync status=none", copy),
              0);
    const std::unique_ptr<RawDisk> disk = DiskOf(dir, copy, kSectors);
    EXPECT_EQ(AskReader(kExtHandler, disk.get(), kPartitionStart, kSectors, 0).open, DISK_E_FS_BITMAP);
    AllocationMap* map = MapOf(disk.get());
    ASSERT_NE(map, nullptr);
    const std::string trimmed = Path(dir, "trimmed.img"), trimmedVolume = Path(dir, "trimmed.vol");
    EXPECT_EQ(WriteTrimmedCopy(disk.get(), map, trimmed), 0u);
    FreeAllocationMap(map);
    if (!c.fileReadable) continue;
    ExtractVolume(trimmed, kPartitionStart, kSectors, trimmedVolume);
    const std::string back = Path(dir, "back.bin");
    ASSERT_EQ(Shell("debugfs -R " + ShellQuote("dump /file " + back) + " " + ShellQuote(trimmedVolume) + " 2>&1", &out), 0)
        << out;
    EXPECT_EQ(Shell("cmp " + ShellQuote(data) + " " + ShellQuote(back) + " 2>&1", &out), 0) << out;
  }
}

}  // namespace
}  // namespace qvt::test
