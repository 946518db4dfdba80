// Copying with progress: content, reports, stops and failures.
#include <utility>
#include <vector>

#include "PlatformFile.h"
#include "PlatformTestSupport.h"

namespace qvt::platform::test {
namespace {

class FileCopyTest : public FolderTest {};

// Records every report; answers false from report number `stopAt` on
// (0: never).
struct Recorder {
  // Each (done, total) pair, in the order the copy reported them.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  std::size_t stopAt = 0;

  // Fits the callback shape through the void pointer, which must point to a Recorder; with stopAt
  // 2 the first report returns true (1 < 2) and the second false.
  static bool OnProgress(std::uint64_t done, std::uint64_t total, void* context) {
    auto* self = static_cast<Recorder*>(context);
    self->reports.emplace_back(done, total);
    return self->stopAt == 0 || self->reports.size() < self->stopAt;
  }
};

TEST_F(FileCopyTest, CopiesTheContentAndReportsUpToTheTotal) {
  // (5 << 20) / 2 + 17 = 2621457 bytes, so the last part is not a whole chunk.
  const std::string data = Pattern((5u << 20) / 2 + 17);  // a few chunks and a bit
  ASSERT_TRUE(WriteWholeFile(Child(L"source.bin"), data));
  Recorder recorder;
  ASSERT_EQ(FileCopyWithProgress(Child(L"source.bin"), Child(L"target.bin"), Recorder::OnProgress,
                                 &recorder),
            kCopyDone);
  std::string copied;
  ASSERT_TRUE(ReadWholeFile(Child(L"target.bin"), &copied));
  EXPECT_TRUE(copied == data) << "the copy differs from its source";
  // At least one report must come, and the loop checks that done never falls and never exceeds the
  // total.
  ASSERT_FALSE(recorder.reports.empty());
  std::uint64_t previous = 0;
  for (const auto& [done, total] : recorder.reports) {
    EXPECT_EQ(total, data.size());
    EXPECT_LE(done, total);
    EXPECT_GE(done, previous);
    previous = done;
  }
  // The last report must cover the whole file.
  EXPECT_EQ(recorder.reports.back().first, data.size());
}

TEST_F(FileCopyTest, ReplacesAnExistingTarget) {
  const std::string data = Pattern(1000, 1);
  ASSERT_TRUE(WriteWholeFile(Child(L"source.bin"), data));
  // A target larger than the source: a copy that overwrote without truncating would leave the tail
  // of the old 50000 bytes.
  ASSERT_TRUE(WriteWholeFile(Child(L"target.bin"), Pattern(50000, 2)));
  ASSERT_EQ(FileCopyWithProgress(Child(L"source.bin"), Child(L"target.bin"), nullptr, nullptr),
            kCopyDone);
  std::string copied;
  ASSERT_TRUE(ReadWholeFile(Child(L"target.bin"), &copied));
  EXPECT_TRUE(copied == data);
}

TEST_F(FileCopyTest, AnEmptyFileCopies) {
  ASSERT_TRUE(WriteWholeFile(Child(L"empty.bin"), ""));
  Recorder recorder;
  ASSERT_EQ(FileCopyWithProgress(Child(L"empty.bin"), Child(L"copy.bin"), Recorder::OnProgress,
                                 &recorder),
            kCopyDone);
  // Starts non-empty so the read must actually clear it.
  std::string copied = "x";
  ASSERT_TRUE(ReadWholeFile(Child(L"copy.bin"), &copied));
  EXPECT_TRUE(copied.empty());
  // No report at all is allowed; any that does come must say 0 of 0.
  for (const auto& [done, total] : recorder.reports) {
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(total, 0u);
  }
}

TEST_F(FileCopyTest, AStopAtTheFirstReportLeavesNoTarget) {
  const std::string data = Pattern(3u << 20);
  ASSERT_TRUE(WriteWholeFile(Child(L"source.bin"), data));
  // The second pass shows a stop removes even a target that existed before, rather than leaving
  // the old one.
  for (const bool targetExisted : {false, true}) {
    if (targetExisted) {
      ASSERT_TRUE(WriteWholeFile(Child(L"target.bin"), "old"));
    }
    Recorder recorder;
    recorder.stopAt = 1;
    EXPECT_EQ(FileCopyWithProgress(Child(L"source.bin"), Child(L"target.bin"),
                                   Recorder::OnProgress, &recorder),
              kCopyStopped)
        << "target existed: " << targetExisted;
    // Exactly one report: the false answer ended the copy at once.
    EXPECT_EQ(recorder.reports.size(), 1u);
    EXPECT_FALSE(PathExists(Child(L"target.bin"))) << "target existed: " << targetExisted;
    std::string source;
    ASSERT_TRUE(ReadWholeFile(Child(L"source.bin"), &source));
    EXPECT_TRUE(source == data);
  }
}

TEST_F(FileCopyTest, AMissingSourceFailsAndLeavesNoTarget) {
  Recorder recorder;
  EXPECT_EQ(FileCopyWithProgress(Child(L"missing.bin"), Child(L"target.bin"),
                                 Recorder::OnProgress, &recorder),
            kCopyFailed);
  EXPECT_FALSE(PathExists(Child(L"target.bin")));
  // A missing source fails before any report.
  EXPECT_TRUE(recorder.reports.empty());
}

TEST_F(FileCopyTest, ACopyOntoItselfFailsAndKeepsTheFile) {
  const std::string data = Pattern(4000);
  ASSERT_TRUE(WriteWholeFile(Child(L"self.bin"), data));
  EXPECT_EQ(FileCopyWithProgress(Child(L"self.bin"), Child(L"self.bin"), nullptr, nullptr),
            kCopyFailed);
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(Child(L"self.bin"), &kept));
  // A copy onto itself must not truncate or alter the file.
  EXPECT_TRUE(kept == data);
}

TEST_F(FileCopyTest, AFolderIsNoSource) {
  ASSERT_TRUE(DirectoryCreate(Child(L"folder")));
  EXPECT_EQ(FileCopyWithProgress(Child(L"folder"), Child(L"target.bin"), nullptr, nullptr),
            kCopyFailed);
  EXPECT_FALSE(PathExists(Child(L"target.bin")));
}

TEST_F(FileCopyTest, TheCopyKeepsTheLastWriteTime) {
  ASSERT_TRUE(WriteWholeFile(Child(L"source.bin"), Pattern(100)));
  // 2001-02-03 04:05:06.7 UTC, long before the copy is made.
  const std::uint64_t past = 126256467067000000ull;
  // The source's time is set once; each target must carry it exactly, not the time of the copy.
  ASSERT_TRUE(SetLastWriteTime(Child(L"source.bin"), past));
  for (const bool createNew : {false, true}) {
    const std::wstring target = Child(createNew ? L"new.bin" : L"target.bin");
    ASSERT_EQ((createNew ? FileCopyNewWithProgress : FileCopyWithProgress)(
                  Child(L"source.bin"), target, nullptr, nullptr),
              kCopyDone);
    std::uint64_t targetTime = 0;
    ASSERT_TRUE(FileLastWriteTime(target, &targetTime));
    EXPECT_EQ(targetTime, past) << "exclusive: " << createNew;
  }
}

// The exclusive copy: a target that exists (a file, held open or not, or
// the source itself, or a folder) fails the copy before any report and stays
// exactly as it was; a stop or a failure after the copy made its target
// removes that target.
TEST_F(FileCopyTest, ACopyToANewTargetNeverTouchesAnExistingOne) {
  const std::string data = Pattern(3u << 20, 3);
  const std::string theirs = Pattern(5000, 4);
  ASSERT_TRUE(WriteWholeFile(Child(L"source.bin"), data));
  ASSERT_TRUE(WriteWholeFile(Child(L"theirs.bin"), theirs));
  ASSERT_TRUE(DirectoryCreate(Child(L"folder")));
  // Another file, the source itself and a folder: each fails with no report.
  for (const wchar_t* name : {L"theirs.bin", L"source.bin", L"folder"}) {
    Recorder recorder;
    EXPECT_EQ(FileCopyNewWithProgress(Child(L"source.bin"), Child(name), Recorder::OnProgress,
                                      &recorder),
              kCopyFailed);
    EXPECT_TRUE(recorder.reports.empty());
  }
  NativeFile held;
  // A target held open by someone else must fail the same way and keep its content.
  ASSERT_TRUE(FileOpen(Child(L"theirs.bin"), FileAccess::kReadShared, &held));
  EXPECT_EQ(FileCopyNewWithProgress(Child(L"source.bin"), Child(L"theirs.bin"), nullptr, nullptr),
            kCopyFailed);
  FileClose(&held);
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(Child(L"theirs.bin"), &kept));
  EXPECT_TRUE(kept == theirs) << "the existing target was changed";
  ASSERT_TRUE(ReadWholeFile(Child(L"source.bin"), &kept));
  EXPECT_TRUE(kept == data);
  // The folder must still be a folder after the attempt.
  EXPECT_TRUE(IsDirectory(Child(L"folder")));
}

TEST_F(FileCopyTest, ACopyToANewTargetCopiesAndCleansUpAfterItself) {
  const std::string data = Pattern(3u << 20, 5);
  ASSERT_TRUE(WriteWholeFile(Child(L"source.bin"), data));
  ASSERT_EQ(FileCopyNewWithProgress(Child(L"source.bin"), Child(L"new.bin"), nullptr, nullptr),
            kCopyDone);
  std::string copied;
  ASSERT_TRUE(ReadWholeFile(Child(L"new.bin"), &copied));
  EXPECT_TRUE(copied == data);

  // A stop at the first report removes the target the exclusive copy made.
  Recorder recorder;
  recorder.stopAt = 1;
  EXPECT_EQ(FileCopyNewWithProgress(Child(L"source.bin"), Child(L"stopped.bin"),
                                    Recorder::OnProgress, &recorder),
            kCopyStopped);
  EXPECT_FALSE(PathExists(Child(L"stopped.bin")));
  // A missing source fails without creating the target.
  EXPECT_EQ(FileCopyNewWithProgress(Child(L"missing.bin"), Child(L"failed.bin"), nullptr, nullptr),
            kCopyFailed);
  EXPECT_FALSE(PathExists(Child(L"failed.bin")));
}

// The exclusive copy reports chunk by chunk on every system (Wine's
// CopyFileExW calls no progress routine), and a stop in the middle removes
// the part it wrote.
TEST_F(FileCopyTest, AnExclusiveCopyStoppedPartWayLeavesNoTarget) {
  // (5 << 20) / 2 = 2621440 bytes.
  const std::string data = Pattern((5u << 20) / 2, 6);  // two chunks and a half
  ASSERT_TRUE(WriteWholeFile(Child(L"source.bin"), data));
  Recorder recorder;
  // Stopping at the second report means the copy has already written part of the target.
  recorder.stopAt = 2;
  EXPECT_EQ(FileCopyNewWithProgress(Child(L"source.bin"), Child(L"stopped.bin"),
                                    Recorder::OnProgress, &recorder),
            kCopyStopped);
  ASSERT_EQ(recorder.reports.size(), 2u);
  EXPECT_LT(recorder.reports[0].first, recorder.reports[1].first);
  // The second report's done, below the total, shows the copy stopped midway.
  EXPECT_LT(recorder.reports[1].first, data.size());
  EXPECT_EQ(recorder.reports[1].second, data.size());
  EXPECT_FALSE(PathExists(Child(L"stopped.bin")));

  Recorder full;
  ASSERT_EQ(FileCopyNewWithProgress(Child(L"source.bin"), Child(L"whole.bin"), Recorder::OnProgress,
                                    &full),
            kCopyDone);
  // More than one report shows the exclusive copy reports chunk by chunk.
  ASSERT_GT(full.reports.size(), 1u);
  EXPECT_EQ(full.reports.back().first, data.size());
  EXPECT_EQ(full.reports.back().second, data.size());
  std::string copied;
  ASSERT_TRUE(ReadWholeFile(Child(L"whole.bin"), &copied));
  EXPECT_TRUE(copied == data);
}

}  // namespace
}  // namespace qvt::platform::test
