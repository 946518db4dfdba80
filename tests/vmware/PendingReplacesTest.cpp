// The pending replacements of one step, committed together: real sets from
// the engine (a consolidation and a commit into a two-extent parent), and a
// fault at every move, flush and backup removal of the commit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ChildDiskKit.h"
#include "CreateChildKit.h"
#include "DiskChain.h"
#include "FileLayer.h"
#include "PendingReplaces.h"
#include "TempFolder.h"
#include "TextForms.h"
#include "VmdkImage.h"
#include "VmdkMerge.h"

namespace qvt::test {
namespace {

std::string Pattern(std::size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  unsigned value = seed * 2654435761u;
  for (std::size_t i = 0; i < length; ++i) {
    value = value * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(value >> 16);
  }
  return bytes;
}

bool WriteThroughEngine(const std::string& enginePath, std::uint64_t offset,
                        const std::string& bytes) {
  VmdkImage* image = nullptr;
  if (VmdkImageOpen(&image, enginePath.c_str(), false, VMDK_PARENT_OPEN, nullptr, nullptr) !=
      DISK_OK) {
    return false;
  }
  const DiskResult written = VmdkImageWrite(image, offset, static_cast<std::uint32_t>(bytes.size()),
                                            bytes.data());
  VmdkImageClose(image);
  return written == DISK_OK;
}

bool HasNameWith(const FolderSnapshot& files, const std::string& part) {
  for (const auto& file : files) {
    if (file.first.find(part) != std::string::npos) return true;
  }
  return false;
}

// Undoes a test hook however the test ends.
struct FaultsOff {
  ~FaultsOff() {
    InjectNameFaults(-1);
    InjectFileFaults(-1, -1, -1);
  }
};

// Two chains in one folder: one.vmdk (flat) <- one-child.vmdk, whose
// consolidation makes a stand-alone copy of the child, and two.vmdk (flat,
// two extents) <- two-child.vmdk, committed into its parent. Each level
// holds data of its own.
class PendingReplacesTest : public testing::Test {
 protected:
  TempFolder folder;
  FaultsOff faultsOff;
  std::string oneChildBefore;  // one-child.vmdk through its chain
  std::string twoChildBefore;  // two-child.vmdk through its chain
  std::string twoBefore;       // two.vmdk

  void SetUp() override {
    ASSERT_TRUE(WriteFlatBase(folder, L"one.vmdk"));
    ASSERT_TRUE(WriteFlatBase(folder, L"two.vmdk", 2));
    folder.WriteFile(L"one-flat.vmdk", Pattern(kBaseSectors * 512, 1));
    folder.WriteFile(L"two-f001.vmdk", Pattern(kBaseSectors * 256, 2));
    folder.WriteFile(L"two-f002.vmdk", Pattern(kBaseSectors * 256, 3));
    ASSERT_TRUE(MakeChildDisk(folder, L"one.vmdk", L"one-child.vmdk"));
    ASSERT_TRUE(MakeChildDisk(folder, L"two.vmdk", L"two-child.vmdk"));
    // The second write straddles the two parent extents.
    ASSERT_TRUE(WriteThroughEngine(Engine(L"one-child.vmdk"), 65536, Pattern(70000, 4)));
    ASSERT_TRUE(WriteThroughEngine(Engine(L"two-child.vmdk"), kBaseSectors * 256 - 4096,
                                   Pattern(131072, 5)));
    ASSERT_TRUE(ReadDiskThroughChain(Engine(L"one-child.vmdk"), &oneChildBefore));
    ASSERT_TRUE(ReadDiskThroughChain(Engine(L"two-child.vmdk"), &twoChildBefore));
    ASSERT_TRUE(ReadDiskThroughChain(Engine(L"two.vmdk"), &twoBefore));
    ASSERT_NE(twoChildBefore, twoBefore);
  }

  std::string Engine(const std::wstring& name) const { return folder.Engine(name); }

  // The engine's work of one step, left pending.
  void Prepare(PendingReplaces* pending) {
    ASSERT_EQ(VmdkConsolidate(Engine(L"one-child.vmdk").c_str(), Engine(L"one.vmdk").c_str(),
                              false, pending->AddSet(), nullptr, nullptr),
              DISK_OK);
    ASSERT_EQ(VmdkCommitIntoParent(Engine(L"two-child.vmdk").c_str(), Engine(L"two.vmdk").c_str(),
                                   true, pending->AddList(), nullptr, nullptr),
              DISK_OK);
    ASSERT_FALSE(pending->Empty());
    ASSERT_TRUE(HasNameWith(SnapshotOf(folder), "_QVT_TEMP"));
  }

  void ExpectCommitted() {
    std::string bytes;
    ASSERT_TRUE(ReadDiskThroughChain(Engine(L"one-child.vmdk"), &bytes));
    EXPECT_TRUE(bytes == oneChildBefore) << "the consolidated child reads as before";
    bool isChild = true;
    ASSERT_TRUE(IsChildDisk(folder.Windows(L"one-child.vmdk"), &isChild));
    EXPECT_FALSE(isChild) << "and stands alone";
    ASSERT_TRUE(ReadDiskThroughChain(Engine(L"two.vmdk"), &bytes));
    EXPECT_TRUE(bytes == twoChildBefore) << "the parent holds its child's data";
  }

  // Every file as it was, no copy and no backup anywhere.
  void ExpectExactly(const FolderSnapshot& before) {
    const FolderSnapshot now = SnapshotOf(folder);
    EXPECT_EQ(now.size(), before.size());
    for (const auto& file : before) {
      const auto found = now.find(file.first);
      if (found == now.end()) {
        ADD_FAILURE() << file.first << " is gone";
      } else {
        EXPECT_TRUE(found->second == file.second) << file.first << " changed";
      }
    }
    EXPECT_FALSE(HasNameWith(now, "_QVT_TEMP"));
    EXPECT_FALSE(HasNameWith(now, "_QVT_DEL"));
  }
};

TEST_F(PendingReplacesTest, CommitsEverySetAndList) {
  PendingReplaces pending;
  EXPECT_TRUE(pending.Empty());
  Prepare(&pending);
  ASSERT_EQ(pending.CommitAll(false), CommitOutcome::kCommitted);
  EXPECT_TRUE(pending.Empty());
  ExpectCommitted();
  const FolderSnapshot after = SnapshotOf(folder);
  EXPECT_FALSE(HasNameWith(after, "_QVT_TEMP"));
  EXPECT_FALSE(HasNameWith(after, "_QVT_DEL"));
  EXPECT_TRUE(pending.RollbackAll()) << "nothing is left to roll back";
  ExpectCommitted();
}

TEST_F(PendingReplacesTest, RollbackAndTheDestructorLeaveEveryFileAsItWas) {
  const FolderSnapshot before = SnapshotOf(folder);
  {
    PendingReplaces pending;
    Prepare(&pending);
    EXPECT_TRUE(pending.RollbackAll());
    EXPECT_TRUE(pending.Empty());
  }
  ExpectExactly(before);
  {
    PendingReplaces pending;
    Prepare(&pending);
  }
  ExpectExactly(before);
}

// A move that fails anywhere in the commit: before every set is swapped the
// step changes nothing (each set swapped so far is put back, across sets);
// once every set is swapped only a backup can stay behind.
TEST_F(PendingReplacesTest, AFailedMoveAnywhereIsAllOrNothing) {
  const FolderSnapshot before = SnapshotOf(folder);
  bool sawNothingMoved = false;
  bool sawBackupsLeft = false;
  for (long passes = 0;; ++passes) {
    ASSERT_LT(passes, 100) << "the commit never succeeded";
    SCOPED_TRACE("moves passing: " + std::to_string(passes));
    CommitOutcome outcome;
    {
      PendingReplaces pending;
      Prepare(&pending);
      const FolderSnapshot pendingFiles = SnapshotOf(folder);
      InjectNameFaults(passes, 1);
      outcome = pending.CommitAll(false);
      InjectNameFaults(-1);
      if (outcome == CommitOutcome::kNothingMoved) {
        sawNothingMoved = true;
        // The copies are still there for the rollback, the live files as
        // they were.
        EXPECT_FALSE(pending.Empty());
        const FolderSnapshot now = SnapshotOf(folder);
        EXPECT_TRUE(now == pendingFiles) << "a live file or a copy changed";
        EXPECT_TRUE(pending.RollbackAll());
        ExpectExactly(before);
        continue;
      }
      EXPECT_TRUE(pending.Empty());
    }
    if (outcome == CommitOutcome::kBackupsLeft) {
      sawBackupsLeft = true;
      ExpectCommitted();
      const FolderSnapshot now = SnapshotOf(folder);
      EXPECT_TRUE(HasNameWith(now, "_QVT_DEL")) << "the backup that would not go stays";
      EXPECT_FALSE(HasNameWith(now, "_QVT_TEMP"));
      // Back to the start for the next round: the backups are the old files.
      for (const auto& file : before) {
        folder.WriteFile(std::filesystem::path(file.first).wstring(), file.second);
      }
      for (const auto& file : now) {
        if (file.first.find("_QVT_DEL") != std::string::npos) {
          std::filesystem::remove(folder.Native() / file.first);
        }
      }
      ExpectExactly(before);
      continue;
    }
    ASSERT_EQ(outcome, CommitOutcome::kCommitted);
    ExpectCommitted();
    break;
  }
  EXPECT_TRUE(sawNothingMoved);
  EXPECT_TRUE(sawBackupsLeft);
}

// When putting back fails as well, nothing is deleted: every file's bytes
// are still in the folder under one of its names.
TEST_F(PendingReplacesTest, WhenPuttingBackFailsNoFileIsLost) {
  bool sawNotPutBack = false;
  for (long passes = 1; passes < 40; ++passes) {
    SCOPED_TRACE("moves passing: " + std::to_string(passes));
    TempFolder round;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Native())) {
      std::filesystem::copy_file(entry.path(), round.Native() / entry.path().filename());
    }
    const FolderSnapshot before = SnapshotOf(round);
    PendingReplaces pending;
    ASSERT_EQ(VmdkConsolidate(round.Engine(L"one-child.vmdk").c_str(),
                              round.Engine(L"one.vmdk").c_str(), false, pending.AddSet(), nullptr,
                              nullptr),
              DISK_OK);
    ASSERT_EQ(VmdkCommitIntoParent(round.Engine(L"two-child.vmdk").c_str(),
                                   round.Engine(L"two.vmdk").c_str(), false, pending.AddList(),
                                   nullptr, nullptr),
              DISK_OK);
    InjectNameFaults(passes);
    const CommitOutcome outcome = pending.CommitAll(false);
    const bool rolledBack = pending.RollbackAll();
    InjectNameFaults(-1);
    if (outcome == CommitOutcome::kCommitted || outcome == CommitOutcome::kBackupsLeft) break;
    if (outcome == CommitOutcome::kNotPutBack) {
      sawNotPutBack = true;
      EXPECT_TRUE(pending.Empty());
    }
    static_cast<void>(rolledBack);
    std::multimap<std::string, std::string> contents;
    for (const auto& file : SnapshotOf(round)) contents.emplace(file.second, file.first);
    for (const auto& file : before) {
      EXPECT_TRUE(contents.count(file.second) != 0) << file.first << "'s bytes are gone";
    }
  }
  EXPECT_TRUE(sawNotPutBack);
}

// A merge commits the node's data into its parent (a list) and re-points
// or consolidates the node's children (sets). The parent goes first: when
// the commit stops for good after the first swap, the child that would read
// the parent directly is still as it was, reading through its old parent.
TEST_F(PendingReplacesTest, AParentTakesItsChildsDataBeforeAnyOtherDiskChanges) {
  const FolderSnapshot before = SnapshotOf(folder);
  PendingReplaces pending;
  Prepare(&pending);
  InjectNameFaults(2);  // one entry swapped (two moves), then every move fails
  EXPECT_EQ(pending.CommitAll(false), CommitOutcome::kNotPutBack);
  InjectNameFaults(-1);
  const FolderSnapshot now = SnapshotOf(folder);
  const auto child = now.find("one-child.vmdk");
  ASSERT_NE(child, now.end());
  EXPECT_TRUE(child->second == before.at("one-child.vmdk"));
  std::string bytes;
  ASSERT_TRUE(ReadDiskThroughChain(Engine(L"one-child.vmdk"), &bytes));
  EXPECT_TRUE(bytes == oneChildBefore);
  EXPECT_TRUE(HasNameWith(now, "two-f001.vmdk_QVT_DEL") ||
              HasNameWith(now, "two-f002.vmdk_QVT_DEL") || HasNameWith(now, "two.vmdk_QVT_DEL"))
      << "the parent's first entry was swapped";
}

TEST_F(PendingReplacesTest, AFailedFlushMovesNothing) {
  const FolderSnapshot before = SnapshotOf(folder);
  for (long flushes = 0;; ++flushes) {
    ASSERT_LT(flushes, 100) << "the commit never succeeded";
    SCOPED_TRACE("flushes passing: " + std::to_string(flushes));
    PendingReplaces pending;
    Prepare(&pending);
    InjectFileFaults(-1, -1, flushes);
    const CommitOutcome outcome = pending.CommitAll(false);
    InjectFileFaults(-1, -1, -1);
    if (outcome == CommitOutcome::kCommitted) {
      ExpectCommitted();
      break;
    }
    ASSERT_EQ(outcome, CommitOutcome::kNothingMoved);
    EXPECT_TRUE(pending.RollbackAll());
    ExpectExactly(before);
  }
}

// A backup name that is already taken belongs to nobody this step knows of:
// the commit does not replace it.
TEST_F(PendingReplacesTest, NeverReplacesAnExistingBackupName) {
  folder.WriteFile(L"two-f002.vmdk_QVT_DEL", "left by an earlier run");
  const FolderSnapshot before = SnapshotOf(folder);
  PendingReplaces pending;
  Prepare(&pending);
  EXPECT_EQ(pending.CommitAll(false), CommitOutcome::kNothingMoved);
  EXPECT_TRUE(pending.RollbackAll());
  const FolderSnapshot now = SnapshotOf(folder);
  EXPECT_TRUE(now == before);
}

// Two copies for one live file, by the same name, another case or another
// name of the same file: the second swap would bury the original among the
// backups. Nothing moves.
TEST_F(PendingReplacesTest, TwoCopiesOfOneLiveFileMoveNothing) {
  std::vector<std::wstring> names = {L"one-child.vmdk", L"ONE-CHILD.vmdk"};
#ifndef _WIN32
  std::filesystem::create_symlink(folder.Native(L"one-child.vmdk"), folder.Native(L"alias.vmdk"));
  names.push_back(L"alias.vmdk");
#endif
  const FolderSnapshot before = SnapshotOf(folder);
  for (const std::wstring& name : names) {
    SCOPED_TRACE(WideToAnsi(name));
    PendingReplaces pending;
    Prepare(&pending);
    folder.WriteFile(L"spare.vmdk_QVT_TEMP", "a second copy");
    ReplaceSet* second = pending.AddSet();
    second->created = 1;
    ASSERT_TRUE(PathAssign(&second->main.live, Engine(name).c_str(), ENC_SHIFT_JIS));
    ASSERT_TRUE(
        PathAssign(&second->main.temp, Engine(L"spare.vmdk_QVT_TEMP").c_str(), ENC_SHIFT_JIS));
    EXPECT_EQ(pending.CommitAll(false), CommitOutcome::kNothingMoved);
    EXPECT_TRUE(pending.RollbackAll());
    ExpectExactly(before);
  }
}

TEST_F(PendingReplacesTest, BackupsGoToTheRecycleBinWhenAsked) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows recycle bin is the user's own; only the POSIX one can be "
                  "pointed at a test folder";
#else
  const std::string twoSecond = folder.ReadFile(L"two-f002.vmdk");
  const std::string oneChild = folder.ReadFile(L"one-child.vmdk");
  PendingReplaces pending;
  Prepare(&pending);
  const std::string data = (folder.Native() / "data").string();
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const CommitOutcome outcome = pending.CommitAll(true);
  unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(outcome, CommitOutcome::kCommitted);
  ExpectCommitted();
  EXPECT_TRUE(folder.ReadFile(L"data\\Trash\\files\\two-f002.vmdk_QVT_DEL") == twoSecond);
  EXPECT_TRUE(folder.ReadFile(L"data\\Trash\\files\\one-child.vmdk_QVT_DEL") == oneChild);
#endif
}

}  // namespace
}  // namespace qvt::test
