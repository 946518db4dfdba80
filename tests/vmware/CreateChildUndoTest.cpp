// A child of a parent whose files are read-only keeps their mark, and the
// undo of a failed creation removes exactly this run's files, read-only
// ones too, and tells the user what it could not put back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CreateChildKit.h"
#include "ReadOnlyMark.h"
#include "StringTable.h"
#include "SuspendFile.h"
#include "TextForms.h"
#include "resource.h"

namespace qvt {
namespace {

using test::CreateChildTest;
using Names = std::vector<std::wstring>;

const std::string kEmbedded =
    "config.version = \"8\"\r\nide0:0.present = \"TRUE\"\r\nide0:0.fileName = \"base.vmdk\"\r\n"
    "nvram = \"base.nvram\"\r\n";

// The state files a suspended parent's child copies, by extension.
const wchar_t* const kStateExtensions[] = {L".nvram", L".vmss", L".vmem", L".vmsd"};

class CreateChildFromReadOnly : public CreateChildTest {
 protected:
  void TearDown() override {
    // Windows removes no read-only file with the temporary folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Native())) {
      if (entry.is_regular_file()) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
      }
    }
    CreateChildTest::TearDown();
  }

  // A suspended parent whose nvram and state files are read-only.
  void LoadReadOnlyParent(const std::vector<std::wstring>& disks) {
    WriteSuspendState(kEmbedded);
    LoadParent(ParentVmx(disks, kSuspendedLine), disks);
    for (const wchar_t* extension : kStateExtensions) {
      ASSERT_TRUE(SetReadOnlyFile(folder.Windows(L"base\\base" + std::wstring(extension)),
                                            true));
    }
  }

  bool IsReadOnly(const std::wstring& name) {
    bool readOnly = false;
    EXPECT_TRUE(IsReadOnlyFile(folder.Windows(name), &readOnly)) << WideToAnsi(name);
    return readOnly;
  }
};

// Root may write to a read-only file anyway; the marks are what is checked.
TEST_F(CreateChildFromReadOnly, TheChildsCopiesAreReadOnlyLikeTheParents) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadReadOnlyParent({L"base.vmdk"});
  parts.ui.messageAnswers = {0};
  Create(L"child");
  ASSERT_EQ(parts.ui.MessageTexts(), std::vector<int>{IDS_ASK_RELATIVE_PARENT_PATH});
  CQVTNode* child = Child();
  ASSERT_NE(child, nullptr);
  const std::wstring stem = L"child\\base" + SuffixOf(*child);
  for (const wchar_t* extension : kStateExtensions) {
    const std::wstring parentFile = L"base\\base" + std::wstring(extension);
    const std::wstring childFile = stem + extension;
    EXPECT_TRUE(IsReadOnly(childFile)) << WideToAnsi(childFile);
    EXPECT_TRUE(IsReadOnly(parentFile)) << WideToAnsi(parentFile);
    EXPECT_EQ(std::filesystem::status(folder.Native(childFile)).permissions(),
              std::filesystem::status(folder.Native(parentFile)).permissions())
        << WideToAnsi(childFile);
  }
  EXPECT_EQ(folder.ReadFile(stem + L".nvram"), "NVRAM of the parent");
  EXPECT_TRUE(folder.ReadFile(stem + L".vmem") == folder.ReadFile(L"base\\base.vmem"));
  // The suspend file's block was rewritten through the mark.
  SuspendConfigBlock block;
  ASSERT_TRUE(ReadSuspendConfig(folder.Windows(stem + L".vmss"), &block));
  const std::string embedded(block.bytes.begin(), block.bytes.end());
  EXPECT_NE(embedded.find("base" + WideToAnsi(SuffixOf(*child)) + ".vmdk"), std::string::npos)
      << embedded;
  EXPECT_FALSE(IsReadOnly(child->vmxFile.empty() ? L"" : L"child\\" + child->vmxFile))
      << "the configuration is written, not copied";
}

// The engine refuses the second disk's child after every state file was
// copied: the read-only copies go, the parent's keep their mark.
TEST_F(CreateChildFromReadOnly, TheUndoRemovesReadOnlyCopies) {
  WritePatternDisk(L"base\\base.vmdk");
  WritePatternDisk(L"base\\long.vmdk");
  folder.WriteFile(L"base\\long.vmdk",
                   folder.ReadFile(L"base\\long.vmdk") + "# " + std::string(11000, 'x') + "\n");
  LoadReadOnlyParent({L"base.vmdk", L"long.vmdk"});
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  Create(L"base");
  ASSERT_EQ(parts.ui.MessageTexts(), std::vector<int>{IDS_VMX_WRITE_FAILED});
  EXPECT_EQ(parts.ui.progressRuns.size(), 1u) << "the state was copied before the disks";
  ExpectNothingChanged(before);
  for (const wchar_t* extension : kStateExtensions) {
    EXPECT_TRUE(IsReadOnly(L"base\\base" + std::wstring(extension))) << WideToAnsi(extension);
  }
}

TEST_F(CreateChildTest, AnNvramThatCannotBeCopiedIsUndone) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  // A folder where the nvram should be: the parent names it, the copy fails.
  std::filesystem::remove(folder.Native(L"base\\base.nvram"));
  std::filesystem::create_directory(folder.Native(L"base\\base.nvram"));
  folder.WriteFile(L"base\\base.nvram\\inside", "x");
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  Create(L"base");
  ASSERT_EQ(parts.ui.MessageTexts(), std::vector<int>{IDS_SUSPEND_COPY_FAILED});
  EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_ERROR);
  ExpectNothingChanged(before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Native(L"base")),
                          std::filesystem::directory_iterator()),
            4)
      << "base.vmx, base.vmdk, base-flat.vmdk and the nvram folder";
}

// The child shares the parent's nvram when it is not copied: the undo of a
// child in the parent's folder leaves it where it is.
TEST_F(CreateChildTest, AnUndoWithoutNvramCopyKeepsTheParentsNvram) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  parts.main.settings.copyNvram = false;
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  parts.tree.failInsertAfter = static_cast<int>(parts.tree.ItemCount());
  Create(L"base");
  ASSERT_EQ(parts.ui.MessageTexts(), std::vector<int>{IDS_VMX_WRITE_FAILED});
  ExpectNothingChanged(before);
  EXPECT_EQ(folder.ReadFile(L"base\\base.nvram"), "NVRAM of the parent");
}

// Something takes the parent configuration's old name while the child is
// added; the child goes, and the document names the configuration by the
// name it now has, in memory and on the disk.
TEST_F(CreateChildTest, AParentConfigurationThatCannotGetItsNameBackKeepsTheNewOne) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  parts.main.settings.renameVmxExtension = true;
  const std::string config = folder.ReadFile(L"base\\base.vmx");
  test::FolderSnapshot expected = test::SnapshotOf(folder);
  const std::filesystem::path base("base");
  expected.erase((base / "base.vmx").generic_string());
  expected[(base / "base.vmx_QVT").generic_string()] = config;
  parts.tree.failInsertAfter = static_cast<int>(parts.tree.ItemCount());
  parts.tree.onInsertRefused = [this] {
    std::filesystem::create_directory(folder.Native(L"base\\base.vmx"));
  };
  Create(L"base");

  ASSERT_EQ(parts.ui.MessageTexts(),
            (std::vector<int>{IDS_VMX_WRITE_FAILED, IDS_PARENT_NAME_NOT_RESTORED}));
  EXPECT_EQ(parts.ui.messages[1].captionId, IDS_CAPTION_ERROR);
  EXPECT_EQ(parts.ui.messages[1].insert,
            folder.Windows(L"base\\base.vmx") + L"\n\u2192 " + folder.Windows(L"base\\base.vmx_QVT"));
  EXPECT_EQ(root->vmxFile, L"base.vmx_QVT");
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(parts.tree.ItemCount(), 1u);
  const std::shared_ptr<CQVTNode> saved = Saved();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->vmxFile, L"base.vmx_QVT");
  EXPECT_TRUE(saved->children.empty());
  // The child's files went; the parent's configuration has its new name.
  test::FolderSnapshot after = test::SnapshotOf(folder);
  after.erase("doc.qvt");
  expected.erase("doc.qvt");
  EXPECT_TRUE(after == expected);
  for (const auto& file : after) {
    EXPECT_TRUE(expected.count(file.first) != 0) << file.first << " was left behind";
  }
}

// Files of the run that became folders cannot be deleted as files: the
// user is told which, newest first, one a line.
TEST_F(CreateChildTest, TheUndoNamesTheFilesItCouldNotRemove) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  parts.ui.names = {L"c.vmx", L"c.vmdk", L"c.nvram"};
  parts.tree.failInsertAfter = static_cast<int>(parts.tree.ItemCount());
  parts.tree.onInsertRefused = [this] {
    for (const wchar_t* name : {L"base\\c.nvram", L"base\\c.vmx"}) {
      std::filesystem::remove(folder.Native(name));
      std::filesystem::create_directory(folder.Native(name));
      folder.WriteFile(std::wstring(name) + L"\\inside", "x");
    }
  };
  Create(L"base", true);
  ASSERT_EQ(parts.ui.MessageTexts(),
            (std::vector<int>{IDS_VMX_WRITE_FAILED, IDS_CREATED_FILES_LEFT}));
  EXPECT_EQ(parts.ui.messages[1].captionId, IDS_CAPTION_ERROR);
  EXPECT_EQ(parts.ui.messages[1].insert,
            folder.Windows(L"base\\c.vmx") + L"\n" + folder.Windows(L"base\\c.nvram"));
  EXPECT_FALSE(folder.Exists(L"base\\c.vmdk"));
  EXPECT_FALSE(folder.Exists(L"base\\c-flat.vmdk"));
  EXPECT_TRUE(root->children.empty());
}

}  // namespace
}  // namespace qvt
