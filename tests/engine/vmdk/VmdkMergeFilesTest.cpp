// The merges work on a single-file disk's own file, as the opener reads it,
// whatever name its extent line carries: a copied parent, a renamed child,
// and a disk qemu-img named in Japanese (it writes the UTF-8 name without an
// encoding key, which reads as some other Shift_JIS name). Each operation is
// rolled back (the folder stays byte for byte) and then committed, and
// qemu-img judges the result; no other disk's file may change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MergeChainKit.h"
#include "SparseTestKit.h"

namespace qvt {
namespace {

using test::ChainOp;
using test::Files;

// A setup step: a shell command in the folder, the engine's child of a disk,
// or a symbolic link under the Shift_JIS bytes of a name that leads to the
// file of that name, so that qemu-img can follow the hints the engine writes
// in Shift_JIS to a disk that has a UTF-8 name on this system.
struct Step {
  enum Kind { kShell, kChild, kShiftJisAlias } kind;
  std::string command;
  std::wstring parent;
  std::wstring child;
};

Step Shell(const std::string& command) { return {Step::kShell, command, L"", L""}; }
Step Child(const std::wstring& parent, const std::wstring& child) {
  return {Step::kChild, "", parent, child};
}
Step Alias(const std::wstring& name) { return {Step::kShiftJisAlias, "", name, L""}; }

struct FilesCase {
  const char* name;
  std::vector<Step> steps;
  ChainOp op;
  std::wstring child;
  std::wstring other;  // the middle disk, the chain top, or the parent committed into
  bool preventFragment;
  std::wstring kept;      // the disk that then reads as `expected` did
  std::string expected;   // a raw image the setup made
  std::wstring backing;   // kept's parent afterwards; empty: it stands alone
};

void PrintTo(const FilesCase& c, std::ostream* out) { *out << c.name; }

const std::string kBaseWrites = "-c 'write -P 0x11 0 256k' -c 'write -P 0x12 5M 64k'";
const std::string kMidWrites = "-c 'write -P 0x21 64k 128k' -c 'write -P 0x22 3M 100k'";
const std::string kTopWrites = "-c 'write -P 0x31 128k 4k' -c 'write -P 0x32 7M 64k'";

// base <- mid <- top, then top copied to top2, which takes grains of its own.
std::vector<Step> RenamedTop() {
  return {Shell("qemu-img create -q -f vmdk base.vmdk 8M"),
          Shell("qemu-io -f vmdk " + kBaseWrites + " base.vmdk"),
          Child(L"base.vmdk", L"mid.vmdk"),
          Shell("qemu-io -f vmdk " + kMidWrites + " mid.vmdk"),
          Child(L"mid.vmdk", L"top.vmdk"),
          Shell("qemu-io -f vmdk " + kTopWrites + " top.vmdk"),
          Shell("cp top.vmdk top2.vmdk"),
          Shell("qemu-io -f vmdk -c 'write -P 0x41 6M 64k' -c 'write -P 0x42 128k 64k' top2.vmdk"),
          Shell("qemu-img convert -O raw top2.vmdk top2.raw")};
}

// ベース (qemu-img's, with the UTF-8 name in its extent line) <- mid <- top.
std::vector<Step> JapaneseBase(bool withTop) {
  std::vector<Step> steps = {
      Shell("qemu-img create -q -f vmdk ベース.vmdk 8M"),
      Shell("qemu-io -f vmdk " + kBaseWrites + " ベース.vmdk"),
      Shell("grep -a -q 'SPARSE \"ベース.vmdk\"' ベース.vmdk"),
      Alias(L"ベース.vmdk"),
      Child(L"ベース.vmdk", L"mid.vmdk"),
      Shell("qemu-io -f vmdk " + kMidWrites + " mid.vmdk"),
      Shell("qemu-img convert -O raw mid.vmdk mid.raw")};
  if (withTop) {
    steps.push_back(Child(L"mid.vmdk", L"top.vmdk"));
    steps.push_back(Shell("qemu-io -f vmdk " + kTopWrites + " top.vmdk"));
    steps.push_back(Shell("qemu-img convert -O raw top.vmdk top.raw"));
  }
  return steps;
}

const FilesCase kCases[] = {
    {"CommitIntoACopiedParent",
     {Shell("qemu-img create -q -f vmdk base.vmdk 8M"),
      Shell("qemu-io -f vmdk " + kBaseWrites + " base.vmdk"), Shell("cp base.vmdk base2.vmdk"),
      Child(L"base2.vmdk", L"c.vmdk"), Shell("qemu-io -f vmdk " + kTopWrites + " c.vmdk"),
      Shell("qemu-img convert -O raw c.vmdk c.raw")},
     ChainOp::kCommit, L"c.vmdk", L"base2.vmdk", false, L"base2.vmdk", "c.raw", L""},
    {"CommitARenamedChild",
     {Shell("qemu-img create -q -f vmdk base.vmdk 8M"),
      Shell("qemu-io -f vmdk " + kBaseWrites + " base.vmdk"), Child(L"base.vmdk", L"c.vmdk"),
      Shell("qemu-io -f vmdk " + kTopWrites + " c.vmdk"), Shell("cp c.vmdk c2.vmdk"),
      Shell("qemu-io -f vmdk -c 'write -P 0x41 6M 64k' -c 'write -P 0x42 128k 64k' c2.vmdk"),
      Shell("qemu-img convert -O raw c2.vmdk c2.raw")},
     ChainOp::kCommit, L"c2.vmdk", L"base.vmdk", true, L"base.vmdk", "c2.raw", L""},
    {"MergeIntoARenamedChild", RenamedTop(), ChainOp::kMergeMiddle, L"top2.vmdk", L"mid.vmdk",
     false, L"top2.vmdk", "top2.raw", L"base.vmdk"},
    {"MergeIntoARenamedChildPrealloc", RenamedTop(), ChainOp::kMergeMiddle, L"top2.vmdk",
     L"mid.vmdk", true, L"top2.vmdk", "top2.raw", L"base.vmdk"},
    {"ConsolidateARenamedChild", RenamedTop(), ChainOp::kConsolidate, L"top2.vmdk", L"mid.vmdk",
     true, L"top2.vmdk", "top2.raw", L""},
    {"CommitIntoAJapaneseNamedQemuDisk", JapaneseBase(false), ChainOp::kCommit, L"mid.vmdk",
     L"ベース.vmdk", false, L"ベース.vmdk", "mid.raw", L""},
    {"CommitIntoAJapaneseNamedQemuDiskPrealloc", JapaneseBase(false), ChainOp::kCommit,
     L"mid.vmdk", L"ベース.vmdk", true, L"ベース.vmdk", "mid.raw", L""},
    {"MergeOverAJapaneseNamedQemuDisk", JapaneseBase(true), ChainOp::kMergeMiddle, L"top.vmdk",
     L"mid.vmdk", false, L"top.vmdk", "top.raw", L"ベース.vmdk"},
    {"ConsolidateOverAJapaneseNamedQemuDisk", JapaneseBase(true), ChainOp::kConsolidate,
     L"top.vmdk", L"mid.vmdk", false, L"top.vmdk", "top.raw", L""},
};

class OwnFile : public testing::TestWithParam<FilesCase> {
 protected:
  void SetUp() override {
    if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not installed";
    for (const Step& s : GetParam().steps) {
      if (s.kind == Step::kShell) {
        std::string log;
        ASSERT_EQ(chain_.Run(s.command, &log), 0) << s.command << "\n" << log;
      } else if (s.kind == Step::kChild) {
        ASSERT_EQ(test::CreateChildOf(E(s.parent), E(s.child)), DISK_OK);
      } else {
        std::filesystem::create_symlink(FileName(s.parent),
                                        chain_.Dir().Native() / ShiftJisName(s.parent));
      }
    }
  }
  std::string E(const std::wstring& name) const { return chain_.E(name); }
  std::string N(const std::wstring& name) const { return chain_.Q(name); }
  // The name as the folder lists it, and as the engine writes it in a hint.
  std::string FileName(const std::wstring& name) const {
    return chain_.Dir().Native(name).filename().string();
  }
  std::string ShiftJisName(const std::wstring& name) const {
    const std::string engine = E(name);
    return engine.substr(engine.rfind('\\') + 1);
  }
  DiskResult Perform(bool commit) const {
    const FilesCase& c = GetParam();
    return test::PerformChainOp(c.op, E(c.child), E(c.other), c.preventFragment, commit);
  }

  test::ChainFolder chain_;
};

TEST_P(OwnFile, RollbackLeavesTheFolderAsItWas) {
  const Files before = chain_.Snapshot();
  ASSERT_EQ(Perform(false), DISK_OK);
  EXPECT_EQ(test::ChangedFiles(before, chain_.Snapshot()), std::vector<std::string>{});
}

TEST_P(OwnFile, TheDiskNamedChangesAndQemuAgrees) {
  const FilesCase& c = GetParam();
  const Files before = chain_.Snapshot();
  ASSERT_EQ(Perform(true), DISK_OK);
  std::string log;
  EXPECT_EQ(chain_.Run("qemu-img compare -f vmdk -F raw " + N(c.kept) + " " + c.expected, &log), 0)
      << log;
  EXPECT_EQ(chain_.Run("qemu-img check -f vmdk " + N(c.kept), &log), 0) << log;
  ASSERT_EQ(chain_.Run("qemu-img info --backing-chain " + N(c.kept), &log), 0) << log;
  if (c.backing.empty()) {
    EXPECT_EQ(log.find("backing file:"), std::string::npos) << log;
  } else {
    // qemu-img adds " (actual path: ...)" where the name is relative.
    const std::string named = "backing file: " + ShiftJisName(c.backing);
    EXPECT_TRUE(log.find(named + " ") != std::string::npos ||
                log.find(named + "\n") != std::string::npos)
        << log;
    EXPECT_EQ(log.find("mid.vmdk"), std::string::npos) << log;
  }
  // Only the disk named changed: no other disk's file (the one a stale
  // extent line names included), and no file came or stayed.
  EXPECT_EQ(test::ChangedFiles(before, chain_.Snapshot()),
            std::vector<std::string>{FileName(c.kept)});
}

INSTANTIATE_TEST_SUITE_P(Disks, OwnFile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FilesCase>& i) { return i.param.name; });

}  // namespace
}  // namespace qvt
