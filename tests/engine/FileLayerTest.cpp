/*
 * Checks the file layer against real files in a TempFolder: streams created, opened, read and
 * written at offsets, files sized up front or cut back to their furthest write, the two copy
 * routines with their progress reports and their done, stopped and failed results, flushes of
 * files and folders, and moves, recycling and deletion under Japanese names. Reports and Record
 * together form the progress callback: Record logs each report into the Reports passed as context,
 * and answers false at the call whose index is stopAt. Paths handed to the engine come from
 * dir_.Engine, while expected results are checked through dir_.Native, ReadFile and Exists. Faults
 * set with InjectFileFaults are counted per kind of call, and the fixture switches them off after
 * every test.
 */
#include "FileLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace qvt {
namespace {

using test::TempFolder;

// Fills `size` bytes with a position-dependent pattern, so a copy that drops, repeats or shifts a
// block shows up as a mismatch. Byte 1 is 131 and byte 0 is 0. For byte 4096, 4096 * 131 is a
// multiple of 256, so the first term adds nothing and i / 4096 gives 1. Equal offsets in different
// 4 KiB runs therefore differ.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return bytes;
}

// The state Record keeps across the reports of one copy. A test reads it afterwards to see which
// (done, total) pairs came and in what order.
struct Reports {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  int stopAt = -1;  // index of the call that answers false
};

// Has the shape of a progress callback, and `context` must point at a Reports. Each call is
// logged, and the answer is false only at the call whose zero-based index equals stopAt. With
// stopAt 0, the first call makes the size 1 and 1 - 1 == 0, so it answers false. The default -1
// never matches, so the copy runs to the end.
bool Record(std::uint32_t done, std::uint32_t total, void* context) {
  auto* r = static_cast<Reports*>(context);
  r->calls.emplace_back(done, total);
  return static_cast<int>(r->calls.size()) - 1 != r->stopAt;
}

class FileLayer : public testing::Test {
 protected:
  // Passing -1 for every argument turns injected faults off, so a fault set by one test never
  // reaches the next test or the TempFolder cleanup.
  void TearDown() override { InjectFileFaults(-1, -1, -1); }
  TempFolder dir_;
};

TEST_F(FileLayer, CreatedFileReadsBackWhatWasWrittenAtItsOffsets) {
  const std::string path = dir_.Engine(L"a.bin");
  FileStream s{};
  ASSERT_TRUE(FsCreate(path.c_str(), &s));
  // This write at 4096 comes before anything is at offset 0. The later write at offset 0 does not
  // shrink the file, so the size stays 4096 + 5 = 4101.
  ASSERT_TRUE(StreamWrite(&s, 4096, 5, "hello"));
  ASSERT_TRUE(StreamWrite(&s, 0, 3, "abc"));
  std::uint64_t size = 0;
  ASSERT_TRUE(FsSize(&s, &size));
  EXPECT_EQ(size, 4101u);
  StreamClose(&s);
  EXPECT_FALSE(StreamIsOpen(s));

  ASSERT_TRUE(FsOpen(path.c_str(), true, &s));
  char buffer[5];
  ASSERT_TRUE(StreamRead(&s, 4096, 5, buffer));
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // Bytes 4098 to 4102 are asked for, but the file ends at 4101, so only three of the five exist.
  EXPECT_FALSE(StreamRead(&s, 4098, 5, buffer)) << "a read past the end is short, so it fails";
  StreamClose(&s);
}

TEST_F(FileLayer, OpeningAMissingFileFails) {
  FileStream s{};
  // A failed open leaves the stream closed, and FsExists agrees that no file is there.
  EXPECT_FALSE(FsOpen(dir_.Engine(L"missing.vmdk").c_str(), true, &s));
  EXPECT_FALSE(StreamIsOpen(s));
  EXPECT_FALSE(FsExists(dir_.Engine(L"missing.vmdk").c_str()));
}

TEST_F(FileLayer, CreateSizedSetsTheEndOfFile) {
  FileStream s{};
  // The file is made 1 MiB long at creation. FsSetSizeAndClose then cuts it to 1000 bytes and
  // closes the stream in the same call.
  ASSERT_TRUE(FsCreateSized(dir_.Engine(L"sized.bin").c_str(), 1 << 20, &s));
  std::uint64_t size = 0;
  ASSERT_TRUE(FsSize(&s, &size));
  EXPECT_EQ(size, 1u << 20);
  ASSERT_TRUE(FsSetSizeAndClose(&s, 1000));
  EXPECT_FALSE(StreamIsOpen(s));
  EXPECT_EQ(std::filesystem::file_size(dir_.Native(L"sized.bin")), 1000u);
}

TEST_F(FileLayer, PreallocatedFileIsCutBackToItsFurthestWrite) {
  const std::string path = dir_.Engine(L"pre.bin");
  FileStream s{};
  // A 64 KiB file is made first, so FsOpenPreallocated opens a file that is physically larger than
  // the logical end of 100 it is given.
  ASSERT_TRUE(FsCreateSized(path.c_str(), 64 * 1024, &s));
  StreamClose(&s);

  ASSERT_TRUE(FsOpenPreallocated(path.c_str(), 100, &s));
  std::uint64_t size = 0;
  ASSERT_TRUE(FsSize(&s, &size));
  EXPECT_EQ(size, 100u) << "the logical end starts at the given size";
  ASSERT_TRUE(StreamWrite(&s, 50, 10, "0123456789"));
  ASSERT_TRUE(FsSize(&s, &size));
  EXPECT_EQ(size, 100u) << "a write inside does not move it";
  // This write ends at 2004, past the logical end of 100, so it becomes the new end. On close, the
  // file is cut from 64 KiB to 2004 bytes.
  ASSERT_TRUE(StreamWrite(&s, 2000, 4, "tail"));
  ASSERT_TRUE(FsSize(&s, &size));
  EXPECT_EQ(size, 2004u);
  StreamClose(&s);
  EXPECT_EQ(std::filesystem::file_size(dir_.Native(L"pre.bin")), 2004u);
  EXPECT_EQ(dir_.ReadFile(L"pre.bin").substr(2000), "tail");
}

TEST_F(FileLayer, CopyWithProgressReportsPercentUpToOneHundred) {
  // The source is 3 MiB plus 17 bytes, so the last piece is short. The target already holds "old
  // contents", which shows that the copy replaces an existing file instead of failing.
  const std::string data = Pattern(3 * 1024 * 1024 + 17);
  dir_.WriteFile(L"src.bin", data);
  dir_.WriteFile(L"dst.bin", "old contents");
  Reports r;
  ASSERT_EQ(FsCopyWithProgress(dir_.Engine(L"src.bin").c_str(), dir_.Engine(L"dst.bin").c_str(),
                               &Record, &r),
            kFsCopyDone);
  EXPECT_EQ(dir_.ReadFile(L"dst.bin"), data);
  ASSERT_FALSE(r.calls.empty());
  // The reports are percentages: every total is 100, no done is above 100, and the last done is
  // exactly 100.
  for (const auto& [done, total] : r.calls) {
    EXPECT_EQ(total, 100u);
    EXPECT_LE(done, 100u);
  }
  EXPECT_EQ(r.calls.back().first, 100u);
}

TEST_F(FileLayer, StoppedCopyWithProgressLeavesNoTarget) {
  dir_.WriteFile(L"src.bin", Pattern(4 * 1024 * 1024));
  Reports r;
  // With stopAt at 0, the very first report answers false.
  r.stopAt = 0;
  EXPECT_EQ(FsCopyWithProgress(dir_.Engine(L"src.bin").c_str(), dir_.Engine(L"dst.bin").c_str(),
                               &Record, &r),
            kFsCopyStopped);
  EXPECT_FALSE(dir_.Exists(L"dst.bin"));
  // A missing source fails even with no callback and a null context, and it too leaves no target
  // behind.
  EXPECT_EQ(FsCopyWithProgress(dir_.Engine(L"none.bin").c_str(), dir_.Engine(L"dst.bin").c_str(),
                               nullptr, nullptr),
            kFsCopyFailed);
  EXPECT_FALSE(dir_.Exists(L"dst.bin"));
}

TEST_F(FileLayer, ChunkedCopyCopiesTheWholeFileAndReportsItsStart) {
  // 204805 bytes are three full chunks of 65536 bytes plus 8197 bytes, so there are four chunk
  // reports.
  const std::string data = Pattern(200 * 1024 + 5);
  dir_.WriteFile(L"src.bin", data);
  Reports r;
  std::uint64_t copied = 0;
  ASSERT_EQ(FsCopyChunked(dir_.Engine(L"src.bin").c_str(), dir_.Engine(L"dst.bin").c_str(), false,
                          0, false, &Record, &r, &copied),
            kFsCopyDone);
  EXPECT_EQ(dir_.ReadFile(L"dst.bin"), data);
  EXPECT_EQ(copied, data.size());
  // (0, 100) at the start, then one report per 64 KiB chunk: four chunks.
  ASSERT_EQ(r.calls.size(), 5u);
  EXPECT_EQ(r.calls.front().first, 0u);
  EXPECT_EQ(r.calls.back().first, 100u);
}

// size is the preallocation asked for, and relative says whether it is added to the source's
// length. targetSize is the target's expected final length, and copiedBytes is the count the copy
// reports and the length of the prefix that must match the source.
struct PreallocateCase {
  std::uint64_t size;
  bool relative;
  std::uint64_t targetSize;
  std::uint64_t copiedBytes;
};

class ChunkedCopyPreallocated : public FileLayer,
                                public testing::WithParamInterface<PreallocateCase> {};

TEST_P(ChunkedCopyPreallocated, SizesTheTargetAndCopiesWhatFits) {
  const PreallocateCase& c = GetParam();
  const std::string data = Pattern(100000);
  dir_.WriteFile(L"src.bin", data);
  std::uint64_t copied = 0;
  ASSERT_EQ(FsCopyChunked(dir_.Engine(L"src.bin").c_str(), dir_.Engine(L"dst.bin").c_str(), true,
                          c.size, c.relative, nullptr, nullptr, &copied),
            kFsCopyDone);
  EXPECT_EQ(copied, c.copiedBytes);
  const std::string out = dir_.ReadFile(L"dst.bin");
  ASSERT_EQ(out.size(), c.targetSize);
  EXPECT_EQ(out.substr(0, c.copiedBytes), data.substr(0, c.copiedBytes));
}

// The source is 100000 bytes. 300000 absolute gives a longer target with everything copied. 5000
// relative gives 100000 + 5000 = 105000. 70000 absolute is shorter than the source, so only the
// first 70000 bytes are copied. 0 gives an empty target and copies nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ChunkedCopyPreallocated,
                         testing::Values(PreallocateCase{300000, false, 300000, 100000},
                                         PreallocateCase{5000, true, 105000, 100000},
                                         PreallocateCase{70000, false, 70000, 70000},
                                         PreallocateCase{0, false, 0, 0}));

TEST_F(FileLayer, ChunkedCopyStoppedAtItsFirstReportLeavesTheTargetSized) {
  dir_.WriteFile(L"src.bin", Pattern(1000));
  Reports r;
  r.stopAt = 0;
  // The starting (0, 100) report answers false, so no chunk follows, and the copied count may be
  // null. Unlike FsCopyWithProgress, a stopped chunked copy leaves the target in place, already
  // sized to 8192 bytes.
  EXPECT_EQ(FsCopyChunked(dir_.Engine(L"src.bin").c_str(), dir_.Engine(L"dst.bin").c_str(), true,
                          8192, false, &Record, &r, nullptr),
            kFsCopyStopped);
  ASSERT_TRUE(dir_.Exists(L"dst.bin"));
  EXPECT_EQ(std::filesystem::file_size(dir_.Native(L"dst.bin")), 8192u);
  ASSERT_EQ(r.calls.size(), 1u);
}

TEST_F(FileLayer, FlushWritesAClosedFileThroughAndFailsWhereThereIsNone) {
  dir_.WriteFile(L"a.bin", Pattern(70000));
  EXPECT_TRUE(FsFlush(dir_.Engine(L"a.bin").c_str()));
  EXPECT_EQ(dir_.ReadFile(L"a.bin"), Pattern(70000)) << "a flush changes no byte";
  EXPECT_FALSE(FsFlush(dir_.Engine(L"missing.bin").c_str()));
  // FsFlushFolder flushes the folder that holds the path, so the file itself need not exist.
  EXPECT_TRUE(FsFlushFolder(dir_.Engine(L"a.bin").c_str()));
  EXPECT_TRUE(FsFlushFolder(dir_.Engine(L"not yet made.bin").c_str()))
      << "the folder is flushed, not the file";
#ifndef _WIN32  // Windows has no folder to flush: its moves write through
  EXPECT_FALSE(FsFlushFolder(dir_.Engine(L"no folder\\a.bin").c_str()));
#endif
}

// The flush opens the file read-write: a file that is still open for
// writing somewhere is not finished, and cannot be vouched for.
TEST_F(FileLayer, FlushOfAFileStillOpenForWritingFails) {
  const std::string path = dir_.Engine(L"open.bin");
  FileStream s{};
  ASSERT_TRUE(FsCreate(path.c_str(), &s));
  ASSERT_TRUE(StreamWrite(&s, 0, 5, "bytes"));
  // s still holds the file open for writing, so the flush fails. Once StreamClose releases it, the
  // same flush passes.
  EXPECT_FALSE(FsFlush(path.c_str()));
  StreamClose(&s);
  EXPECT_TRUE(FsFlush(path.c_str()));
}

TEST_F(FileLayer, InjectedFlushFaultsCountBothKindsOfFlush) {
  dir_.WriteFile(L"a.bin", "a");
  const std::string path = dir_.Engine(L"a.bin");
  // With 2 as the third argument, two flushes succeed and the ones after them fail. File and
  // folder flushes use the same count, so the third and fourth calls here fail whichever kind they
  // are.
  InjectFileFaults(-1, -1, 2);
  EXPECT_TRUE(FsFlush(path.c_str()));
  EXPECT_TRUE(FsFlushFolder(path.c_str()));
  EXPECT_FALSE(FsFlush(path.c_str()));
  EXPECT_FALSE(FsFlushFolder(path.c_str()));
  InjectFileFaults(-1, -1);  // the two-argument reset clears the flushes too
  EXPECT_TRUE(FsFlush(path.c_str()));
  EXPECT_TRUE(FsFlushFolder(path.c_str()));
}

TEST_F(FileLayer, ChunkedCopyFailsOnAWriteFaultAndReleasesBothFiles) {
  dir_.WriteFile(L"src.bin", Pattern(300 * 1024));
  // With 2 as the second argument, two writes succeed and later writes fail, so the 300 KiB copy
  // breaks partway through.
  InjectFileFaults(-1, 2);
  EXPECT_EQ(FsCopyChunked(dir_.Engine(L"src.bin").c_str(), dir_.Engine(L"dst.bin").c_str(), false,
                          0, false, nullptr, nullptr, nullptr),
            kFsCopyFailed);
  InjectFileFaults(-1, -1);
  // Both files were closed: they can be removed and replaced at once.
  EXPECT_TRUE(FsDelete(dir_.Engine(L"dst.bin").c_str()));
  EXPECT_TRUE(FsDelete(dir_.Engine(L"src.bin").c_str()));
  // The chunked copy also reports a missing source as kFsCopyFailed.
  EXPECT_EQ(FsCopyChunked(dir_.Engine(L"none.bin").c_str(), dir_.Engine(L"dst.bin").c_str(),
                          false, 0, false, nullptr, nullptr, nullptr),
            kFsCopyFailed);
}

TEST_F(FileLayer, MoveRefusesAnExistingTargetWhileMoveReplacingReplacesIt) {
  dir_.WriteFile(L"a", "A");
  dir_.WriteFile(L"b", "B");
  // FsMove refuses to overwrite b, and both files keep their bytes. FsMoveReplacing then
  // overwrites b and removes a. A plain FsMove to the unused name c succeeds.
  EXPECT_FALSE(FsMove(dir_.Engine(L"a").c_str(), dir_.Engine(L"b").c_str()));
  EXPECT_EQ(dir_.ReadFile(L"a"), "A");
  EXPECT_EQ(dir_.ReadFile(L"b"), "B");
  EXPECT_TRUE(FsMoveReplacing(dir_.Engine(L"a").c_str(), dir_.Engine(L"b").c_str()));
  EXPECT_FALSE(dir_.Exists(L"a"));
  EXPECT_EQ(dir_.ReadFile(L"b"), "A");
  EXPECT_TRUE(FsMove(dir_.Engine(L"b").c_str(), dir_.Engine(L"c").c_str()));
  EXPECT_EQ(dir_.ReadFile(L"c"), "A");
}

TEST_F(FileLayer, JapaneseNamesSurviveCreateCopyMoveRecycleAndDelete) {
  // The folder is made natively. The engine then reaches the file through dir_.Engine, and
  // ReadFile reads it back natively, which shows that both forms name the same file.
  std::filesystem::create_directory(dir_.Native(L"仮想マシン"));
  const std::wstring made = L"仮想マシン\\表示ソ.vmdk";
  FileStream s{};
  ASSERT_TRUE(FsCreate(dir_.Engine(made).c_str(), &s));
  ASSERT_TRUE(StreamWrite(&s, 0, 4, "KDMV"));
  StreamClose(&s);
  EXPECT_TRUE(FsExists(dir_.Engine(made).c_str()));
  EXPECT_EQ(dir_.ReadFile(made), "KDMV") << "the engine form reached the same file";

  const std::wstring copy = L"仮想マシン\\複製ソ.vmdk";
  ASSERT_EQ(FsCopyWithProgress(dir_.Engine(made).c_str(), dir_.Engine(copy).c_str(), nullptr,
                               nullptr),
            kFsCopyDone);
  const std::wstring moved = L"仮想マシン\\移動表.vmdk";
  ASSERT_TRUE(FsMove(dir_.Engine(copy).c_str(), dir_.Engine(moved).c_str()));
  EXPECT_EQ(dir_.ReadFile(moved), "KDMV");

#ifndef _WIN32
  // The freedesktop Trash of a private data folder, not the user's own.
  const std::string trash = (dir_.Native() / "data").string();
  setenv("XDG_DATA_HOME", trash.c_str(), 1);
#endif
  // Recycling removes the moved copy from the folder, and FsDelete removes the first file.
  EXPECT_TRUE(FsRecycle(dir_.Engine(moved).c_str()));
  EXPECT_FALSE(dir_.Exists(moved));
  EXPECT_TRUE(FsDelete(dir_.Engine(made).c_str()));
  EXPECT_FALSE(dir_.Exists(made));
#ifndef _WIN32
  unsetenv("XDG_DATA_HOME");
#endif
}

}  // namespace
}  // namespace qvt
