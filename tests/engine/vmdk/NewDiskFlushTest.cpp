// New disks that are never renamed (a copy, a child) and the descriptor file
// a change replaces: each file is written through to the disk, and its name
// in the folder, before the operation reports success; a flush that fails
// fails the operation. Disks made by the engine's own writer, so that these
// run under Wine as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileCallLog.h"
#include "FileLayer.h"
#include "TempFolder.h"
#include "VmdkCopy.h"
#include "VmdkCopyTestKit.h"
#include "VmdkCreateChild.h"
#include "VmdkImage.h"
#include "VmdkImageTestKit.h"

namespace qvt {
namespace {

using Calls = std::vector<std::string>;

constexpr std::uint32_t kSectors = 2048;

class NewDiskFlush : public testing::Test {
 protected:
  void SetUp() override { data_.Pattern(0, 65536, 0x61); }
  void TearDown() override { InjectFileFaults(-1, -1, -1); }
  std::string E(const std::wstring& name) const { return dir_.Engine(name); }

  DiskResult ChildOf(const std::wstring& parent, const std::wstring& child) const {
    VmdkImage* image = nullptr;
    DiskResult r = VmdkImageOpen(&image, E(parent).c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr);
    if (r == DISK_OK) r = VmdkCreateChild(image, E(parent).c_str(), E(child).c_str(), false);
    VmdkImageClose(image);
    return r;
  }
  DiskResult SplitCopy() const {
    const test::TestLayout layout = test::GivenLayout(1, kVmdkLayoutSparse, false, {1000, 1048});
    return test::CopyDisk(E(L"src.vmdk"), E(L"copy.vmdk"), layout.layout);
  }

  test::TempFolder dir_;
  test::DiskMaker maker_{dir_};
  test::MemoryDisk data_{kSectors};
};

TEST_F(NewDiskFlush, ACopyFlushesEachOfItsFilesAndThenTheFolder) {
  maker_.SingleFile(L"src.vmdk", data_);
  {
    test::FileCallLog log;
    ASSERT_EQ(SplitCopy(), DISK_OK);
    EXPECT_EQ(log.Calls(), (Calls{"flush copy.vmdk", "flush copy-s001.vmdk",
                                  "flush copy-s002.vmdk", "flush-folder copy.vmdk"}));
  }
  test::FileCallLog log;
  const test::TestLayout single =
      test::DerivedLayout(kVmdkLayoutDerived, kVmdkAdapterLsiLogic, 7);  // one sparse file
  ASSERT_EQ(test::CopyDisk(E(L"src.vmdk"), E(L"one.vmdk"), single.layout), DISK_OK);
  EXPECT_EQ(log.Calls(), (Calls{"flush one.vmdk", "flush-folder one.vmdk"}));
}

TEST_F(NewDiskFlush, AChildFlushesEachOfItsFilesAndThenTheFolder) {
  maker_.SingleFile(L"p.vmdk", data_);
  maker_.Split(L"q.vmdk", data_, {1000, 1048});
  {
    test::FileCallLog log;
    ASSERT_EQ(ChildOf(L"p.vmdk", L"c.vmdk"), DISK_OK);
    EXPECT_EQ(log.Calls(), (Calls{"flush c.vmdk", "flush-folder c.vmdk"}));
  }
  test::FileCallLog log;
  ASSERT_EQ(ChildOf(L"q.vmdk", L"d.vmdk"), DISK_OK);
  EXPECT_EQ(log.Calls(), (Calls{"flush d.vmdk", "flush d-s001.vmdk", "flush d-s002.vmdk",
                                "flush-folder d.vmdk"}));
}

// Every flush of a split copy and of a split child in turn: the operation
// fails as a commit that cannot flush does, never reporting a disk it could
// not vouch for.
TEST_F(NewDiskFlush, AFailedFlushFailsTheCopyAndTheChild) {
  maker_.SingleFile(L"src.vmdk", data_);
  maker_.Split(L"q.vmdk", data_, {1000, 1048});
  for (long flushes = 0; flushes < 4; ++flushes) {
    SCOPED_TRACE(flushes);
    InjectFileFaults(-1, -1, flushes);
    EXPECT_EQ(SplitCopy(), DISK_E_CREATE);
    InjectFileFaults(-1, -1, flushes);
    EXPECT_EQ(ChildOf(L"q.vmdk", L"d.vmdk"), DISK_E_CREATE);
    InjectFileFaults(-1, -1, -1);
  }
}

// A split disk's descriptor file is replaced through a temporary copy: the
// copy is flushed before it takes the name, and a failed flush leaves the
// descriptor as it was and no copy behind.
TEST_F(NewDiskFlush, AChangedDescriptorFileIsFlushedBeforeItReplacesTheOld) {
  maker_.SingleFile(L"first.vmdk", data_);
  maker_.SingleFile(L"second.vmdk", data_);
  test::MemoryDisk none(kSectors);
  maker_.Split(L"child.vmdk", none, {1000, 1048}, "first.vmdk");
  const std::string before = dir_.ReadFile(L"child.vmdk");
  const auto setHint = [&](const std::string& hint) {
    VmdkImage* image = nullptr;
    DiskResult r = VmdkImageOpen(&image, E(L"child.vmdk").c_str(), false, VMDK_PARENT_TOLERATE,
                                 nullptr, nullptr);
    if (r == DISK_OK) {
      r = VmdkApplyParentHint(image, nullptr,
                              MakeView(hint.data(), static_cast<std::uint32_t>(hint.size())));
    }
    VmdkImageClose(image);
    return r;
  };

  InjectFileFaults(-1, -1, 0);
  EXPECT_EQ(setHint("second.vmdk"), DISK_E_CREATE);
  InjectFileFaults(-1, -1, -1);
  EXPECT_EQ(dir_.ReadFile(L"child.vmdk"), before);
  EXPECT_FALSE(dir_.Exists(L"child.vmdk_QVT_TEMP"));

  test::FileCallLog log;
  ASSERT_EQ(setHint("second.vmdk"), DISK_OK);
  EXPECT_EQ(log.Calls(), (Calls{"flush child.vmdk_QVT_TEMP",
                                "move-replacing child.vmdk_QVT_TEMP child.vmdk",
                                "flush-folder child.vmdk"}));
  EXPECT_NE(dir_.ReadFile(L"child.vmdk").find("parentFileNameHint=\"second.vmdk\""),
            std::string::npos);
}

}  // namespace
}  // namespace qvt
