// Names of a new child that would replace a file, or that name one file
// twice, are refused before anything is written: every file the user had
// keeps its bytes and nothing new is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildTargets.h"
#include "CreateChildKit.h"
#include "StringTable.h"
#include "resource.h"

namespace qvt {
namespace {

using test::CreateChildTest;
using Names = std::vector<std::wstring>;

const std::string kEmbedded =
    "config.version = \"8\"\r\nide0:0.present = \"TRUE\"\r\nide0:0.fileName = \"base.vmdk\"\r\n"
    "ide0:1.present = \"TRUE\"\r\nide0:1.fileName = \"split.vmdk\"\r\nnvram = \"base.nvram\"\r\n";

struct Collision {
  const char* what;
  const wchar_t* folder;      // chosen
  Names names;                // with Shift: config, two disks, nvram, suspend
  const wchar_t* existing;    // a file already there (null: none)
  bool rename;                // renameVmxExtension
  int message;
  const wchar_t* named;       // the path the message names
};

class CreateChildCollision : public CreateChildTest,
                             public testing::WithParamInterface<Collision> {};

TEST_P(CreateChildCollision, IsRefusedAndTouchesNoFile) {
  const Collision& c = GetParam();
  // A suspended parent with a single-file disk and a split disk, so that
  // every kind of target is there to collide.
  WritePatternDisk(L"base\\base.vmdk");
  WritePatternDisk(L"base\\split.vmdk", 2);
  WriteSuspendState(kEmbedded);
  LoadParent(ParentVmx({L"base.vmdk", L"split.vmdk"}, kSuspendedLine),
             {L"base.vmdk", L"split.vmdk"});
  parts.main.settings.renameVmxExtension = c.rename;
  if (c.existing != nullptr) folder.WriteFile(c.existing, "the user's own file");
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  if (std::wstring(c.folder) != L"base") parts.ui.messageAnswers = {0};
  parts.ui.names.assign(c.names.begin(), c.names.end());
  Create(c.folder, true);

  std::vector<int> expected;
  if (std::wstring(c.folder) != L"base") expected.push_back(IDS_ASK_RELATIVE_PARENT_PATH);
  expected.push_back(c.message);
  ASSERT_EQ(parts.ui.MessageTexts(), expected);
  const auto& refusal = parts.ui.messages.back();
  EXPECT_EQ(refusal.captionId, IDS_CAPTION_ERROR);
  EXPECT_EQ(refusal.kind, MessageKind::kError);
  EXPECT_EQ(refusal.insert, folder.Windows(c.named));
  EXPECT_TRUE(parts.ui.progressRuns.empty());
  ExpectNothingChanged(before);
}

const Names kNames = {L"c.vmx", L"c.vmdk", L"d.vmdk", L"c.nvram", L"c.vmss"};

Names With(std::size_t index, const wchar_t* name) {
  Names names = kNames;
  names[index] = name;
  return names;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CreateChildCollision,
    testing::Values(
        // Files already in the chosen folder.
        Collision{"config", L"child", kNames, L"child\\c.vmx", false, IDS_TARGET_EXISTS,
                  L"child\\c.vmx"},
        Collision{"disk", L"child", kNames, L"child\\c.vmdk", false, IDS_TARGET_EXISTS,
                  L"child\\c.vmdk"},
        Collision{"descriptorOfSplitDisk", L"child", kNames, L"child\\d.vmdk", false,
                  IDS_TARGET_EXISTS, L"child\\d.vmdk"},
        Collision{"extent", L"child", kNames, L"child\\d-s002.vmdk", false, IDS_TARGET_EXISTS,
                  L"child\\d-s002.vmdk"},
        Collision{"nvram", L"child", kNames, L"child\\c.nvram", false, IDS_TARGET_EXISTS,
                  L"child\\c.nvram"},
        Collision{"suspend", L"child", kNames, L"child\\c.vmss", false, IDS_TARGET_EXISTS,
                  L"child\\c.vmss"},
        Collision{"memory", L"child", kNames, L"child\\c.vmem", false, IDS_TARGET_EXISTS,
                  L"child\\c.vmem"},
        Collision{"snapshotList", L"child", kNames, L"child\\c.vmsd", false, IDS_TARGET_EXISTS,
                  L"child\\c.vmsd"},
        Collision{"renamedParentConfig", L"child", kNames, L"base\\base.vmx_QVT", true,
                  IDS_TARGET_EXISTS, L"base\\base.vmx_QVT"},
        // Names of the parent's own files in the parent's folder.
        Collision{"parentsConfig", L"base", With(0, L"base.vmx"), nullptr, false,
                  IDS_TARGET_EXISTS, L"base\\base.vmx"},
        Collision{"parentsDisk", L"base", With(1, L"base.vmdk"), nullptr, false,
                  IDS_TARGET_EXISTS, L"base\\base.vmdk"},
        Collision{"parentsFlatExtent", L"base", With(1, L"base-flat.vmdk"), nullptr, false,
                  IDS_TARGET_EXISTS, L"base\\base-flat.vmdk"},
        Collision{"parentsSplitExtent", L"base", With(2, L"split-f002.vmdk"),
                  nullptr, false, IDS_TARGET_EXISTS, L"base\\split-f002.vmdk"},
        Collision{"parentsNvram", L"base", With(3, L"base.nvram"), nullptr, false,
                  IDS_TARGET_EXISTS, L"base\\base.nvram"},
        Collision{"parentsSuspend", L"base", With(4, L"base.vmss"), nullptr, false,
                  IDS_TARGET_EXISTS, L"base\\base.vmss"},
        Collision{"parentsMemory", L"base", With(4, L"base.xyz"), nullptr, false,
                  IDS_TARGET_EXISTS, L"base\\base.vmem"},
        // Two targets naming one file.
        Collision{"disksDifferingInCase", L"child", With(2, L"C.VMDK"), nullptr, false,
                  IDS_TARGETS_COINCIDE, L"child\\C.VMDK"},
        Collision{"diskNamedAsTheConfig", L"child", With(1, L"c.vmx"), nullptr, false,
                  IDS_TARGETS_COINCIDE, L"child\\c.vmx"},
        Collision{"diskNamedAsAnExtent", L"child", With(1, L"d-s001.vmdk"), nullptr, false,
                  IDS_TARGETS_COINCIDE, L"child\\d-s001.vmdk"},
        Collision{"suspendNamedAsItsMemory", L"child", With(4, L"c.vmem"), nullptr, false,
                  IDS_TARGETS_COINCIDE, L"child\\c.vmem"},
        Collision{"nvramNamedAsTheSnapshotList", L"child", With(3, L"C.vmsd"), nullptr, false,
                  IDS_TARGETS_COINCIDE, L"child\\c.vmsd"},
        Collision{"nvramNamedAsTheLock", L"child", With(3, L"c.vmx.LCK"), nullptr, false,
                  IDS_TARGETS_COINCIDE, L"child\\c.vmx.lck"}),
    [](const testing::TestParamInfo<Collision>& param) { return std::string(param.param.what); });

// Two parent disks of one file name in different folders get one child name
// from the time stamp.
TEST_F(CreateChildTest, ParentDisksOfOneNameInTwoFoldersAreRefused) {
  WritePatternDisk(L"base\\a\\disk.vmdk");
  WritePatternDisk(L"base\\b\\disk.vmdk");
  LoadParent(ParentVmx({L"a\\disk.vmdk", L"b\\disk.vmdk"}), {L"a\\disk.vmdk", L"b\\disk.vmdk"});
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  parts.ui.messageAnswers = {0};
  Create(L"child");
  ASSERT_EQ(parts.ui.MessageTexts(),
            (std::vector<int>{IDS_ASK_RELATIVE_PARENT_PATH, IDS_TARGETS_COINCIDE}));
  EXPECT_EQ(parts.ui.messages[1].insert.substr(0, folder.Windows(L"child\\disk_QVT").size()),
            folder.Windows(L"child\\disk_QVT"));
  ExpectNothingChanged(before);
}

// Two spellings of one file are one target, as the file system resolves them.
TEST(ChildTargetConflicts, ComparesNormalisedPathsWithoutRegardToCase) {
  test::TempFolder dir;
  ChildTargets targets;
  targets.config = dir.Windows(L"child\\sub\\..\\c.vmx");
  targets.disks = {{dir.Windows(L"child\\a.vmdk")}, {dir.Windows(L"child\\.\\C.VMX")}};
  std::wstring path;
  EXPECT_EQ(FindTargetConflict(targets, &path), TargetConflict::kCoincides);
  EXPECT_EQ(path, dir.Windows(L"child\\.\\C.VMX"));

  targets.disks.pop_back();
  EXPECT_EQ(FindTargetConflict(targets, &path), TargetConflict::kNone);
  // An existing file is reported before any pair that coincides.
  targets.disks.push_back({dir.Windows(L"child\\A.vmdk")});
  dir.WriteFile(L"a.nvram", "x");
  targets.nvram = dir.Windows(L"a.nvram");
  EXPECT_EQ(FindTargetConflict(targets, &path), TargetConflict::kExists);
  EXPECT_EQ(path, dir.Windows(L"a.nvram"));
  EXPECT_EQ(TargetPaths(targets).size(), 4u);
}

// The child's lock may be there already (it is copied only where none is),
// but no other target may have its name.
TEST(ChildTargetConflicts, TheLockCountsOnlyForNamesThatCoincide) {
  test::TempFolder dir;
  ChildTargets targets;
  targets.config = dir.Windows(L"c.vmx");
  targets.suspend = SuspendCopyPathsOf(targets.config, dir.Windows(L"c.vmss"));
  targets.disks = {{dir.Windows(L"c.vmdk")}};
  dir.WriteFile(L"c.vmx.lck", "lock");
  EXPECT_EQ(FindTargetConflict(targets, nullptr), TargetConflict::kNone);
  targets.nvram = dir.Windows(L"c.vmx.lck");
  std::wstring path;
  EXPECT_EQ(FindTargetConflict(targets, &path), TargetConflict::kExists)
      << "the existing lock is the nvram's target";
  std::filesystem::remove(dir.Native(L"c.vmx.lck"));
  targets.nvram = dir.Windows(L"C.VMX.lck");
  EXPECT_EQ(FindTargetConflict(targets, &path), TargetConflict::kCoincides);
  EXPECT_EQ(path, dir.Windows(L"c.vmx.lck"));
}

}  // namespace
}  // namespace qvt
