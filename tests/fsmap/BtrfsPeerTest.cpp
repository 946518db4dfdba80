// The Btrfs reader against btrfs-progs and the kernel: volumes made by
// mkfs.btrfs --rootdir (everywhere) and one lived in by the kernel (where
// loop mounts work), each placed in an MBR partition. The map must free
// exactly what the chunk and extent trees, as dump-tree prints them, leave
// unallocated; a copy that zeroes every sector the map calls free must pass
// `btrfs check --readonly --check-data-csum` (so every data checksum holds)
// and give back every file (through btrfs restore, or a mount of the copy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "BtrfsVolumeKit.h"
#include "FsHandlerTable.h"
#include "FsPropertyKit.h"
#include "FsmapTestKit.h"
#include "MountKit.h"
#include "ReaderProbeKit.h"

namespace qvt::test {
namespace {

constexpr std::uint32_t kPartitionStart = 2048;

std::string Path(const TempFolder& dir, const std::string& name) { return (dir.Native() / name).string(); }

struct BtrfsVolume {
  std::string name;
  std::string image;
  std::string files;  // the tree copied in (--rootdir), or empty
  std::string sums;   // sha256sum lines of every file, from the kernel's mount
  std::uint32_t sectors = 0;
  std::unique_ptr<RawDisk> disk;
};

struct RootdirCase {
  const char* name;
  const char* makeOptions;
  std::uint32_t mebibytes;
  std::uint32_t files;
  std::uint32_t maxFileBytes;
};

// Default profiles (metadata DUP, data single), everything single with
// small nodes (so the extent tree has two levels) and tree blocks as full
// extent items rather than skinny metadata items, data DUP too, the mixed
// block groups of a small volume, and the extent tree alone (no free-space
// tree).
const RootdirCase kRootdirCases[] = {
    {"rootdir-default", "", 160, 120, 600000},
    {"rootdir-single-4k-nodes-not-skinny", "-m single -d single -n 4096 -O ^skinny-metadata", 128, 400, 60000},
    {"rootdir-dup-data", "-d dup", 128, 60, 300000},
    {"rootdir-mixed-16m", "--mixed", 16, 40, 100000},
    {"rootdir-no-free-space-tree", "-R ^free-space-tree", 128, 80, 200000},
};

// What the kernel does to a volume in use: small files inline, files grown
// together, a sparse file, shared extents, a snapshot and a subvolume,
// compressed extents, a large file written and deleted, every other one of
// many small files deleted (free space the kernel then keeps as bitmaps in
// the free-space tree), the volume grown, quotas on, and a snapshot deleted
// just before the unmount.
const char kLiveScript[] =
    "set -e; btrfs -q filesystem resize max \"$M\" >/dev/null; cd \"$M\"; btrfs quota enable .; mkdir many grow sub0;"
    "for i in $(seq 1 300); do head -c $((i * 37 % 3000 + 1)) /dev/urandom > many/f$i; done;"
    "for r in $(seq 1 24); do for f in a b c; do head -c 65536 /dev/urandom >> grow/$f; done; done;"
    "truncate -s 40M sparse; dd if=/dev/urandom of=sparse bs=64k count=16 seek=200 conv=notrunc status=none;"
    "head -c 30M /dev/urandom > big; sync; cp --reflink=always grow/a shared; sync;"
    "btrfs -q subvolume create sub >/dev/null; head -c 3M /dev/urandom > sub/data;"
    "btrfs -q subvolume snapshot . snap >/dev/null; head -c 100000 /dev/urandom >> grow/b;"
    "for i in $(seq 1 40); do yes \"line $i of a compressible file\" | head -c 400000 > sub0/c$i; done;"
    "mkdir frag; python3 -c \"import os\nfor i in range(900): open('frag/%d' % i, 'wb').write(os.urandom(5000))\"; "
    "sync;"
    "rm frag/*[13579]; rm big; rm many/f1*; sync;"
    "find . -type f -print0 | sort -z | xargs -0 sha256sum;"
    "btrfs -q subvolume snapshot . gone >/dev/null; btrfs -q subvolume delete gone >/dev/null";

class BtrfsPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveBtrfsProgs()) return;
    dir_ = new TempFolder();
    for (const RootdirCase& c : kRootdirCases) {
      auto v = std::make_unique<BtrfsVolume>();
      v->name = c.name;
      v->image = Path(*dir_, v->name + ".vol");
      v->files = Path(*dir_, v->name + "-src");
      std::filesystem::create_directories(v->files);
      FillTree(v->files, c.files, c.files, c.maxFileBytes);
      std::string out;
      ASSERT_EQ(
          Shell("truncate -s " + std::to_string(c.mebibytes) + "M " + ShellQuote(v->image) + " && mkfs.btrfs -q -f " +
                    c.makeOptions + " --rootdir " + ShellQuote(v->files) + " " + ShellQuote(v->image) + " 2>&1",
                &out),
          0)
          << out;
      // mkfs.btrfs grows the file when the tree does not fit.
      v->sectors = static_cast<std::uint32_t>(std::filesystem::file_size(v->image) / 512);
      Place(v.get());
      volumes_.push_back(v.release());
    }
    if (CanLoopMount() && HaveTool("python3")) MakeLivedIn();
  }
  // 200 MiB made, grown to 256 MiB under the mount.
  static void MakeLivedIn() {
    auto v = std::make_unique<BtrfsVolume>();
    v->name = "lived-in";
    v->image = Path(*dir_, "lived-in.vol");
    std::string out;
    ASSERT_EQ(Shell("truncate -s 256M " + ShellQuote(v->image) + " && mkfs.btrfs -q -f -b 200M " +
                        ShellQuote(v->image) + " 2>&1",
                    &out),
              0)
        << out;
    const std::string script = "M=$(mktemp -d) && mount -o loop,compress=zstd " + ShellQuote(v->image) +
                               " \"$M\" || exit 1; ( " + kLiveScript + " ); s=$?; umount \"$M\"; u=$?; " +
                               "rmdir \"$M\"; [ $s -eq 0 ] && [ $u -eq 0 ]";
    ASSERT_EQ(Shell("(" + script + ") 2>&1", &v->sums), 0) << v->sums;
    for (const char* file : {"./snap/grow/b", "./snap/shared", "./sub/data", "./sub0/c40", "./sparse"}) {
      ASSERT_NE(v->sums.find(file), std::string::npos) << file << " missing from:\n" << v->sums;
    }
    // What the volume is meant to show the reader, as btrfs-progs sees it.
    ASSERT_EQ(Shell("btrfs inspect-internal dump-tree -t 10 " + ShellQuote(v->image) + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("FREE_SPACE_BITMAP"), std::string::npos) << "the free-space tree kept no bitmap";
    ASSERT_EQ(Shell("btrfs inspect-internal dump-tree -t root " + ShellQuote(v->image) + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("QUOTA_TREE ROOT_ITEM"), std::string::npos) << "quotas are off";
    // Whether the cleaner dropped the deleted snapshot before the unmount
    // is the kernel's timing; either way it must read the same.
    std::printf("lived-in: the deleted snapshot %s\n",
                out.find("ORPHAN") != std::string::npos ? "is still being dropped" : "was dropped before the unmount");
    v->sectors = 256 * 2048;
    Place(v.get());
    volumes_.push_back(v.release());
  }
  static void Place(BtrfsVolume* v) {
    v->disk = std::make_unique<RawDisk>(*dir_, std::wstring(v->name.begin(), v->name.end()),
                                        kPartitionStart + v->sectors + 2048);
    v->disk->PutEntry(0, 0, 0x83, kPartitionStart, v->sectors);
    PlaceVolume(v->disk.get(), kPartitionStart, v->image);
  }
  static void TearDownTestSuite() {
    for (BtrfsVolume* v : volumes_) delete v;
    volumes_.clear();
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "btrfs-progs (mkfs.btrfs, btrfs) not on this machine";
  }
  static TempFolder* dir_;
  static std::vector<BtrfsVolume*> volumes_;
};

TempFolder* BtrfsPeer::dir_ = nullptr;
std::vector<BtrfsVolume*> BtrfsPeer::volumes_;

TEST_F(BtrfsPeer, MapFreesExactlyWhatTheChunkAndExtentTreesLeaveUnallocated) {
  if (!CanLoopMount() || !HaveTool("python3")) {
    std::printf("note: no loop mounts (or no python3) here; the kernel's lived-in volume is left out\n");
  }
  for (BtrfsVolume* v : volumes_) {
    SCOPED_TRACE(v->name);
    AllocationMap* map = MapOf(v->disk.get());
    ASSERT_NE(map, nullptr);
    const AllocationSegment* segment = SegmentAt(map, kPartitionStart);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->kind, kFsBtrfs);
    const std::vector<bool> bits = MapBits(map, kPartitionStart, v->sectors);
    FreeAllocationMap(map);
    const std::vector<bool> truth = UsedSectors(ViewOf(v->image), v->sectors);
    EXPECT_TRUE(UsedButFree(truth, bits).empty());
    EXPECT_EQ(bits, truth);
    const auto freeSectors = std::count(bits.begin(), bits.end(), false);
    EXPECT_GT(freeSectors, v->sectors / 4);
    std::printf("%s: %u MiB volume, %lld MiB free by the map, %lld MiB by dump-tree\n", v->name.c_str(),
                v->sectors / 2048, static_cast<long long>(freeSectors) / 2048,
                static_cast<long long>(std::count(truth.begin(), truth.end(), false)) / 2048);
  }
}

TEST_F(BtrfsPeer, TrimmedCopyPassesBtrfsCheckAndGivesBackEveryFile) {
  for (BtrfsVolume* v : volumes_) {
    SCOPED_TRACE(v->name);
    AllocationMap* map = MapOf(v->disk.get());
    ASSERT_NE(map, nullptr);
    const std::string trimmed = Path(*dir_, v->name + "-trimmed.img");
    const std::string volume = trimmed + ".vol";
    EXPECT_GT(WriteTrimmedCopy(v->disk.get(), map, trimmed), 0u);
    FreeAllocationMap(map);
    ExtractVolume(trimmed, kPartitionStart, v->sectors, volume);
    std::filesystem::remove(trimmed);
    std::string out;
    EXPECT_EQ(Shell("btrfs check --readonly --check-data-csum " + ShellQuote(volume) + " 2>&1", &out), 0) << out;
    if (!v->files.empty()) {
      const std::string back = Path(*dir_, v->name + "-restored");
      std::filesystem::create_directories(back);
      EXPECT_EQ(Shell("btrfs restore " + ShellQuote(volume) + " " + ShellQuote(back) + " 2>&1", &out), 0) << out;
      EXPECT_EQ(Shell("diff -r " + ShellQuote(v->files) + " " + ShellQuote(back) + " 2>&1", &out), 0) << out;
      std::filesystem::remove_all(back);
    } else {
      const std::string script = "M=$(mktemp -d) && mount -o loop,ro " + ShellQuote(volume) +
                                 " \"$M\" || exit 1; ( cd \"$M\" && find . -type f -print0 | sort -z | xargs -0 "
                                 "sha256sum ); s=$?; umount \"$M\"; u=$?; rmdir \"$M\"; [ $s -eq 0 ] && [ $u -eq 0 ]";
      ASSERT_EQ(Shell("(" + script + ") 2>&1", &out), 0) << out;
      EXPECT_EQ(out, v->sums.substr(v->sums.find_first_not_of('\n')));
    }
    std::filesystem::remove(volume);
  }
}

// btrfstune -m gives the volume a new fsid without rewriting its nodes,
// which keep the old one as the metadata UUID.
TEST_F(BtrfsPeer, AVolumeWhoseFsidWasChangedIsReadThroughItsMetadataUuid) {
  if (!HaveTool("btrfstune")) GTEST_SKIP() << "btrfstune not on this machine";
  const BtrfsVolume& v = *volumes_[1];
  const std::string tuned = Path(*dir_, "tuned.vol");
  std::filesystem::copy_file(v.image, tuned, std::filesystem::copy_options::overwrite_existing);
  std::string out;
  ASSERT_EQ(Shell("btrfstune -f -m " + ShellQuote(tuned) + " 2>&1", &out), 0) << out;
  RawDisk disk(*dir_, L"tuned", v.sectors);
  PlaceVolume(&disk, 0, tuned);
  const Probe probe = ProbeHandler(kBtrfsHandler, disk.Open(), 0, v.sectors);
  disk.Close();
  ASSERT_EQ(probe.open, DISK_OK);
  EXPECT_EQ(probe.bits, UsedSectors(ViewOf(tuned), v.sectors));
  // Without the feature bit the nodes' fsid is the wrong one.
  std::vector<std::uint8_t> sb(4096);
  {
    std::ifstream in(tuned, std::ios::binary);
    in.seekg(65536);
    in.read(reinterpret_cast<char*>(sb.data()), 4096);
  }
  sb[188 + 1] &= static_cast<std::uint8_t>(~0x04);
  FixChecksum(sb.data(), 4096);
  disk.Put(65536, sb);
  EXPECT_EQ(ProbeHandler(kBtrfsHandler, disk.Open(), 0, v.sectors).open, DISK_E_FS_BITMAP);
  disk.Close();
  std::filesystem::remove(tuned);
}

TEST_F(BtrfsPeer, RunningOutOfMemoryOnARealVolumeGivesNomemAndLeaksNothing) {
  RunAllocationFailures(kBtrfsHandler, volumes_[0]->disk->Open(), kPartitionStart, volumes_[0]->sectors);
  volumes_[0]->disk->Close();
}

}  // namespace
}  // namespace qvt::test
