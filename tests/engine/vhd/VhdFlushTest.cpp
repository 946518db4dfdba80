// The commit of a fold: the working copy is on the disk before the image
// gives up its name, and a flush that fails leaves the image as it was with
// the copy still there to be discarded. A new child is on the disk before
// it counts as made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileCallLog.h"
#include "FileLayer.h"
#include "TempFolder.h"
#include "VhdImage.h"
#include "VhdTestKit.h"

namespace qvt {
namespace {

class VhdFoldCommit : public ::testing::Test {
 protected:
  std::string Path(const wchar_t* name) const { return dir_.Engine(name); }
  // g (dynamic) <- a, each with sectors of its own; a's working copy made.
  void SetUp() override {
    test::WriteBytes(dir_, L"g.vhd", test::DynamicImage({}));
    ASSERT_EQ(test::EngineWrite(Path(L"g.vhd"), 0, 3 * 512, 0x10), DISK_OK);
    ASSERT_EQ(VhdCreateChild(Path(L"g.vhd").c_str(), Path(L"a.vhd").c_str()), DISK_OK);
    ASSERT_EQ(test::EngineWrite(Path(L"a.vhd"), 1024, 1024, 0x30), DISK_OK);
    live_ = test::ReadBytes(dir_, L"a.vhd");
    ASSERT_EQ(VhdFoldChain(Path(L"a.vhd").c_str(), Path(L"g.vhd").c_str(), &entry_), DISK_OK);
    copy_ = test::ReadBytes(dir_, L"a.vhd_QVT_TEMP");
    ASSERT_NE(copy_, live_);
  }
  void TearDown() override { InjectFileFaults(-1, -1, -1); }

  test::TempFolder dir_;
  ReplaceEntry entry_;
  test::Bytes live_;
  test::Bytes copy_;
};

TEST_F(VhdFoldCommit, FlushesTheCopyBeforeTheImageMovesAndTheFolderAfter) {
  test::FileCallLog log;
  ASSERT_EQ(VhdCommitFold(&entry_, false), DISK_OK);
  const std::vector<std::string> expected = {
      "flush a.vhd_QVT_TEMP",
      "move a.vhd a.vhd_QVT_DEL",
      "move a.vhd_QVT_TEMP a.vhd",
      "flush-folder a.vhd",
      "delete a.vhd_QVT_DEL",
  };
  EXPECT_EQ(log.Calls(), expected);
  EXPECT_EQ(test::ReadBytes(dir_, L"a.vhd"), copy_);
}

// 0: the copy's flush fails, before anything moves; 1: the folder's, after
// the copy took the name, which it gives back.
TEST_F(VhdFoldCommit, AFailedFlushLeavesTheImageAndTheCopyWhereTheyWere) {
  for (long flushes : {0L, 1L}) {
    SCOPED_TRACE(flushes);
    InjectFileFaults(-1, -1, flushes);
    EXPECT_EQ(VhdCommitFold(&entry_, false), DISK_E_CREATE);
    InjectFileFaults(-1, -1, -1);
    EXPECT_EQ(test::ReadBytes(dir_, L"a.vhd"), live_);
    EXPECT_EQ(test::ReadBytes(dir_, L"a.vhd_QVT_TEMP"), copy_);
    EXPECT_FALSE(dir_.Exists(L"a.vhd_QVT_DEL"));
  }
  ASSERT_EQ(VhdDiscardFold(&entry_), DISK_OK);
  EXPECT_FALSE(dir_.Exists(L"a.vhd_QVT_TEMP"));
  EXPECT_EQ(test::ReadBytes(dir_, L"a.vhd"), live_);
}

TEST(VhdChildFlush, ANewChildIsFlushedAndAFailedFlushFailsIt) {
  test::TempFolder dir;
  test::WriteBytes(dir, L"g.vhd", test::DynamicImage({}));
  const std::string parent = dir.Engine(L"g.vhd");
  {
    test::FileCallLog log;
    ASSERT_EQ(VhdCreateChild(parent.c_str(), dir.Engine(L"a.vhd").c_str()), DISK_OK);
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"flush a.vhd", "flush-folder a.vhd"}));
  }
  for (long flushes : {0L, 1L}) {
    SCOPED_TRACE(flushes);
    InjectFileFaults(-1, -1, flushes);
    EXPECT_EQ(VhdCreateChild(parent.c_str(), dir.Engine(L"b.vhd").c_str()), DISK_E_CREATE);
    InjectFileFaults(-1, -1, -1);
    EXPECT_FALSE(dir.Exists(L"b.vhd")) << "a child that is not made is not left";
  }
}

}  // namespace
}  // namespace qvt
