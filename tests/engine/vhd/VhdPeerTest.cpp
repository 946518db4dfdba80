// Against real peers: qemu-img makes and reads dynamic images; libvhdi is
// the independent reader of differencing chains (qemu opens a differencing
// image as if it were dynamic, so it is no judge of those).
//
// libvhdi 20210425 misreads a bitmap byte whose set bits are not a run at
// its end: every sector after the first held one of the byte is taken as
// held (it shifts the byte without masking the bit). The writes into
// differencing images here therefore end on 4 KiB boundaries; partly
// written sectors and odd runs are checked by the engine's own tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ImageOpen.h"
#include "SparseTestKit.h"
#include "TempFolder.h"
#include "VhdImage.h"
#include "VhdTestKit.h"

namespace qvt {
namespace {

using test::Quote;

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class VhdPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not available here";
  }
  std::string N(const wchar_t* name) const { return dir_.Native(name).string(); }
  std::string E(const wchar_t* name) const { return dir_.Engine(name); }
  void Qemu(const std::string& command) {
    std::string log;
    ASSERT_EQ(test::Run(command + " 2>&1", &log), 0) << command << "\n" << log;
  }
  // A dynamic image of `size` made and written by qemu, and its raw form.
  void QemuImage(const wchar_t* name, const std::string& size,
                 const std::vector<test::PeerWrite>& writes) {
    Qemu("qemu-img create -q -f vpc -o subformat=dynamic " + Quote(N(name)) + " " + size);
    if (!writes.empty()) Qemu("qemu-io -f vpc " + test::QemuWrites(writes) + " " + Quote(N(name)));
  }
  std::string QemuRaw(const wchar_t* name) {
    const std::string raw = N(name) + ".raw";
    Qemu("qemu-img convert -f vpc -O raw " + Quote(N(name)) + " " + Quote(raw));
    return Slurp(raw);
  }
  std::string Engine(const wchar_t* name) {
    DiskResult r = DISK_OK;
    std::string bytes = test::EngineRead(E(name), &r);
    EXPECT_EQ(r, DISK_OK) << N(name);
    return bytes;
  }
  std::string Libvhdi(const std::vector<const wchar_t*>& chain) {
    std::vector<std::string> paths;
    for (const wchar_t* c : chain) paths.push_back(N(c));
    std::string bytes, log;
    EXPECT_TRUE(test::LibvhdiRead(paths, &bytes, &log)) << log;
    return bytes;
  }
  void NeedLibvhdi() {
    if (!test::LibvhdiAvailable()) GTEST_SKIP() << "libvhdi (python3-libvhdi, vhdiinfo) is not available";
  }

  test::TempFolder dir_;
};

TEST_F(VhdPeers, EveryDynamicImageQemuMakesReadsAsQemuReadsIt) {
  struct Case {
    const char* size;
    std::vector<test::PeerWrite> writes;
  };
  const std::vector<Case> cases = {
      {"10M", {}},
      {"10M", {{0, 512, 1}, {2 * 1024 * 1024 - 512, 1024, 2}, {5 * 1024 * 1024 + 100, 3000, 3}}},
      {"33M", {{31 * 1024 * 1024, 65536, 4}, {1024 * 1024, 1 << 20, 5}}},
      {"130M", {{127 * 1024 * 1024, 4096, 6}}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_.Native(L"q.vhd"));
    QemuImage(L"q.vhd", c.size, c.writes);
    const std::string reference = QemuRaw(L"q.vhd");
    const std::string engine = Engine(L"q.vhd");
    // qemu presents the geometry's sectors, as the engine does.
    EXPECT_EQ(engine.size(), reference.size()) << c.size;
    EXPECT_TRUE(engine == reference) << c.size;
  }
}

TEST_F(VhdPeers, WhatTheEngineWritesIntoAQemuImageQemuReads) {
  QemuImage(L"q.vhd", "20M", {{4096, 4096, 1}});
  ASSERT_EQ(test::EngineWrite(E(L"q.vhd"), 3 * 1024 * 1024 - 512, 8192, 9), DISK_OK);
  ASSERT_EQ(test::EngineWrite(E(L"q.vhd"), 4096 + 100, 300, 8), DISK_OK);
  EXPECT_TRUE(QemuRaw(L"q.vhd") == Engine(L"q.vhd"));
}

TEST_F(VhdPeers, AnImageWithAShortFooterReadsAsTheWholeOne) {
  QemuImage(L"q.vhd", "10M", {{0, 65536, 1}, {3 << 20, 512, 2}});
  const std::string reference = QemuRaw(L"q.vhd");
  std::filesystem::resize_file(dir_.Native(L"q.vhd"), std::filesystem::file_size(dir_.Native(L"q.vhd")) - 1);
  EXPECT_TRUE(Engine(L"q.vhd") == reference);
  ASSERT_EQ(test::EngineWrite(E(L"q.vhd"), 6 << 20, 512, 3), DISK_OK);
  EXPECT_EQ(std::filesystem::file_size(dir_.Native(L"q.vhd")) % 512, 511u);
}

TEST_F(VhdPeers, AChildOverAQemuImageIsAcceptedByLibvhdiAndReadsTheSame) {
  NeedLibvhdi();
  QemuImage(L"base.vhd", "24M", {{0, 1 << 20, 1}, {9 << 20, 4096, 2}});
  ASSERT_EQ(VhdCreateChild(E(L"base.vhd").c_str(), E(L"child.vhd").c_str()), DISK_OK);
  std::string log;
  ASSERT_EQ(test::Run("vhdiinfo " + Quote(N(L"child.vhd")) + " 2>&1", &log), 0) << log;
  std::string baseId, unused, childId, parentId;
  ASSERT_TRUE(test::LibvhdiIds(N(L"base.vhd"), &baseId, &unused));
  ASSERT_TRUE(test::LibvhdiIds(N(L"child.vhd"), &childId, &parentId));
  EXPECT_EQ(parentId, baseId);
  EXPECT_NE(childId, baseId);
  const std::string reference = QemuRaw(L"base.vhd");
  EXPECT_TRUE(Libvhdi({L"child.vhd", L"base.vhd"}) == reference);
  EXPECT_TRUE(Engine(L"child.vhd") == reference);
}

TEST_F(VhdPeers, WritesAndBothFoldsAgreeWithLibvhdi) {
  NeedLibvhdi();
  QemuImage(L"g.vhd", "24M", {{0, 3 << 20, 1}, {20 << 20, 8192, 2}});
  ASSERT_EQ(VhdCreateChild(E(L"g.vhd").c_str(), E(L"b.vhd").c_str()), DISK_OK);
  ASSERT_EQ(test::EngineWrite(E(L"b.vhd"), 1 << 20, 1 << 20, 3), DISK_OK);
  ASSERT_EQ(test::EngineWrite(E(L"b.vhd"), (12 << 20) + 4096, 8192, 4), DISK_OK);
  ASSERT_EQ(VhdCreateChild(E(L"b.vhd").c_str(), E(L"a.vhd").c_str()), DISK_OK);
  ASSERT_EQ(test::EngineWrite(E(L"a.vhd"), (1 << 20) + 4096, 8192, 5), DISK_OK);
  ASSERT_EQ(test::EngineWrite(E(L"a.vhd"), (2 << 20) - 4096, 8192, 6), DISK_OK);  // two blocks
  const std::string seen = Engine(L"a.vhd");
  EXPECT_TRUE(Libvhdi({L"b.vhd", L"g.vhd"}) == Engine(L"b.vhd"));
  EXPECT_TRUE(Libvhdi({L"a.vhd", L"b.vhd", L"g.vhd"}) == seen);

  std::filesystem::copy_file(dir_.Native(L"a.vhd"), dir_.Native(L"a2.vhd"));
  ReplaceEntry entry;
  ASSERT_EQ(VhdFoldParent(E(L"a.vhd").c_str(), E(L"b.vhd").c_str(), &entry), DISK_OK);
  ASSERT_EQ(VhdCommitFold(&entry, false), DISK_OK);
  EXPECT_TRUE(Libvhdi({L"a.vhd", L"g.vhd"}) == seen);
  EXPECT_TRUE(Engine(L"a.vhd") == seen);
  std::string aId, aParent, gId, unused;
  ASSERT_TRUE(test::LibvhdiIds(N(L"a.vhd"), &aId, &aParent));
  ASSERT_TRUE(test::LibvhdiIds(N(L"g.vhd"), &gId, &unused));
  EXPECT_EQ(aParent, gId);

  ASSERT_EQ(VhdFoldChain(E(L"a2.vhd").c_str(), E(L"b.vhd").c_str(), &entry), DISK_OK);
  ASSERT_EQ(VhdCommitFold(&entry, false), DISK_OK);
  EXPECT_TRUE(Libvhdi({L"a2.vhd"}) == seen);
  EXPECT_TRUE(QemuRaw(L"a2.vhd") == seen);  // dynamic now: qemu is a judge again
  EXPECT_TRUE(Engine(L"a2.vhd") == seen);
}

TEST_F(VhdPeers, A4MiBBlockImageReadsTheSameThroughEveryReader) {
  NeedLibvhdi();
  test::DynamicShape s;
  s.cylinders = 200;
  s.heads = 16;
  s.sectorsPerTrack = 63;  // about 98 MiB
  s.blockSize = 4u << 20;
  test::WriteBytes(dir_, L"big.vhd", test::DynamicImage(s));
  ASSERT_EQ(test::EngineWrite(E(L"big.vhd"), (4 << 20) - 512, 4096, 1), DISK_OK);
  ASSERT_EQ(test::EngineWrite(E(L"big.vhd"), 50 << 20, 1 << 20, 2), DISK_OK);
  const std::string engine = Engine(L"big.vhd");
  EXPECT_TRUE(QemuRaw(L"big.vhd") == engine);
  EXPECT_TRUE(Libvhdi({L"big.vhd"}) == engine);
  ASSERT_EQ(VhdCreateChild(E(L"big.vhd").c_str(), E(L"kid.vhd").c_str()), DISK_OK);
  ASSERT_EQ(test::EngineWrite(E(L"kid.vhd"), 60 << 20, 8192, 3), DISK_OK);
  EXPECT_TRUE(Libvhdi({L"kid.vhd", L"big.vhd"}) == Engine(L"kid.vhd"));
}

// A chain whose images cut the disk into blocks of different sizes: qemu's
// base (2 MiB blocks), a middle and a child with the sizes of each case.
// The runs sit in different block indexes in each geometry and the disk
// (61472 sectors) ends inside a block of every size.
TEST_F(VhdPeers, FoldsAcrossBlockSizesAgreeWithLibvhdi) {
  NeedLibvhdi();
  struct Case {
    const char* name;
    std::uint32_t middle, child;
  };
  const Case cases[] = {{"512 KiB child over 2 MiB parent", 2u << 20, 512u << 10},
                        {"2 MiB child over 512 KiB parent", 512u << 10, 2u << 20}};
  constexpr std::uint64_t kDisk = 61472ull * 512;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const wchar_t* f : {L"g.vhd", L"b.vhd", L"a.vhd", L"a2.vhd"}) std::filesystem::remove(dir_.Native(f));
    QemuImage(L"g.vhd", "30M", {{0, 4096, 1}, {5000 * 512, 8192, 2}, {kDisk - 16384, 16384, 3}});
    const test::Bytes g = test::ReadBytes(dir_, L"g.vhd");
    test::DynamicShape shape;
    shape.cylinders = static_cast<std::uint16_t>(g[56] << 8 | g[57]);
    shape.heads = g[58];
    shape.sectorsPerTrack = g[59];
    ASSERT_EQ(static_cast<std::uint64_t>(shape.cylinders) * shape.heads * shape.sectorsPerTrack * 512, kDisk);
    shape.blockSize = c.middle;
    ASSERT_EQ(test::ChildWithBlockSize(dir_, L"g.vhd", L"b.vhd", shape), DISK_OK);
    ASSERT_EQ(test::EngineWrite(E(L"b.vhd"), 5000 * 512, 4096, 4), DISK_OK);
    ASSERT_EQ(test::EngineWrite(E(L"b.vhd"), 1024 * 512, 4096, 5), DISK_OK);
    ASSERT_EQ(test::EngineWrite(E(L"b.vhd"), 4088 * 512, 8192, 6), DISK_OK);
    ASSERT_EQ(test::EngineWrite(E(L"b.vhd"), kDisk - 4096, 4096, 7), DISK_OK);
    shape.blockSize = c.child;
    ASSERT_EQ(test::ChildWithBlockSize(dir_, L"b.vhd", L"a.vhd", shape), DISK_OK);
    ASSERT_EQ(test::EngineWrite(E(L"a.vhd"), 4096 * 512, 4096, 8), DISK_OK);
    ASSERT_EQ(test::EngineWrite(E(L"a.vhd"), 2000 * 512, 4096, 9), DISK_OK);
    const std::string seen = Engine(L"a.vhd");
    ASSERT_EQ(test::FirstDifferentSector(Libvhdi({L"a.vhd", L"b.vhd", L"g.vhd"}), seen), "none");
    std::filesystem::copy_file(dir_.Native(L"a.vhd"), dir_.Native(L"a2.vhd"));

    ReplaceEntry entry;
    ASSERT_EQ(VhdFoldParent(E(L"a.vhd").c_str(), E(L"b.vhd").c_str(), &entry), DISK_OK);
    ASSERT_EQ(VhdCommitFold(&entry, false), DISK_OK);
    EXPECT_EQ(test::FirstDifferentSector(Libvhdi({L"a.vhd", L"g.vhd"}), seen), "none");
    EXPECT_EQ(test::FirstDifferentSector(Engine(L"a.vhd"), seen), "none");

    ASSERT_EQ(VhdFoldChain(E(L"a2.vhd").c_str(), E(L"b.vhd").c_str(), &entry), DISK_OK);
    ASSERT_EQ(VhdCommitFold(&entry, false), DISK_OK);
    // qemu takes every block to be whole in the file, the disk's short last
    // block included.
    EXPECT_EQ(test::FirstDifferentSector(Libvhdi({L"a2.vhd"}), seen), "none");
    EXPECT_EQ(test::FirstDifferentSector(QemuRaw(L"a2.vhd"), seen), "none");
    EXPECT_EQ(test::FirstDifferentSector(Engine(L"a2.vhd"), seen), "none");
  }
}

}  // namespace
}  // namespace qvt
