// Creating the child of a suspended VMware machine: its state files are
// copied, the configuration copy inside the suspend file names the child's
// files within the unchanged block, and a failure at any step of the copy
// leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CreateChildKit.h"
#include "StringTable.h"
#include "SuspendFile.h"
#include "TextForms.h"
#include "VmxEmbedded.h"
#include "VmssBuilder.h"
#include "resource.h"

namespace qvt {
namespace {

using test::CreateChildTest;
using Names = std::vector<std::wstring>;

// The configuration copy a suspended "base" carries.
const std::string kEmbedded =
    "config.version = \"8\"\r\nide0:0.present = \"TRUE\"\r\nide0:0.fileName = \"base.vmdk\"\r\n"
    "nvram = \"base.nvram\"\r\nchecksum = \"1\"\r\n";

std::vector<std::string> EmbeddedLines(const std::wstring& suspendFile) {
  SuspendConfigBlock block;
  std::vector<std::string> lines;
  if (!ReadSuspendConfig(suspendFile, &block) || !SplitSuspendConfigLines(block.bytes, &lines)) {
    ADD_FAILURE() << "the configuration copy of the child's suspend file cannot be read";
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

class CreateSuspendedChild : public CreateChildTest,
                             public testing::WithParamInterface<const wchar_t*> {};

TEST_P(CreateSuspendedChild, CopiesTheStateAndRewritesTheConfigurationCopyInItsBlock) {
  const std::wstring chosen = GetParam();
  WritePatternDisk(L"base\\base.vmdk");
  WriteSuspendState(kEmbedded);
  LoadParent(ParentVmx({L"base.vmdk"}, kSuspendedLine), {L"base.vmdk"});
  if (chosen != L"base") parts.ui.messageAnswers = {0};
  Create(chosen);
  CQVTNode* child = Child();
  ASSERT_NE(child, nullptr);
  const std::string s = WideToAnsi(SuffixOf(*child));
  const std::wstring w = SuffixOf(*child);
  const std::wstring at = chosen + L"\\";

  // The child's configuration names its own suspend file and nvram.
  const std::string vmx = folder.ReadFile(at + child->vmxFile);
  EXPECT_NE(vmx.find("checkpoint.vmState = \"base" + s + ".vmss\""), std::string::npos) << vmx;
  EXPECT_NE(vmx.find("nvram = \"base" + s + ".nvram\""), std::string::npos) << vmx;

  // The suspend file: the parent's bytes but for the configuration block,
  // which keeps its size and names the child's disk and nvram.
  const std::string parentVmss = folder.ReadFile(L"base\\base.vmss");
  const std::string childVmss = folder.ReadFile(at + L"base" + w + L".vmss");
  ASSERT_EQ(childVmss.size(), parentVmss.size());
  SuspendConfigBlock parentBlock, childBlock;
  ASSERT_TRUE(ReadSuspendConfig(folder.Windows(L"base\\base.vmss"), &parentBlock));
  ASSERT_TRUE(ReadSuspendConfig(folder.Windows(at + L"base" + w + L".vmss"), &childBlock));
  EXPECT_EQ(childBlock.offset, parentBlock.offset);
  EXPECT_EQ(childBlock.bytes.size(), 4096u);
  const std::size_t blockStart = static_cast<std::size_t>(parentBlock.offset);
  EXPECT_TRUE(childVmss.substr(0, blockStart) == parentVmss.substr(0, blockStart));
  EXPECT_TRUE(childVmss.substr(blockStart + 4096) == parentVmss.substr(blockStart + 4096));
  const std::string embedded = Joined(EmbeddedLines(folder.Windows(at + L"base" + w + L".vmss")));
  EXPECT_EQ(embedded, "config.version = \"8\"\r\nide0:0.present = \"TRUE\"\r\n"
                      "ide0:0.fileName = \"base" + s + ".vmdk\"\r\n"
                      "nvram = \"base" + s + ".nvram\"\r\nchecksum = \"1\"\r\n");

  // The memory and snapshot list are copied, the memory under the progress
  // dialog with both paths shown.
  EXPECT_TRUE(folder.ReadFile(at + L"base" + w + L".vmem") == folder.ReadFile(L"base\\base.vmem"));
  EXPECT_EQ(folder.ReadFile(at + L"base" + w + L".vmsd"), folder.ReadFile(L"base\\base.vmsd"));
  ASSERT_EQ(parts.ui.progressRuns.size(), 1u);
  EXPECT_EQ(parts.ui.progressRuns[0].line1, folder.Windows(L"base\\base.vmem"));
  EXPECT_EQ(parts.ui.progressRuns[0].line2, folder.Windows(at + L"base" + w + L".vmem"));
  ExpectChildDisksReadAsParents(*child);
}

INSTANTIATE_TEST_SUITE_P(Folders, CreateSuspendedChild, testing::Values(L"base", L"child"),
                         [](const testing::TestParamInfo<const wchar_t*>& param) {
                           return WideToAnsi(param.param);
                         });

// The child's names, chosen with Shift so that the rewritten copy's length
// is known: longer than the parent's copy.
const Names kShiftNames = {L"child-one.vmx", L"child-one.vmdk", L"child-one.nvram",
                           L"child-one.vmss"};

// The rewritten copy as the creation makes it, for those names.
std::size_t RewrittenLength() {
  std::vector<std::uint8_t> block(kEmbedded.begin(), kEmbedded.end());
  std::vector<std::string> lines;
  EXPECT_TRUE(SplitSuspendConfigLines(block, &lines));
  EXPECT_TRUE(RewriteEmbeddedVmx(&lines, {L"base.vmdk"}, {L"child-one.vmdk"}, L"child-one.nvram",
                                 false));
  return Joined(lines).size();
}

TEST_F(CreateChildTest, ARewrittenCopyThatFillsItsBlockExactlyFailsAndLeavesNothing) {
  const std::size_t length = RewrittenLength();
  ASSERT_GT(length, kEmbedded.size());
  WritePatternDisk(L"base\\base.vmdk");
  WriteSuspendState(kEmbedded, static_cast<std::uint32_t>(length));
  LoadParent(ParentVmx({L"base.vmdk"}, kSuspendedLine), {L"base.vmdk"});
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  parts.ui.names.assign(kShiftNames.begin(), kShiftNames.end());
  Create(L"base", true);
  ASSERT_EQ(parts.ui.MessageTexts(), std::vector<int>{IDS_VMX_WRITE_FAILED});
  EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_ERROR);
  ExpectNothingChanged(before);
}

TEST_F(CreateChildTest, ARewrittenCopyOneByteShortOfItsBlockFits) {
  const std::size_t length = RewrittenLength();
  WritePatternDisk(L"base\\base.vmdk");
  WriteSuspendState(kEmbedded, static_cast<std::uint32_t>(length + 1));
  LoadParent(ParentVmx({L"base.vmdk"}, kSuspendedLine), {L"base.vmdk"});
  parts.ui.names.assign(kShiftNames.begin(), kShiftNames.end());
  Create(L"base", true);
  EXPECT_TRUE(parts.ui.messages.empty());
  ASSERT_NE(Child(), nullptr);
  SuspendConfigBlock block;
  ASSERT_TRUE(ReadSuspendConfig(folder.Windows(L"base\\child-one.vmss"), &block));
  ASSERT_EQ(block.bytes.size(), length + 1);
  EXPECT_EQ(block.bytes[length], 0) << "the text is followed by a NUL inside the block";
  EXPECT_NE(Joined(EmbeddedLines(folder.Windows(L"base\\child-one.vmss")))
                .find("ide0:0.fileName = \"child-one.vmdk\""),
            std::string::npos);
}

// The engine refuses the second disk's child only when it writes it (its
// descriptor is too long for the embedded area): by then the state files,
// the configuration and the first disk's child are made, and all go.
TEST_F(CreateChildTest, AChildDiskTheEngineRefusesTakesEverythingMadeBeforeWithIt) {
  WritePatternDisk(L"base\\base.vmdk");
  WritePatternDisk(L"base\\long.vmdk");
  folder.WriteFile(L"base\\long.vmdk",
                   folder.ReadFile(L"base\\long.vmdk") + "# " + std::string(11000, 'x') + "\n");
  WriteSuspendState(kEmbedded);
  LoadParent(ParentVmx({L"base.vmdk", L"long.vmdk"}, kSuspendedLine),
             {L"base.vmdk", L"long.vmdk"});
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  Create(L"base");
  ASSERT_EQ(parts.ui.MessageTexts(), std::vector<int>{IDS_VMX_WRITE_FAILED});
  EXPECT_EQ(parts.ui.progressRuns.size(), 1u) << "the state was copied before the disks";
  ExpectNothingChanged(before);
}

// Every failure of the state copy, with what the user is told; nothing of
// the child stays, and the parent's files are untouched.
struct StateFailure {
  const char* what;
  int message;
};

class CreateSuspendedChildFails : public CreateChildTest,
                                  public testing::WithParamInterface<StateFailure> {};

TEST_P(CreateSuspendedChildFails, LeavesNothingBehind) {
  const std::string what = GetParam().what;
  WritePatternDisk(L"base\\base.vmdk");
  WriteSuspendState(kEmbedded);
  if (what == "badMagic") {
    std::string vmss = folder.ReadFile(L"base\\base.vmss");
    vmss[0] = 'X';
    folder.WriteFile(L"base\\base.vmss", vmss);
  } else if (what == "controlByteInCopy") {
    WriteSuspendState("config.version = \"8\"\r\n\x01\r\n");
  } else if (what == "noMemoryFile") {
    std::filesystem::remove(folder.Native(L"base\\base.vmem"));
  } else if (what == "noSnapshotList") {
    std::filesystem::remove(folder.Native(L"base\\base.vmsd"));
  } else if (what == "memoryCopyCancelled") {
    parts.ui.progressGoesOn = false;
  }
  LoadParent(ParentVmx({L"base.vmdk"}, kSuspendedLine), {L"base.vmdk"});
  folder.WriteFile(L"base\\base.vmx.lck", "lock");
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  Create(L"base");
  ASSERT_EQ(parts.ui.MessageTexts(), std::vector<int>{GetParam().message});
  EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_ERROR);
  ExpectNothingChanged(before);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CreateSuspendedChildFails,
    testing::Values(StateFailure{"badMagic", IDS_VMSS_READ_FAILED},
                    StateFailure{"controlByteInCopy", IDS_VMSS_READ_FAILED},
                    StateFailure{"noMemoryFile", IDS_SUSPEND_COPY_FAILED},
                    StateFailure{"noSnapshotList", IDS_SUSPEND_COPY_FAILED},
                    StateFailure{"memoryCopyCancelled", IDS_SUSPEND_COPY_FAILED}),
    [](const testing::TestParamInfo<StateFailure>& param) { return std::string(param.param.what); });

}  // namespace
}  // namespace qvt
