// Folds over chains whose images have different block sizes: every image
// finds a disk sector in its own blocks, so what the folded image reads is
// what the chain read, sector for sector, whichever image has the larger
// blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "TempFolder.h"
#include "VhdImage.h"
#include "VhdTestKit.h"

namespace qvt {
namespace {

using test::Bytes;
constexpr std::uint32_t KiB = 1024;
constexpr std::uint32_t MiB = 1024 * 1024;

// 15200 sectors: a short last block for every block size below 4 MiB.
test::DynamicShape Shape(std::uint32_t blockSize) {
  test::DynamicShape s;
  s.cylinders = 100;
  s.heads = 8;
  s.sectorsPerTrack = 19;
  s.blockSize = blockSize;
  return s;
}
// Must equal the product of Shape's cylinders, heads and sectors per track (100 * 8 * 19 = 15200),
// since expected_ is sized from it and the last run of each image is placed against its end.
constexpr std::uint32_t kSectors = 100 * 8 * 19;

// One run written through the engine: count sectors from sector, filled from seed; Write mirrors
// the same run into expected_ with test::Pattern, so both must yield the same bytes, which SetUp's
// final check confirms.
struct SectorWrite {
  std::uint32_t sector;
  std::uint32_t count;
  std::uint8_t seed;
};

// Runs that sit in different block indexes in each geometry, straddle the
// boundaries of both, overlap between the images, and end the disk.
const std::vector<SectorWrite> kBaseWrites = {{0, 8, 0x11}, {4990, 20, 0x12}, {kSectors - 16, 16, 0x13}};
// For example {4090, 11} covers sectors 4090 to 4100, crossing sector 4096, a boundary for both
// 512 KiB blocks (1024 sectors) and 2 MiB blocks (4096 sectors); {8189, 6} crosses 8192, a 4 MiB
// boundary as well.
const std::vector<SectorWrite> kMiddleWrites = {
    {5000, 4, 0x21}, {1024, 8, 0x22}, {4090, 11, 0x23}, {8189, 6, 0x24}, {kSectors - 4, 4, 0x25}};
// Each run lands on one written earlier: 5002 to 5005 overlaps the middle's 5000 to 5003 and the
// base's 4990 to 5009, and 4095 to 4096 overlaps the middle's run across 4096.
const std::vector<SectorWrite> kChildWrites = {
    {5002, 4, 0x31}, {2000, 1, 0x32}, {4095, 2, 0x33}, {kSectors - 1, 1, 0x34}};

// name becomes the test name suffix through the instantiation's lambda, so each must be unique and
// a valid identifier.
struct ChainCase {
  const char* name;
  std::uint32_t base, middle, child;  // block sizes
};
// Lets gtest print a failing case by its name and its three block sizes.
void PrintTo(const ChainCase& c, std::ostream* out) {
  *out << c.name << " (" << c.base << " <- " << c.middle << " <- " << c.child << ")";
}

class VhdFoldAcrossBlockSizes : public ::testing::TestWithParam<ChainCase> {
 protected:
  std::string Path(const wchar_t* name) const { return dir_.Engine(name); }
  // Runs are recorded in the order they are written, so a later run overwrites earlier bytes in
  // expected_ just as a child's sectors hide its parents'; SetUp calls this for the base first and
  // the child last.
  void Write(const wchar_t* image, const std::vector<SectorWrite>& writes) {
    for (const SectorWrite& w : writes) {
      ASSERT_EQ(test::EngineWrite(Path(image), w.sector * 512ull, w.count * 512, w.seed), DISK_OK);
      expected_.replace(w.sector * 512ull, w.count * 512, test::Pattern(w.count * 512, w.seed));
    }
  }
  // base (dynamic) <- middle <- child, each with its own block size.
  void SetUp() override {
    const ChainCase& c = GetParam();
    // Sectors that no image wrote are expected to read as zeros.
    expected_.assign(kSectors * 512ull, '\0');
    test::WriteBytes(dir_, L"base.vhd", test::DynamicImage(Shape(c.base)));
    Write(L"base.vhd", kBaseWrites);
    // Unlike VhdCreateChild, this helper gives the child the block size of the shape it is passed.
    ASSERT_EQ(test::ChildWithBlockSize(dir_, L"base.vhd", L"middle.vhd", Shape(c.middle)), DISK_OK);
    Write(L"middle.vhd", kMiddleWrites);
    ASSERT_EQ(test::ChildWithBlockSize(dir_, L"middle.vhd", L"child.vhd", Shape(c.child)), DISK_OK);
    Write(L"child.vhd", kChildWrites);
    // Proves the unfolded chain reads as expected_, so any later mismatch belongs to the fold.
    ASSERT_EQ(test::FirstDifferentSector(Read(L"child.vhd"), expected_), "none");
  }
  // Returns the whole disk as the engine reads it through the chain; the check is EXPECT, so a
  // failed read still yields bytes to compare.
  std::string Read(const wchar_t* name) const {
    DiskResult r = DISK_OK;
    std::string bytes = test::EngineRead(Path(name), &r);
    EXPECT_EQ(r, DISK_OK) << "reading " << Path(name);
    return bytes;
  }

  test::TempFolder dir_;
  std::string expected_;
};

TEST_P(VhdFoldAcrossBlockSizes, FoldingTheParentKeepsEverySectorInItsPlace) {
  // Raw bytes of the parent, to show the commit leaves the folded-away image untouched.
  const Bytes middle = test::ReadBytes(dir_, L"middle.vhd");
  ReplaceEntry entry;
  ASSERT_EQ(VhdFoldParent(Path(L"child.vhd").c_str(), Path(L"middle.vhd").c_str(), &entry), DISK_OK);
  ASSERT_EQ(VhdCommitFold(&entry, false), DISK_OK);
  EXPECT_EQ(test::ReadBytes(dir_, L"middle.vhd"), middle);
  // Deleting the middle proves the child no longer reads through it.
  std::filesystem::remove(dir_.Native(L"middle.vhd"));
  PathBuffer parent;
  ASSERT_EQ(VhdParentOf(Path(L"child.vhd").c_str(), &parent), DISK_OK);
  EXPECT_STREQ(parent.CString(), Path(L"base.vhd").c_str());
  EXPECT_EQ(test::FirstDifferentSector(Read(L"child.vhd"), expected_), "none");
  const Bytes folded = test::ReadBytes(dir_, L"child.vhd");
  // Offset 32 of the dynamic header is the block size: the folded image keeps the child's own.
  EXPECT_EQ(test::PeekBE32(folded, test::HeaderAt(folded) + 32), GetParam().child);
}

TEST_P(VhdFoldAcrossBlockSizes, FoldingTheChainKeepsEverySectorInItsPlace) {
  ReplaceEntry entry;
  ASSERT_EQ(VhdFoldChain(Path(L"child.vhd").c_str(), Path(L"middle.vhd").c_str(), &entry), DISK_OK);
  ASSERT_EQ(VhdCommitFold(&entry, false), DISK_OK);
  // With both ancestors gone, every sector has to come from the folded file alone.
  std::filesystem::remove(dir_.Native(L"middle.vhd"));
  std::filesystem::remove(dir_.Native(L"base.vhd"));
  const Bytes folded = test::ReadBytes(dir_, L"child.vhd");
  EXPECT_EQ(test::PeekBE32(folded, 60), 3u);  // dynamic
  EXPECT_EQ(test::FirstDifferentSector(Read(L"child.vhd"), expected_), "none");
}

// The cases put the smaller blocks on either side of the fold, use three distinct sizes, go down
// to 4 KiB blocks of eight sectors, and keep all sizes equal as a control.
INSTANTIATE_TEST_SUITE_P(
    Chains, VhdFoldAcrossBlockSizes,
    ::testing::Values(ChainCase{"SmallChildOverLargeParent", 2 * MiB, 2 * MiB, 512 * KiB},
                      ChainCase{"LargeChildOverSmallParent", 512 * KiB, 512 * KiB, 2 * MiB},
                      ChainCase{"ThreeSizes", 512 * KiB, 2 * MiB, 4 * MiB},
                      ChainCase{"TinyChildOverLargeParent", 4 * MiB, 2 * MiB, 4 * KiB},
                      ChainCase{"LargeChildOverTinyParent", 2 * MiB, 4 * KiB, 512 * KiB},
                      ChainCase{"SameSizes", 512 * KiB, 512 * KiB, 512 * KiB}),
    [](const ::testing::TestParamInfo<ChainCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace qvt
