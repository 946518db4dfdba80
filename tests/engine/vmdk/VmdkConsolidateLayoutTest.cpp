// What a merge writes as a disk's new descriptor must open again as that
// disk: a consolidated child over a base laid out otherwise (split into other
// extents, or split where the child is a single file, or the reverse) keeps
// exactly its own extent lines and a createType that fits them; and an
// operation whose result the engine would not open fails and leaves the
// folder as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Heap.h"
#include "ImageOpen.h"
#include "MergeChainKit.h"
#include "SparseTestKit.h"
#include "VmdkCopy.h"
#include "VmdkDescriptor.h"
#include "VmdkImage.h"

namespace qvt {
namespace {

using test::ChainOp;
using test::Files;

constexpr std::uint32_t kSectors = 8 * 2048;  // 8 MiB

// The engine's standalone copy of the disk `from`, in the extents `sizes`
// (split unless it is one extent and `split` is false).
DiskResult CopyInExtents(const std::string& from, const std::string& to,
                         const std::vector<std::uint32_t>& sizes, bool split) {
  ImageHandle source = NoImage();
  DiskResult r = ImageOpen(&source, from.c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr);
  if (r != DISK_OK) return r;
  std::vector<VmdkLayoutExtent> entries(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    entries[i].fileName[0] = '\0';
    entries[i].sectors = sizes[i];
  }
  VmdkLayout layout{};
  layout.mode = kVmdkLayoutAsGiven;
  layout.split = split ? 1 : 0;
  layout.kind = kVmdkLayoutSparse;
  layout.adapter = kVmdkAdapterLsiLogic;
  layout.hwVersionIndex = kVmdkHwVersionDefault;
  layout.encoding = kVmdkEncodingNone;
  layout.extentCount = static_cast<std::uint32_t>(entries.size());
  layout.entries = entries.data();
  r = VmdkCopyImage(to.c_str(), &source, nullptr, nullptr, nullptr, layout);
  ImageClose(&source);
  return r;
}

// The extent lines of a disk's descriptor, in order; {"<unreadable>"} when
// it does not read.
std::vector<std::string> ExtentLines(const std::string& enginePath) {
  HeapBlock block(sizeof(VmdkDescriptor));
  ByteBuffer text{};
  if (!block || VmdkReadDescriptor(enginePath.c_str(), static_cast<VmdkDescriptor*>(block.get()),
                                   &text) != DISK_OK) {
    return {"<unreadable>"};
  }
  std::istringstream in(std::string(reinterpret_cast<const char*>(text.data), text.length));
  VmdkFreeDescriptorText(&text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("RW ", 0) == 0 || line.rfind("RDONLY ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

struct LayoutCase {
  const char* name;
  std::vector<std::uint32_t> child;  // the child's extents (one: a single file)
  std::vector<std::uint32_t> base;   // the base it is then consolidated over
  bool baseSplit;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

const LayoutCase kLayouts[] = {
    {"SplitChildOverABaseSplitOtherwise", {8192, 8192}, {8192, 4096, 4096}, true},
    {"SingleChildOverASplitBase", {kSectors}, {8192, 8192}, true},
    {"SingleChildOverASplitBaseOfOneExtent", {kSectors}, {kSectors}, true},
    {"SplitChildOverASingleBase", {8192, 8192}, {kSectors}, false},
};

// The child is made over a base laid out as the child is (the engine makes
// children in their parent's layout) and written by qemu-io; then that base
// is replaced by a copy of the same disk, laid out otherwise, under the
// same name.
class ConsolidateOverLayout : public testing::TestWithParam<LayoutCase> {
 protected:
  void SetUp() override {
    if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not installed";
    const LayoutCase& c = GetParam();
    Make("qemu-img create -q -f raw src.raw 8M");
    Make("qemu-io -f raw -c 'write -P 0x11 0 256k' -c 'write -P 0x12 5M 64k' src.raw");
    Make("qemu-img convert -O vmdk src.raw src.vmdk");
    ASSERT_EQ(CopyInExtents(E(L"src.vmdk"), E(L"base.vmdk"), c.child, c.child.size() > 1),
              DISK_OK);
    ASSERT_EQ(test::CreateChildOf(E(L"base.vmdk"), E(L"c.vmdk")), DISK_OK);
    Make("qemu-io -f vmdk -c 'write -P 0x31 128k 4k' -c 'write -P 0x32 6M 64k' c.vmdk");
    Make("qemu-img convert -O raw c.vmdk c.raw");
    childLines_ = ExtentLines(E(L"c.vmdk"));
    ASSERT_EQ(childLines_.size(), c.child.size());
    Make("rm base*.vmdk && mkdir other");
    ASSERT_EQ(CopyInExtents(E(L"src.vmdk"), E(L"other\\base.vmdk"), c.base, c.baseSplit),
              DISK_OK);
    Make("mv other/* . && rmdir other");
    ASSERT_EQ(ExtentLines(E(L"base.vmdk")).size(), c.base.size());
  }
  void Make(const std::string& command) {
    std::string log;
    ASSERT_EQ(chain_.Run(command, &log), 0) << command << "\n" << log;
  }
  std::string E(const std::wstring& name) const { return chain_.E(name); }
  DiskResult Consolidate(bool commit) const {
    return test::PerformChainOp(ChainOp::kConsolidate, E(L"c.vmdk"), E(L"base.vmdk"), false,
                                commit);
  }

  test::ChainFolder chain_;
  std::vector<std::string> childLines_;
};

TEST_P(ConsolidateOverLayout, RollbackLeavesTheFolderAsItWas) {
  const Files before = chain_.Snapshot();
  ASSERT_EQ(Consolidate(false), DISK_OK);
  EXPECT_EQ(test::ChangedFiles(before, chain_.Snapshot()), std::vector<std::string>{});
}

TEST_P(ConsolidateOverLayout, TheChildKeepsItsOwnExtentsAndOpensAgain) {
  const Files before = chain_.Snapshot();
  ASSERT_EQ(Consolidate(true), DISK_OK);
  EXPECT_EQ(ExtentLines(E(L"c.vmdk")), childLines_);
  // The engine opens it again, as a base of the same size.
  ImageHandle image = NoImage();
  ASSERT_EQ(ImageOpen(&image, E(L"c.vmdk").c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr),
            DISK_OK);
  ImageGeometry g{};
  EXPECT_EQ(ImageGetSize(&image, &g), DISK_OK);
  ImageClose(&image);
  EXPECT_EQ(g.sectors, kSectors);
  std::string log;
  EXPECT_EQ(chain_.Run("qemu-img compare -f vmdk -F raw c.vmdk c.raw", &log), 0) << log;
  EXPECT_EQ(chain_.Run("qemu-img check -f vmdk c.vmdk", &log), 0) << log;
  ASSERT_EQ(chain_.Run("qemu-img info --backing-chain c.vmdk", &log), 0) << log;
  EXPECT_EQ(log.find("backing file:"), std::string::npos) << log;
  const char* type = GetParam().child.size() > 1 ? "twoGbMaxExtentSparse" : "monolithicSparse";
  EXPECT_NE(log.find(std::string("create type: ") + type + "\n"), std::string::npos) << log;
  // Only the child's own files changed; the base's are the base's alone.
  std::vector<std::string> own = {"c.vmdk"};
  if (GetParam().child.size() > 1) own = {"c-s001.vmdk", "c-s002.vmdk", "c.vmdk"};
  EXPECT_EQ(test::ChangedFiles(before, chain_.Snapshot()), own);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConsolidateOverLayout, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& i) { return i.param.name; });

// A child whose own header holds half the sectors its descriptor lists: the
// descriptor still reads, the disk does not open. Whatever an operation
// makes of it would not open either, so it must fail and leave nothing.
class UnopenableResult : public testing::TestWithParam<ChainOp> {};

TEST_P(UnopenableResult, FailsAndRollsBackToTheFolderAsItWas) {
  if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img is not installed";
  test::ChainFolder chain;
  std::string log;
  ASSERT_EQ(chain.Run("qemu-img create -q -f vmdk base.vmdk 8M", &log), 0) << log;
  ASSERT_EQ(test::CreateChildOf(chain.E(L"base.vmdk"), chain.E(L"mid.vmdk")), DISK_OK);
  ASSERT_EQ(test::CreateChildOf(chain.E(L"mid.vmdk"), chain.E(L"top.vmdk")), DISK_OK);
  std::vector<std::uint8_t> top = test::FileBytes(chain.Dir(), L"top.vmdk");
  ASSERT_EQ(test::PeekLE64(top, 12), kSectors);
  test::PokeLE64(&top, 12, kSectors / 2);
  test::PutFileBytes(chain.Dir(), L"top.vmdk", top);
  const Files before = chain.Snapshot();
  EXPECT_EQ(
      test::PerformChainOp(GetParam(), chain.E(L"top.vmdk"), chain.E(L"mid.vmdk"), false, false),
      DISK_E_FORMAT);
  EXPECT_EQ(test::ChangedFiles(before, chain.Snapshot()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Operations, UnopenableResult,
                         testing::Values(ChainOp::kReparent, ChainOp::kMergeMiddle,
                                         ChainOp::kConsolidate),
                         [](const testing::TestParamInfo<ChainOp>& i) {
                           return i.param == ChainOp::kReparent      ? "Reparent"
                                  : i.param == ChainOp::kMergeMiddle ? "MergeMiddle"
                                                                     : "Consolidate";
                         });

}  // namespace
}  // namespace qvt
