// What qvtdisk says when the engine fails: the old first line (what failed,
// the result's name and code) stays, followed by what the code means for
// that verb and step and, where it helps, what to do. Each case names the
// phrases of the right explanation and those a wrong look at the files
// would give instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SparseTestKit.h"
#include "ToolConsole.h"
#include "VhdTestKit.h"
#include "VmdkImageTestKit.h"

namespace qvt {
namespace {

using test::RunTool;
using test::ToolConsole;

// One expected failure: the command to run, a fragment of the first error line, phrases that must
// appear anywhere on stderr, and phrases that a wrong explanation would give and that must not
// appear. Check labels a case by args[0] and args[1], so args needs at least two entries.
struct FailureCase {
  std::vector<std::string> args;
  std::string firstLine;  // what the line said before it was explained
  std::vector<std::string> phrases;
  std::vector<std::string> absent;
};

// Every test gets a fresh temporary folder holding the disks SetUp builds, so cases can share
// names without seeing each other's files.
class ErrorText : public testing::Test {
 protected:
  // base <- mid <- top is a good chain. small is a 1024-sector child of the 2048-sector base.
  // orphan names gone.vmdk, which is never made, and upper sits one level above that break. loop-a
  // and loop-b name each other. loop-a is written before loop-b exists, so a parent hint is stored
  // as given, without opening the parent.
  void SetUp() override {
    base_.Pattern(0, 65536, 0x11);
    maker_.SingleFile(L"base.vmdk", base_);
    maker_.SingleFile(L"mid.vmdk", mid_, "base.vmdk");
    maker_.SingleFile(L"top.vmdk", top_, "mid.vmdk");
    maker_.SingleFile(L"small.vmdk", small_, "base.vmdk");
    maker_.SingleFile(L"orphan.vmdk", top_, "gone.vmdk");
    maker_.SingleFile(L"upper.vmdk", top_, "orphan.vmdk");
    maker_.SingleFile(L"loop-a.vmdk", top_, "loop-b.vmdk");
    maker_.SingleFile(L"loop-b.vmdk", top_, "loop-a.vmdk");
    // A POSIX-style absolute hint, which the slash case expects the engine to refuse as no Windows
    // path.
    maker_.SingleFile(L"slash.vmdk", top_, "/abs/mid.vmdk");
    // Plain text with a .vmdk name, so it exists but holds no disk; the junk case tells it apart
    // from a missing file.
    dir_.WriteFile(L"junk.vmdk", "no disk\n");
    // Known bytes, so the export test can check that a refused target keeps them.
    dir_.WriteFile(L"taken.raw", "keep me\n");
  }
  // Expected messages are built from the same native path the tool prints, so they compare equal
  // on every platform.
  std::string N(const std::wstring& name) const { return dir_.Native(name).string(); }

  // Runs the case: exit 3, the old line, the right phrases and none of the
  // wrong ones.
  void Check(const FailureCase& c) {
    ToolConsole console;
    // Prefixed to every failure message, so a failing case can be told apart inside the loop over
    // cases.
    const std::string label = c.args[0] + " " + c.args[1];
    // Every case here expects exit status 3.
    EXPECT_EQ(RunTool(c.args, &console), 3) << label << "\n" << console.err;
    // The old line is searched for anywhere on stderr, not only at its start. ASSERT ends the case
    // when it is missing, because the next check needs its position.
    const std::size_t at = console.err.find(c.firstLine);
    ASSERT_NE(at, std::string::npos) << label << "\n" << console.err;
    // The first line must run at least three characters past the old text before its newline. For
    // example, with firstLine of length 40 found at 0, the newline must lie at 43 or later, so the
    // explanation continues on that same line.
    const std::size_t end = console.err.find('\n', at);
    EXPECT_GT(end, at + c.firstLine.size() + 2) << "an explanation on the same line: " << label;
    for (const std::string& p : c.phrases) {
      EXPECT_NE(console.err.find(p), std::string::npos) << label << " lacks: " << p << "\n"
                                                        << console.err;
    }
    // The wrong phrases are looked for on the whole of stderr, so one on any later line also
    // fails.
    for (const std::string& p : c.absent) {
      EXPECT_EQ(console.err.find(p), std::string::npos) << label << " has: " << p << "\n"
                                                        << console.err;
    }
  }

  // dir_ is declared before maker_, and members are initialized in declaration order, so dir_
  // exists when maker_ is built from it.
  test::TempFolder dir_;
  test::DiskMaker maker_{dir_};
  // Sizes are in sectors: the commit case expects "1024 sectors against 2048" for small_ against
  // base_.
  test::MemoryDisk base_{2048};
  test::MemoryDisk mid_{2048};
  test::MemoryDisk top_{2048};
  test::MemoryDisk small_{1024};
};

TEST_F(ErrorText, AFailedOpenNamesTheDiskAtFaultAndWhy) {
  const std::string open = "qvtdisk: cannot open ";
  // Each case is a different reason for the same "cannot open" line. The absent lists keep out the
  // explanation that belongs to a neighbouring case, for example "does not exist" for a disk whose
  // file is there.
  const FailureCase cases[] = {
      {{"info", N(L"missing.vmdk")},
       open + N(L"missing.vmdk") + ": DISK_E_OPEN (-201): ",
       {N(L"missing.vmdk") + " does not exist", "check the path"},
       {"parent", "locked"}},
      {{"info", N(L"junk.vmdk")},
       open + N(L"junk.vmdk") + ": DISK_E_LIMIT (-207): ",
       {N(L"junk.vmdk") + " is not a disk image the engine reads"},
       {"qemu-img", "does not exist", "parent chain"}},
      {{"export", N(L"orphan.vmdk"), N(L"x.raw")},
       open + N(L"orphan.vmdk") + ": DISK_E_OPEN (-201): ",
       {"the parent of " + N(L"orphan.vmdk") + " cannot be found", "parent hint \"gone.vmdk\"",
        N(L"gone.vmdk") + ", which does not exist", "qvtdisk info " + N(L"orphan.vmdk"),
        "qvtdisk set-parent-hint " + N(L"orphan.vmdk") + " HINT"},
       {N(L"orphan.vmdk") + " does not exist", "its parent chain does not open", "locked"}},
      {{"copy", N(L"upper.vmdk"), N(L"new.vmdk")},
       open + N(L"upper.vmdk") + ": DISK_E_OPEN (-201): ",
       {"its parent chain does not open: the parent of " + N(L"orphan.vmdk") +
        " cannot be found"},
       {"the parent of " + N(L"upper.vmdk")}},
      {{"export", N(L"loop-a.vmdk"), N(L"x.raw")},
       open + N(L"loop-a.vmdk") + ": DISK_E_LIMIT (-207): ",
       {"loops", "leads back to " + N(L"loop-a.vmdk")},
       {"is not a disk image", "cannot be found"}},
      {{"map", N(L"slash.vmdk")},
       open + N(L"slash.vmdk") + ": DISK_E_LIMIT (-207): ",
       {"the parent hint \"/abs/mid.vmdk\" of " + N(L"slash.vmdk") + " is no Windows path",
        "set-parent-hint " + N(L"slash.vmdk")},
       {"is not a disk image", "loops"}},
  };
  // All the cases run against the one folder SetUp built.
  for (const FailureCase& c : cases) Check(c);
  // The failed export and copy must leave no target behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.Native(L"x.raw")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Native(L"new.vmdk")));
}

// A VHD names its parent by locators, which set-parent-hint does not edit.
TEST_F(ErrorText, AVhdWhoseParentIsGoneNamesWhereItsLocatorsLead) {
  // The parent is made and a child is created over it while it still exists. Removing it
  // afterwards leaves c.vhd with locators that point at a missing file.
  test::WriteBytes(dir_, L"g.vhd", test::DynamicImage({}));
  ToolConsole made;
  ASSERT_EQ(RunTool({"child", N(L"g.vhd"), N(L"c.vhd")}, &made), 0) << made.err;
  std::filesystem::remove(dir_.Native(L"g.vhd"));
  const FailureCase cases[] = {
      {{"fold-parent", N(L"c.vhd")},
       "qvtdisk: cannot open " + N(L"c.vhd") + ": DISK_E_OPEN (-201): ",
       {"the parent of the VHD " + N(L"c.vhd") + " cannot be found",
        "locators lead to " + N(L"g.vhd")},
       {"set-parent-hint", N(L"c.vhd") + " does not exist"}},
      {{"export", N(L"c.vhd"), N(L"x.raw")},
       "qvtdisk: cannot open " + N(L"c.vhd") + ": DISK_E_OPEN (-201): ",
       {"locators lead to " + N(L"g.vhd")},
       {"set-parent-hint"}},
  };
  for (const FailureCase& c : cases) Check(c);
}

TEST_F(ErrorText, AnExistingTargetIsRefusedAndLeftAsItWas) {
  // The contents are read before the refused runs, so each target can be compared byte for byte
  // afterwards.
  const std::string top = dir_.ReadFile(L"top.vmdk");
  const std::string base = dir_.ReadFile(L"base.vmdk");
  const FailureCase cases[] = {
      {{"child", N(L"base.vmdk"), N(L"top.vmdk")},
       "qvtdisk: cannot create the child " + N(L"top.vmdk") + ": DISK_E_CREATE (-208): ",
       {N(L"top.vmdk") + " exists; child writes new files only", "never overwrites",
        "choose another name"},
       {"not writable"}},
      {{"export", N(L"top.vmdk"), N(L"taken.raw")},
       "qvtdisk: cannot create " + N(L"taken.raw") + ": DISK_E_CREATE (-208): ",
       {N(L"taken.raw") + " exists", "never overwrites"},
       {"not writable"}},
      {{"copy", N(L"top.vmdk"), N(L"base.vmdk")},
       "qvtdisk: cannot copy " + N(L"top.vmdk") + " to " + N(L"base.vmdk") +
           ": DISK_E_CREATE (-208): ",
       {N(L"base.vmdk") + " exists; copy writes new files only", "never overwrites"},
       {"not writable"}},
  };
  for (const FailureCase& c : cases) Check(c);
  // EXPECT_TRUE on the comparison prints only the message on failure, not the whole disk contents.
  EXPECT_TRUE(dir_.ReadFile(L"top.vmdk") == top) << "top.vmdk was changed";
  EXPECT_TRUE(dir_.ReadFile(L"base.vmdk") == base) << "base.vmdk was changed";
  // taken.raw was written with "keep me\n" in SetUp, so the refused export must leave exactly
  // that.
  EXPECT_EQ(dir_.ReadFile(L"taken.raw"), "keep me\n");
}

TEST_F(ErrorText, TheChainVerbsSayWhichDiskDoesNotFit) {
  const FailureCase cases[] = {
      // The same code, three meanings: a size the parent does not have, a
      // CHILD that is no child, a MIDDLE without a parent to take over.
      {{"commit", N(L"small.vmdk"), N(L"base.vmdk")},
       "qvtdisk: cannot commit " + N(L"small.vmdk") + " into " + N(L"base.vmdk") +
           ": DISK_E_FORMAT (-206): ",
       {"differ in size (1024 sectors against 2048)", "parent of the same size"},
       {"not a child", "base disk", "not the disk the parent hint"}},
      {{"reparent", N(L"base.vmdk"), N(L"top.vmdk")},
       "qvtdisk: cannot read the parent of " + N(L"base.vmdk") + ": DISK_E_FORMAT (-206): ",
       {N(L"base.vmdk") + " is a base disk, not a child"},
       {"differ in size", N(L"top.vmdk") + " is a base disk"}},
      {{"reparent", N(L"mid.vmdk"), N(L"base.vmdk")},
       "qvtdisk: cannot re-point " + N(L"mid.vmdk") + " past " + N(L"base.vmdk") +
           ": DISK_E_FORMAT (-206): ",
       {N(L"base.vmdk") + " is a base disk: it has no parent that " + N(L"mid.vmdk") +
        " could name"},
       {N(L"mid.vmdk") + " is a base disk", "differ in size"}},
  };
  for (const FailureCase& c : cases) Check(c);
}

TEST_F(ErrorText, AChildOfAVmfsDiskIsRefusedForItsLayout) {
  // A hand-made descriptor whose one flat extent of 2048 sectors is of type VMFS.
  dir_.WriteFile(L"v.vmdk",
                 "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\n"
                 "createType=\"vmfs\"\nRW 2048 VMFS \"v-flat.vmdk\"\n"
                 "ddb.adapterType = \"lsilogic\"\n");
  // 2048 * 512 zero bytes, which is 2048 sectors of 512 bytes and matches the extent line.
  dir_.WriteFile(L"v-flat.vmdk", std::string(2048 * 512, '\0'));
  Check({{"child", N(L"v.vmdk"), N(L"vc.vmdk")},
         "qvtdisk: cannot create the child " + N(L"vc.vmdk") + ": DISK_E_UNSUPPORTED (-216): ",
         {N(L"v.vmdk") + " is a vmfs disk", "qvtdisk copy"},
         {"exists", "not writable"}});
  EXPECT_FALSE(std::filesystem::exists(dir_.Native(L"vc.vmdk")));
}

TEST_F(ErrorText, AWriteOrAMapPastTheEndSaysSo) {
  // With 1000 bytes written at 2048 * 512 - 100 = 1048476, the write would end at 1049476, which
  // is 900 bytes past the 1048576-byte disk.
  dir_.WriteFile(L"patch.raw", std::string(1000, 'x'));
  const FailureCase cases[] = {
      {{"write", N(L"top.vmdk"), std::to_string(2048 * 512 - 100), N(L"patch.raw")},
       "qvtdisk: cannot write into " + N(L"top.vmdk") + ": DISK_E_LIMIT (-207): ",
       {"they run past its end"},
       {"parent chain", "520 bytes"}},
      {{"map", N(L"top.vmdk"), "--bits", "2040", "100"},
       "qvtdisk: sectors 2040 + 100 of " + N(L"top.vmdk") + ": DISK_E_LIMIT (-207): ",
       {"lie past the end of " + N(L"top.vmdk")},
       {"parent chain"}},
  };
  for (const FailureCase& c : cases) Check(c);
}

// qemu-img writes a disk database into the children it makes, which the
// engine refuses; every verb that meets one says so, and that
// set-parent-hint is no way out.
TEST_F(ErrorText, AChildQemuImgMadeIsNamedAsSuch) {
  if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img is not installed";
  std::string log;
  // qemu-img runs inside the folder, so base.vmdk is stored as a relative backing name that the
  // engine's hint lookup can resolve.
  ASSERT_EQ(test::Run("cd " + test::Quote(dir_.Native().string()) +
                          " && qemu-img create -q -f vmdk -b base.vmdk -F vmdk qchild.vmdk",
                      &log),
            0)
      << log;
  // An engine-made child over the qemu-img child, so the failure lies one level below the disk
  // that was named.
  maker_.SingleFile(L"qtop.vmdk", top_, "qchild.vmdk");
  const std::vector<std::string> qemu = {"ddb.geometry", "as qemu-img makes them",
                                         "set-parent-hint does not change that"};
  const std::vector<std::string> wrong = {"is not a disk image", "cannot be found",
                                          "does not exist"};
  // The same disk fails with DISK_E_LIMIT for info and set-parent-hint, and with DISK_E_READ for
  // child and for commit reading its parent. Only the explanation has to be the same in every
  // case.
  const FailureCase cases[] = {
      {{"info", N(L"qchild.vmdk")},
       "qvtdisk: cannot open " + N(L"qchild.vmdk") + ": DISK_E_LIMIT (-207): ", qemu, wrong},
      {{"set-parent-hint", N(L"qchild.vmdk"), "base.vmdk"},
       "qvtdisk: cannot open " + N(L"qchild.vmdk") + ": DISK_E_LIMIT (-207): ", qemu, wrong},
      {{"child", N(L"qchild.vmdk"), N(L"next.vmdk")},
       "qvtdisk: cannot open " + N(L"qchild.vmdk") + ": DISK_E_READ (-202): ", qemu, wrong},
      {{"commit", N(L"qchild.vmdk"), N(L"base.vmdk")},
       "qvtdisk: cannot read the parent of " + N(L"qchild.vmdk") + ": DISK_E_READ (-202): ", qemu,
       wrong},
      // A disk VMware's way over it: the chain below it does not open.
      {{"export", N(L"qtop.vmdk"), N(L"x.raw")},
       "qvtdisk: cannot open " + N(L"qtop.vmdk") + ": DISK_E_LIMIT (-207): ",
       {"its parent chain does not open: " + N(L"qchild.vmdk") + " is a child disk with a disk "
        "database (ddb.geometry.* keys), as qemu-img makes them"},
       wrong},
  };
  for (const FailureCase& c : cases) Check(c);
  EXPECT_FALSE(std::filesystem::exists(dir_.Native(L"next.vmdk")));
}

// A split disk with a second extent line the engine cannot read: another
// reader (qemu-img) takes it for a second extent of 2048 sectors, so every
// verb refuses the disk, names the line, and writes nothing.
TEST_F(ErrorText, AnExtentLineTheEngineCannotReadIsNamedAndNoVerbGuesses) {
  test::MemoryDisk data{2048};
  // One extent of 2048 sectors. The descriptor then holds exactly the one extent line that good
  // matches.
  maker_.Split(L"split.vmdk", data, {2048});
  const std::string good = "RW 2048 SPARSE \"split-s001.vmdk\"\n";
  const std::string broken = "RW 2048 SPARSE \"split-s001.vmdk\" x \"y.vmdk\"";
  std::string text = dir_.ReadFile(L"split.vmdk");
  const std::size_t at = text.find(good);
  ASSERT_NE(at, std::string::npos) << text;
  // The broken line goes directly after the good one, so the descriptor now has two extent lines.
  text.insert(at + good.size(), broken + "\n");
  dir_.WriteFile(L"split.vmdk", text);
  const std::size_t lineNumber = 1 + std::count(text.begin(), text.begin() + at, '\n') + 1;
  const std::vector<std::string> named = {
      "line " + std::to_string(lineNumber) + ": " + broken, "does not guess"};
  const std::vector<std::string> wrong = {"is not a disk image", "does not exist"};
  // firstLine ends at "DISK_E_", so any code is accepted here. Only the named line and "does not
  // guess" are fixed.
  const FailureCase cases[] = {
      {{"info", N(L"split.vmdk")},
       "qvtdisk: cannot open " + N(L"split.vmdk") + ": DISK_E_", named, wrong},
      {{"child", N(L"split.vmdk"), N(L"next.vmdk")},
       "qvtdisk: cannot open " + N(L"split.vmdk") + ": DISK_E_", named, wrong},
  };
  for (const FailureCase& c : cases) Check(c);
  EXPECT_FALSE(std::filesystem::exists(dir_.Native(L"next.vmdk")));
  // A split child would also have an extent file, so both its names are checked for absence.
  EXPECT_FALSE(std::filesystem::exists(dir_.Native(L"next-s001.vmdk")));
}

}  // namespace
}  // namespace qvt
