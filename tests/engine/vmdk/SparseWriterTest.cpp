// The whole-extent writer: the layouts it puts on disk, what it skips, what it
// reports, and how it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FileLayer.h"
#include "Heap.h"
#include "SparseExtent.h"
#include "SparseLayout.h"
#include "SparseTestKit.h"
#include "TestAllocationMap.h"
#include "ZeroImage.h"

namespace qvt {
namespace {

using test::FileBytes;
using test::MemoryDisk;
using test::PeekLE32;
using test::PeekLE64;
using Bytes = std::vector<std::uint8_t>;

// One grain of source bytes; the files checked below place grains 128 sectors apart.
constexpr std::uint32_t kGrain = test::kGrainBytes;

class Writer : public testing::Test {
 protected:
  // Clears both fault injections so that one test's faults never reach the next, even when an
  // assertion ended it early.
  void TearDown() override {
    InjectFileFaults(-1, -1);
    InjectAllocationFailureAfter(-1);
  }
  std::string Path(const std::wstring& name) const { return dir_.Engine(name); }
  test::TempFolder dir_;
};

// Two GTs: grains 0 and 2 in GT 0, grain 512 (the first of GT 1) and a short
// last grain of 64 sectors.
constexpr std::uint32_t kSectors = test::kGtSpan + 192;

// The last pattern starts at kSectors - 64, which is sector kGtSpan + 128, the start of grain 513.
// So the short grain is 513, and data lies only in grains 0, 2, 512 and 513.
MemoryDisk TwoGts() {
  MemoryDisk disk(kSectors);
  disk.Pattern(0, kGrain, 0x01);
  // 512 bytes starting 512 bytes into grain 2, so the grain holds data without starting with it.
  disk.Pattern(2 * kGrain + 512, 512, 0x02);
  // 3000 bytes run into a sixth sector of grain 512 but stay within that one grain.
  disk.Pattern(test::kGtSpan * 512ull, 3000, 0x03);
  disk.Pattern((kSectors - 64) * 512ull, 64 * 512, 0x04);
  return disk;
}

// The expected sectors follow from two GTs of 512 four-byte entries, 4 sectors each. The
// descriptor takes 1..20, the redundant GD 21 with its GTs at 22 and 26, and the GD 30 with GTs at
// 31 and 35. The tables end at 39, which rounds up to an overhead of 128.
TEST_F(Writer, PlainLayoutHasBothTablesUpFrontAndGrainsInDiskOrder) {
  MemoryDisk disk = TwoGts();
  ASSERT_EQ(test::WriteDisk(Path(L"p.vmdk"), &disk, false, false, "p.vmdk"), DISK_OK);
  const Bytes f = FileBytes(dir_, L"p.vmdk");
  EXPECT_EQ(PeekLE32(f, 0), kSparseMagic);
  EXPECT_EQ(PeekLE32(f, 8), 3u);   // flags
  EXPECT_EQ(PeekLE64(f, 28), 1u);  // descriptor at sector 1
  // The descriptor's size in sectors, which puts the redundant GD right behind it at 21.
  EXPECT_EQ(PeekLE64(f, 36), 20u);
  EXPECT_EQ(PeekLE64(f, 48), 21u);   // rgd
  EXPECT_EQ(PeekLE64(f, 56), 30u);   // gd
  EXPECT_EQ(PeekLE64(f, 64), 128u);  // overHead
  const std::string descriptor(f.begin() + 512, f.begin() + 512 + 23);
  EXPECT_EQ(descriptor, "# Disk DescriptorFile\nv");
  EXPECT_EQ(f[21 * 512 - 1], 0) << "the descriptor area is zero-padded";
  // Each GD names its own GTs, in order behind it.
  EXPECT_EQ(PeekLE32(f, 21 * 512), 22u);
  EXPECT_EQ(PeekLE32(f, 21 * 512 + 4), 26u);
  // kSectors needs only two GTs, so the third entry of the one-sector GD stays zero.
  EXPECT_EQ(PeekLE32(f, 21 * 512 + 8), 0u);
  EXPECT_EQ(PeekLE32(f, 30 * 512), 31u);
  EXPECT_EQ(PeekLE32(f, 30 * 512 + 4), 35u);
  // The two copies of every GT agree.
  EXPECT_TRUE(std::equal(f.begin() + 22 * 512, f.begin() + 30 * 512, f.begin() + 31 * 512));
  // Grains follow the overhead in disk order: 0 at 128, 2 at 256, 512 at 384 and 513 at 512. Grain
  // 1 holds no data and keeps entry 0.
  const std::pair<std::uint64_t, std::uint32_t> grains[] = {
      {0, 128}, {1, 0}, {2, 256}, {512, 384}, {513, 512}};
  for (const auto& [grain, sector] : grains) {
    EXPECT_EQ(test::GteOnDisk(f, 30, grain), sector) << grain;
  }
  // 512 + 128 = 640: the short grain still takes a full 128 sectors.
  EXPECT_EQ(f.size(), 640u * 512) << "the file ends behind its last grain";
  // The short last grain is a whole grain on disk; its second half is zero.
  EXPECT_TRUE(std::equal(f.begin() + 512 * 512, f.begin() + 576 * 512,
                         disk.bytes.begin() + (kSectors - 64) * 512ull));
  EXPECT_TRUE(std::all_of(f.begin() + 576 * 512, f.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(Writer, StreamLayoutPutsEachGtBehindItsGrainsAndTheGdAtTheEnd) {
  MemoryDisk disk = TwoGts();
  ASSERT_EQ(test::WriteDisk(Path(L"s.vmdk"), &disk, true, true, "s.vmdk"), DISK_OK);
  const Bytes f = FileBytes(dir_, L"s.vmdk");
  EXPECT_EQ(PeekLE32(f, 4), 3u);        // version
  EXPECT_EQ(PeekLE32(f, 8), 0x30001u);  // flags
  EXPECT_EQ(PeekLE64(f, 48), 0u);       // no redundant GD
  EXPECT_EQ(PeekLE64(f, 56), kGdAtEnd);
  EXPECT_EQ(f[77], 1);  // deflate
  ASSERT_EQ(f.size() % 512, 0u);
  const std::uint64_t last = f.size() / 512;
  // End-of-stream, footer, footer marker, GD (1 sector), GD marker.
  EXPECT_TRUE(std::all_of(f.end() - 512, f.end(), [](std::uint8_t b) { return b == 0; }));
  // last counts sectors, so last - 1 is the end-of-stream sector and the footer is the one before
  // it.
  const std::uint64_t footer = (last - 2) * 512;
  EXPECT_TRUE(SparseMarkerIs(&f[(last - 3) * 512], 1, MARKER_FOOTER));
  EXPECT_TRUE(SparseMarkerIs(&f[(last - 5) * 512], 1, MARKER_GD));
  EXPECT_EQ(PeekLE32(f, footer), kSparseMagic);
  EXPECT_EQ(PeekLE64(f, footer + 56), last - 4) << "the footer names the GD's sector";
  // Sector 128: grain 0's record; the GD names GT sectors, each right
  // behind a GT marker that follows its grains.
  EXPECT_EQ(PeekLE64(f, 128 * 512), 0u);
  // A grain record starts with an 8-byte lba and a 4-byte size, so the compressed data begins at
  // byte 12.
  EXPECT_EQ(f[128 * 512 + 12], 0x78) << "a zlib stream with its header...";
  EXPECT_EQ(f[128 * 512 + 13], 0x01) << "...deflated at level 1";
  for (std::uint32_t g = 0; g < 2; ++g) {
    // GD entry g, 4 bytes each, gives the sector of GT g.
    const std::uint32_t gt = PeekLE32(f, (last - 4) * 512 + 4 * g);
    ASSERT_GT(gt, 128u);
    // The marker sector comes right before the GT; 4 is the GT's length in sectors.
    EXPECT_TRUE(SparseMarkerIs(&f[(gt - 1) * 512ull], 4, MARKER_GT)) << g;
    const std::uint32_t firstGrain = PeekLE32(f, gt * 512ull);
    // Each GT is written after the grains it lists, so its first entry points backwards.
    EXPECT_LT(firstGrain, gt);
    // The first grain of GT g covers source sector g * 65536: one GT spans 512 grains of 128
    // sectors.
    EXPECT_EQ(PeekLE64(f, firstGrain * 512ull), g * 65536ull) << "record lba";
  }
}

struct Flavour {
  const char* name;
  bool compressed;
  bool stream;
};

class WrittenExtent : public Writer, public testing::WithParamInterface<Flavour> {};

TEST_P(WrittenExtent, ReadsBackAsItsSource) {
  MemoryDisk disk = TwoGts();
  ASSERT_EQ(
      test::WriteDisk(Path(L"x.vmdk"), &disk, GetParam().compressed, GetParam().stream, "x.vmdk"),
      DISK_OK);
  // Each flavour is opened both read-only and writable, and both opens must return the whole
  // source exactly, short last grain included.
  for (bool readOnly : {true, false}) {
    SparseExtent e;
    ASSERT_EQ(test::OpenExtent(&e, Path(L"x.vmdk"), readOnly, kSectors), DISK_OK) << readOnly;
    EXPECT_EQ(e.compressed, GetParam().compressed);
    DiskResult r = DISK_OK;
    EXPECT_TRUE(test::ReadWhole(&e, &r) == disk.bytes);
    EXPECT_EQ(r, DISK_OK);
    SparseClose(&e);
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, WrittenExtent,
                         testing::Values(Flavour{"Plain", false, false},
                                         Flavour{"CompressedPlain", true, false},
                                         Flavour{"StreamOptimized", true, true}),
                         [](const testing::TestParamInfo<Flavour>& param) {
                           // The flavour's name becomes the test-name suffix, so it has to be a
                           // valid identifier.
                           return std::string(param.param.name);
                         });

TEST_F(Writer, AnEmptySourceGivesTablesOnly) {
  ImageHandle zero = NoImage();
  ASSERT_EQ(ZeroImageOpen(&zero, 3 * test::kGtSpan, 16, 63), DISK_OK);
  SparseWriteRequest request;
  // Three full GTs of nothing but zeros, so only the tables and the header reach the file.
  request.sectors = 3 * test::kGtSpan;
  ASSERT_EQ(SparseWriteExtent(Path(L"e.vmdk").c_str(), &zero, request), DISK_OK);
  // The zero image knows no "own allocation".
  request.ownAllocationOnly = true;
  // Asking for own allocation from a source that cannot report it must fail rather than copy
  // nothing.
  EXPECT_EQ(SparseWriteExtent(Path(L"o.vmdk").c_str(), &zero, request), DISK_E_LIMIT);
  ImageClose(&zero);

  const Bytes f = FileBytes(dir_, L"e.vmdk");
  // rgd 1, gd 1 + 1 + 12 = 14, overHead 14 + 13 rounded up to 128.
  EXPECT_EQ(f.size(), 128u * 512);
  // Samples every 97th of the 1536 grains in both GDs (the GD at 14 and the redundant one at 1);
  // each entry must be zero.
  for (std::uint64_t grain = 0; grain < 3 * 512; grain += 97) {
    EXPECT_EQ(test::GteOnDisk(f, 14, grain), 0u);
    EXPECT_EQ(test::GteOnDisk(f, 1, grain), 0u);
  }
  SparseExtent e;
  EXPECT_EQ(test::OpenExtent(&e, Path(L"e.vmdk"), false, 3 * test::kGtSpan, nullptr, 0, true),
            DISK_OK)
      << "a writable open finds the file ending at overHead";
  // The next grain would go right at the end of the overhead, with no gap.
  EXPECT_EQ(e.nextFree, 128u);
  SparseClose(&e);
}

TEST_F(Writer, EmptyGtRangesCostOneQuestionAndNoRead) {
  MemoryDisk disk(3 * test::kGtSpan);
  // 600 grains past the start of GT 1 is grain 1112; 1000 bytes back lands in grain 1111, grain 87
  // of GT 2. So only the third range holds data.
  disk.Pattern((test::kGtSpan + 600 * 128) * 512ull - 1000, 10, 0x11);
  AllocationMap map;
  SparseWriteRequest request;
  request.map = &map;
  ASSERT_EQ(test::WriteExtent(Path(L"q.vmdk"), &disk, request), DISK_OK);
  // 3 questions, one per GT range, then 512 for the grains of GT 2 alone; the one read fetches
  // grain 1111.
  EXPECT_EQ(disk.emptyQuestions, 3 + 512) << "three ranges, and the grains of the one with data";
  EXPECT_EQ(disk.reads, 1);
  EXPECT_EQ(disk.lastMap, &map) << "the map goes with every question";
}

TEST_F(Writer, OwnAllocationDecidesWhatIsCopied) {
  // Grain 0 is held but zero; grain 1 has data the source's own files do not hold.
  MemoryDisk disk(4096);
  disk.Pattern(kGrain, 512, 0x21);
  // Ownership is per sector; only sector 0, in grain 0, is owned.
  disk.owned.assign(4096, false);
  disk.owned[0] = true;
  struct Case {
    bool ownAllocationOnly;
    bool grain0;
    bool grain1;
  } const cases[] = {{true, true, false}, {false, false, true}};
  // With own allocation, grain 0 is copied although it is zero and grain 1 is skipped although it
  // has data; without it, the choice follows content, so the results are reversed.
  for (const Case& c : cases) {
    SparseWriteRequest request;
    request.ownAllocationOnly = c.ownAllocationOnly;
    ASSERT_EQ(test::WriteExtent(Path(L"o.vmdk"), &disk, request), DISK_OK);
    SparseExtent e;
    ASSERT_EQ(test::OpenExtent(&e, Path(L"o.vmdk"), true, 4096, nullptr, 0, true), DISK_OK);
    bool unallocated = false;
    ASSERT_EQ(SparseIsUnallocated(&e, 0, 128, &unallocated), DISK_OK);
    EXPECT_EQ(!unallocated, c.grain0) << c.ownAllocationOnly;
    ASSERT_EQ(SparseIsUnallocated(&e, 128, 128, &unallocated), DISK_OK);
    EXPECT_EQ(!unallocated, c.grain1) << c.ownAllocationOnly;
    SparseClose(&e);
  }
}

TEST_F(Writer, ReportsAfterEachGrainAndRangeAndStopsWhenTold) {
  // The extent is sectors 100 to 100 + kSectors of a larger source disk.
  constexpr std::uint32_t kBase = 100;
  MemoryDisk disk(kBase + kSectors);
  disk.Pattern(kBase * 512ull, kGrain, 0x31);                      // grain 0
  disk.Pattern((kBase + 2 * 128) * 512ull, 512, 0x32);             // grain 2
  disk.Pattern((kBase + test::kGtSpan + 64) * 512ull, 512, 0x33);  // grain 512
  SparseWriteRequest request;
  request.firstSourceSector = kBase;
  request.sectors = kSectors;
  request.progress = &test::ProgressLog::Record;
  request.progressTotal = 999999;
  test::ProgressLog log;
  request.progressContext = &log;
  ASSERT_EQ(test::WriteExtent(Path(L"p.vmdk"), &disk, request), DISK_OK);
  // Each pair is the source sector reached and the total, passed through unchanged. Grains report
  // at their end (grain 0 at kBase + 128) and ranges at theirs. Grain 513 is empty here, so it
  // gives no report.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {kBase + 128, 999999},                  // grain 0
      {kBase + 384, 999999},                  // grain 2
      {kBase + test::kGtSpan, 999999},        // GT range 0
      {kBase + test::kGtSpan + 128, 999999},  // grain 512
      {kBase + kSectors, 999999},             // GT range 1 (shorter)
  };
  EXPECT_EQ(log.calls, expected);

  // Stopping at each of the five calls in turn must give DISK_CANCELLED after exactly stop + 1
  // calls, so no report follows a refusal.
  for (int stop = 0; stop < static_cast<int>(expected.size()); ++stop) {
    test::ProgressLog stopping;
    stopping.stopAt = stop;
    request.progressContext = &stopping;
    EXPECT_EQ(test::WriteExtent(Path(L"p.vmdk"), &disk, request), DISK_CANCELLED) << stop;
    EXPECT_EQ(stopping.calls.size(), static_cast<std::size_t>(stop + 1));
    EXPECT_TRUE(dir_.Exists(L"p.vmdk")) << "the partial file stays for the caller";
  }
}

TEST_F(Writer, RequestsItCannotWriteAreRefusedBeforeAnyFileExists) {
  MemoryDisk disk(4096);
  // fits fills the 20 descriptor sectors exactly (10240 bytes); tooLong is one byte over.
  const std::string fits(20 * 512, 'x');
  const std::string tooLong(20 * 512 + 1, 'x');
  const TextView fitting = MakeView(fits.data(), static_cast<std::uint32_t>(fits.size()));
  const TextView overlong = MakeView(tooLong.data(), static_cast<std::uint32_t>(tooLong.size()));
  struct Case {
    const char* name;
    const TextView* descriptor;
    std::uint32_t descriptorSectors;
    bool compressed;
    bool stream;
    std::uint32_t first;
    DiskResult expected;
  } const cases[] = {
      {"fitting", &fitting, 20, false, false, 0, DISK_OK},
      {"overlong", &overlong, 20, false, false, 0, DISK_E_LIMIT},
      {"no sectors", &fitting, 0, false, false, 0, DISK_E_LIMIT},
      {"over 64", &fitting, 65, false, false, 0, DISK_E_LIMIT},
      {"sectors without text", nullptr, 20, false, false, 0, DISK_E_LIMIT},
      {"markers uncompressed", nullptr, 0, false, true, 0, DISK_E_LIMIT},
      {"past 2^32", nullptr, 0, false, false, UINT32_MAX - 100, DISK_E_LIMIT},
  };
  // Each refused case must leave no r.vmdk; remove clears the fitting case's file so the next case
  // starts without one. The last case runs from UINT32_MAX - 100 for 4096 sectors, past 2^32.
  for (const Case& c : cases) {
    SparseWriteRequest request;
    request.descriptor = c.descriptor;
    request.descriptorSectors = c.descriptorSectors;
    request.compressed = c.compressed;
    request.streamOptimized = c.stream;
    request.firstSourceSector = c.first;
    request.sectors = 4096;
    EXPECT_EQ(SparseWriteExtentFrom(Path(L"r.vmdk").c_str(), disk.Source(), request), c.expected)
        << c.name;
    EXPECT_EQ(dir_.Exists(L"r.vmdk"), c.expected == DISK_OK) << c.name;
    std::filesystem::remove(dir_.Native(L"r.vmdk"));
  }
}

TEST_F(Writer, SourceAndFileFailuresAreReportedAsTheyAre) {
  MemoryDisk disk = TwoGts();
  // A file inside a folder that does not exist cannot be created.
  EXPECT_EQ(test::WriteExtent(dir_.Engine(L"missing\\x.vmdk"), &disk, SparseWriteRequest{}),
            DISK_E_CREATE);
  // A byte inside grain 512, the first data read in GT 1, must surface as DISK_E_READ rather than
  // as a write error.
  disk.failReadAt = test::kGtSpan * 512ull + 5;
  EXPECT_EQ(test::WriteExtent(Path(L"x.vmdk"), &disk, SparseWriteRequest{}), DISK_E_READ);
}

// Only a file made exclusively is reported as the caller's own: one cut
// over an existing file may be someone else's, and one that existed fails
// an exclusive write untouched.
TEST_F(Writer, OnlyAnExclusiveCreationClaimsTheFile) {
  struct Case {
    bool createNew;
    bool existed;
    DiskResult expected;
    bool claimed;
  };
  // Only an exclusive creation of a new file sets created. Writing over an existing file succeeds
  // without claiming it, and an exclusive write over one fails.
  const Case cases[] = {{false, false, DISK_OK, false},
                        {false, true, DISK_OK, false},
                        {true, false, DISK_OK, true},
                        {true, true, DISK_E_CREATE, false}};
  MemoryDisk disk = TwoGts();
  int n = 0;
  for (const Case& c : cases) {
    const std::wstring name = L"c" + std::to_wstring(n++) + L".vmdk";
    if (c.existed) dir_.WriteFile(name, "theirs");
    bool created = false;
    SparseWriteRequest request;
    request.createNew = c.createNew;
    request.created = &created;
    EXPECT_EQ(test::WriteExtent(Path(name), &disk, request), c.expected) << n;
    EXPECT_EQ(created, c.claimed) << n;
    // A refused exclusive write must leave the existing file's bytes as they were.
    if (c.expected != DISK_OK) {
      EXPECT_EQ(dir_.ReadFile(name), "theirs");
    }
  }
}

// Each write in turn fails (and then each allocation), for every flavour:
// the header and table writes are DISK_E_WRITE, grains and GTs
// DISK_E_GRAIN_WRITE, refused memory DISK_E_NOMEM; every buffer and the file
// are released on each path (the leak checker watches).
TEST_F(Writer, EveryFailedWriteAndAllocationIsReported) {
  MemoryDisk disk = TwoGts();
  for (const bool stream : {false, true}) {
    std::vector<DiskResult> writes;
    // Fails the n-th write for n = 0, 1, and so on until a run succeeds, which means n has passed
    // the writer's number of writes; 1000 bounds the walk.
    for (long n = 0; n < 1000; ++n) {
      InjectFileFaults(-1, n);
      const DiskResult r = test::WriteDisk(Path(L"f.vmdk"), &disk, stream, stream, "f.vmdk");
      InjectFileFaults(-1, -1);
      writes.push_back(r);
      if (r == DISK_OK) break;
    }
    ASSERT_EQ(writes.back(), DISK_OK);
    writes.pop_back();
    EXPECT_NE(std::find(writes.begin(), writes.end(), DISK_E_WRITE), writes.end());
    EXPECT_NE(std::find(writes.begin(), writes.end(), DISK_E_GRAIN_WRITE), writes.end());
    // Every run before the success must fail with one of the two write codes, and both must occur.
    for (DiskResult r : writes) EXPECT_TRUE(r == DISK_E_WRITE || r == DISK_E_GRAIN_WRITE) << r;

    // The same walk over allocations: each refused allocation in turn, until none is reached.
    std::vector<DiskResult> allocations;
    for (long n = 0; n < 1000; ++n) {
      InjectAllocationFailureAfter(n);
      const DiskResult r = test::WriteDisk(Path(L"f.vmdk"), &disk, stream, stream, "f.vmdk");
      InjectAllocationFailureAfter(-1);
      allocations.push_back(r);
      if (r == DISK_OK) break;
    }
    ASSERT_EQ(allocations.back(), DISK_OK);
    allocations.pop_back();
    EXPECT_FALSE(allocations.empty());
    // The file layer's own allocations fail the create.
    for (DiskResult r : allocations) EXPECT_TRUE(r == DISK_E_NOMEM || r == DISK_E_CREATE) << r;
  }
}

}  // namespace
}  // namespace qvt
