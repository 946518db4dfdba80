// qvtdisk copy, run in-process over disks qemu-img made (a VMDK chain with a
// child of the engine's, a split chain, a VHD image): qemu-img finds the copy
// identical to the source, sound and without a parent, in the layout asked
// for; a stop anywhere and a refused copy leave no file behind; a trimmed
// copy of an ext4 volume with a deleted file keeps the filesystem whole and
// the kept file's bytes, and is smaller.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PeerChainKit.h"
#include "SparseTestKit.h"
#include "ToolConsole.h"

namespace qvt {
namespace {

using test::FolderState;
using test::RunTool;
using test::ToolConsole;

// Runs qvtdisk copy in-process over disks qemu-img builds in a fresh folder, and judges each
// result with qemu-img itself. CopyVerb's SetUp builds the source its case's Source names; Args
// puts the source, out.vmdk and the case's flags on the command line; ExpectTheCopy has qemu-img
// compare, check and describe the copy and looks for the case's descriptor lines. Each CopyCase in
// kCases runs as a plain copy and with a stop at each of a series of progress checks, and the
// cases that write three files also run with a name taken mid-run. CopyVerbRefusal and
// CopyVerbTrim take no parameter and build their own files.
enum class Source { kChain, kSplitChain, kVhd };

// One parameter set: flags go after the two paths, createType is what qemu-img must report for the
// copy, files are names matched against FolderState keys, and contains are whole lines that
// out.vmdk must hold, each followed by a newline.
struct CopyCase {
  const char* name;
  Source source;
  std::vector<std::string> flags;
  const char* createType;
  std::vector<std::string> files;     // what the copy writes
  std::vector<std::string> contains;  // lines its descriptor holds
};

// Makes gtest name a failing case by its name alone instead of dumping its vectors.
void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

class CopyVerb : public testing::TestWithParam<CopyCase> {
 protected:
  void SetUp() override {
    // Skips before building anything, since every source here is made with qemu-img or qemu-io.
    if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not installed";
    std::string log;
    switch (GetParam().source) {
      case Source::kChain:
        // A 64M base and a child on top, both written to, so the copy has to merge two layers into
        // one disk.
        ASSERT_TRUE(test::MakeChain(
            dir_, "monolithicSparse", "64M",
            {{L"base.vmdk", "-c 'write -q -P 0x11 0 1M' -c 'write -q -P 0x12 40M 64k'"},
             {L"top.vmdk", "-c 'write -q -P 0x31 512k 4k' -c 'write -q -P 0x32 63M 1M'"}},
            &log))
            << log;
        break;
      case Source::kSplitChain:
        // Past 2 GiB, so that qemu-img makes two extent files.
        ASSERT_TRUE(test::MakeChain(
            dir_, "twoGbMaxExtentSparse", "2100M",
            {{L"base.vmdk", "-c 'write -q -P 0x11 0 1M' -c 'write -q -P 0x12 2047M 2M'"},
             {L"top.vmdk", "-c 'write -q -P 0x31 2048M 64k' -c 'write -q -P 0x32 2099M 1M'"}},
            &log))
            << log;
        break;
      case Source::kVhd:
        // subformat=dynamic makes a sparse VHD; qemu-io then fills two areas of it, at 3M and at
        // 60M.
        ASSERT_EQ(test::RunIn(dir_, "qemu-img create -q -f vpc -o subformat=dynamic top.vhd 64M",
                              &log),
                  0)
            << log;
        ASSERT_EQ(test::RunIn(dir_,
                              "qemu-io -t unsafe -f vpc -c 'write -q -P 0x44 3M 5M' "
                              "-c 'write -q -P 0x45 60M 64k' top.vhd",
                              &log),
                  0)
            << log;
        break;
    }
  }
  std::wstring SourceName() const {
    return GetParam().source == Source::kVhd ? L"top.vhd" : L"top.vmdk";
  }
  std::string SourceFormat() const { return GetParam().source == Source::kVhd ? "vpc" : "vmdk"; }
  // The target is always out.vmdk in the same folder, and the case's flags follow the two paths,
  // so Args()[1] and Args()[2] are the paths the tool echoes on success.
  std::vector<std::string> Args() const {
    std::vector<std::string> args = {"copy", dir_.Native(SourceName()).string(),
                                     dir_.Native(L"out.vmdk").string()};
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    return args;
  }
  // The copy reads as the source, qemu-img finds no fault and no parent,
  // and the copy is in the layout asked for.
  void ExpectTheCopy() {
    std::string log;
    // compare reads each file through its own format and exits 0 only when every sector matches,
    // so the merged chain or the VHD must read exactly as the copy.
    EXPECT_EQ(test::RunIn(dir_, "qemu-img compare -f " + SourceFormat() + " -F vmdk " +
                                    test::Shell(dir_, SourceName()) + " out.vmdk",
                          &log),
              0)
        << log;
    EXPECT_EQ(test::RunIn(dir_, "qemu-img check -f vmdk out.vmdk", &log), 0) << log;
    // The create-type search below reads the log this call leaves behind, so these two checks must
    // stay in this order.
    EXPECT_EQ(test::BackingFiles(dir_, L"out.vmdk", &log), std::vector<std::string>{}) << log;
    EXPECT_NE(log.find(std::string("create type: ") + GetParam().createType + "\n"),
              std::string::npos)
        << log;
    // Each expected line must be followed by a newline, so a line that only begins with it does
    // not count.
    const std::string descriptor = dir_.ReadFile(L"out.vmdk");
    for (const std::string& line : GetParam().contains) {
      EXPECT_NE(descriptor.find(line + "\n"), std::string::npos) << line;
    }
  }

  test::TempFolder dir_;
};

TEST_P(CopyVerb, WritesAStandaloneDiskThatReadsAsTheSource) {
  // Taken after SetUp, so it already holds the source files the copy must leave untouched.
  const FolderState before = test::Snapshot(dir_);
  ToolConsole console;
  ASSERT_EQ(RunTool(Args(), &console), 0) << console.err;
  EXPECT_EQ(console.out, "copied " + Args()[1] + " to " + Args()[2] + "\n");
  ExpectTheCopy();
  FolderState after = test::Snapshot(dir_);
  // erase returns 1 only for a key that was present, so each listed file must be new; what remains
  // must then equal the earlier snapshot exactly.
  for (const std::string& f : GetParam().files) {
    EXPECT_EQ(after.erase(f), 1u) << f << " not written";
  }
  EXPECT_EQ(after, before) << "the source changed, or the copy wrote other files";
}

TEST_P(CopyVerb, AStopAnywhereLeavesNoFileBehind) {
  const FolderState before = test::Snapshot(dir_);
  int stop = 0;
  // Stops at check 0, 1, 2, 4, 8 and so on, doubling until a run gets past all its checks and
  // succeeds.
  for (;; stop = stop == 0 ? 1 : stop * 2) {
    ToolConsole console;
    console.stopAtCheck = stop;
    const int status = RunTool(Args(), &console);
    if (status == 0) break;
    ASSERT_EQ(status, 1) << "stop at " << stop << ": " << console.err;
    EXPECT_EQ(console.err, "qvtdisk: stopped\n") << "stop at " << stop;
    // Every stopped run must leave the folder exactly as it was, including no half-written target.
    ASSERT_EQ(test::Snapshot(dir_), before) << "stop at " << stop;
    // Bounds the loop: a copy still stopping at check 2^20 fails the test instead of running on.
    ASSERT_LT(stop, 1 << 20);
  }
  // If check 1 already let the copy finish, the stops tested nothing between its opening and its
  // end.
  EXPECT_GT(stop, 1) << "the copy made no report past its opening";
  ExpectTheCopy();
}

// The sector counts follow from the sizes: 64M is 131072 sectors, and 2100M is 4300800, kept as
// 4194304 plus 106496 when the source's split is copied and made 4192256 plus 108544 by the copy's
// own split.
const CopyCase kCases[] = {
    {"ChainAsItIs", Source::kChain, {}, "monolithicSparse", {"out.vmdk"},
     {"ddb.adapterType = \"ide\"", "CID=fffffffe", "parentCID=ffffffff"}},
    {"ChainSplit", Source::kChain, {"--layout", "split"}, "twoGbMaxExtentSparse",
     {"out.vmdk", "out-s001.vmdk"}, {"RW 131072 SPARSE \"out-s001.vmdk\""}},
    {"ChainFlat", Source::kChain, {"--layout", "flat"}, "monolithicFlat",
     {"out.vmdk", "out-flat.vmdk"}, {"RW 131072 FLAT \"out-flat.vmdk\" 0"}},
    {"ChainStream", Source::kChain, {"--stream-optimized"}, "streamOptimized", {"out.vmdk"}, {}},
    {"ChainStreamBusLogic7", Source::kChain,
     {"--layout", "stream", "--adapter", "buslogic", "--hw-version", "7"}, "streamOptimized",
     {"out.vmdk"}, {"ddb.adapterType = \"buslogic\"", "ddb.virtualHWVersion = \"7\""}},
    {"ChainNamedAdapter", Source::kChain, {"--adapter", "lsilogic", "--trim"}, "monolithicSparse",
     {"out.vmdk"}, {"ddb.adapterType = \"lsilogic\""}},
    {"SplitChainAsItIs", Source::kSplitChain, {}, "twoGbMaxExtentSparse",
     {"out.vmdk", "out-s001.vmdk", "out-s002.vmdk"},
     {"RW 4194304 SPARSE \"out-s001.vmdk\"", "RW 106496 SPARSE \"out-s002.vmdk\""}},
    {"SplitChainDerivedBusLogic", Source::kSplitChain, {"--mode", "4", "--adapter", "buslogic"},
     "twoGbMaxExtentSparse", {"out.vmdk", "out-s001.vmdk", "out-s002.vmdk"},
     {"ddb.adapterType = \"buslogic\""}},
    {"SplitChainOwnSplit", Source::kSplitChain, {"--layout", "split"}, "twoGbMaxExtentSparse",
     {"out.vmdk", "out-s001.vmdk", "out-s002.vmdk"},
     {"RW 4192256 SPARSE \"out-s001.vmdk\"", "RW 108544 SPARSE \"out-s002.vmdk\""}},
    {"SplitChainSingle", Source::kSplitChain, {"--layout", "single"}, "monolithicSparse",
     {"out.vmdk"}, {}},
    {"Vhd", Source::kVhd, {}, "monolithicSparse", {"out.vmdk"},
     {"ddb.adapterType = \"lsilogic\"", "ddb.virtualHWVersion = \"12\""}},
    {"VhdSplitIde", Source::kVhd, {"--layout", "split", "--adapter", "ide"},
     "twoGbMaxExtentSparse", {"out.vmdk", "out-s001.vmdk"}, {"ddb.adapterType = \"ide\""}},
};

// Uses each case's name as its test name, so names must stay unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Sources, CopyVerb, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CopyCase>& i) { return i.param.name; });

// A name the copy has still to create, taken by someone else while the
// copy runs (after the check made before any work): the copy refuses it
// when it comes to it, leaves that file as it is and removes only the files
// it made itself.
class CopyVerbNameTakenMeanwhile : public CopyVerb {};

TEST_P(CopyVerbNameTakenMeanwhile, LeavesTheOthersFileAndRemovesOnlyItsOwn) {
  const std::vector<std::string>& files = GetParam().files;
  // earlier is the second-to-last file the case lists and last the final one; the names are ASCII,
  // so widening char by char is enough.
  const std::wstring earlier(files[files.size() - 2].begin(), files[files.size() - 2].end());
  const std::wstring last(files.back().begin(), files.back().end());
  FolderState expected = test::Snapshot(dir_);
  bool placed = false;
  ToolConsole console;
  // Runs at every progress check: the first time the copy has made earlier but not yet last, it
  // creates last itself, and never again after.
  console.atCheck = [&] {
    if (placed || !std::filesystem::exists(dir_.Native(earlier)) ||
        std::filesystem::exists(dir_.Native(last))) {
      return;
    }
    dir_.WriteFile(last, "not the copy's\n");
    placed = true;
  };
  EXPECT_EQ(RunTool(Args(), &console), 3) << console.err;
  // If the copy made both files before any check ran, the trap never fired and the test would
  // prove nothing.
  ASSERT_TRUE(placed) << "the copy made its files before any report";
  EXPECT_NE(console.err.find(files.back() + " exists"), std::string::npos) << console.err;
  const std::string kept = dir_.ReadFile(last);
  EXPECT_TRUE(kept == "not the copy's\n")
      << files.back() << " was written over: it holds " << kept.size() << " bytes";
  // The expected state is the start plus the planted file: everything the copy made, earlier
  // included, must be gone.
  expected[files.back()] = test::Snapshot(dir_)[files.back()];
  EXPECT_EQ(test::Snapshot(dir_), expected) << "a file of the copy stayed, or another changed";
}

// In kCases only the three SplitChain cases that write two extents qualify, so earlier is
// out-s001.vmdk and last is out-s002.vmdk.
std::vector<CopyCase> CasesOfThreeFilesOrMore() {
  std::vector<CopyCase> cases;
  for (const CopyCase& c : kCases) {
    if (c.files.size() >= 3) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sources, CopyVerbNameTakenMeanwhile,
                         testing::ValuesIn(CasesOfThreeFilesOrMore()),
                         [](const testing::TestParamInfo<CopyCase>& i) { return i.param.name; });

class CopyVerbRefusal : public testing::Test {
 protected:
  std::string N(const std::wstring& name) const { return dir_.Native(name).string(); }
  test::TempFolder dir_;
};

TEST_F(CopyVerbRefusal, WrongArgumentsAreUsageErrors) {
  const std::string a = N(L"a.vmdk");
  const std::string b = N(L"b.vmdk");
  // Each list is wrong on its own: one path, three paths, --layout without a value or with an
  // unknown one, --mode 5 or -1, mode 1 with a layout, stream with flat, an unknown adapter,
  // hardware versions 2 and 14, and --keep-temp.
  const std::vector<std::vector<std::string>> cases = {
      {"copy", a},
      {"copy", a, b, b},
      {"copy", a, b, "--layout"},
      {"copy", a, b, "--layout", "sparse"},
      {"copy", a, b, "--mode", "5"},
      {"copy", a, b, "--mode", "-1"},
      {"copy", a, b, "--mode", "1", "--layout", "split"},
      {"copy", a, b, "--stream-optimized", "--layout", "flat"},
      {"copy", a, b, "--adapter", "scsi"},
      {"copy", a, b, "--hw-version", "2"},
      {"copy", a, b, "--hw-version", "14"},
      {"copy", a, b, "--keep-temp"},
  };
  for (const auto& args : cases) {
    ToolConsole console;
    EXPECT_EQ(RunTool(args, &console), 2) << args.back();
    EXPECT_NE(console.err.find("usage: qvtdisk VERB"), std::string::npos) << args.back();
  }
  // The folder started empty, so any file here means a usage error touched the disk.
  EXPECT_TRUE(test::Snapshot(dir_).empty());
}

TEST_F(CopyVerbRefusal, ARefusedCopyWritesNothingAndOverwritesNothing) {
  if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not installed";
  std::string log;
  // d.vhd, taken.vmdk and the split s.vmdk are real images; split-s001.vmdk is an empty file
  // holding the name that a split copy to split.vmdk would give its first extent.
  ASSERT_EQ(test::RunIn(dir_, "qemu-img create -q -f vpc d.vhd 8M && "
                              "qemu-img create -q -f vmdk taken.vmdk 8M && "
                              "qemu-img create -q -f vmdk -o subformat=twoGbMaxExtentSparse "
                              "s.vmdk 8M && touch split-s001.vmdk",
                        &log),
            0)
      << log;
  const FolderState before = test::Snapshot(dir_);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      // The derived modes need a VMDK source.
      {{"copy", N(L"d.vhd"), N(L"new.vmdk"), "--mode", "3"}, "DISK_E_LIMIT (-207)"},
      {{"copy", N(L"d.vhd"), N(L"new.vmdk"), "--mode", "4"}, "DISK_E_LIMIT (-207)"},
      {{"copy", N(L"missing.vmdk"), N(L"new.vmdk")}, "DISK_E_OPEN (-201)"},
      {{"copy", N(L"d.vhd"), N(L"taken.vmdk")}, "taken.vmdk exists"},
      // An extent file the copy would write is there already.
      {{"copy", N(L"d.vhd"), N(L"split.vmdk"), "--layout", "split"}, "split-s001.vmdk exists"},
      {{"copy", N(L"s.vmdk"), N(L"s.vmdk"), "--layout", "single"}, "s.vmdk exists"},
  };
  for (const auto& c : cases) {
    ToolConsole console;
    EXPECT_EQ(RunTool(c.args, &console), 3) << c.message;
    EXPECT_NE(console.err.find(c.message), std::string::npos) << console.err;
    // Each refusal leaves every file as it was, the occupied names included.
    EXPECT_EQ(test::Snapshot(dir_), before) << c.message;
  }
}

// An ext4 volume (mkfs.ext4 on a file) with a file kept and a larger one
// deleted (debugfs), as a VMDK: the raw file itself is no candidate for a
// trim, as raw images answer no emptiness question and are copied whole.
TEST(CopyVerbTrim, LeavesOutWhatTheFilesystemDoesNotUseAndKeepsItWhole) {
  if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not installed";
  // -V only checks that each e2fsprogs tool runs; they build, read and check the volume below.
  if (test::Run("mkfs.ext4 -V && debugfs -V && e2fsck -V") != 0) {
    GTEST_SKIP() << "mkfs.ext4, debugfs and e2fsck (e2fsprogs) are not installed";
  }
  test::TempFolder dir;
  std::string log;
  // Fills an ext4 volume with a 3M and a 20M random file, deletes the 20M one inside the image,
  // gives disk.img an .ndi of 131072 sectors, 16 heads, 63 sectors per track and 512-byte sectors,
  // and converts it to disk.vmdk.
  ASSERT_EQ(test::RunIn(dir,
                        "mkdir content && head -c 3M /dev/urandom > content/keep.bin && "
                        "head -c 20M /dev/urandom > content/gone.bin && "
                        "truncate -s 64M disk.img && mkfs.ext4 -q -F -d content disk.img && "
                        "debugfs -w -R 'rm /gone.bin' disk.img && "
                        "echo 'NDI 0 131072 16 63 512' > disk.ndi && "
                        "qemu-img convert -f raw -O vmdk disk.img disk.vmdk",
                        &log),
            0)
      << log;
  // full.vmdk and trim.vmdk copy disk.vmdk without and with --trim; raw.vmdk copies disk.img
  // itself.
  for (const auto& [name, flags] : std::vector<std::pair<std::wstring, std::vector<std::string>>>{
           {L"full.vmdk", {}}, {L"trim.vmdk", {"--trim"}}, {L"raw.vmdk", {}}}) {
    const std::wstring from = name == L"raw.vmdk" ? L"disk.img" : L"disk.vmdk";
    std::vector<std::string> args = {"copy", dir.Native(from).string(), dir.Native(name).string()};
    args.insert(args.end(), flags.begin(), flags.end());
    ToolConsole console;
    ASSERT_EQ(RunTool(args, &console), 0) << console.err;
  }
  EXPECT_EQ(test::RunIn(dir, "qemu-img compare -f raw -F vmdk disk.img full.vmdk", &log), 0)
      << log;
  EXPECT_EQ(test::RunIn(dir, "qemu-img compare -f raw -F vmdk disk.img raw.vmdk", &log), 0)
      << log;
  // The trimmed copy is not compared byte for byte with the volume; it is judged by its own
  // soundness, the filesystem and the kept file instead.
  EXPECT_EQ(test::RunIn(dir, "qemu-img check trim.vmdk", &log), 0) << log;
  ASSERT_EQ(test::RunIn(dir, "qemu-img convert -O raw trim.vmdk trim.raw", &log), 0) << log;
  // -f forces a full check and -n answers no to every repair, so exit 0 means the volume is sound
  // as it stands.
  EXPECT_EQ(test::RunIn(dir, "e2fsck -fn trim.raw", &log), 0) << log;
  // Pulls keep.bin out of the trimmed volume so cmp can match it against the original 3M file.
  ASSERT_EQ(test::RunIn(dir, "debugfs -R 'dump /keep.bin kept.bin' trim.raw", &log), 0) << log;
  EXPECT_EQ(test::RunIn(dir, "cmp content/keep.bin kept.bin", &log), 0) << log;
  const auto full = std::filesystem::file_size(dir.Native(L"full.vmdk"));
  const auto trim = std::filesystem::file_size(dir.Native(L"trim.vmdk"));
  // The deleted file's 20 MiB are left out (but for grains it shares with
  // what is in use).
  EXPECT_LT(trim + 19 * 1024 * 1024, full) << trim << " of " << full;
}

}  // namespace
}  // namespace qvt
