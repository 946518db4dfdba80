// The XFS reader on version 5 volumes the kernel has lived in (many small
// files, files grown together, a sparse file, shared extents, a large file
// deleted; one volume grown with xfs_growfs), placed in an MBR partition:
// the map frees exactly what xfs_db's freesp lists (less the free list),
// and a trimmed copy passes xfs_repair and mounts with every file intact.
// Volumes whose log is not clean (a forced shutdown after fsync'd writes, a
// copy taken while mounted) must stay wholly in use: their trees list
// written blocks as free. Needs loop mounts; the log and feature checks on
// mkfs.xfs volumes alone run without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "ByteOrder.h"
#include "FsHandlerTable.h"
#include "FsPropertyKit.h"
#include "FsmapTestKit.h"
#include "MountKit.h"
#include "ReaderProbeKit.h"
#include "XfsPeerKit.h"

namespace qvt::test {
namespace {

constexpr std::uint32_t kPartitionStart = 2048;

std::string Path(const TempFolder& dir, const std::string& name) { return (dir.Native() / name).string(); }

std::unique_ptr<RawDisk> DiskOf(const TempFolder& dir, const std::string& name, const std::string& volume,
                                std::uint32_t sectors) {
  auto disk = std::make_unique<RawDisk>(dir, std::wstring(name.begin(), name.end()), kPartitionStart + sectors + 2048);
  disk->PutEntry(0, 0, 0x83, kPartitionStart, sectors);
  PlaceVolume(disk.get(), kPartitionStart, volume);
  return disk;
}

std::uint32_t SectorsOf(const std::string& file) {
  return static_cast<std::uint32_t>(std::filesystem::file_size(file) / 512);
}

// Mounts `image` at $M (with `options` besides the loop), runs `script`
// there (with $MANIFEST set) and unmounts whatever happened; the script's
// status.
int Lived(const std::string& image, const std::string& manifest, const std::string& script,
          const std::string& options = "") {
  return Shell("(M=$(mktemp -d) || exit 1; mount -o loop" + options + " " + ShellQuote(image) +
               " \"$M\" || { rmdir \"$M\"; exit 1; }; MANIFEST=" + ShellQuote(manifest) + "; ( set -e; cd \"$M\"; " +
               script + " ); s=$?; umount \"$M\" || s=1; rmdir \"$M\"; exit $s) 2>&1");
}

// What a guest does to a volume, and the checksums of what it leaves.
const char kLife[] =
    "mkdir -p small/a small/b; "
    "for i in $(seq 1 240); do head -c $(( (i * 7919) % 24000 + 1 )) /dev/urandom > small/$((i % 2 ? 1 : 0))$i; "
    "done; mv small/1* small/a; "
    "for r in $(seq 1 12); do for f in g1 g2 g3; do head -c 150000 /dev/urandom >> $f; done; sync; done; "
    "dd if=/dev/urandom of=sparse bs=64k count=2 seek=100 status=none; "
    "dd if=/dev/urandom of=sparse bs=64k count=1 seek=2000 conv=notrunc status=none; "
    "head -c 6000000 /dev/urandom > shared; cp --reflink=always shared shared2; "
    "dd if=/dev/urandom of=shared2 bs=4k count=3 seek=10 conv=notrunc status=none; "
    "head -c 40000000 /dev/urandom > big; sync; rm big; ";
const char kManifest[] = "find . -type f -print0 | sort -z | xargs -0 sha256sum > \"$MANIFEST\"";

// Grows the loop device's file and the volume while it is mounted.
const char kGrowth[] =
    "L=$(findmnt -n -o SOURCE \"$M\"); F=$(losetup -n -O BACK-FILE \"$L\"); truncate -s 400M \"$F\"; "
    "losetup -c \"$L\"; xfs_growfs \"$M\" >/dev/null; "
    "for i in $(seq 1 40); do head -c 300000 /dev/urandom > late$i; done; ";

struct KernelVolume {
  std::string name;
  std::string image;
  std::string manifest;
  std::uint32_t sectors = 0;
  std::unique_ptr<RawDisk> disk;
};

class XfsKernel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTool("mkfs.xfs") || !HaveTool("xfs_db") || !HaveTool("xfs_repair") || !HaveTool("xfs_growfs") ||
        !HaveTool("losetup") || !CanLoopMount()) {
      return;
    }
    dir_ = new TempFolder();
    // The grown volume is mounted with the largest log buffers: its
    // unmount record has eight header blocks for one block of data.
    const struct {
      const char* name;
      std::string script;
      const char* options;
    } recipes[] = {
        {"lived", std::string(kLife) + kManifest, ""},
        {"grown", std::string(kLife) + kGrowth + kManifest, ",logbsize=256k"},
    };
    for (const auto& recipe : recipes) {
      auto* v = new KernelVolume{recipe.name, Path(*dir_, std::string(recipe.name) + ".vol"),
                                 Path(*dir_, std::string(recipe.name) + ".sha"), 0, nullptr};
      volumes_.push_back(v);
      std::string out;
      ASSERT_EQ(Shell("truncate -s 300M " + ShellQuote(v->image) + " && mkfs.xfs -q -f " + ShellQuote(v->image) +
                          " 2>&1",
                      &out),
                0)
          << out;
      ASSERT_EQ(Lived(v->image, v->manifest, recipe.script, recipe.options), 0);
      v->sectors = SectorsOf(v->image);
      v->disk = DiskOf(*dir_, v->name, v->image, v->sectors);
    }
  }
  static void TearDownTestSuite() {
    for (KernelVolume* v : volumes_) delete v;
    volumes_.clear();
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (dir_ == nullptr) {
      GTEST_SKIP() << "needs xfsprogs (mkfs.xfs, xfs_db, xfs_repair, xfs_growfs), losetup and loop mounts";
    }
    if (volumes_.size() != 2 || volumes_.back()->disk == nullptr) GTEST_FAIL() << "the kernel volumes were not made";
  }
  static TempFolder* dir_;
  static std::vector<KernelVolume*> volumes_;
};

TempFolder* XfsKernel::dir_ = nullptr;
std::vector<KernelVolume*> XfsKernel::volumes_;

TEST_F(XfsKernel, MapFreesExactlyWhatFreespListsOnLivedAndGrownVolumes) {
  for (KernelVolume* v : volumes_) {
    SCOPED_TRACE(v->name);
    AllocationMap* map = MapOf(v->disk.get());
    ASSERT_NE(map, nullptr);
    ASSERT_NE(SegmentAt(map, kPartitionStart), nullptr);
    EXPECT_EQ(SegmentAt(map, kPartitionStart)->kind, kFsXfs);
    const std::vector<bool> bits = MapBits(map, kPartitionStart, v->sectors);
    FreeAllocationMap(map);
    const std::vector<bool> want = ExpectedXfsMap(v->image, v->sectors);
    EXPECT_TRUE(UsedButFree(want, bits).empty());
    EXPECT_EQ(bits, want);
    // The deleted file's 40 MB, at least, came back free.
    EXPECT_GT(std::count(bits.begin(), bits.end(), false), 100000);
  }
}

TEST_F(XfsKernel, TrimmedCopyPassesXfsRepairAndMountsWithEveryFile) {
  for (KernelVolume* v : volumes_) {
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
    EXPECT_EQ(Shell("xfs_repair -n -f " + ShellQuote(volume) + " 2>&1", &out), 0) << out;
    EXPECT_EQ(Shell("(M=$(mktemp -d) && mount -o loop,ro,nouuid " + ShellQuote(volume) +
                        " \"$M\" || exit 1; cd \"$M\" && sha256sum --quiet -c " + ShellQuote(v->manifest) +
                        "; s=$?; cd /; umount \"$M\"; rmdir \"$M\"; exit $s) 2>&1",
                    &out),
              0)
        << out;
    std::filesystem::remove(volume);
  }
}

struct DirtyCase {
  const char* name;
  std::function<int(const std::string& image, const std::string& copy)> make;
};

// Both leave the trees behind the log: the data is on disk, its blocks
// still listed free.
const DirtyCase kDirty[] = {
    {"forced shutdown after fsync'd writes",
     [](const std::string& image, const std::string& copy) {
       const int s = Lived(image, "/dev/null",
                           "dd if=/dev/urandom of=data bs=1M count=30 conv=fsync status=none; "
                           "xfs_io -x -c 'shutdown -f' \"$M\"");
       std::filesystem::copy_file(image, copy);
       return s;
     }},
    {"copied while mounted with writes in flight",
     [](const std::string& image, const std::string& copy) {
       return CopyWhileMounted("mount -o loop", image,
                               "dd if=/dev/urandom of=\"$M/data\" bs=1M count=20 status=none && sync && "
                               "dd if=/dev/urandom of=\"$M/more\" bs=1M count=8 status=none",
                               copy);
     }},
};

TEST_F(XfsKernel, AVolumeWhoseLogIsNotCleanStaysWhollyInUse) {
  for (const DirtyCase& c : kDirty) {
    SCOPED_TRACE(c.name);
    const std::string image = Path(*dir_, "dirty.vol");
    const std::string copy = Path(*dir_, "dirty-copy.vol");
    ASSERT_EQ(Shell("truncate -s 300M " + ShellQuote(image) + " && mkfs.xfs -q -f " + ShellQuote(image)), 0);
    ASSERT_EQ(c.make(image, copy), 0);
    std::string out;
    EXPECT_EQ(Shell("xfs_logprint -t " + ShellQuote(copy) + " 2>&1 | grep -c DIRTY", &out), 0) << out;
    const std::uint32_t sectors = SectorsOf(copy);
    {
      std::unique_ptr<RawDisk> disk = DiskOf(*dir_, "dirty", copy, sectors);
      AllocationMap* map = MapOf(disk.get());
      ASSERT_NE(map, nullptr);
      ASSERT_NE(SegmentAt(map, kPartitionStart), nullptr);
      EXPECT_EQ(SegmentAt(map, kPartitionStart)->kind, kSegmentUnrecognised);
      const std::vector<bool> bits = MapBits(map, kPartitionStart, sectors);
      EXPECT_EQ(std::count(bits.begin(), bits.end(), false), 0);
      FreeAllocationMap(map);
      EXPECT_EQ(ProbeHandler(kXfsHandler, disk->Open(), kPartitionStart, sectors).open, DISK_E_FS_BITMAP);
    }
    std::filesystem::remove(image);
    std::filesystem::remove(copy);
  }
}

// --- mkfs.xfs volumes alone: headers forged with their CRCs right ---------

struct Where {
  std::uint32_t blockSize, sectorSize, agBlocks;
  std::uint64_t logByte;  // of the log
  std::uint64_t bnoRoot;  // byte of group 0's by-block-number root
};

Where WhereOf(const std::vector<std::uint8_t>& head) {
  Where w{};
  w.blockSize = ReadBE32(&head[4]);
  w.sectorSize = ReadBE16(&head[102]);
  w.agBlocks = ReadBE32(&head[84]);
  const std::uint64_t logStart = ReadBE64(&head[48]);
  const std::uint32_t agLog = head[124];
  w.logByte = ((logStart >> agLog) * w.agBlocks + (logStart & ((1ull << agLog) - 1))) * w.blockSize;
  w.bnoRoot = static_cast<std::uint64_t>(ReadBE32(&head[w.sectorSize + 16])) * w.blockSize;
  return w;
}

struct Forged {
  const char* name;
  bool v5;
  // Changes the bytes of the block or sector at `at` (of `size` bytes),
  // given where things are; the patched bytes' CRC field, if any.
  std::function<std::uint64_t(const Where&, std::uint32_t* size, std::int32_t* crcAt)> where;
  std::function<void(std::uint8_t*)> patch;
  DiskResult open;
};

std::uint64_t Superblock(const Where& w, std::uint32_t* size, std::int32_t* crcAt) {
  *size = w.sectorSize;
  *crcAt = 224;
  return 0;
}
std::uint64_t Agf(const Where& w, std::uint32_t* size, std::int32_t* crcAt) {
  *size = w.sectorSize;
  *crcAt = 216;
  return w.sectorSize;
}
std::uint64_t BnoRoot(const Where& w, std::uint32_t* size, std::int32_t* crcAt) {
  *size = w.blockSize;
  *crcAt = 52;
  return w.bnoRoot;
}
// The unmount record mkfs.xfs writes: a header and one block of data.
std::uint64_t LogRecord(const Where& w, std::uint32_t* size, std::int32_t* crcAt) {
  *size = 1024;
  *crcAt = -1;  // mkfs.xfs writes none
  return w.logByte;
}

// Seals the record of LogRecord (one header block, one block of data) as
// the kernel does, its header counted as `headerBytes`.
void SealRecord(std::uint8_t* b, std::size_t headerBytes) {
  std::vector<std::uint8_t> covered(b, b + headerBytes);
  covered.insert(covered.end(), b + 512, b + 1024);
  SealXfsCrc(covered.data(), covered.size(), 32);
  std::memcpy(b + 32, covered.data() + 32, 4);
}

const Forged kForged[] = {
    {"untouched version 5", true, Superblock, [](std::uint8_t*) {}, DISK_OK},
    {"untouched version 4", false, Superblock, [](std::uint8_t*) {}, DISK_OK},
    // Fields no check reads, changed and resealed: the CRCs forged below
    // are right, so the refusals come from what they cover.
    {"v5 superblock label", true, Superblock, [](std::uint8_t* b) { b[108] = 'q'; }, DISK_OK},
    {"v5 AGF LSN", true, Agf, [](std::uint8_t* b) { b[215] ^= 1; }, DISK_OK},
    {"v5 tree block LSN", true, BnoRoot, [](std::uint8_t* b) { b[31] ^= 1; }, DISK_OK},
    {"v5 unknown incompatible feature", true, Superblock, [](std::uint8_t* b) { b[216] |= 0x02; }, DISK_E_FS_UNKNOWN},
    {"v5 needsrepair", true, Superblock, [](std::uint8_t* b) { b[219] |= 0x10; }, DISK_E_FS_BITMAP},
    {"v5 unknown read-only feature", true, Superblock, [](std::uint8_t* b) { b[215] |= 0x10; }, DISK_E_FS_UNKNOWN},
    {"v5 log-incompatible feature", true, Superblock, [](std::uint8_t* b) { b[223] |= 0x01; }, DISK_E_FS_BITMAP},
    {"v5 realtime section", true, Superblock, [](std::uint8_t* b) { b[23] = 1; }, DISK_E_FS_UNKNOWN},
    {"v5 mkfs in progress", true, Superblock, [](std::uint8_t* b) { b[126] = 1; }, DISK_E_FS_BITMAP},
    {"v5 external log", true, Superblock, [](std::uint8_t* b) { std::memset(b + 48, 0, 8); }, DISK_E_FS_BITMAP},
    {"v5 superblock CRC", true, Superblock, [](std::uint8_t* b) { b[224] ^= 1; }, DISK_E_FS_UNKNOWN},
    {"v5 AGF of another volume", true, Agf, [](std::uint8_t* b) { b[70] ^= 1; }, DISK_E_FS_UNKNOWN},
    {"v5 AGF CRC", true, Agf, [](std::uint8_t* b) { b[216] ^= 1; }, DISK_E_FS_UNKNOWN},
    {"v5 tree block of another group", true, BnoRoot, [](std::uint8_t* b) { b[51] ^= 1; }, DISK_E_FS_UNKNOWN},
    {"v5 tree block at another address", true, BnoRoot, [](std::uint8_t* b) { b[23] ^= 8; }, DISK_E_FS_UNKNOWN},
    {"v5 tree block of another volume", true, BnoRoot, [](std::uint8_t* b) { b[40] ^= 1; }, DISK_E_FS_UNKNOWN},
    {"v5 tree block CRC", true, BnoRoot, [](std::uint8_t* b) { b[55] ^= 1; }, DISK_E_FS_UNKNOWN},
    {"v5 tree block of the first format", true, BnoRoot, [](std::uint8_t* b) { b[2] = 'T'; }, DISK_E_FS_UNKNOWN},
    {"v5 last record not an unmount", true, LogRecord, [](std::uint8_t* b) { b[512 + 9] &= ~0x20; },
     DISK_E_FS_BITMAP},
    {"v4 last record not an unmount", false, LogRecord, [](std::uint8_t* b) { b[512 + 9] &= ~0x20; },
     DISK_E_FS_BITMAP},
    {"v4 record of another volume", false, LogRecord, [](std::uint8_t* b) { b[310] ^= 1; }, DISK_E_FS_BITMAP},
    {"v5 record with two operations", true, LogRecord, [](std::uint8_t* b) { b[43] = 2; }, DISK_E_FS_BITMAP},
    {"v5 record with a wrong CRC", true, LogRecord, [](std::uint8_t* b) { b[32] = 1; }, DISK_E_FS_BITMAP},
    {"v5 record sealed over a 328-byte header", true, LogRecord, [](std::uint8_t* b) { SealRecord(b, 328); },
     DISK_OK},
    {"v5 record sealed over a 324-byte header", true, LogRecord, [](std::uint8_t* b) { SealRecord(b, 324); },
     DISK_OK},
    {"v5 record sealed over a 320-byte header", true, LogRecord, [](std::uint8_t* b) { SealRecord(b, 320); },
     DISK_E_FS_BITMAP},
    {"v4 head block of the current cycle (a torn record)", false, LogRecord, [](std::uint8_t*) {},
     DISK_E_FS_BITMAP},
};

class XfsForged : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTool("mkfs.xfs")) return;
    dir_ = new TempFolder();
    for (const bool v5 : {false, true}) {
      const std::string image = Path(*dir_, v5 ? "v5.vol" : "v4.vol");
      std::string out;
      ASSERT_EQ(Shell("truncate -s 300M " + ShellQuote(image) + " && mkfs.xfs -q -f " +
                          std::string(v5 ? "" : "-m crc=0 -n ftype=0 ") + ShellQuote(image) + " 2>&1",
                      &out),
                0)
          << out;
      image_[v5] = image;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "mkfs.xfs not on this machine";
  }
  static TempFolder* dir_;
  static std::string image_[2];
};

TempFolder* XfsForged::dir_ = nullptr;
std::string XfsForged::image_[2];

std::vector<std::uint8_t> ReadAt(const std::string& file, std::uint64_t offset, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  EXPECT_TRUE(in.good());
  return bytes;
}

TEST_F(XfsForged, EachForgedHeaderOrLogGivesItsRefusal) {
  std::unique_ptr<RawDisk> disks[2];
  for (const bool v5 : {false, true}) {
    disks[v5] = std::make_unique<RawDisk>(*dir_, v5 ? L"v5" : L"v4", SectorsOf(image_[v5]));
    PlaceVolume(disks[v5].get(), 0, image_[v5]);
  }
  for (const Forged& f : kForged) {
    SCOPED_TRACE(f.name);
    const Where w = WhereOf(ReadAt(image_[f.v5], 0, 65536));
    std::uint32_t size = 0;
    std::int32_t crcAt = -1;
    const std::uint64_t at = f.where(w, &size, &crcAt);
    const std::vector<std::uint8_t> original = ReadAt(image_[f.v5], at, size);
    std::vector<std::uint8_t> bytes = original;
    f.patch(bytes.data());
    if (f.v5 && crcAt >= 0 && std::strstr(f.name, "CRC") == nullptr) SealXfsCrc(bytes.data(), size, crcAt);
    std::vector<std::uint8_t> after;
    if (std::strstr(f.name, "torn") != nullptr) {
      // The block after the unmount record written in the current cycle:
      // a record was under way when the writer stopped.
      after = ReadAt(image_[f.v5], at + size, 512);
      std::vector<std::uint8_t> torn(512, 0);
      WriteBE32(torn.data(), 1);
      disks[f.v5]->Put(at + size, torn);
    }
    RawDisk* disk = disks[f.v5].get();
    disk->Put(at, bytes);
    const Probe p = ProbeHandler(kXfsHandler, disk->Open(), 0, disk->Sectors());
    disk->Close();
    EXPECT_EQ(p.open, f.open);
    if (f.open == DISK_OK) {
      EXPECT_GT(std::count(p.bits.begin(), p.bits.end(), false), 400000);
    }
    disk->Put(at, original);
    if (!after.empty()) disk->Put(at + size, after);
  }
}

// xfs_repair -L and xfs_admin -U on a volume the kernel has written clear
// its log to a later cycle: an unmount record at block 0, zeros to block
// 512, then unmount records of the cycle before to the log's end. Both
// tools and xfs_logprint call that clean; so does the reader, but only
// with the layout exactly so.
struct ClearedLogCase {
  const char* name;
  // Byte in the log, given its blocks; the bytes written there, given the
  // cycle the log was cleared to.
  std::function<std::uint64_t(std::uint64_t blocks)> at;
  std::function<std::vector<std::uint8_t>(std::uint32_t cycle)> bytes;
  DiskResult open;
};

std::vector<std::uint8_t> Stamp(std::uint32_t cycle) {
  return {static_cast<std::uint8_t>(cycle >> 24), static_cast<std::uint8_t>(cycle >> 16),
          static_cast<std::uint8_t>(cycle >> 8), static_cast<std::uint8_t>(cycle)};
}

const ClearedLogCase kClearedLog[] = {
    {"as the tool left it", nullptr, nullptr, DISK_OK},
    {"a block written in the gap since", [](std::uint64_t) { return 300 * 512ull; }, Stamp, DISK_E_FS_BITMAP},
    {"a block of the current cycle past the gap", [](std::uint64_t) { return 3000 * 512ull; }, Stamp,
     DISK_E_FS_BITMAP},
    {"a hole at the log's end", [](std::uint64_t blocks) { return (blocks - 100) * 512; },
     [](std::uint32_t cycle) { return Stamp(cycle - 2); }, DISK_E_FS_BITMAP},
    // The middle of a long log lies beyond both windows the layout is
    // checked over, but recovery's binary search reads it first.
    {"a block of the current cycle where recovery's search looks first",
     [](std::uint64_t blocks) { return (blocks - 1) / 2 * 512; }, Stamp, DISK_E_FS_BITMAP},
    {"the last record not an unmount",
     [](std::uint64_t blocks) { return (512 + (blocks - 513) / 512 * 512 + 8) * 512 + 9; },
     [](std::uint32_t) { return std::vector<std::uint8_t>{0}; }, DISK_E_FS_BITMAP},
};

TEST_F(XfsKernel, ALogClearedByXfsRepairOrXfsAdminIsCleanOnlyExactlySo) {
  for (const char* tool : {"xfs_repair -L", "xfs_admin -U generate"}) {
    SCOPED_TRACE(tool);
    const std::string copy = Path(*dir_, "cleared.vol");
    std::string out;
    ASSERT_EQ(Shell("cp --sparse=always " + ShellQuote(volumes_[0]->image) + " " + ShellQuote(copy) + " && " + tool +
                        " " + ShellQuote(copy) + " 2>&1",
                    &out),
              0)
        << out;
    ASSERT_EQ(Shell("xfs_logprint -t " + ShellQuote(copy) + " 2>&1 | grep -c '<CLEAN>'", &out), 0) << out;
    const std::vector<std::uint8_t> head = ReadAt(copy, 0, 65536);
    const Where w = WhereOf(head);
    const std::uint64_t logBlocks = static_cast<std::uint64_t>(ReadBE32(&head[96])) * w.blockSize / 512;
    const std::uint64_t log = static_cast<std::uint64_t>(kPartitionStart) * 512 + w.logByte;
    const std::uint32_t cycle = ReadBE32(&ReadAt(copy, w.logByte, 8)[4]);
    ASSERT_GE(cycle, 2u) << "the tool cleared the log to its first cycle: nothing here to check";
    // The windows a writer could reach reach 4608 blocks in and 4096 back
    // from the end; the middle must lie beyond both.
    ASSERT_GT(logBlocks, 2 * 4608u + 2) << "the log is too short to have a middle no window covers";
    const std::vector<bool> want = ExpectedXfsMap(copy, volumes_[0]->sectors);
    std::unique_ptr<RawDisk> disk = DiskOf(*dir_, "cleared", copy, volumes_[0]->sectors);
    std::filesystem::remove(copy);
    for (const ClearedLogCase& c : kClearedLog) {
      SCOPED_TRACE(c.name);
      std::vector<std::uint8_t> original;
      const std::uint64_t at = c.at ? log + c.at(logBlocks) : 0;
      if (c.at) {
        const std::vector<std::uint8_t> bytes = c.bytes(cycle);
        original = ReadAt(disk->NativePath(), at, static_cast<std::uint32_t>(bytes.size()));
        disk->Put(at, bytes);
      }
      const Probe p = ProbeHandler(kXfsHandler, disk->Open(), kPartitionStart, volumes_[0]->sectors);
      disk->Close();
      if (c.at) disk->Put(at, original);
      EXPECT_EQ(p.open, c.open);
      if (c.open == DISK_OK) {
        EXPECT_EQ(p.bits, want);
      }
    }
  }
}

}  // namespace
}  // namespace qvt::test
