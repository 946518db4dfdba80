/*
 * Checks ReplaceSet, which swaps a set of live files (a main entry that counts only when created
 * is set, plus an array of extents) for staged copies kept under each live name plus "_QVT_TEMP".
 * As the logged calls show, a commit first flushes every copy. It then, entry by entry, moves the
 * live file aside under the given backup suffix, moves the copy in and flushes the folder. Only
 * after all of that does it delete or recycle the backups. A failure before every copy is in place
 * puts the moved entries back. Rollback deletes the staged copies and empties the set. File, name
 * and allocation faults are injected by call count, and test::FileCallLog records the order of the
 * file-layer calls.
 */
#include "ReplaceSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FileCallLog.h"
#include "FileLayer.h"
#include "Heap.h"
#include "TempFolder.h"

namespace qvt {
namespace {

using test::TempFolder;

// The backup suffix handed to each commit. ExpectNoLeftovers looks for it in every name in the
// folder.
constexpr char kDel[] = "_QVT_DEL";

class ReplaceSetTest : public testing::Test {
 protected:
  void SetUp() override { ReplaceSetInit(&set_); }
  // Faults are cleared before the rollback, so its deletes run unhindered and remove whatever a
  // failed test left behind. Allocation failures are cleared last.
  void TearDown() override {
    InjectFileFaults(-1, -1, -1);
    ReplaceSetRollback(&set_);
    InjectAllocationFailureAfter(-1);
  }

  // A descriptor and two extents, each live with a staged copy.
  void StageThree() {
    dir_.WriteFile(L"d.vmdk", "old descriptor");
    dir_.WriteFile(L"d-s001.vmdk", "old extent 1");
    dir_.WriteFile(L"d-s002.vmdk", "old extent 2");
    // A nonzero created value makes the commit take the main entry as well. With 0 the main entry
    // is passed over.
    set_.created = 1;
    Stage(&set_.main, L"d.vmdk", "new descriptor");
    ASSERT_EQ(ReplaceSetAllocExtents(&set_, 2), DISK_OK);
    Stage(&set_.extents[0], L"d-s001.vmdk", "new extent 1");
    Stage(&set_.extents[1], L"d-s002.vmdk", "new extent 2");
  }

  void ExpectThreeUntouched() {
    EXPECT_EQ(dir_.ReadFile(L"d.vmdk"), "old descriptor");
    EXPECT_EQ(dir_.ReadFile(L"d-s001.vmdk"), "old extent 1");
    EXPECT_EQ(dir_.ReadFile(L"d-s002.vmdk"), "old extent 2");
    EXPECT_FALSE(dir_.Exists(L"d.vmdk_QVT_DEL"));
    EXPECT_FALSE(dir_.Exists(L"d-s001.vmdk_QVT_DEL"));
    EXPECT_FALSE(dir_.Exists(L"d-s002.vmdk_QVT_DEL"));
  }

  // Registers a replacement of `name` whose temporary copy holds `copy`.
  void Stage(ReplaceEntry* entry, const std::wstring& name, const char* copy) {
    ASSERT_EQ(ReplaceEntrySet(entry, dir_.Engine(name).c_str()), DISK_OK);
    // The copy is written under the live name plus "_QVT_TEMP", the same temporary name that
    // ReplaceEntrySet derives.
    dir_.WriteFile(name + L"_QVT_TEMP", copy);
  }

  // No temporary or backup file is left anywhere in the folder.
  void ExpectNoLeftovers() {
    // directory_iterator lists only the folder's top level, so the "data" trash folder of the
    // recycle test is not searched.
    for (const auto& item : std::filesystem::directory_iterator(dir_.Native())) {
      const std::string name = item.path().filename().u8string();
      EXPECT_EQ(name.find("_QVT_TEMP"), std::string::npos) << name;
      EXPECT_EQ(name.find(kDel), std::string::npos) << name;
    }
  }

  TempFolder dir_;
  ReplaceSet set_;
};

TEST_F(ReplaceSetTest, EntryNamesTheTemporaryCopyAfterTheLiveFile) {
  ReplaceEntry entry;
  ASSERT_EQ(ReplaceEntrySet(&entry, "C:\\vm\\a.vmdk"), DISK_OK);
  EXPECT_STREQ(entry.live.CString(), "C:\\vm\\a.vmdk");
  EXPECT_STREQ(entry.temp.CString(), "C:\\vm\\a.vmdk_QVT_TEMP");
  // "C:\\" plus 510 characters is 513 characters. Adding the nine-character "_QVT_TEMP" makes 522,
  // which gives the DISK_E_LIMIT, and both paths are left empty.
  const std::string tooLong = "C:\\" + std::string(510, 'a');  // fits, but not with the suffix
  EXPECT_EQ(ReplaceEntrySet(&entry, tooLong.c_str()), DISK_E_LIMIT);
  EXPECT_TRUE(entry.live.IsEmpty());
  EXPECT_TRUE(entry.temp.IsEmpty());
}

TEST_F(ReplaceSetTest, CommitPutsEveryCopyInPlaceAndLeavesNoBackup) {
  dir_.WriteFile(L"d.vmdk", "old descriptor");
  dir_.WriteFile(L"d-s001.vmdk", "old extent 1");
  dir_.WriteFile(L"d-s002.vmdk", "old extent 2");
  set_.created = 1;
  Stage(&set_.main, L"d.vmdk", "new descriptor");
  ASSERT_EQ(ReplaceSetAllocExtents(&set_, 2), DISK_OK);
  Stage(&set_.extents[0], L"d-s001.vmdk", "new extent 1");
  Stage(&set_.extents[1], L"d-s002.vmdk", "new extent 2");

  // When recycle is false the backups are deleted. After a successful commit the set is empty: the
  // extents are freed, and the count and created are zero.
  ASSERT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_OK);
  EXPECT_EQ(dir_.ReadFile(L"d.vmdk"), "new descriptor");
  EXPECT_EQ(dir_.ReadFile(L"d-s001.vmdk"), "new extent 1");
  EXPECT_EQ(dir_.ReadFile(L"d-s002.vmdk"), "new extent 2");
  ExpectNoLeftovers();
  EXPECT_EQ(set_.extentCount, 0u);
  EXPECT_EQ(set_.extents, nullptr);
  EXPECT_EQ(set_.created, 0);
}

TEST_F(ReplaceSetTest, CommitWritesEveryCopyThroughBeforeTheFirstLiveFileMoves) {
  StageThree();
  // The log records the file-layer calls made after it is constructed, with the bare file names
  // that `expected` lists.
  test::FileCallLog log;
  ASSERT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_OK);
  // All three copies are flushed before any live file moves, so a copy that cannot be written
  // through stops the commit with nothing changed. Each entry is then moved aside, replaced and
  // followed by its folder flush. The deletes come only after every copy is in.
  const std::vector<std::string> expected = {
      "flush d.vmdk_QVT_TEMP",
      "flush d-s001.vmdk_QVT_TEMP",
      "flush d-s002.vmdk_QVT_TEMP",
      "move-replacing d.vmdk d.vmdk_QVT_DEL",
      "move d.vmdk_QVT_TEMP d.vmdk",
      "flush-folder d.vmdk",
      "move-replacing d-s001.vmdk d-s001.vmdk_QVT_DEL",
      "move d-s001.vmdk_QVT_TEMP d-s001.vmdk",
      "flush-folder d-s001.vmdk",
      "move-replacing d-s002.vmdk d-s002.vmdk_QVT_DEL",
      "move d-s002.vmdk_QVT_TEMP d-s002.vmdk",
      "flush-folder d-s002.vmdk",
      "delete d.vmdk_QVT_DEL",
      "delete d-s001.vmdk_QVT_DEL",
      "delete d-s002.vmdk_QVT_DEL",
  };
  EXPECT_EQ(log.Calls(), expected);
  EXPECT_EQ(dir_.ReadFile(L"d-s002.vmdk"), "new extent 2");
}

TEST_F(ReplaceSetTest, ACopyThatCannotBeFlushedStopsTheCommitWithNothingChanged) {
  // The first, second or third copy's flush fails.
  for (long flushes = 0; flushes < 3; ++flushes) {
    SCOPED_TRACE(flushes);
    StageThree();
    test::FileCallLog log;
    InjectFileFaults(-1, -1, flushes);
    EXPECT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_E_CREATE);
    InjectFileFaults(-1, -1, -1);
    EXPECT_EQ(log.Count("move"), 0u);
    EXPECT_EQ(log.Count("move-replacing"), 0u);
    ExpectThreeUntouched();
    // Still registered, so the caller's rollback removes every copy.
    EXPECT_EQ(set_.created, 1);
    ASSERT_EQ(set_.extentCount, 2u);
    EXPECT_EQ(dir_.ReadFile(L"d-s002.vmdk_QVT_TEMP"), "new extent 2");
    // The rollback in each pass deletes the copies, so the next StageThree starts from an empty
    // set and an empty folder.
    ASSERT_EQ(ReplaceSetRollback(&set_), DISK_OK);
    ExpectNoLeftovers();
  }
}

TEST_F(ReplaceSetTest, AFolderThatCannotBeFlushedPutsTheEntryBack) {
  StageThree();
  InjectFileFaults(-1, -1, 3);  // the three copies flush; the first folder does not
  EXPECT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_E_CREATE);
  InjectFileFaults(-1, -1, -1);
  ExpectThreeUntouched();
  // The descriptor had been moved aside and its copy moved in. Undoing it puts the copy back under
  // its temporary name.
  EXPECT_EQ(dir_.ReadFile(L"d.vmdk_QVT_TEMP"), "new descriptor");
}

TEST_F(ReplaceSetTest, CommitOfANewFileMovesItInAndDeletesNothing) {
  dir_.WriteFile(L"other.vmdk", "untouched");
  // created stays 0 from ReplaceSetInit, so only the extent is committed. No live new.vmdk exists,
  // so nothing is moved aside and no backup is deleted.
  ASSERT_EQ(ReplaceSetAllocExtents(&set_, 1), DISK_OK);
  Stage(&set_.extents[0], L"new.vmdk", "fresh");
  ASSERT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_OK);
  EXPECT_EQ(dir_.ReadFile(L"new.vmdk"), "fresh");
  EXPECT_EQ(dir_.ReadFile(L"other.vmdk"), "untouched");
  ExpectNoLeftovers();
}

TEST_F(ReplaceSetTest, MainEntryIsOnlyCommittedWhenItsCopyWasCreated) {
  dir_.WriteFile(L"d.vmdk", "live");
  Stage(&set_.main, L"d.vmdk", "copy");
  // With created at 0 the main entry is passed over even though its copy exists, and the live file
  // keeps its bytes.
  set_.created = 0;
  ASSERT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_OK);
  EXPECT_EQ(dir_.ReadFile(L"d.vmdk"), "live");
}

TEST_F(ReplaceSetTest, AMissingCopyFailsTheCommitWithEveryLiveFileAsItWas) {
  dir_.WriteFile(L"a.vmdk", "A live");
  dir_.WriteFile(L"b.vmdk", "B live");
  ASSERT_EQ(ReplaceSetAllocExtents(&set_, 2), DISK_OK);
  Stage(&set_.extents[0], L"a.vmdk", "A new");
  // b is registered, but its copy is never written.
  ASSERT_EQ(ReplaceEntrySet(&set_.extents[1], dir_.Engine(L"b.vmdk").c_str()), DISK_OK);
  // b's temporary copy is missing: moving it in fails, after a's is in.
  EXPECT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_E_CREATE);
  EXPECT_EQ(dir_.ReadFile(L"a.vmdk"), "A live") << "a's copy went back";
  EXPECT_EQ(dir_.ReadFile(L"b.vmdk"), "B live");
  EXPECT_FALSE(dir_.Exists(L"a.vmdk_QVT_DEL"));
  EXPECT_FALSE(dir_.Exists(L"b.vmdk_QVT_DEL"));
  ASSERT_EQ(set_.extentCount, 2u) << "still registered for the rollback";
  ASSERT_EQ(ReplaceSetRollback(&set_), DISK_OK);
  ExpectNoLeftovers();
}

TEST_F(ReplaceSetTest, BackupNameThatDoesNotFitIsALimit) {
  // The 205-character name still fits with "_QVT_TEMP", so staging succeeds. The backup name made
  // from the 400-character suffix does not fit, so the commit stops with DISK_E_LIMIT and the live
  // file keeps its bytes.
  const std::wstring name = std::wstring(200, L'n') + L".vmdk";
  dir_.WriteFile(name, "live");
  ASSERT_EQ(ReplaceSetAllocExtents(&set_, 1), DISK_OK);
  Stage(&set_.extents[0], name, "copy");
  const std::string longSuffix(400, 'x');
  EXPECT_EQ(ReplaceSetCommit(&set_, longSuffix.c_str(), false), DISK_E_LIMIT);
  EXPECT_EQ(dir_.ReadFile(name), "live");
}

TEST_F(ReplaceSetTest, CommitToTheRecycleBinRemovesTheBackupFromTheFolder) {
#ifndef _WIN32
  const std::string trash = (dir_.Native() / "data").string();
  // XDG_DATA_HOME points the freedesktop trash into the temporary folder, so the recycled backup
  // can be read back below "data".
  setenv("XDG_DATA_HOME", trash.c_str(), 1);
#endif
  dir_.WriteFile(L"d.vmdk", "old");
  set_.created = 1;
  Stage(&set_.main, L"d.vmdk", "new");
  EXPECT_EQ(ReplaceSetCommit(&set_, kDel, true), DISK_OK);
  EXPECT_EQ(dir_.ReadFile(L"d.vmdk"), "new");
  EXPECT_FALSE(dir_.Exists(L"d.vmdk_QVT_DEL"));
#ifndef _WIN32
  EXPECT_EQ(dir_.ReadFile(L"data\\Trash\\files\\d.vmdk_QVT_DEL"), "old")
      << "the old disk can still be restored";
  unsetenv("XDG_DATA_HOME");
#endif
}

TEST_F(ReplaceSetTest, RollbackDeletesTheCopiesAndLeavesTheLiveFilesAlone) {
  // The explicit length of 14 keeps the leading zero byte, where a plain C string would end. The
  // rollback must leave binary live files as they were, byte for byte.
  const std::string live = std::string("\x00\x01\xFF live bytes", 14);
  dir_.WriteFile(L"d.vmdk", live);
  dir_.WriteFile(L"d-s001.vmdk", live + "1");
  set_.created = 1;
  Stage(&set_.main, L"d.vmdk", "copy");
  ASSERT_EQ(ReplaceSetAllocExtents(&set_, 2), DISK_OK);
  Stage(&set_.extents[0], L"d-s001.vmdk", "copy 1");
  // A registered copy that never got written counts as removed.
  ASSERT_EQ(ReplaceEntrySet(&set_.extents[1], dir_.Engine(L"d-s002.vmdk").c_str()), DISK_OK);

  // The copy registered for d-s002 was never written, and that does not fail the rollback. The set
  // is emptied afterwards.
  ASSERT_EQ(ReplaceSetRollback(&set_), DISK_OK);
  EXPECT_EQ(dir_.ReadFile(L"d.vmdk"), live);
  EXPECT_EQ(dir_.ReadFile(L"d-s001.vmdk"), live + "1");
  ExpectNoLeftovers();
  EXPECT_EQ(set_.extentCount, 0u);
  EXPECT_EQ(set_.created, 0);
}

// A descriptor and three extents: four entries, each moved aside and then
// replaced (8 moves), each followed by a flush of its folder.
class ReplaceSetAllOrNothing : public ReplaceSetTest {
 protected:
  // There are four entries and each moves twice, so kMoves is 8. The four copy flushes come before
  // any folder flush, so the folder flushes are flush counts 4 to 7.
  static constexpr int kEntries = 4;
  static constexpr long kMoves = 2 * kEntries;
  static constexpr long kCopyFlushes = kEntries;

  void TearDown() override {
    // Name faults are switched off before the base TearDown runs its rollback, so that rollback is
    // not hindered.
    InjectNameFaults(-1);
    ReplaceSetTest::TearDown();
  }
  static std::wstring Name(int i) {
    // Name(0) is d.vmdk and Name(2) is d-s002.vmdk. The single-digit form only works for i up to
    // 9.
    return i == 0 ? L"d.vmdk" : L"d-s00" + std::to_wstring(i) + L".vmdk";
  }
  static std::string Old(int i) { return "old " + std::to_string(i); }
  static std::string New(int i) { return "new " + std::to_string(i); }

  void StageFour() {
    set_.created = 1;
    ASSERT_EQ(ReplaceSetAllocExtents(&set_, kEntries - 1), DISK_OK);
    for (int i = 0; i < kEntries; ++i) {
      dir_.WriteFile(Name(i), Old(i));
      // Entry 0 goes to set_.main and entry i to extents[i - 1], so the extents array needs
      // kEntries - 1 slots.
      Stage(i == 0 ? &set_.main : &set_.extents[i - 1], Name(i), New(i).c_str());
    }
  }
  // Every live file as it was, its copy still under its temporary name, no backup.
  void ExpectAsBefore() {
    for (int i = 0; i < kEntries; ++i) {
      EXPECT_EQ(dir_.ReadFile(Name(i)), Old(i)) << i;
      EXPECT_EQ(dir_.ReadFile(Name(i) + L"_QVT_TEMP"), New(i)) << i;
      EXPECT_FALSE(dir_.Exists(Name(i) + L"_QVT_DEL")) << i;
    }
  }
  // Whatever names they carry, the old and the new bytes of every entry are
  // still there: the user can finish or undo by renaming.
  void ExpectNothingLost() {
    for (int i = 0; i < kEntries; ++i) {
      std::vector<std::string> found;
      for (const std::wstring& n : {Name(i), Name(i) + L"_QVT_DEL", Name(i) + L"_QVT_TEMP"}) {
        if (dir_.Exists(n)) found.push_back(dir_.ReadFile(n));
      }
      std::sort(found.begin(), found.end());
      // Sorting makes the check independent of which name holds which bytes. Exactly two files
      // must be found, one old and one new.
      EXPECT_EQ(found, (std::vector<std::string>{New(i), Old(i)})) << i;
    }
  }
};

TEST_F(ReplaceSetAllOrNothing, AFailedMoveOrFolderFlushPutsEveryEntryBack) {
  struct Fault {
    long moves;    // moves made before the one that fails
    long flushes;  // flushes made before the one that fails
  };
  std::vector<Fault> faults;
  // Each of the moves 0 to 7 takes a turn as the failing one. Flush counts 4 to 7 skip the four
  // copy flushes and hit each folder flush in turn.
  for (long m = 0; m < kMoves; ++m) faults.push_back({m, -1});
  for (long f = kCopyFlushes; f < kCopyFlushes + kEntries; ++f) faults.push_back({-1, f});
  for (const Fault& fault : faults) {
    SCOPED_TRACE(testing::Message() << "move " << fault.moves << ", flush " << fault.flushes);
    StageFour();
    // The second argument of 1 fails a single name call, so the undo's own moves go through.
    // ExpectAsBefore confirms this.
    InjectNameFaults(fault.moves, 1);
    InjectFileFaults(-1, -1, fault.flushes);
    EXPECT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_E_CREATE);
    InjectNameFaults(-1);
    InjectFileFaults(-1, -1, -1);
    ExpectAsBefore();
    EXPECT_EQ(set_.created, 1);
    // The set stays registered with its three extents, so the rollback below still finds every
    // copy to delete.
    EXPECT_EQ(set_.extentCount, static_cast<std::uint32_t>(kEntries - 1));
    ASSERT_EQ(ReplaceSetRollback(&set_), DISK_OK);
    ExpectNoLeftovers();
    for (int i = 0; i < kEntries; ++i) EXPECT_EQ(dir_.ReadFile(Name(i)), Old(i));
  }
  // A commit without faults afterwards shows that none of the failed passes left anything that
  // keeps a later commit from succeeding.
  StageFour();
  ASSERT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_OK);
  for (int i = 0; i < kEntries; ++i) EXPECT_EQ(dir_.ReadFile(Name(i)), New(i));
  ExpectNoLeftovers();
}

TEST_F(ReplaceSetAllOrNothing, NoBackupGoesBeforeEveryCopyIsInPlace) {
  StageFour();
  test::FileCallLog log;
  ASSERT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_OK);
  const std::vector<std::string>& calls = log.Calls();
  // This finds the first delete. The count below then requires that no move, plain or replacing,
  // comes after it.
  const auto firstDelete = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
    return c.compare(0, 7, "delete ") == 0;
  });
  ASSERT_NE(firstDelete, calls.end());
  EXPECT_EQ(std::count_if(firstDelete, calls.end(),
                          [](const std::string& c) { return c.compare(0, 4, "move") == 0; }),
            0)
      << "a copy moved in after a backup was deleted";
  EXPECT_EQ(log.Count("delete"), static_cast<std::size_t>(kEntries));
}

// Once every copy is in place the change is made: a backup that cannot be
// deleted stays, the others go, and the failure is reported.
TEST_F(ReplaceSetAllOrNothing, ABackupThatCannotBeDeletedLeavesTheChangeComplete) {
  for (int failing = 0; failing < kEntries; ++failing) {
    SCOPED_TRACE(failing);
    StageFour();
    // Name faults count the deletes after the moves. With 8 moves done, count 8 + failing hits the
    // failing-th backup delete. With one failure allowed, the other deletes still go through.
    InjectNameFaults(kMoves + failing, 1);
    EXPECT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_E_CREATE);
    InjectNameFaults(-1);
    // Even though the commit reports a failure, the set is emptied, because every copy is already
    // in place.
    EXPECT_EQ(set_.extentCount, 0u);
    EXPECT_EQ(set_.created, 0);
    for (int i = 0; i < kEntries; ++i) {
      EXPECT_EQ(dir_.ReadFile(Name(i)), New(i)) << i;
      EXPECT_FALSE(dir_.Exists(Name(i) + L"_QVT_TEMP")) << i;
      EXPECT_EQ(dir_.Exists(Name(i) + L"_QVT_DEL"), i == failing) << i;
    }
    EXPECT_EQ(dir_.ReadFile(Name(failing) + L"_QVT_DEL"), Old(failing));
    // The leftover backup is removed by hand so that the next StageFour finds a folder without it.
    std::filesystem::remove(dir_.Native(Name(failing) + L"_QVT_DEL"));
  }
}

// An undo that fails too stops there: no file is deleted, by the commit or
// by the rollback, so every file keeps its bytes under one of its names;
// the rollback tries the undo again and, once the moves work, puts every
// entry back.
TEST_F(ReplaceSetAllOrNothing, AnUndoThatFailsDeletesNothing) {
  // Counting starts at 1, so at least one move has succeeded and has something to undo.
  for (long moves = 1; moves < kMoves; ++moves) {
    SCOPED_TRACE(moves);
    StageFour();
    InjectNameFaults(moves);  // every move after these fails
    EXPECT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_E_CREATE);
    ExpectNothingLost();
    // Name faults are still on, so the rollback's retried undo fails as well. It reports
    // DISK_E_CREATE and deletes nothing.
    EXPECT_EQ(ReplaceSetRollback(&set_), DISK_E_CREATE);
    ExpectNothingLost();
    InjectNameFaults(-1);
    // The rollback forgot the set: put back by hand, as the user would.
    for (int i = 0; i < kEntries; ++i) {
      if (dir_.Exists(Name(i) + L"_QVT_DEL")) {
        std::filesystem::rename(dir_.Native(Name(i) + L"_QVT_DEL"), dir_.Native(Name(i)));
      }
      std::filesystem::remove(dir_.Native(Name(i) + L"_QVT_TEMP"));
      EXPECT_EQ(dir_.ReadFile(Name(i)), Old(i)) << i;
    }
    ExpectNoLeftovers();
  }
  // In this second pass the faults are cleared before the rollback, so its retried undo succeeds
  // and every live file gets its old bytes back.
  for (long moves = 1; moves < kMoves; ++moves) {
    SCOPED_TRACE(moves);
    StageFour();
    InjectNameFaults(moves);
    EXPECT_EQ(ReplaceSetCommit(&set_, kDel, false), DISK_E_CREATE);
    InjectNameFaults(-1);
    ASSERT_EQ(ReplaceSetRollback(&set_), DISK_OK);
    for (int i = 0; i < kEntries; ++i) EXPECT_EQ(dir_.ReadFile(Name(i)), Old(i)) << i;
    ExpectNoLeftovers();
  }
}

TEST_F(ReplaceSetTest, ExtentListThatCannotBeAllocatedIsOutOfMemory) {
  // With 0 allocations allowed, the very first allocation fails, and the set is left with no
  // extents and a null array.
  InjectAllocationFailureAfter(0);
  EXPECT_EQ(ReplaceSetAllocExtents(&set_, 3), DISK_E_NOMEM);
  EXPECT_EQ(set_.extentCount, 0u);
  EXPECT_EQ(set_.extents, nullptr);
}

}  // namespace
}  // namespace qvt
