// Trimmed copies of guest disks as users have them: one volume per
// filesystem, made with its tool's defaults and lived in by the kernel (see
// LivedInVolumes.h), in an MBR partition of a monolithicSparse VMDK that
// qemu-img converts from the raw disk. The copy the independent copy makes
// (the map of BuildAllocationMap, VmdkCopyImageNew) must pass the
// filesystem's checker, give back every file byte for byte from a read-only
// mount, and be no larger than what users get without QVT: the free space
// zero-filled inside the guest and the disk converted by qemu-img. Sizes
// are compared in allocated grains (64 KiB each in both files): the grain
// tables of the two files are the same size, so the grains are what differ.
//
// QVT_LIVED_IN_FS (a comma list of ext4, xfs, btrfs, ntfs, exfat; default
// the first three) and QVT_LIVED_IN_MIB (default 256) change the table for
// scripts/trim-ratio.sh, which reads the "trim-ratio:" lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "AllocationMapBuild.h"
#include "FsmapTestKit.h"
#include "ImageOpen.h"
#include "LivedInVolumes.h"
#include "TrimmedCopyKit.h"
#include "VmdkCopy.h"

namespace qvt::test {
namespace {

// A trimmed copy may carry a little more than the zero-filled conversion
// (metadata the guest's own zero fill never touches, grain rounding).
constexpr double kMostOfReference = 1.05;
constexpr std::uint32_t kSeed = 20240611;

std::vector<GuestFs> TableFromEnvironment() {
  const char* list = std::getenv("QVT_LIVED_IN_FS");
  std::vector<GuestFs> table;
  std::stringstream names(list != nullptr && *list != '\0' ? list : "ext4,xfs,btrfs");
  for (std::string name; std::getline(names, name, ',');) {
    GuestFs fs;
    if (GuestFsFromName(name, &fs)) table.push_back(fs);
  }
  return table;
}

std::uint32_t MebibytesFor(GuestFs fs) {
  const char* text = std::getenv("QVT_LIVED_IN_MIB");
  std::uint32_t mib = text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
  if (mib == 0) mib = 256;
  return std::max(mib, SmallestVolumeMiB(fs));
}

// One filesystem's volume, its trimmed copy and its reference, made once.
struct Prepared {
  std::unique_ptr<TempFolder> dir = std::make_unique<TempFolder>();
  std::string skip;
  std::string error;
  std::uint32_t mebibytes = 0;
  LivedInDisk lived;
  std::string copyVolume;  // the copy's volume as qemu-img reads the copy
  std::uint64_t referenceGrains = 0, trimmedGrains = 0, untrimmedGrains = 0;
  std::uint64_t referenceBytes = 0, trimmedBytes = 0;
};

std::string Native(const Prepared& p, const char* name) { return (p.dir->Native() / name).string(); }

std::string ToVmdk(const std::string& raw, const std::string& vmdk) {
  std::string out;
  if (Shell("qemu-img convert -O vmdk -o subformat=monolithicSparse " + ShellQuote(raw) + " " + ShellQuote(vmdk),
            &out) != 0) {
    return "qemu-img convert: " + out;
  }
  return std::string();
}

std::string Prepare(GuestFs fs, Prepared* p) {
  p->mebibytes = MebibytesFor(fs);
  std::string log = MakeLivedInDisk(fs, p->mebibytes, kSeed, p->dir->Native().string(), "lived", &p->lived);
  if (!log.empty()) return "making the lived-in volume: " + log;
  if (!(log = ToVmdk(p->lived.disk, Native(*p, "guest.vmdk"))).empty()) return log;

  // The reference, then only its grains are kept.
  log = ZeroFillFreeSpaceCopy(fs, p->lived, Native(*p, "zeroed.vol"), Native(*p, "zeroed.img"));
  if (!log.empty()) return "zero-filling the free space: " + log;
  if (!(log = ToVmdk(Native(*p, "zeroed.img"), Native(*p, "reference.vmdk"))).empty()) return log;
  std::filesystem::remove(Native(*p, "zeroed.vol"));
  std::filesystem::remove(Native(*p, "zeroed.img"));
  std::filesystem::remove(p->lived.disk);

  ImageHandle source = NoImage();
  if (ImageOpen(&source, p->dir->Engine(L"guest.vmdk").c_str(), true, 0, nullptr, nullptr) != DISK_OK) {
    return "the engine does not open qemu-img's conversion";
  }
  AllocationMap* map = nullptr;
  DiskResult r = BuildAllocationMap(&source, &map);
  std::uint32_t made = 0;
  if (r == DISK_OK) {
    r = VmdkCopyImageNew(p->dir->Engine(L"copy.vmdk").c_str(), &source, map, nullptr, nullptr, DerivedLayout(), &made);
    FreeAllocationMap(map);
  }
  ImageClose(&source);
  if (r != DISK_OK) return "the trimmed copy failed: " + std::to_string(r);

  p->referenceGrains = OwnGrainsOf(p->dir->Engine(L"reference.vmdk"));
  p->trimmedGrains = OwnGrainsOf(p->dir->Engine(L"copy.vmdk"));
  p->untrimmedGrains = OwnGrainsOf(p->dir->Engine(L"guest.vmdk"));
  p->referenceBytes = std::filesystem::file_size(Native(*p, "reference.vmdk"));
  p->trimmedBytes = std::filesystem::file_size(Native(*p, "copy.vmdk"));

  // The copy's volume as a peer reads the copy.
  p->copyVolume = Native(*p, "copy.vol");
  std::string out;
  if (Shell("qemu-img convert -O raw " + ShellQuote(Native(*p, "copy.vmdk")) + " " +
                ShellQuote(Native(*p, "copy.img")) + " && dd if=" + ShellQuote(Native(*p, "copy.img")) +
                " of=" + ShellQuote(p->copyVolume) + " bs=1M skip=" + std::to_string(kLivedInVolumeStart / 2048) +
                " count=" + std::to_string(p->mebibytes) + " conv=sparse status=none",
            &out) != 0) {
    return "reading the copy back: " + out;
  }
  std::filesystem::remove(Native(*p, "copy.img"));
  std::filesystem::remove(p->lived.volume);
  return std::string();
}

class LivedInTrim : public ::testing::TestWithParam<GuestFs> {
 protected:
  static void TearDownTestSuite() { prepared_.clear(); }

  // The filesystem's volume and copies, made on its first test.
  static const Prepared& Of(GuestFs fs) {
    std::unique_ptr<Prepared>& slot = prepared_[fs];
    if (slot == nullptr) {
      slot = std::make_unique<Prepared>();
      slot->skip = LivedInUnavailable(fs);
      if (slot->skip.empty() && !HaveTool("qemu-img")) slot->skip = "qemu-img is not installed (package qemu-utils)";
      if (slot->skip.empty()) slot->error = Prepare(fs, slot.get());
    }
    return *slot;
  }

  static std::map<GuestFs, std::unique_ptr<Prepared>> prepared_;
};
std::map<GuestFs, std::unique_ptr<Prepared>> LivedInTrim::prepared_;

#define QVT_PREPARED(p)                                               \
  const Prepared& p = Of(GetParam());                                 \
  if (!p.skip.empty()) GTEST_SKIP() << p.skip;                        \
  ASSERT_TRUE(p.error.empty()) << p.error

TEST_P(LivedInTrim, CopyPassesTheFilesystemsChecker) {
  QVT_PREPARED(p);
  std::string out;
  EXPECT_EQ(CheckGuestVolume(GetParam(), p.copyVolume, &out), 0) << out;
}

TEST_P(LivedInTrim, EveryFileReadsBackFromAReadOnlyMountOfTheCopy) {
  QVT_PREPARED(p);
  ASSERT_GT(p.lived.files, 2000u);
  EXPECT_EQ(VerifyGuestFiles(GetParam(), p.copyVolume, p.lived.checksums), "");
}

TEST_P(LivedInTrim, CopyIsNoLargerThanTheZeroFilledConversion) {
  QVT_PREPARED(p);
  ASSERT_GT(p.referenceGrains, 0u);
  const double ratio = static_cast<double>(p.trimmedGrains) / static_cast<double>(p.referenceGrains);
  std::ostringstream line;
  line.precision(3);
  line << "trim-ratio: " << GuestFsName(GetParam()) << " " << p.mebibytes << " MiB, reference " << p.referenceGrains
       << " grains (" << p.referenceBytes << " bytes), trimmed " << p.trimmedGrains << " grains (" << p.trimmedBytes
       << " bytes), untrimmed " << p.untrimmedGrains << " grains, ratio " << std::fixed << ratio << "\n";
  std::cout << line.str();
  RecordProperty("reference_grains", std::to_string(p.referenceGrains));
  RecordProperty("trimmed_grains", std::to_string(p.trimmedGrains));
  EXPECT_LE(ratio, kMostOfReference) << "the trimmed copy holds " << p.trimmedGrains << " grains, the zero-filled "
                                     << "conversion " << p.referenceGrains << " (untrimmed: " << p.untrimmedGrains
                                     << ")";
}

INSTANTIATE_TEST_SUITE_P(Guests, LivedInTrim, ::testing::ValuesIn(TableFromEnvironment()),
                         [](const ::testing::TestParamInfo<GuestFs>& i) { return std::string(GuestFsName(i.param)); });

}  // namespace
}  // namespace qvt::test
