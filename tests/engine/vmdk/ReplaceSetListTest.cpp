// The commit of a list of sets (one per extent of a split parent) is all or
// nothing across the sets: a failed move or folder flush in a later set
// puts back the sets before it, and no backup goes before every set is in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "FileCallLog.h"
#include "FileLayer.h"
#include "Heap.h"
#include "TempFolder.h"
#include "VmdkMerge.h"

namespace qvt {
namespace {

constexpr std::uint32_t kSets = 3;
constexpr long kMoves = 2 * kSets;

std::wstring Name(std::uint32_t i) { return L"p-s00" + std::to_wstring(i + 1) + L".vmdk"; }
std::string Old(std::uint32_t i) { return "old extent " + std::to_string(i); }
std::string New(std::uint32_t i) { return "new extent " + std::to_string(i); }

class ReplaceSetListTest : public testing::Test {
 protected:
  void SetUp() override { ReplaceSetListInit(&list_); }
  void TearDown() override {
    InjectNameFaults(-1);
    InjectFileFaults(-1, -1, -1);
    ReplaceSetListRollback(&list_);
  }

  // Each set holds one extent file of the parent and its copy, as the
  // commit into a split parent registers them.
  void Stage() {
    void* block = EngineAlloc(sizeof(ReplaceSet) * kSets);
    ASSERT_NE(block, nullptr);
    list_.sets = static_cast<ReplaceSet*>(block);
    list_.count = kSets;
    for (std::uint32_t i = 0; i < kSets; ++i) {
      ReplaceSet* set = new (&list_.sets[i]) ReplaceSet();
      ReplaceSetInit(set);
      dir_.WriteFile(Name(i), Old(i));
      ASSERT_EQ(ReplaceEntrySet(&set->main, dir_.Engine(Name(i)).c_str()), DISK_OK);
      dir_.WriteFile(Name(i) + L"_QVT_TEMP", New(i));
      set->created = 1;
    }
  }
  void ExpectEvery(std::string (*bytes)(std::uint32_t)) {
    for (std::uint32_t i = 0; i < kSets; ++i) EXPECT_EQ(dir_.ReadFile(Name(i)), bytes(i)) << i;
    for (const auto& item : std::filesystem::directory_iterator(dir_.Native())) {
      EXPECT_EQ(item.path().filename().string().find("_QVT_"), std::string::npos)
          << item.path().filename();
    }
  }

  test::TempFolder dir_;
  ReplaceSetList list_;
};

TEST_F(ReplaceSetListTest, AFailureInAnySetLeavesEveryExtentAsItWasAndNoCopy) {
  struct Fault {
    long moves;
    long flushes;
  };
  std::vector<Fault> faults;
  for (long m = 0; m < kMoves; ++m) faults.push_back({m, -1});
  // The three copies' flushes, then one folder flush per set.
  for (long f = 0; f < 2 * static_cast<long>(kSets); ++f) faults.push_back({-1, f});
  for (const Fault& fault : faults) {
    SCOPED_TRACE(testing::Message() << "move " << fault.moves << ", flush " << fault.flushes);
    Stage();
    InjectNameFaults(fault.moves, 1);
    InjectFileFaults(-1, -1, fault.flushes);
    EXPECT_EQ(ReplaceSetListCommit(&list_, "_QVT_DEL", false), DISK_E_CREATE);
    InjectNameFaults(-1);
    InjectFileFaults(-1, -1, -1);
    EXPECT_EQ(list_.count, 0u);
    EXPECT_EQ(list_.sets, nullptr);
    ExpectEvery(&Old);
  }
  Stage();
  test::FileCallLog log;
  ASSERT_EQ(ReplaceSetListCommit(&list_, "_QVT_DEL", false), DISK_OK);
  ExpectEvery(&New);
  // Every extent is in place before the first backup goes.
  const std::vector<std::string>& calls = log.Calls();
  const auto firstDelete = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
    return c.compare(0, 7, "delete ") == 0;
  });
  EXPECT_EQ(std::count_if(firstDelete, calls.end(),
                          [](const std::string& c) { return c.compare(0, 4, "move") == 0; }),
            0);
}

// A backup that cannot be deleted does not stop the others: the change is
// made, and what stays is that one backup.
TEST_F(ReplaceSetListTest, ABackupThatCannotBeDeletedLeavesTheChangeComplete) {
  for (std::uint32_t failing = 0; failing < kSets; ++failing) {
    SCOPED_TRACE(failing);
    Stage();
    InjectNameFaults(kMoves + failing, 1);
    EXPECT_EQ(ReplaceSetListCommit(&list_, "_QVT_DEL", false), DISK_E_CREATE);
    InjectNameFaults(-1);
    for (std::uint32_t i = 0; i < kSets; ++i) {
      EXPECT_EQ(dir_.ReadFile(Name(i)), New(i)) << i;
      EXPECT_FALSE(dir_.Exists(Name(i) + L"_QVT_TEMP")) << i;
      EXPECT_EQ(dir_.Exists(Name(i) + L"_QVT_DEL"), i == failing) << i;
    }
    std::filesystem::remove(dir_.Native(Name(failing) + L"_QVT_DEL"));
  }
}

// When putting a set back fails too, no file is deleted: each extent's old
// and new bytes stay under one of its three names.
TEST_F(ReplaceSetListTest, AnUndoThatFailsDeletesNothing) {
  for (long moves = 1; moves < kMoves; ++moves) {
    SCOPED_TRACE(moves);
    Stage();
    InjectNameFaults(moves);  // every move after these fails
    EXPECT_EQ(ReplaceSetListCommit(&list_, "_QVT_DEL", false), DISK_E_CREATE);
    InjectNameFaults(-1);
    for (std::uint32_t i = 0; i < kSets; ++i) {
      std::vector<std::string> found;
      for (const std::wstring& n : {Name(i), Name(i) + L"_QVT_DEL", Name(i) + L"_QVT_TEMP"}) {
        if (dir_.Exists(n)) found.push_back(dir_.ReadFile(n));
      }
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, (std::vector<std::string>{New(i), Old(i)})) << i;
      std::filesystem::remove(dir_.Native(Name(i)));
      std::filesystem::remove(dir_.Native(Name(i) + L"_QVT_DEL"));
      std::filesystem::remove(dir_.Native(Name(i) + L"_QVT_TEMP"));
    }
  }
}

}  // namespace
}  // namespace qvt
