// An exFAT volume copied while exfat-fuse has it mounted: the driver marks
// it dirty for as long as it is mounted, so the copy's bitmap may lag
// behind what was written. The map must keep the whole volume, so that the
// trimmed copy is the copy.
#include <gtest/gtest.h>

#include <string>

#include "FsHandlerTable.h"
#include "FsPropertyKit.h"
#include "FsmapTestKit.h"
#include "MountKit.h"
#include "ReaderProbeKit.h"

namespace qvt::test {
namespace {

constexpr std::uint32_t kStart = 2048;

TEST(ExfatUnclean, ACopyTakenWhileMountedIsKeptWhole) {
  if (!HaveTool("mkfs.exfat") || !HaveTool("mount.exfat-fuse")) GTEST_SKIP() << "exfatprogs or exfat-fuse not on this machine";
  if (!CanLoopMount()) GTEST_SKIP() << "loop mounts are not possible here (needs root and loop devices)";
  TempFolder dir;
  const std::string volume = (dir.Native() / "v.img").string(), copy = (dir.Native() / "copy.img").string();
  constexpr std::uint32_t kSectors = 48 * 2048;
  std::string out;
  ASSERT_EQ(Shell("truncate -s 48M " + ShellQuote(volume) + " && mkfs.exfat " + ShellQuote(volume) + " 2>&1", &out), 0)
      << out;
  const int mounted = CopyWhileMounted("mount -t exfat-fuse -o loop", volume,
                                       "head -c 20M /dev/urandom > \"$M/file\" && sync \"$M/file\"", copy);
  if (mounted != 0) GTEST_SKIP() << "exfat-fuse could not mount a loop device here (FUSE missing?)";
  RawDisk disk(dir, L"guest", kStart + kSectors + 2048);
  disk.PutEntry(0, 0, 0x07, kStart, kSectors);
  PlaceVolume(&disk, kStart, copy);
  EXPECT_EQ(AskReader(kExfatHandler, &disk, kStart, kSectors, 0).open, DISK_E_FS_BITMAP);
  AllocationMap* map = MapOf(&disk);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(WriteTrimmedCopy(&disk, map, (dir.Native() / "trimmed.img").string()), 0u);
  FreeAllocationMap(map);
  // The same volume unmounted is clean again and is trimmed.
  RawDisk after(dir, L"after", kStart + kSectors + 2048);
  after.PutEntry(0, 0, 0x07, kStart, kSectors);
  PlaceVolume(&after, kStart, volume);
  EXPECT_EQ(AskReader(kExfatHandler, &after, kStart, kSectors, 0).open, DISK_OK);
}

}  // namespace
}  // namespace qvt::test
