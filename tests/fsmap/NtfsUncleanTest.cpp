// NTFS volumes that were not shut down cleanly: $Volume flagged dirty (as
// ntfsfix leaves it, and Windows while mounted), the other states whose
// next Windows mount repairs the volume, and a $LogFile whose restart area
// still has a client (as Windows leaves it when it crashed, hibernated, or
// was copied running; written here through ntfscp). Each must be refused
// so the map keeps the volume whole; the states that say nothing of the
// allocation leave it read as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "FsHandlerTable.h"
#include "FsPropertyKit.h"
#include "FsmapTestKit.h"
#include "NtfsTestVolumes.h"
#include "ReaderProbeKit.h"

namespace qvt::test {
namespace {

constexpr std::uint32_t kStart = 2048;

class NtfsUnclean : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!HaveTool("ntfscp") || !HaveTool("ntfscat") || !HaveTool("ntfsfix")) {
      GTEST_SKIP() << "ntfs-3g's tools (ntfscp, ntfscat, ntfsfix) not on this machine";
    }
    if (!MakeNtfsVolume("unclean", 8 * (1u << 20) + 1024, 4096, false, 0, &volume_, &why)) GTEST_SKIP() << why;
    pristine_ = ReadWholeFile(volume_->image);
    volumeRecord_ = volume_->mftCluster * volume_->sectorsPerCluster * 512 + 3 * 1024;
  }
  // The volume file after `change` (given the path of a copy to work on).
  std::vector<std::uint8_t> Changed(const std::function<void(const std::string&)>& change) {
    const std::string copy = (dir_.Native() / "copy.img").string();
    WriteBytes(copy, pristine_);
    change(copy);
    return ReadBytes(copy);
  }
  // The reader's answer, and how many sectors the whole map calls free.
  std::pair<DiskResult, std::size_t> Ask(const std::vector<std::uint8_t>& volume) {
    RawDisk disk(dir_, L"disk", kStart + volume_->sectors + 64);
    disk.PutEntry(0, 0, 0x07, kStart, volume_->sectors);
    disk.Put(std::uint64_t{kStart} * 512, volume);
    const DiskResult open = AskReader(kNtfsHandler, &disk, kStart, volume_->sectors, 0).open;
    AllocationMap* map = MapOf(&disk);
    if (map == nullptr) return {open, 0};
    const std::vector<bool> bits = MapBits(map, kStart, volume_->sectors);
    FreeAllocationMap(map);
    return {open, static_cast<std::size_t>(std::count(bits.begin(), bits.end(), false))};
  }
  void Expect(const std::vector<std::uint8_t>& volume, DiskResult expected) {
    const auto [open, freeSectors] = Ask(volume);
    EXPECT_EQ(open, expected);
    if (expected == DISK_OK) {
      EXPECT_GT(freeSectors, 0u);
    } else {
      EXPECT_EQ(freeSectors, 0u);
    }
  }
  // Where $Volume's $VOLUME_INFORMATION attribute lies in the volume file.
  std::uint64_t VolumeInformationAt() const {
    std::uint64_t at = volumeRecord_ + ReadLE16(&pristine_[volumeRecord_ + 20]);
    while (ReadLE32(&pristine_[at]) != 0x70) at += ReadLE32(&pristine_[at + 4]);
    return at;
  }

  TempFolder dir_;
  const NtfsVolume* volume_ = nullptr;
  std::vector<std::uint8_t> pristine_;
  std::uint64_t volumeRecord_ = 0;
};

TEST_F(NtfsUnclean, TheVolumeAsMadeIsTrimmed) { Expect(pristine_, DISK_OK); }

TEST_F(NtfsUnclean, AVolumeNtfsfixScheduledForCheckIsKeptWhole) {
  const std::vector<std::uint8_t> fixed = Changed([](const std::string& path) {
    std::string out;
    ASSERT_EQ(Shell("ntfsfix " + ShellQuote(path) + " 2>&1", &out), 0) << out;
  });
  Expect(fixed, DISK_E_FS_BITMAP);
}

TEST_F(NtfsUnclean, EachVolumeFlagThatPutsTheBitmapInDoubtIsRefused) {
  const struct {
    const char* name;
    std::uint16_t flags;
    DiskResult expected;
  } cases[] = {
      {"dirty", 0x0001, DISK_E_FS_BITMAP},
      {"mounted on NT 4", 0x0008, DISK_E_FS_BITMAP},
      {"chkdsk underway", 0x4000, DISK_E_FS_BITMAP},
      {"resize log file", 0x0002, DISK_OK},
      {"upgrade on mount", 0x0004, DISK_OK},
      {"modified by chkdsk", 0x8000, DISK_OK},
  };
  const std::uint64_t attribute = VolumeInformationAt();
  const std::uint64_t flags = attribute + ReadLE16(&pristine_[attribute + 20]) + 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> v = pristine_;
    WriteLE16(&v[flags], c.flags);
    Expect(v, c.expected);
  }
  SCOPED_TRACE("no $VOLUME_INFORMATION: nothing vouches for the volume");
  std::vector<std::uint8_t> v = pristine_;
  WriteLE32(&v[attribute], 0x71);
  Expect(v, DISK_E_FS_BITMAP);
}

// A restart page of $LogFile: "RSTR", 4 KiB pages, the restart area at
// 0x30 with its current LSN, first client in use and flags.
std::vector<std::uint8_t> RestartPage(const char* magic, std::uint64_t lsn, std::uint16_t clientInUse,
                                      std::uint16_t flags) {
  std::vector<std::uint8_t> p(4096, 0);
  std::copy(magic, magic + 4, p.begin());
  WriteLE16(&p[4], 0x1E);
  WriteLE16(&p[6], 9);
  WriteLE32(&p[16], 4096);
  WriteLE32(&p[20], 4096);
  WriteLE16(&p[24], 0x30);
  WriteLE16(&p[26], 1);
  WriteLE16(&p[28], 1);
  WriteLE64(&p[0x30], lsn);
  WriteLE16(&p[0x38], 1);       // log clients
  WriteLE16(&p[0x3A], 0xFFFF);  // free list
  WriteLE16(&p[0x3C], clientInUse);
  WriteLE16(&p[0x3E], flags);
  return p;
}

TEST_F(NtfsUnclean, ALogFileWhoseNewerRestartAreaStillHasAClientIsRefused) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> first, second;
    DiskResult expected;
  } cases[] = {
      {"client in use, not clean", RestartPage("RSTR", 20, 0, 0), RestartPage("RSTR", 10, 0, 0), DISK_E_FS_BITMAP},
      {"client in use, checked by chkdsk", RestartPage("CHKD", 20, 0, 0), {}, DISK_E_FS_BITMAP},
      {"client in use, volume clean", RestartPage("RSTR", 20, 0, 2), RestartPage("RSTR", 10, 0, 0), DISK_OK},
      {"no client", RestartPage("RSTR", 20, 0xFFFF, 0), RestartPage("RSTR", 10, 0xFFFF, 0), DISK_OK},
      {"second page newer and unclean", RestartPage("RSTR", 10, 0, 2), RestartPage("RSTR", 20, 0, 0), DISK_E_FS_BITMAP},
      {"second page older and unclean", RestartPage("RSTR", 20, 0, 2), RestartPage("RSTR", 10, 0, 0), DISK_OK},
      {"log records without a restart page", RestartPage("RCRD", 20, 0xFFFF, 2), {}, DISK_E_FS_BITMAP},
      {"first page reset, second unclean", {}, RestartPage("RSTR", 20, 0, 0), DISK_E_FS_BITMAP},
      {"first page reset, second clean", {}, RestartPage("RSTR", 20, 0, 2), DISK_OK},
      {"first page reset, second neither", {}, RestartPage("RCRD", 20, 0, 2), DISK_E_FS_BITMAP},
  };
  std::string out;
  ASSERT_EQ(Shell("ntfscat " + ShellQuote(volume_->image) + " '$LogFile' > " +
                  ShellQuote((dir_.Native() / "log").string())), 0);
  const std::vector<std::uint8_t> reset = ReadBytes((dir_.Native() / "log").string());
  ASSERT_GE(reset.size(), 8192u);
  ASSERT_TRUE(std::all_of(reset.begin(), reset.end(), [](std::uint8_t b) { return b == 0xFF; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> log = reset;
    std::copy(c.first.begin(), c.first.end(), log.begin());
    std::copy(c.second.begin(), c.second.end(), log.begin() + 4096);
    const std::string logPath = (dir_.Native() / "newlog").string();
    WriteBytes(logPath, log);
    const std::vector<std::uint8_t> v = Changed([&](const std::string& path) {
      ASSERT_EQ(Shell("ntfscp -f " + ShellQuote(path) + " " + ShellQuote(logPath) + " '$LogFile' 2>&1", &out), 0)
          << out;
    });
    Expect(v, c.expected);
  }
}

}  // namespace
}  // namespace qvt::test
