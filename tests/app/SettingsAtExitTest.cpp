/*
 * Tests how the QVT.DAT settings file in a temporary folder is read at start and written at exit.
 * Reading tells three outcomes apart: missing, failed and read. At exit, a file that is present
 * but was not read at start is first moved to the first free QVT.DAT.bad name, and the new text is
 * written only if that move worked, leaving no QVT.DAT_QVT_SAVE behind. FailingFiles overrides
 * CSettingsFiles so that single calls fail or names look free but are taken.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "SettingsAtExit.h"
#include "TempFolder.h"

namespace qvt {
namespace {

using test::TempFolder;

// Opened but never closed, so it fails to parse while still holding a player path. It serves as
// the unread file that must be kept aside.
const char kMalformed[] = "<qvtData><VMwarePlayer>C:\\mine.exe</VMwarePlayer><qvtList>";

// Tests compare what is on disk against SettingsText of these contents for the folder.
SettingsFileContents NewContents() {
  SettingsFileContents c;
  c.settings.VMwarePlayer = L"C:\\new.exe";
  c.bands = {BandRecord{59392, 500, true}};
  return c;
}

// Fails the calls a test names; counts every name change.
class FailingFiles : public CSettingsFiles {
 public:
  bool failBackupMove = false;
  bool failCreate = false;
  std::set<std::wstring> claimedNames;  // Exists says no, the move finds it taken
  // Every attempted move target is recorded, refused ones included, so a test can see which names
  // were tried.
  std::vector<std::wstring> moves;

  bool Exists(const std::wstring& path) override {
    return claimedNames.count(path) == 0 && CSettingsFiles::Exists(path);
  }
  bool MoveNoReplace(const std::wstring& from, const std::wstring& to) override {
    moves.push_back(to);
    // A refused move leaves the source file where it was.
    if (failBackupMove || claimedNames.count(to) != 0) return false;
    return CSettingsFiles::MoveNoReplace(from, to);
  }
  bool Create(const std::wstring& path, platform::NativeFile* file) override {
    return !failCreate && CSettingsFiles::Create(path, file);
  }
};

TEST(SettingsReadOutcomeKinds, TellsAMissingFileFromOneThatFailed) {
  TempFolder dir;
  SettingsFileRead read;
  // A folder without QVT.DAT and an empty folder path both count as missing, not failed.
  EXPECT_EQ(ReadSettingsFileOutcome(dir.Windows(), &read), SettingsReadOutcome::kMissing);
  EXPECT_EQ(ReadSettingsFileOutcome(L"", &read), SettingsReadOutcome::kMissing);

  const std::string failing[] = {
      "",                                                   // empty
      "not xml at all",                                     // no XML
      "<other/>",                                           // another root
      kMalformed,                                           // cut short
      "<qvtData><tabIndex>0</tabIndex></qvtData>",          // well formed, no VMwarePlayer
      "<qvtData><VMwarePlayer>a</VMwarePlayer></qvtData>",  // no qvtList
  };
  // Each failing text overwrites the previous one, and startList must stay empty after every
  // failed read.
  for (const std::string& bytes : failing) {
    dir.WriteFile(L"QVT.DAT", bytes);
    EXPECT_EQ(ReadSettingsFileOutcome(dir.Windows(), &read), SettingsReadOutcome::kFailed) << bytes;
    EXPECT_TRUE(read.startList.empty());
  }

  dir.WriteFile(L"QVT.DAT", "<qvtData><VMwarePlayer>a</VMwarePlayer><qvtList/></qvtData>");
  // A trailing backslash on the folder is accepted. The smallest accepted file holds VMwarePlayer
  // and qvtList.
  EXPECT_EQ(ReadSettingsFileOutcome(dir.Windows() + L"\\", &read), SettingsReadOutcome::kRead);
  EXPECT_EQ(read.settings.VMwarePlayer, L"a");
}

TEST(SettingsReadOutcomeKinds, AFolderInThePlaceOfTheFileFailsRatherThanCountsAsMissing) {
  TempFolder dir;
  // A directory named QVT.DAT is present but cannot be read as a file, so it counts as failed.
  ASSERT_TRUE(platform::DirectoryCreate(dir.Windows(L"QVT.DAT")));
  SettingsFileRead read;
  EXPECT_EQ(ReadSettingsFileOutcome(dir.Windows(), &read), SettingsReadOutcome::kFailed);
}

TEST(SettingsExitWrite, AFileThatFailedToReadIsMovedAsideBeforeTheNewOneIsWritten) {
  TempFolder dir;
  dir.WriteFile(L"QVT.DAT", kMalformed);
  // The unread bytes land unchanged in QVT.DAT.bad, and the new text replaces QVT.DAT.
  ASSERT_TRUE(SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kFailed, NewContents()));
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT.bad"), kMalformed);
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT"), SettingsText(NewContents(), dir.Windows()));
  EXPECT_FALSE(dir.Exists(L"QVT.DAT_QVT_SAVE"));
}

TEST(SettingsExitWrite, AFileThatAppearedWhileTheProgramRanIsKeptToo) {
  // Missing at start (say, moved aside by the last run), put back by the user
  // while the program runs: the exit must not write defaults over it.
  TempFolder dir;
  SettingsFileRead read;
  ASSERT_EQ(ReadSettingsFileOutcome(dir.Windows(), &read), SettingsReadOutcome::kMissing);
  const std::string mended =
      "<qvtData><VMwarePlayer>C:\\mended.exe</VMwarePlayer><qvtList/></qvtData>";
  dir.WriteFile(L"QVT.DAT", mended);
  // The outcome is kMissing, but a file is there at exit, so it is moved aside just like a failed
  // one.
  ASSERT_TRUE(SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kMissing, NewContents()));
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT.bad"), mended);
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT"), SettingsText(NewContents(), dir.Windows()));

  // Still missing at exit: written without a backup.
  TempFolder empty;
  ASSERT_TRUE(SaveSettingsAtExit(empty.Windows(), SettingsReadOutcome::kMissing, NewContents()));
  EXPECT_FALSE(empty.Exists(L"QVT.DAT.bad"));
  EXPECT_EQ(empty.ReadFile(L"QVT.DAT"), SettingsText(NewContents(), empty.Windows()));
}

TEST(SettingsExitWrite, BackupsTakeTheFirstFreeNameAndNeverOverwriteOne) {
  TempFolder dir;
  dir.WriteFile(L"QVT.DAT.bad", "first");
  dir.WriteFile(L"QVT.DAT.bad.1", "second");
  dir.WriteFile(L"QVT.DAT.bad.3", "fourth");
  dir.WriteFile(L"QVT.DAT", kMalformed);
  // The taken names are .bad, .bad.1 and .bad.3, so the first gap is .bad.2, and the files around
  // it keep their contents.
  ASSERT_TRUE(SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kFailed, NewContents()));
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT.bad"), "first");
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT.bad.1"), "second");
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT.bad.2"), kMalformed);
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT.bad.3"), "fourth");

  // A second failed run takes the next gap.
  dir.WriteFile(L"QVT.DAT", "broken again");
  // With .bad through .bad.3 now taken, the next free name is .bad.4.
  ASSERT_TRUE(SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kFailed, NewContents()));
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT.bad.4"), "broken again");
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT.bad.2"), kMalformed);
}

TEST(SettingsExitWrite, WhenTheBackupCannotBeMadeNothingIsWritten) {
  TempFolder dir;
  dir.WriteFile(L"QVT.DAT", kMalformed);
  FailingFiles files;
  // The move fails, so the call returns false and the unread file stays as QVT.DAT.
  files.failBackupMove = true;
  EXPECT_FALSE(
      SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kFailed, NewContents(), files));
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT"), kMalformed);
  EXPECT_FALSE(dir.Exists(L"QVT.DAT.bad"));
  EXPECT_FALSE(dir.Exists(L"QVT.DAT_QVT_SAVE"));

  // A name taken after it was seen free: the move refuses, nothing is written.
  FailingFiles racing;
  racing.claimedNames = {dir.Windows(L"QVT.DAT.bad")};
  EXPECT_FALSE(
      SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kFailed, NewContents(), racing));
  // Only the first free-looking name is tried, and after a refused move no later one is.
  EXPECT_EQ(racing.moves, (std::vector<std::wstring>{dir.Windows(L"QVT.DAT.bad")}));
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT"), kMalformed);
}

TEST(SettingsExitWrite, EveryBackupNameTakenWritesNothing) {
  TempFolder dir;
  dir.WriteFile(L"QVT.DAT", kMalformed);
  // Every backup name is there already.
  struct AllTaken : FailingFiles {
    // Any path containing .bad reports as present, so no free backup name is found and no move is
    // even tried.
    bool Exists(const std::wstring& path) override {
      return path.find(L".bad") != std::wstring::npos || CSettingsFiles::Exists(path);
    }
  } taken;
  EXPECT_FALSE(
      SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kFailed, NewContents(), taken));
  EXPECT_TRUE(taken.moves.empty());
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT"), kMalformed);
}

TEST(SettingsExitWrite, AfterAGoodReadOrNoFileTheFileIsSimplyReplaced) {
  TempFolder dir;
  ASSERT_TRUE(SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kMissing, NewContents()));
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT"), SettingsText(NewContents(), dir.Windows()));
  SettingsFileContents other = NewContents();
  other.settings.VMwarePlayer = L"C:\\other.exe";
  ASSERT_TRUE(SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kRead, other));
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT"), SettingsText(other, dir.Windows()));
  EXPECT_FALSE(dir.Exists(L"QVT.DAT.bad"));
  // An empty folder path cannot be written, so the call returns false.
  EXPECT_FALSE(SaveSettingsAtExit(L"", SettingsReadOutcome::kMissing, NewContents()));
}

TEST(SettingsExitWrite, AFailedFileGoneByExitNeedsNoBackup) {
  TempFolder dir;
  // The outcome is kFailed, but no file is there at exit, so there is nothing to keep and the new
  // file is written directly.
  ASSERT_TRUE(SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kFailed, NewContents()));
  EXPECT_TRUE(dir.Exists(L"QVT.DAT"));
  EXPECT_FALSE(dir.Exists(L"QVT.DAT.bad"));
}

TEST(SettingsExitWrite, AWriteThatFailsAfterTheBackupKeepsTheBackup) {
  TempFolder dir;
  dir.WriteFile(L"QVT.DAT", kMalformed);
  FailingFiles files;
  // Create fails after the move, so the backup stays, QVT.DAT is gone and no QVT.DAT_QVT_SAVE
  // remains.
  files.failCreate = true;
  EXPECT_FALSE(
      SaveSettingsAtExit(dir.Windows(), SettingsReadOutcome::kFailed, NewContents(), files));
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT.bad"), kMalformed);
  EXPECT_FALSE(dir.Exists(L"QVT.DAT"));
  EXPECT_FALSE(dir.Exists(L"QVT.DAT_QVT_SAVE"));
}

}  // namespace
}  // namespace qvt
