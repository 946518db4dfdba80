#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CreatedFiles.h"
#include "FrameTestKit.h"
#include "SuspendCopy.h"
#include "TempFolder.h"
#include "VmssBuilder.h"

namespace qvt {
namespace {

using Names = std::vector<std::wstring>;

struct PathsCase {
  const wchar_t* config;
  const wchar_t* suspend;
  SuspendCopyPaths expected;
};

TEST(SuspendCopyPathsTest, StemsOfTheSuspendFileAndTheConfiguration) {
  const PathsCase cases[] = {
      {L"Z:\\vm\\base.vmx", L"Z:\\vm\\base-Snapshot1.vmss",
       {L"Z:\\vm\\base-Snapshot1.vmss", L"Z:\\vm\\base-Snapshot1.vmem", L"Z:\\vm\\base.vmsd",
        L"Z:\\vm\\base.vmx.lck"}},
      // A configuration renamed by an earlier child keeps its stem.
      {L"Z:\\vm\\base.vmx_QVT", L"Z:\\vm\\state\\s.vmss",
       {L"Z:\\vm\\state\\s.vmss", L"Z:\\vm\\state\\s.vmem", L"Z:\\vm\\base.vmsd",
        L"Z:\\vm\\base.vmx_QVT.lck"}},
      // A dot in a folder name is no extension.
      {L"Z:\\vm.old\\base", L"Z:\\vm.old\\s", {L"Z:\\vm.old\\s", L"Z:\\vm.old\\s.vmem",
                                              L"Z:\\vm.old\\base.vmsd", L"Z:\\vm.old\\base.lck"}},
      {L"Z:\\a.b\\c.d.vmx", L"Z:\\a.b\\c.d.vmss",
       {L"Z:\\a.b\\c.d.vmss", L"Z:\\a.b\\c.d.vmem", L"Z:\\a.b\\c.d.vmsd", L"Z:\\a.b\\c.d.vmx.lck"}},
  };
  for (const PathsCase& c : cases) {
    SCOPED_TRACE(std::wstring(c.config) + L" " + c.suspend);
    const SuspendCopyPaths paths = SuspendCopyPathsOf(c.config, c.suspend);
    EXPECT_EQ(paths.suspend, c.expected.suspend);
    EXPECT_EQ(paths.memory, c.expected.memory);
    EXPECT_EQ(paths.snapshotList, c.expected.snapshotList);
    EXPECT_EQ(paths.lock, c.expected.lock);
  }
}

// Counts the progress reports the worker makes; answers as scripted.
class CountingFrameUi : public test::ScriptedFrameUi {
 public:
  int reports = 0;

  int RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                      const std::wstring* line2) override {
    return ScriptedFrameUi::RunWithProgress(
        [this, &worker](ProgressReport, void*) { return worker(&Count, this); }, line1, line2);
  }

 private:
  static bool Count(std::uint32_t, std::uint32_t, void* context) {
    auto* self = static_cast<CountingFrameUi*>(context);
    ++self->reports;
    return self->progressGoesOn;
  }
};

// A suspended parent in "base" and an empty folder "child" for the copy.
class SuspendCopyTest : public testing::Test {
 protected:
  test::TempFolder folder;
  CountingFrameUi ui;
  CreatedFiles created;
  std::string suspend;
  // Three times the system copy's 1 MiB chunk, so that it reports more than once.
  const std::string memory = std::string(3 * 1024 * 1024, 'm') + "end";

  void SetUp() override {
    std::filesystem::create_directory(folder.Native(L"base"));
    std::filesystem::create_directory(folder.Native(L"child"));
    folder.WriteFile(L"base\\base.vmx", "checkpoint.vmState = \"base.vmss\"\n");
    const std::vector<std::uint8_t> bytes = test::SimpleVmss("checkpoint.vmState = \"\"\n");
    suspend.assign(bytes.begin(), bytes.end());
    folder.WriteFile(L"base\\base.vmss", suspend);
    folder.WriteFile(L"base\\base.vmem", memory);
    folder.WriteFile(L"base\\base.vmsd", ".encoding = \"Shift_JIS\"\n");
    folder.WriteFile(L"base\\base.vmx.lck", "lock");
  }

  bool Copy() {
    return CopySuspendFiles(ui, folder.Windows(L"base\\base.vmx"),
                            folder.Windows(L"child\\child.vmx"),
                            folder.Windows(L"base\\base.vmss"),
                            folder.Windows(L"child\\child.vmss"), &created);
  }
  bool CopyTo(const std::wstring& config, const std::wstring& suspendFile) {
    return CopySuspendFiles(ui, folder.Windows(L"base\\base.vmx"), folder.Windows(config),
                            folder.Windows(L"base\\base.vmss"), folder.Windows(suspendFile),
                            &created);
  }
  // Every file under the test folder (native names, which need not convert
  // to wide text) with its size and a digest of its bytes: the memory file is
  // too large to print on a failure.
  std::map<std::string, std::pair<std::size_t, std::size_t>> Files() const {
    std::map<std::string, std::pair<std::size_t, std::size_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Native())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      files[std::filesystem::relative(entry.path(), folder.Native()).string()] = {
          bytes.size(), std::hash<std::string>()(bytes)};
    }
    return files;
  }
  Names Windows(const Names& names) const {
    Names paths;
    for (const std::wstring& name : names) paths.push_back(folder.Windows(name));
    return paths;
  }
};

TEST_F(SuspendCopyTest, CopiesTheFourFilesAndRecordsThem) {
  ASSERT_TRUE(Copy());
  EXPECT_EQ(folder.ReadFile(L"child\\child.vmss"), suspend);
  EXPECT_EQ(folder.ReadFile(L"child\\child.vmem"), memory);
  EXPECT_EQ(folder.ReadFile(L"child\\child.vmsd"), ".encoding = \"Shift_JIS\"\n");
  EXPECT_EQ(folder.ReadFile(L"child\\child.vmx.lck"), "lock");
  EXPECT_EQ(created.Paths(), Windows({L"child\\child.vmss", L"child\\child.vmx.lck",
                                      L"child\\child.vmem", L"child\\child.vmsd"}));
  // Only the memory file goes under the progress dialog, named by both paths.
  ASSERT_EQ(ui.progressRuns.size(), 1u);
  EXPECT_TRUE(ui.progressRuns[0].hasLine1);
  EXPECT_TRUE(ui.progressRuns[0].hasLine2);
  EXPECT_EQ(ui.progressRuns[0].line1, folder.Windows(L"base\\base.vmem"));
  EXPECT_EQ(ui.progressRuns[0].line2, folder.Windows(L"child\\child.vmem"));
  EXPECT_EQ(ui.progressRuns[0].result, 0);
#ifdef _WIN32
  // The system's copy reports when it pleases (Wine: once, at the end).
  EXPECT_GE(ui.reports, 1);
#else
  // The POSIX copy reports after each of its chunks.
  EXPECT_GT(ui.reports, 1);
#endif
  // The parent's files are as they were.
  EXPECT_EQ(folder.ReadFile(L"base\\base.vmss"), suspend);
  EXPECT_EQ(folder.ReadFile(L"base\\base.vmem"), memory);
}

TEST_F(SuspendCopyTest, ALockFolderOrAMissingLockIsNotCopied) {
  // Newer players keep the lock as a folder of lock files.
  std::filesystem::remove(folder.Native(L"base\\base.vmx.lck"));
  std::filesystem::create_directory(folder.Native(L"base\\base.vmx.lck"));
  ASSERT_TRUE(Copy());
  EXPECT_FALSE(folder.Exists(L"child\\child.vmx.lck"));
  EXPECT_EQ(created.Paths(),
            Windows({L"child\\child.vmss", L"child\\child.vmem", L"child\\child.vmsd"}));

  std::filesystem::remove(folder.Native(L"base\\base.vmx.lck"));
  CreatedFiles again;
  ASSERT_TRUE(CopySuspendFiles(ui, folder.Windows(L"base\\base.vmx"),
                               folder.Windows(L"child\\other.vmx"),
                               folder.Windows(L"base\\base.vmss"),
                               folder.Windows(L"child\\other.vmss"), &again));
  EXPECT_FALSE(folder.Exists(L"child\\other.vmx.lck"));
  EXPECT_EQ(again.Paths().size(), 3u);
}

TEST_F(SuspendCopyTest, AChildsOwnLockIsLeftAlone) {
  folder.WriteFile(L"child\\child.vmx.lck", "theirs");
  ASSERT_TRUE(Copy());
  EXPECT_EQ(folder.ReadFile(L"child\\child.vmx.lck"), "theirs");
  for (const std::wstring& path : created.Paths()) {
    EXPECT_NE(path, folder.Windows(L"child\\child.vmx.lck"));
  }
}

TEST_F(SuspendCopyTest, ACancelledMemoryCopyFailsAndLeavesNoMemoryFile) {
  ui.progressGoesOn = false;
  EXPECT_FALSE(Copy());
  ASSERT_EQ(ui.progressRuns.size(), 1u);
  EXPECT_NE(ui.progressRuns[0].result, 0);
  EXPECT_FALSE(folder.Exists(L"child\\child.vmem"));
  EXPECT_FALSE(folder.Exists(L"child\\child.vmsd")) << "nothing is copied after the cancel";
  // What was made before the cancel is recorded for the caller's undo; the
  // cancelled copy removed its own target and is not.
  EXPECT_EQ(created.Paths(), Windows({L"child\\child.vmss", L"child\\child.vmx.lck"}));
  EXPECT_TRUE(created.DeleteAll().empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder.Native(L"child")));
}

TEST_F(SuspendCopyTest, AnExistingTargetRefusesTheCopyAndStays) {
  for (const wchar_t* name : {L"child\\child.vmss", L"child\\child.vmem", L"child\\child.vmsd"}) {
    SCOPED_TRACE(name);
    folder.WriteFile(name, "theirs\r\n");
    const auto before = Files();
    CreatedFiles made;
    EXPECT_FALSE(CopySuspendFiles(ui, folder.Windows(L"base\\base.vmx"),
                                  folder.Windows(L"child\\child.vmx"),
                                  folder.Windows(L"base\\base.vmss"),
                                  folder.Windows(L"child\\child.vmss"), &made));
    EXPECT_TRUE(made.Paths().empty());
    EXPECT_TRUE(made.DeleteAll().empty());
    EXPECT_EQ(Files(), before) << "nothing made, nothing changed";
    EXPECT_EQ(folder.ReadFile(name), "theirs\r\n");
    EXPECT_TRUE(ui.progressRuns.empty());
    std::filesystem::remove(folder.Native(name));
  }
}

TEST_F(SuspendCopyTest, TargetsThatAreOneFileOrAParentsFileAreRefused) {
  struct Case {
    const wchar_t* config;
    const wchar_t* suspend;
  };
  // None of these targets exists on a case-sensitive file system; compared
  // ignoring case, as the player's file system does, each is another target
  // or one of the parent's files.
  const Case cases[] = {
      {L"child\\child.vmx", L"child\\c.vmem"},                  // suspend = memory
      {L"child\\child.vmx", L"child\\Child.vmsd"},              // suspend = snapshot list
      {L"child\\c.vmx", L"child\\state\\..\\C.vmsd"},           // suspend = snapshot list
      {L"child\\c.vmx", L"child\\c.VMEM"},                      // memory c.vmem = suspend
      {L"child\\child.vmx", L"child\\..\\base\\Base.vmss"},     // the parent's suspend
      {L"child\\child.vmx", L"child\\..\\base\\BASE.x"},        // the parent's memory
      {L"child\\child.vmx", L"base\\BASE.VMX.LCK"},             // the parent's lock
      {L"base\\Base.vmx", L"child\\child.vmss"},                // the parent's snapshot list
  };
  const auto before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.config) + L" " + c.suspend);
    EXPECT_FALSE(CopyTo(c.config, c.suspend));
    EXPECT_TRUE(created.Paths().empty());
    EXPECT_EQ(Files(), before);
    EXPECT_TRUE(ui.progressRuns.empty());
  }
}

TEST_F(SuspendCopyTest, AMemoryNameWithoutEngineFormCopiesNothing) {
  // U+0100 has no Shift_JIS form.
  std::filesystem::create_directory(folder.Native(L"child\\\u0100"));
  const auto before = Files();
  EXPECT_FALSE(CopyTo(L"child\\\u0100\\child.vmx", L"child\\\u0100\\child.vmss"));
  EXPECT_TRUE(created.Paths().empty());
  EXPECT_EQ(Files(), before);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Native(L"child\\\u0100")));
  EXPECT_TRUE(ui.progressRuns.empty());
}

TEST_F(SuspendCopyTest, AMissingFileFailsAtItsStep) {
  struct Case {
    const wchar_t* missing;
    std::size_t progressRuns;
    Names recorded;
  };
  // Only the copies that succeeded are recorded.
  const Case cases[] = {
      {L"base.vmss", 0, {}},
      {L"base.vmem", 1, {L"child.vmss", L"child.vmx.lck"}},
      {L"base.vmsd", 1, {L"child.vmss", L"child.vmx.lck", L"child.vmem"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    test::TempFolder other;
    std::filesystem::create_directory(other.Native(L"child"));
    for (const wchar_t* name : {L"base.vmx", L"base.vmss", L"base.vmem", L"base.vmsd"}) {
      if (std::wstring(name) != c.missing) other.WriteFile(name, "x");
    }
    other.WriteFile(L"base.vmx.lck", "lock");
    test::ScriptedFrameUi user;
    CreatedFiles made;
    EXPECT_FALSE(CopySuspendFiles(user, other.Windows(L"base.vmx"),
                                  other.Windows(L"child\\child.vmx"), other.Windows(L"base.vmss"),
                                  other.Windows(L"child\\child.vmss"), &made));
    EXPECT_EQ(user.progressRuns.size(), c.progressRuns);
    Names recorded;
    for (const std::wstring& name : c.recorded) recorded.push_back(other.Windows(L"child\\" + name));
    EXPECT_EQ(made.Paths(), recorded);
    EXPECT_FALSE(other.Exists(L"child\\" + std::wstring(c.missing).replace(0, 4, L"child")));
  }
}

}  // namespace
}  // namespace qvt
