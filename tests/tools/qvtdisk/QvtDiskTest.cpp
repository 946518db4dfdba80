// qvtdisk's verbs, run in-process on disks the engine writes: the usage
// errors and their status, the info dump (golden, with volatile fields
// filtered), export and write through a chain, a stop at a progress report,
// and set-parent-hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ToolConsole.h"
#include "VmdkImageTestKit.h"

namespace qvt {
namespace {

using test::MemoryDisk;
using test::RunTool;
using test::ToolConsole;

// Tests qvtdisk's verbs in-process against a three-disk VMDK chain that the engine's test maker
// writes in each test's folder: top.vmdk over a split mid.vmdk over base.vmdk. Tool's SetUp fills
// three MemoryDisk images and writes them, Expected rebuilds in memory what the chain must read
// as, Filtered makes info output comparable across runs, and Bytes reads an exported raw file
// back. Each test runs RunTool with a ToolConsole that captures both streams and can stop or act
// at a numbered progress check, then judges the exit status, the output and the files left. Each
// disk is 4096 sectors: 2 MiB, or 32 grains of 128 sectors.
constexpr std::uint32_t kSectors = 4096;

class Tool : public testing::Test {
 protected:
  void SetUp() override {
    // Grain 0 and the start of grain 20 hold data in base, which gives it two grains.
    base_.Pattern(0, 65536, 0x11);
    base_.Pattern(20 * 65536, 512, 0x12);
    maker_.SingleFile(L"base.vmdk", base_);
    mid_.Pattern(3 * 65536, 4096, 0x21);
    // mid has data only in grain 3 and is split into extents of 1000 and 3096 sectors.
    maker_.Split(L"mid.vmdk", mid_, {1000, kSectors - 1000}, "base.vmdk");
    // 1024 bytes into grain 20, the grain base also uses, so top's whole grain hides base's grain
    // there.
    top_.Pattern(20 * 65536 + 1024, 512, 0x31);
    maker_.SingleFile(L"top.vmdk", top_, "mid.vmdk");
  }
  std::string N(const std::wstring& name) const { return dir_.Native(name).string(); }
  // The output with this test's folder and every CID replaced, and
  // backslashes turned into slashes, so that it reads the same everywhere.
  std::string Filtered(std::string text) const {
    // The folder is replaced before backslashes become slashes, so its native spelling still
    // matches.
    const std::string folder = dir_.Native().string();
    for (std::size_t at; (at = text.find(folder)) != std::string::npos;) {
      text.replace(at, folder.size(), "<dir>");
    }
    std::replace(text.begin(), text.end(), '\\', '/');
    // "CID: " also matches inside "parentCID: ", so the first pass already masks both values; the
    // second pass only rewrites <cid> as <cid>.
    for (const char* key : {"CID: ", "parentCID: "}) {
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const std::size_t value = at + std::strlen(key);
        text.replace(value, text.find('\n', value) - value, "<cid>");
      }
    }
    return text;
  }
  // What the chain reads as, grain by grain from the top.
  std::vector<std::uint8_t> Expected() const {
    // Starts from base and, for mid and then top, copies over every grain that holds any nonzero
    // byte, as a grain the chain takes from the upper disk.
    std::vector<std::uint8_t> bytes = base_.bytes;
    for (const MemoryDisk* disk : {&mid_, &top_}) {
      // 4096 / 128 = 32 grains of 65536 bytes each.
      for (std::size_t g = 0; g < kSectors / 128; ++g) {
        const auto begin = disk->bytes.begin() + static_cast<std::ptrdiff_t>(g * 65536);
        if (std::any_of(begin, begin + 65536, [](std::uint8_t b) { return b != 0; })) {
          std::copy(begin, begin + 65536, bytes.begin() + static_cast<std::ptrdiff_t>(g * 65536));
        }
      }
    }
    return bytes;
  }
  std::vector<std::uint8_t> Bytes(const std::wstring& name) const {
    const std::string text = dir_.ReadFile(name);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }

  test::TempFolder dir_;
  // Declared after dir_, so dir_ is constructed first and maker_ can write into it.
  test::DiskMaker maker_{dir_};
  MemoryDisk base_{kSectors};
  MemoryDisk mid_{kSectors};
  MemoryDisk top_{kSectors};
};

TEST_F(Tool, UsageErrorsExitWithTwoAndTheUsage) {
  // Each list has no verb, an unknown verb, too few or too many arguments, or a write offset that
  // is no plain count: trailing letters, a sign, or a value past 64 bits.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"info"},
      {"info", "a", "b"},
      {"export", N(L"top.vmdk")},
      {"write", N(L"top.vmdk"), "12x", N(L"raw")},
      {"write", N(L"top.vmdk"), "-1", N(L"raw")},
      {"write", N(L"top.vmdk"), "99999999999999999999", N(L"raw")},
      {"set-parent-hint", N(L"top.vmdk")},
  };
  for (const auto& args : cases) {
    ToolConsole console;
    EXPECT_EQ(RunTool(args, &console), 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(console.err.find("usage: qvtdisk VERB"), std::string::npos);
    EXPECT_EQ(console.out, "");
  }
  ToolConsole console;
  // help is no error: status 0 with the usage on stdout.
  EXPECT_EQ(RunTool({"help"}, &console), 0);
  EXPECT_NE(console.out.find("set-parent-hint PATH HINT"), std::string::npos);
}

TEST_F(Tool, InfoShowsTheWholeChain) {
  ToolConsole console;
  ASSERT_EQ(RunTool({"info", N(L"top.vmdk")}, &console), 0) << console.err;
  EXPECT_EQ(console.err, "");
  // top has one grain (20), mid one (3) and base two (0 and 20); the chain lists the top disk
  // first.
  EXPECT_EQ(Filtered(console.out),
            "kind: VMDK\n"
            "capacity: 4096 sectors (2097152 bytes)\n"
            "geometry: 16 heads, 63 sectors per track, 512 bytes per sector\n"
            "chain:\n"
            "  disk 0: <dir>/top.vmdk\n"
            "    createType: monolithicSparse\n"
            "    CID: <cid>\n"
            "    parentCID: <cid>\n"
            "    parent hint: mid.vmdk\n"
            "    extents: 1 sparse, 4096 sectors\n"
            "    grains: 1\n"
            "  disk 1: <dir>/mid.vmdk\n"
            "    createType: twoGbMaxExtentSparse\n"
            "    CID: <cid>\n"
            "    parentCID: <cid>\n"
            "    parent hint: base.vmdk\n"
            "    extents: 2 sparse, 4096 sectors\n"
            "    grains: 1\n"
            "  disk 2: <dir>/base.vmdk\n"
            "    createType: monolithicSparse\n"
            "    CID: <cid>\n"
            "    parentCID: <cid>\n"
            "    parent hint: (none)\n"
            "    extents: 1 sparse, 4096 sectors\n"
            "    grains: 2\n");
}

TEST_F(Tool, InfoShowsAParentThatDoesNotOpenAndOtherKinds) {
  // The hint's folder does not exist, so info still succeeds but reports the parent as not opened;
  // whichever slash the tool prints, Filtered shows a slash.
  maker_.SingleFile(L"orphan.vmdk", top_, "gone\\parent.vmdk");
  MemoryDisk flat(kSectors);
  maker_.Flat(L"flat.vmdk", flat, {kSectors});
  // 1024 sectors of zeros with an .ndi beside them, whose capacity and geometry info reports.
  dir_.WriteFile(L"raw.img", std::string(1024 * 512, '\0'));
  dir_.WriteFile(L"raw.ndi", "NDI 0 1024 4 17 512\n");
  ToolConsole orphan;
  ASSERT_EQ(RunTool({"info", N(L"orphan.vmdk")}, &orphan), 0) << orphan.err;
  EXPECT_NE(Filtered(orphan.out).find("geometry: 0 heads, 0 sectors per track"), std::string::npos);
  EXPECT_NE(Filtered(orphan.out).find("    parent hint: gone/parent.vmdk\n"
                                      "    extents: 1 sparse, 4096 sectors\n"
                                      "    grains: 1\n"
                                      "  parent: not opened (<dir>/gone/parent.vmdk)\n"),
            std::string::npos)
      << orphan.out;
  ToolConsole flatInfo;
  ASSERT_EQ(RunTool({"info", N(L"flat.vmdk")}, &flatInfo), 0) << flatInfo.err;
  EXPECT_NE(flatInfo.out.find("    createType: monolithicFlat\n"), std::string::npos);
  EXPECT_NE(flatInfo.out.find("    grains: none (flat extents)\n"), std::string::npos);
  ToolConsole raw;
  ASSERT_EQ(RunTool({"info", N(L"raw.img")}, &raw), 0) << raw.err;
  EXPECT_EQ(raw.out,
            "kind: raw (.ndi)\n"
            "capacity: 1024 sectors (524288 bytes)\n"
            "geometry: 4 heads, 17 sectors per track, 512 bytes per sector\n");
}

TEST_F(Tool, EngineErrorsExitWithThreeAndTheResultsName) {
  dir_.WriteFile(L"junk.vmdk", "no disk\n");
  // Missing and junk files, an export into a folder that does not exist, a write past the end, and
  // set-parent-hint on a disk without a parent, with an absolute hint, or naming the disk itself
  // all end in status 3.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"info", N(L"missing.vmdk")}, "DISK_E_OPEN (-201)"},
      {{"info", N(L"junk.vmdk")}, "DISK_E_LIMIT (-207)"},
      {{"export", N(L"top.vmdk"), N(L"no-folder\\x.raw")}, "DISK_E_CREATE (-208)"},
      {{"write", N(L"top.vmdk"), "0", N(L"missing.raw")}, "DISK_E_OPEN (-201)"},
      {{"write", N(L"top.vmdk"), std::to_string(kSectors * 512 - 100), N(L"base.vmdk")},
       "DISK_E_LIMIT (-207)"},
      {{"set-parent-hint", N(L"base.vmdk"), "x.vmdk"}, "DISK_E_FORMAT (-206)"},
      {{"set-parent-hint", N(L"top.vmdk"), "/abs/mid.vmdk"}, "DISK_E_FORMAT (-206)"},
      {{"set-parent-hint", N(L"top.vmdk"), "top.vmdk"}, "DISK_E_FORMAT (-206)"},
  };
  for (const auto& c : cases) {
    ToolConsole console;
    EXPECT_EQ(RunTool(c.args, &console), 3) << c.args[0] << " " << c.message;
    EXPECT_NE(console.err.find(c.message), std::string::npos) << console.err;
  }
  // None of the refused set-parent-hint calls may change top's descriptor.
  EXPECT_NE(dir_.ReadFile(L"top.vmdk").find("parentFileNameHint=\"mid.vmdk\""), std::string::npos);
}

TEST_F(Tool, ExportGivesTheDiskThroughItsChain) {
  ToolConsole console;
  // The console claims stderr is a terminal, which turns the progress bar on.
  console.terminal = true;
  ASSERT_EQ(RunTool({"export", N(L"top.vmdk"), N(L"out.raw")}, &console), 0) << console.err;
  EXPECT_TRUE(Bytes(L"out.raw") == Expected());
  EXPECT_NE(console.err.find("\r["), std::string::npos) << "a bar on a terminal";
  EXPECT_NE(console.err.find("100.0%\n"), std::string::npos);
  ToolConsole quiet;
  ASSERT_EQ(RunTool({"export", N(L"mid.vmdk"), N(L"mid.raw")}, &quiet), 0) << quiet.err;
  EXPECT_EQ(quiet.err, "") << "no bar when stderr is no terminal";
}

// Another program makes the target after export's check, while the chain
// opens: export refuses the name when it comes to create it, and the file
// stays theirs, neither cut nor removed.
TEST_F(Tool, ExportLeavesATargetMadeAfterItsCheckAsItIs) {
  ToolConsole console;
  // Creates out.raw only when it is absent, so later checks do not write it again.
  console.atCheck = [&] {
    if (!dir_.Exists(L"out.raw")) dir_.WriteFile(L"out.raw", "theirs\n");
  };
  EXPECT_EQ(RunTool({"export", N(L"top.vmdk"), N(L"out.raw")}, &console), 3) << console.err;
  EXPECT_NE(console.err.find("out.raw exists"), std::string::npos) << console.err;
  const std::string kept = dir_.ReadFile(L"out.raw");
  EXPECT_TRUE(kept == "theirs\n") << "out.raw was written over: it holds " << kept.size()
                                   << " bytes";
}

TEST_F(Tool, WriteGoesIntoTheTopDiskOnly) {
  // 70000 bytes from offset 65000 reach byte 134999, spanning grains 0, 1 and 2.
  const std::string patch(70000, '\x5e');
  dir_.WriteFile(L"patch.raw", patch);
  ToolConsole console;
  ASSERT_EQ(RunTool({"write", N(L"top.vmdk"), "65000", N(L"patch.raw")}, &console), 0)
      << console.err;
  std::vector<std::uint8_t> expected = Expected();
  std::fill(expected.begin() + 65000, expected.begin() + 65000 + 70000, 0x5e);
  ToolConsole out;
  ASSERT_EQ(RunTool({"export", N(L"top.vmdk"), N(L"out.raw")}, &out), 0) << out.err;
  EXPECT_TRUE(Bytes(L"out.raw") == expected);
  // mid must not see the write: it reads as the chain without top.
  ASSERT_EQ(RunTool({"export", N(L"mid.vmdk"), N(L"mid.raw")}, &out), 0) << out.err;
  std::vector<std::uint8_t> mid = Expected();
  // Expected holds top's grain 20, but without top mid reads base's grain 20 there.
  std::copy(base_.bytes.begin() + 20 * 65536, base_.bytes.begin() + 21 * 65536,
            mid.begin() + 20 * 65536);  // top's own grain
  EXPECT_TRUE(Bytes(L"mid.raw") == mid);
}

TEST_F(Tool, AStopAtAProgressReportExitsWithOneAndLeavesNoPartialExport) {
  // Checks 1 to 4 are the opens of the chain's four extents; 5 to 7 the
  // export's reports before, between and after its two chunks.
  for (int stopAt : {0, 4, 6}) {
    ToolConsole console;
    console.stopAtCheck = stopAt;
    EXPECT_EQ(RunTool({"export", N(L"top.vmdk"), N(L"out.raw")}, &console), 1) << stopAt;
    EXPECT_NE(console.err.find("stopped"), std::string::npos);
    EXPECT_FALSE(dir_.Exists(L"out.raw"));
  }
  // 1.5 MiB of data from offset 0, which is 24 grains.
  dir_.WriteFile(L"patch.raw", std::string(1536 * 1024, '\x5e'));
  ToolConsole console;
  // Three reports of the read-only parents' extents, three of the writable
  // top's grain tables, one before the first chunk: the stop comes after it.
  console.stopAtCheck = 7;
  // Status 1 is the stop exit, the same as for export.
  EXPECT_EQ(RunTool({"write", N(L"top.vmdk"), "0", N(L"patch.raw")}, &console), 1);
  // The disk opens afterwards: the stop left it whole.
  ToolConsole info;
  EXPECT_EQ(RunTool({"info", N(L"top.vmdk")}, &info), 0) << info.err;
}

TEST_F(Tool, SetParentHintRepointsTheChild) {
  ToolConsole console;
  ASSERT_EQ(RunTool({"set-parent-hint", N(L"top.vmdk"), "base.vmdk"}, &console), 0)
      << console.err;
  EXPECT_EQ(console.err, "");
  ToolConsole info;
  ASSERT_EQ(RunTool({"info", N(L"top.vmdk")}, &info), 0);
  EXPECT_NE(info.out.find("parent hint: base.vmdk\n"), std::string::npos);
  // With top pointing at base, the chain has only two disks, so there is no disk 2.
  EXPECT_EQ(info.out.find("disk 2"), std::string::npos);

  ToolConsole missing;
  // A hint naming a file that does not exist is still written with status 0, with a warning on
  // stderr.
  ASSERT_EQ(RunTool({"set-parent-hint", N(L"top.vmdk"), "elsewhere.vmdk"}, &missing), 0);
  EXPECT_NE(missing.err.find("warning: the new parent"), std::string::npos) << missing.err;

  dir_.WriteFile(L"raw.img", std::string(1024 * 512, '\0'));
  dir_.WriteFile(L"raw.ndi", "NDI 0 1024 4 17 512\n");
  ToolConsole raw;
  // A raw image has no parent hint to set, so the engine answers DISK_E_UNSUPPORTED and the tool
  // exits 3.
  EXPECT_EQ(RunTool({"set-parent-hint", N(L"raw.img"), "base.vmdk"}, &raw), 3);
  EXPECT_NE(raw.err.find("DISK_E_UNSUPPORTED"), std::string::npos) << raw.err;
}

TEST_F(Tool, ChildMakesAnEmptyDeltaThatReadsAsItsParent) {
  ToolConsole console;
  ASSERT_EQ(RunTool({"child", N(L"top.vmdk"), N(L"new.vmdk")}, &console), 0) << console.err;
  ToolConsole out;
  ASSERT_EQ(RunTool({"export", N(L"new.vmdk"), N(L"new.raw")}, &out), 0) << out.err;
  // The new child is empty, so it reads as the whole chain beneath it.
  EXPECT_TRUE(Bytes(L"new.raw") == Expected());
  ToolConsole info;
  ASSERT_EQ(RunTool({"info", N(L"new.vmdk")}, &info), 0) << info.err;
  EXPECT_NE(info.out.find("parent hint: top.vmdk\n"), std::string::npos) << info.out;

  ToolConsole absolute;
  // --absolute writes the parent's full engine path as the hint instead of a name relative to the
  // child.
  ASSERT_EQ(RunTool({"child", N(L"top.vmdk"), N(L"abs.vmdk"), "--absolute"}, &absolute), 0)
      << absolute.err;
  ToolConsole absoluteInfo;
  ASSERT_EQ(RunTool({"info", N(L"abs.vmdk")}, &absoluteInfo), 0);
  EXPECT_NE(absoluteInfo.out.find("parent hint: " + dir_.Engine(L"top.vmdk") + "\n"),
            std::string::npos)
      << absoluteInfo.out;

  ToolConsole wrong;
  // --relative is no option of child, so it is a usage error (2); a missing parent gives 3;
  // neither run may create x.vmdk.
  EXPECT_EQ(RunTool({"child", N(L"top.vmdk"), N(L"x.vmdk"), "--relative"}, &wrong), 2);
  ToolConsole missing;
  EXPECT_EQ(RunTool({"child", N(L"none.vmdk"), N(L"x.vmdk")}, &missing), 3);
  EXPECT_FALSE(dir_.Exists(L"x.vmdk"));
}

}  // namespace
}  // namespace qvt
