// qvtdisk reparent, merge-middle, consolidate and commit, run in-process over
// chains whose base qemu-img made: qemu-img judges the result (compare,
// check, info --backing-chain); --keep-temp leaves exactly the temporary
// files, which are the result; a stop at any point and an engine error leave
// the live files as they were and no temporary file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FileCallLog.h"
#include "FileLayer.h"
#include "PeerChainKit.h"
#include "SparseTestKit.h"
#include "ToolConsole.h"
#include "VmdkImageTestKit.h"

namespace qvt {
namespace {

using test::FolderState;
using test::RunTool;
using test::ToolConsole;

struct ChainCase {
  const char* name;
  const char* verb;
  const char* subformat;
  std::vector<std::string> flags;
  // Re-pointing a split disk writes its new descriptor only, with no
  // report to stop at.
  bool reports = true;
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

bool Has(const ChainCase& c, const std::string& flag) {
  for (const std::string& f : c.flags) {
    if (f == flag) return true;
  }
  return false;
}

// base <- mid <- top, each with grains of its own written before its child
// is made; top.raw is what top reads as. For reparent, mid holds nothing:
// re-pointing past a disk with grains of its own would change what top reads.
class ChainVerb : public testing::TestWithParam<ChainCase> {
 protected:
  void SetUp() override {
    if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not installed";
    const bool reparent = std::string(GetParam().verb) == "reparent";
    std::string log;
    ASSERT_TRUE(test::MakeChain(
        dir_, GetParam().subformat, "8M",
        {{L"base.vmdk", "-c 'write -q -P 0x11 0 256k' -c 'write -q -P 0x12 5M 64k'"},
         {L"mid.vmdk",
          reparent ? "" : "-c 'write -q -P 0x21 64k 128k' -c 'write -q -P 0x22 3M 100k'"},
         {L"top.vmdk", "-c 'write -q -P 0x31 128k 4k' -c 'write -q -P 0x32 7M 64k'"}},
        &log))
        << log;
    ASSERT_EQ(test::RunIn(dir_, "qemu-img convert -O raw top.vmdk top.raw", &log), 0) << log;
  }

  std::string N(const std::wstring& name) const { return dir_.Native(name).string(); }
  std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
    const ChainCase& c = GetParam();
    std::vector<std::string> args = {c.verb, N(L"top.vmdk"), N(L"mid.vmdk")};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  bool IsCommit() const { return std::string(GetParam().verb) == "commit"; }
  bool IsConsolidate() const { return std::string(GetParam().verb) == "consolidate"; }
  // The disk that now reads as top did.
  std::wstring Kept() const { return IsCommit() ? L"mid.vmdk" : L"top.vmdk"; }

  // The kept disk reads as top did, qemu-img finds no fault in it, and its
  // chain is the new one.
  void ExpectTheNewChain() {
    std::string log;
    if (Has(GetParam(), "--absolute")) {
      ToolConsole info;
      ASSERT_EQ(RunTool({"info", N(L"top.vmdk")}, &info), 0) << info.err;
      EXPECT_NE(info.out.find("parent hint: " + dir_.Engine(L"base.vmdk") + "\n"),
                std::string::npos)
          << info.out;
      // qemu-img cannot follow a Windows path; a relative hint lets it judge
      // the rest.
      ToolConsole hint;
      ASSERT_EQ(RunTool({"set-parent-hint", N(L"top.vmdk"), "base.vmdk"}, &hint), 0) << hint.err;
    }
    EXPECT_EQ(test::RunIn(dir_, "qemu-img compare -f vmdk -F raw " + test::Shell(dir_, Kept()) +
                                    " top.raw",
                          &log),
              0)
        << log;
    EXPECT_EQ(test::RunIn(dir_, "qemu-img check -f vmdk " + test::Shell(dir_, Kept()), &log), 0)
        << log;
    const std::vector<std::string> backing = test::BackingFiles(dir_, Kept(), &log);
    const std::vector<std::string> expected =
        IsConsolidate() ? std::vector<std::string>{} : std::vector<std::string>{"base.vmdk"};
    EXPECT_EQ(backing, expected) << log;
  }
  void ExpectNoTemporaryFile() const {
    for (const auto& f : test::Snapshot(dir_)) {
      EXPECT_EQ(f.first.find("_QVT_"), std::string::npos) << f.first << " left behind";
    }
  }

  test::TempFolder dir_;
};

TEST_P(ChainVerb, KeepsWhatTheChainReadAndQemuAgrees) {
  ToolConsole console;
  ASSERT_EQ(RunTool(Args(), &console), 0) << console.err;
  EXPECT_NE(console.out.find(N(L"top.vmdk")), std::string::npos) << console.out;
  ExpectTheNewChain();
  ExpectNoTemporaryFile();
}

TEST_P(ChainVerb, KeepTempLeavesTheLiveFilesAndExactlyTheTemporaryFilesThatAreTheResult) {
  const FolderState before = test::Snapshot(dir_);
  ToolConsole console;
  ASSERT_EQ(RunTool(Args({"--keep-temp"}), &console), 0) << console.err;
  FolderState after = test::Snapshot(dir_);
  std::vector<std::string> listed;
  for (const auto& f : after) {
    if (before.count(f.first) != 0) {
      EXPECT_EQ(f.second, before.at(f.first)) << f.first << " changed";
      continue;
    }
    EXPECT_EQ(f.first.size() > 9 ? f.first.substr(f.first.size() - 9) : "", "_QVT_TEMP")
        << f.first;
    EXPECT_NE(console.out.find("  " + (dir_.Native() / f.first).string() + "\n"),
              std::string::npos)
        << f.first << " is not listed in\n" << console.out;
    listed.push_back(f.first);
  }
  EXPECT_EQ(after.size(), before.size() + listed.size());
  ASSERT_FALSE(listed.empty());
  // Put in place by hand, the kept files make the same new chain.
  for (const std::string& temp : listed) {
    std::filesystem::rename(dir_.Native() / temp, dir_.Native() / temp.substr(0, temp.size() - 9));
  }
  ExpectTheNewChain();
}

TEST_P(ChainVerb, AStopAnywhereLeavesTheLiveFilesAsTheyWere) {
  const FolderState before = test::Snapshot(dir_);
  int stop = 0;
  for (;; stop = stop == 0 ? 1 : stop * 2) {
    ToolConsole console;
    console.stopAtCheck = stop;
    const int status = RunTool(Args(), &console);
    if (status == 0) break;
    ASSERT_EQ(status, 1) << "stop at " << stop << ": " << console.err;
    EXPECT_EQ(console.err, "qvtdisk: stopped\n") << "stop at " << stop;
    ASSERT_EQ(test::Snapshot(dir_), before) << "stop at " << stop;
    ASSERT_LT(stop, 1 << 20);
  }
  if (GetParam().reports) {
    EXPECT_GT(stop, 0) << "the work made no report";
  }
  ExpectTheNewChain();
}

// Every copy is flushed before the first live file moves (the commit's
// sets all before the first), so whichever flush fails, no disk has changed
// and no temporary file stays.
TEST_P(ChainVerb, AFailedFlushOfAnyCopyLeavesTheLiveFilesAsTheyWere) {
  const FolderState before = test::Snapshot(dir_);
  long walked = 0;
  for (long flushes = 0;; ++flushes) {
    test::FileCallLog log;
    InjectFileFaults(-1, -1, flushes);
    ToolConsole console;
    const int exit = RunTool(Args(), &console);
    InjectFileFaults(-1, -1, -1);
    if (log.Count("move") + log.Count("move-replacing") > 0) break;  // past the copies' flushes
    ASSERT_EQ(exit, 3) << "flush " << flushes << ": " << console.err;
    EXPECT_NE(console.err.find("DISK_E_CREATE (-208)"), std::string::npos) << console.err;
    ASSERT_EQ(test::Snapshot(dir_), before) << "flush " << flushes << " failed";
    ++walked;
    ASSERT_LT(flushes, 1000);
  }
  EXPECT_GE(walked, 1);
}

TEST_P(ChainVerb, RecycleSendsTheReplacedFilesAwayAsBackups) {
#if defined(_WIN32)
  GTEST_SKIP() << "the recycle bin of the test machine is not the test's to fill";
#else
  // The POSIX recycle bin is the freedesktop.org trash under XDG_DATA_HOME.
  const std::filesystem::path data = dir_.Native() / "xdg";
  std::filesystem::create_directory(data);
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old != nullptr ? old : "";
  setenv("XDG_DATA_HOME", data.string().c_str(), 1);
  ToolConsole console;
  const int status = RunTool(Args({"--recycle"}), &console);
  if (old != nullptr) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  ASSERT_EQ(status, 0) << console.err;
  // Each replaced file is there under its backup name, and only those.
  int recycled = 0;
  for (const auto& f : std::filesystem::directory_iterator(data / "Trash" / "files")) {
    const std::string name = f.path().filename().string();
    ASSERT_GT(name.size(), 8u);
    EXPECT_EQ(name.substr(name.size() - 8), "_QVT_DEL") << name;
    EXPECT_TRUE(std::filesystem::exists(dir_.Native() / name.substr(0, name.size() - 8))) << name;
    ++recycled;
  }
  EXPECT_GT(recycled, 0);
  std::filesystem::remove_all(data);
  ExpectNoTemporaryFile();
#endif
}

const ChainCase kCases[] = {
    {"ReparentSingle", "reparent", "monolithicSparse", {}},
    {"ReparentSplitAbsolute", "reparent", "twoGbMaxExtentSparse", {"--absolute"}, false},
    {"MergeMiddleSingle", "merge-middle", "monolithicSparse", {}},
    {"MergeMiddleSplitPrevent", "merge-middle", "twoGbMaxExtentSparse", {"--prevent-fragment"}},
    {"MergeMiddleAbsolutePrevent", "merge-middle", "monolithicSparse",
     {"--absolute", "--prevent-fragment"}},
    {"ConsolidateSinglePrevent", "consolidate", "monolithicSparse", {"--prevent-fragment"}},
    {"ConsolidateSplit", "consolidate", "twoGbMaxExtentSparse", {}},
    {"CommitSingle", "commit", "monolithicSparse", {}},
    {"CommitSplitPrevent", "commit", "twoGbMaxExtentSparse", {"--prevent-fragment"}},
};

INSTANTIATE_TEST_SUITE_P(Chains, ChainVerb, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ChainCase>& i) { return i.param.name; });

// Putting the files in place is refused where a backup name is taken: the
// file there may be the only copy of a disk an earlier run left, so nothing
// moves, it keeps its bytes, and the message names it. Over a split chain
// past 2 GiB, so that every disk has two extent files and the commit two
// sets. (A move that fails midway, after some files are in place, is the
// next test's.)
struct PutCase {
  const char* name;
  const char* verb;
  const wchar_t* taken;  // the backup name in the way
  long files;            // the files put in place
};

void PrintTo(const PutCase& c, std::ostream* out) { *out << c.name; }

class PutInPlace : public testing::TestWithParam<PutCase> {
 protected:
  void SetUp() override {
    if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not installed";
    std::string log;
    ASSERT_TRUE(test::MakeChain(
        dir_, "twoGbMaxExtentSparse", "2100M",
        {{L"base.vmdk", "-c 'write -q -P 0x11 0 256k' -c 'write -q -P 0x12 2050M 64k'"},
         {L"mid.vmdk", "-c 'write -q -P 0x21 64k 128k' -c 'write -q -P 0x22 2060M 100k'"},
         {L"top.vmdk", "-c 'write -q -P 0x31 128k 4k' -c 'write -q -P 0x32 2070M 64k'"}},
        &log))
        << log;
    ASSERT_EQ(test::RunIn(dir_, "qemu-img convert -O raw top.vmdk " + Raw(), &log), 0) << log;
  }
  void TearDown() override { InjectNameFaults(-1); }
  std::string N(const std::wstring& name) const { return dir_.Native(name).string(); }
  // What top reads as, kept apart: the snapshots would read all its bytes.
  std::string Raw() const { return test::Shell(expected_, L"top.raw"); }
  std::string Kept() const {
    return std::string(GetParam().verb) == "commit" ? "mid.vmdk" : "top.vmdk";
  }
  int Run(ToolConsole* console) const {
    return RunTool({GetParam().verb, N(L"top.vmdk"), N(L"mid.vmdk")}, console);
  }
  // Top reads as it did, and qemu-img finds no fault in the disk that changes.
  void ExpectTopReadsTheSame() {
    std::string log;
    EXPECT_EQ(test::RunIn(dir_, "qemu-img compare -f vmdk -F raw top.vmdk " + Raw(), &log), 0)
        << log;
    EXPECT_EQ(test::RunIn(dir_, "qemu-img check " + Kept(), &log), 0) << log;
  }
  test::TempFolder dir_;
  test::TempFolder expected_;
};

TEST_P(PutInPlace, AFailureLeavesTheDisksAsTheyWere) {
  const PutCase& c = GetParam();
  dir_.WriteFile(c.taken, "an older disk");
  const FolderState before = test::Snapshot(dir_);
  ToolConsole console;
  ASSERT_EQ(Run(&console), 3) << console.err;
  EXPECT_NE(console.err.find("DISK_E_CREATE (-208)"), std::string::npos) << console.err;
  EXPECT_NE(console.err.find(N(c.taken) + " exists, where the replaced file would go"),
            std::string::npos)
      << console.err;
  EXPECT_EQ(test::Snapshot(dir_), before);
  EXPECT_EQ(dir_.ReadFile(c.taken), "an older disk");
  ExpectTopReadsTheSame();
}

const PutCase kPutCases[] = {
    {"MergeDescriptorTaken", "merge-middle", L"top.vmdk_QVT_DEL", 3},
    {"MergeSecondExtentTaken", "merge-middle", L"top-s002.vmdk_QVT_DEL", 3},
    {"CommitFirstExtentTaken", "commit", L"mid-s001.vmdk_QVT_DEL", 2},
    {"CommitSecondExtentTaken", "commit", L"mid-s002.vmdk_QVT_DEL", 2},
};

INSTANTIATE_TEST_SUITE_P(Chains, PutInPlace, testing::ValuesIn(kPutCases),
                         [](const testing::TestParamInfo<PutCase>& i) { return i.param.name; });

// The calls that change names, in order, of a run's log.
std::vector<std::string> NameChanges(const test::FileCallLog& log) {
  std::vector<std::string> calls;
  for (const std::string& c : log.Calls()) {
    if (c.compare(0, 6, "flush ") != 0 && c.compare(0, 13, "flush-folder ") != 0) {
      calls.push_back(c);
    }
  }
  return calls;
}

// Every file is moved aside and its copy moved in (two moves a file), then
// the replaced files go.
class PutInPlaceMoves : public PutInPlace {};

TEST_P(PutInPlaceMoves, AFailedMoveAnywhereLeavesTheDisksAsTheyWere) {
  const FolderState before = test::Snapshot(dir_);
  long walked = 0;
  for (long passes = 0;; ++passes) {
    test::FileCallLog log;
    InjectNameFaults(passes, 1);
    ToolConsole console;
    const int exit = Run(&console);
    InjectNameFaults(-1);
    const std::vector<std::string> calls = NameChanges(log);
    ASSERT_LT(static_cast<std::size_t>(passes), calls.size()) << "no move failed";
    if (calls[passes].compare(0, 7, "delete ") == 0) break;  // every copy was in place
    ASSERT_EQ(exit, 3) << calls[passes] << ": " << console.err;
    EXPECT_NE(console.err.find("cannot put the files in place"), std::string::npos)
        << console.err;
    ASSERT_EQ(test::Snapshot(dir_), before) << calls[passes] << " failed";
    ++walked;
  }
  EXPECT_EQ(walked, 2 * GetParam().files);
  ExpectTopReadsTheSame();
}

TEST_P(PutInPlaceMoves, AReplacedFileThatWillNotGoStaysAndTheChangeIsMade) {
  test::FileCallLog log;
  InjectNameFaults(2 * GetParam().files, 1);
  ToolConsole console;
  ASSERT_EQ(Run(&console), 3) << console.err;
  InjectNameFaults(-1);
  const std::vector<std::string> calls = NameChanges(log);
  ASSERT_GT(calls.size(), static_cast<std::size_t>(2 * GetParam().files));
  ASSERT_EQ(calls[2 * GetParam().files].compare(0, 7, "delete "), 0);
  EXPECT_NE(console.err.find("but cannot remove the files it replaced"), std::string::npos)
      << console.err;
  std::vector<std::string> left;
  for (const auto& f : test::Snapshot(dir_)) {
    if (f.first.find("_QVT_") == std::string::npos) continue;
    EXPECT_EQ(f.first.substr(f.first.size() - 8), "_QVT_DEL") << f.first;
    EXPECT_NE(console.err.find("  " + (dir_.Native() / f.first).string() + "\n"),
              std::string::npos)
        << console.err;
    left.push_back(f.first);
  }
  EXPECT_EQ(left.size(), 1u) << "the other replaced files went";
  std::string out;
  EXPECT_EQ(test::RunIn(dir_, "qemu-img compare -f vmdk -F raw " + Kept() + " " + Raw(), &out), 0)
      << out;
  EXPECT_EQ(test::RunIn(dir_, "qemu-img check " + Kept(), &out), 0) << out;
}

// When putting a file back fails too, nothing is deleted, and the names the
// tool gives are the way back: each replaced file renamed over its live
// name, each copy deleted.
TEST_P(PutInPlaceMoves, AnUndoThatFailsNamesTheWayBack) {
  const FolderState before = test::Snapshot(dir_);
  for (long passes = 1; passes < 2 * GetParam().files; ++passes) {
    SCOPED_TRACE(passes);
    InjectNameFaults(passes);  // every one after these fails
    ToolConsole console;
    ASSERT_EQ(Run(&console), 3) << console.err;
    InjectNameFaults(-1);
    EXPECT_NE(console.err.find("no file was deleted"), std::string::npos) << console.err;
    for (const auto& f : test::Snapshot(dir_)) {
      const std::size_t cut = f.first.find("_QVT_");
      if (cut == std::string::npos) continue;
      const std::filesystem::path path = dir_.Native() / f.first;
      EXPECT_NE(console.err.find("  " + path.string() + "\n"), std::string::npos)
          << f.first << " is not named in\n" << console.err;
      if (f.first.substr(cut) == "_QVT_DEL") {
        std::filesystem::rename(path, dir_.Native() / f.first.substr(0, cut));
      } else {
        std::filesystem::remove(path);
      }
    }
    ASSERT_EQ(test::Snapshot(dir_), before);
  }
  ExpectTopReadsTheSame();
}

const PutCase kMoveCases[] = {
    {"MergeMiddle", "merge-middle", L"", 3},
    {"Commit", "commit", L"", 2},
};

INSTANTIATE_TEST_SUITE_P(Chains, PutInPlaceMoves, testing::ValuesIn(kMoveCases),
                         [](const testing::TestParamInfo<PutCase>& i) { return i.param.name; });

// A user copies a disk and works on in a child of the copy: the copy's
// embedded extent line still names the original. The commit must go into
// the copy, and the original must stay as it was.
TEST(ChainVerbOnACopy, ACommitIntoACopiedParentChangesTheCopyAlone) {
  if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not installed";
  test::TempFolder dir;
  const auto n = [&](const wchar_t* name) { return dir.Native(name).string(); };
  std::string log;
  for (const char* command :
       {"qemu-img create -q -f vmdk base.vmdk 8M",
        "qemu-io -f vmdk -c 'write -q -P 0x11 0 256k' base.vmdk", "cp base.vmdk base2.vmdk"}) {
    ASSERT_EQ(test::RunIn(dir, command, &log), 0) << command << "\n" << log;
  }
  ToolConsole child;
  ASSERT_EQ(RunTool({"child", n(L"base2.vmdk"), n(L"c.vmdk")}, &child), 0) << child.err;
  for (const char* command : {"qemu-io -f vmdk -c 'write -q -P 0x31 1M 64k' c.vmdk",
                              "qemu-img convert -O raw c.vmdk c.raw"}) {
    ASSERT_EQ(test::RunIn(dir, command, &log), 0) << command << "\n" << log;
  }
  const FolderState before = test::Snapshot(dir);
  ToolConsole console;
  ASSERT_EQ(RunTool({"commit", n(L"c.vmdk"), n(L"base2.vmdk")}, &console), 0) << console.err;
  EXPECT_EQ(test::RunIn(dir, "qemu-img compare -f vmdk -F raw base2.vmdk c.raw", &log), 0) << log;
  EXPECT_EQ(test::RunIn(dir, "qemu-img check -f vmdk base2.vmdk", &log), 0) << log;
  FolderState after = test::Snapshot(dir);
  EXPECT_NE(after["base2.vmdk"], before.at("base2.vmdk"));
  after["base2.vmdk"] = before.at("base2.vmdk");
  EXPECT_EQ(after, before) << "another file changed, or one came or stayed";
}

// Over the same split chain: the merge puts three files of one set in
// place, the commit two sets of one file each; every copy is flushed before
// the first of them moves, and a folder that cannot be flushed after a move
// puts every file back.
class PutInPlaceFlush : public PutInPlace {};

TEST_P(PutInPlaceFlush, AFailedFlushOfAnyCopyOrFolderLeavesTheDisksAsTheyWere) {
  const FolderState before = test::Snapshot(dir_);
  long walked = 0;
  long afterMoves = 0;
  for (long flushes = 0;; ++flushes) {
    test::FileCallLog log;
    InjectFileFaults(-1, -1, flushes);
    ToolConsole console;
    const int exit = Run(&console);
    InjectFileFaults(-1, -1, -1);
    if (exit == 0) break;
    if (log.Count("move") + log.Count("move-replacing") > 0) ++afterMoves;
    ASSERT_EQ(exit, 3) << "flush " << flushes << ": " << console.err;
    ASSERT_EQ(test::Snapshot(dir_), before) << "flush " << flushes << " failed";
    ++walked;
    ASSERT_LT(flushes, 1000);
  }
  EXPECT_GE(walked, 2);
  EXPECT_EQ(afterMoves, GetParam().files) << "one folder flush a file";
}

const PutCase kFlushCases[] = {
    {"MergeMiddle", "merge-middle", L"", 3},
    {"Commit", "commit", L"", 2},
};

INSTANTIATE_TEST_SUITE_P(Chains, PutInPlaceFlush, testing::ValuesIn(kFlushCases),
                         [](const testing::TestParamInfo<PutCase>& i) { return i.param.name; });

// Without peers: the engine's own disks, so that these run under Wine too.
class ChainVerbRefusal : public testing::Test {
 protected:
  void SetUp() override {
    base_.Pattern(0, 65536, 0x11);
    maker_.SingleFile(L"base.vmdk", base_);
    top_.Pattern(65536, 65536, 0x21);
    maker_.SingleFile(L"top.vmdk", top_, "base.vmdk");
    maker_.SingleFile(L"other.vmdk", base_);
  }
  std::string N(const std::wstring& name) const { return dir_.Native(name).string(); }

  test::TempFolder dir_;
  test::DiskMaker maker_{dir_};
  test::MemoryDisk base_{2048};
  test::MemoryDisk top_{2048};
};

TEST_F(ChainVerbRefusal, WrongArgumentsAreUsageErrors) {
  const std::string a = N(L"top.vmdk");
  const std::string b = N(L"base.vmdk");
  const std::vector<std::vector<std::string>> cases = {
      {"reparent"},
      {"merge-middle", a},
      {"consolidate", a, b, b},
      {"reparent", a, b, "--prevent-fragment"},
      {"consolidate", a, b, "--absolute"},
      {"commit", a, b, "--absolute"},
      {"commit", a, b, "--keep-temp", "--recycle"},
      {"merge-middle", a, b, "--now"},
  };
  const FolderState before = test::Snapshot(dir_);
  for (const auto& args : cases) {
    ToolConsole console;
    EXPECT_EQ(RunTool(args, &console), 2) << args[0] << " " << args.size();
    EXPECT_NE(console.err.find("usage: qvtdisk VERB"), std::string::npos);
    EXPECT_EQ(console.out, "");
  }
  EXPECT_EQ(test::Snapshot(dir_), before);
  ToolConsole help;
  ASSERT_EQ(RunTool({"help"}, &help), 0);
  for (const char* verb : {"  reparent CHILD MIDDLE", "  merge-middle CHILD MIDDLE",
                           "  consolidate CHILD TOP", "  commit CHILD PARENT"}) {
    EXPECT_NE(help.out.find(verb), std::string::npos) << verb;
  }
}

TEST_F(ChainVerbRefusal, EngineErrorsExitWithThreeAndLeaveNoTemporaryFile) {
  const FolderState before = test::Snapshot(dir_);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      // A base disk is no child to take anything in.
      {{"reparent", N(L"base.vmdk"), N(L"top.vmdk")}, "DISK_E_FORMAT (-206)"},
      {{"merge-middle", N(L"base.vmdk"), N(L"top.vmdk")}, "DISK_E_FORMAT (-206)"},
      {{"consolidate", N(L"base.vmdk"), N(L"top.vmdk")}, "DISK_E_FORMAT (-206)"},
      {{"commit", N(L"base.vmdk"), N(L"top.vmdk")}, "DISK_E_FORMAT (-206)"},
      // top's parent has no parent to re-point to.
      {{"reparent", N(L"top.vmdk"), N(L"base.vmdk")}, "DISK_E_FORMAT (-206)"},
      {{"commit", N(L"none.vmdk"), N(L"base.vmdk")}, "DISK_E_OPEN (-201)"},
      {{"consolidate", N(L"top.vmdk"), N(L"none.vmdk")}, "DISK_E_OPEN (-201)"},
      // A disk that is not the child's parent is never folded into or past.
      {{"commit", N(L"top.vmdk"), N(L"other.vmdk")}, "other.vmdk is not the parent of"},
      {{"merge-middle", N(L"top.vmdk"), N(L"other.vmdk")}, "other.vmdk is not the parent of"},
      {{"reparent", N(L"top.vmdk"), N(L"other.vmdk")}, "other.vmdk is not the parent of"},
  };
  for (const auto& c : cases) {
    ToolConsole console;
    EXPECT_EQ(RunTool(c.args, &console), 3) << c.args[0] << " " << c.message;
    EXPECT_NE(console.err.find(c.message), std::string::npos) << console.err;
    EXPECT_NE(console.err.find("qvtdisk: cannot "), std::string::npos) << console.err;
    EXPECT_EQ(test::Snapshot(dir_), before) << c.args[0] << " " << c.message;
  }
}

}  // namespace
}  // namespace qvt
