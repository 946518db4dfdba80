// Creating the child of a powered-off VMware machine: where its files go,
// what they are named, what the node and the document get, and what a
// refused or failed creation leaves (nothing).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ChildDiskKit.h"
#include "CreateChildKit.h"
#include "QvtDocument.h"
#include "StringTable.h"
#include "TextForms.h"
#include "resource.h"

namespace qvt {
namespace {

using test::CreateChildTest;
using Names = std::vector<std::wstring>;

bool IsSuffix(const std::wstring& suffix) {
  return std::regex_match(WideToAnsi(suffix), std::regex("_QVT[0-9]{14}"));
}

TEST_F(CreateChildTest, InTheParentsFolderAsksNothingAndNamesFilesWithOneSuffix) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  Create(L"base");

  EXPECT_TRUE(parts.ui.messages.empty());
  ASSERT_EQ(parts.ui.browses.size(), 1u);
  EXPECT_EQ(parts.ui.browses[0].titleId, IDS_TITLE_WHERE_TO_CREATE);
  EXPECT_EQ(parts.ui.browses[0].start, folder.Windows(L"base"));
  CQVTNode* child = Child();
  ASSERT_NE(child, nullptr);
  const std::wstring suffix = SuffixOf(*child);
  ASSERT_TRUE(IsSuffix(suffix)) << WideToAnsi(child->title);

  // The node's fields.
  EXPECT_EQ(child->title, L"base" + suffix);
  EXPECT_EQ(child->directory, folder.Windows(L"base"));
  EXPECT_FALSE(child->directoryAbsolute);
  EXPECT_EQ(child->vmxFile, L"base" + suffix + L".vmx");
  EXPECT_EQ(child->hardDiskList, Names{L"base" + suffix + L".vmdk"});
  EXPECT_EQ(child->explanation, L"説明\r\n二行目");
  EXPECT_TRUE(child->hasWindowPos);
  EXPECT_EQ(child->windowPos.x, 12);
  EXPECT_EQ(child->windowPos.y, 34);
  EXPECT_EQ(child->parent, root.get());
  EXPECT_TRUE(child->children.empty());

  // The files beside the parent's: configuration, disk, nvram copy; no state
  // files of a suspended machine.
  const std::string s = WideToAnsi(suffix);
  const std::string vmx = folder.ReadFile(L"base\\" + child->vmxFile);
  EXPECT_NE(vmx.find("ide0:0.fileName = \"base" + s + ".vmdk\""), std::string::npos) << vmx;
  EXPECT_NE(vmx.find("nvram = \"base" + s + ".nvram\""), std::string::npos) << vmx;
  EXPECT_NE(vmx.find("displayName = \"base" + s + "\""), std::string::npos) << vmx;
  EXPECT_EQ(folder.ReadFile(L"base\\base" + suffix + L".nvram"), "NVRAM of the parent");
  ExpectChildDisksReadAsParents(*child);
  bool parentOpens = false;
  EXPECT_EQ(test::ChildHint(folder, L"base\\base" + suffix + L".vmdk", &parentOpens), "base.vmdk");
  for (const char* extension : {".vmss", ".vmem", ".vmsd"}) {
    EXPECT_FALSE(folder.Exists(L"base\\base" + suffix + std::wstring(extension, extension + 5)));
  }

  // The tree and the saved document.
  const TreeItem item = parts.tree.ItemOf(child);
  ASSERT_NE(item, kNoItem);
  EXPECT_EQ(parts.tree.GetParent(item), parts.tree.GetRoot());
  EXPECT_TRUE(parts.tree.IsExpanded(parts.tree.GetRoot()));
  EXPECT_EQ(parts.tree.GetText(item), child->title);
  const auto saved = Saved();
  ASSERT_TRUE(saved != nullptr);
  ASSERT_EQ(saved->children.size(), 1u);
  EXPECT_EQ(saved->children[0]->vmxFile, child->vmxFile);
  EXPECT_EQ(saved->children[0]->hardDiskList, child->hardDiskList);
  EXPECT_EQ(saved->vmxFile, L"base.vmx");
}

TEST_F(CreateChildTest, AnotherFolderOnTheDriveAsksAboutARelativeHint) {
  WritePatternDisk(L"base\\base.vmdk");
  WritePatternDisk(L"base\\second.vmdk");
  LoadParent(ParentVmx({L"base.vmdk", L"second.vmdk"}), {L"base.vmdk", L"second.vmdk"});
  parts.ui.messageAnswers = {0};
  Create(L"child");

  ASSERT_EQ(parts.ui.messages.size(), 1u);
  EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_CONFIRM);
  EXPECT_EQ(parts.ui.messages[0].textId, IDS_ASK_RELATIVE_PARENT_PATH);
  EXPECT_EQ(parts.ui.messages[0].kind, MessageKind::kYesNo);
  CQVTNode* child = Child();
  ASSERT_NE(child, nullptr);
  const std::wstring suffix = SuffixOf(*child);
  EXPECT_EQ(child->directory, folder.Windows(L"child"));
  EXPECT_FALSE(child->directoryAbsolute);
  EXPECT_EQ(child->hardDiskList, (Names{L"base" + suffix + L".vmdk", L"second" + suffix + L".vmdk"}));
  bool parentOpens = false;
  EXPECT_EQ(test::ChildHint(folder, L"child\\second" + suffix + L".vmdk", &parentOpens),
            "..\\base\\second.vmdk");
  EXPECT_TRUE(parentOpens);
  EXPECT_TRUE(folder.Exists(L"child\\base" + suffix + L".vmx"));
  EXPECT_TRUE(folder.Exists(L"child\\base" + suffix + L".nvram"));
  ExpectChildDisksReadAsParents(*child);
}

// A node stored with its absolute folder also gives its disks' children the
// parent's absolute path.
TEST_F(CreateChildTest, AnAbsoluteNodeFolderGivesAnAbsoluteHint) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  parts.main.settings.qvtNodeAbsolute = true;
  parts.ui.messageAnswers = {0};
  Create(L"child");
  CQVTNode* child = Child();
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->directoryAbsolute);
  bool parentOpens = false;
  EXPECT_EQ(test::ChildHint(folder, L"child\\" + child->hardDiskList[0], &parentOpens),
            folder.Engine(L"base\\base.vmdk"));
  EXPECT_TRUE(parentOpens);
  EXPECT_TRUE(Saved()->children[0]->directoryAbsolute);
}

TEST_F(CreateChildTest, AnsweringNoToTheFolderQuestionDoesNothing) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  struct Case {
    std::wstring chosen;
    int question;
  };
  // A folder on another drive is announced as an absolute hint. (Under Wine
  // the temporary folder is on C:.)
  const std::wstring otherDrive =
      folder.Windows().compare(0, 2, L"C:") == 0 ? L"D:\\elsewhere" : L"C:\\elsewhere";
  for (const Case& c : {Case{folder.Windows(L"child"), IDS_ASK_RELATIVE_PARENT_PATH},
                        Case{otherDrive, IDS_ASK_ABSOLUTE_PARENT_PATH}}) {
    parts.ui.messages.clear();
    parts.ui.folders.push_back(c.chosen);
    parts.ui.messageAnswers = {1};
    frame.OnCommand(ID_NODE_CREATE_CHILD, false);
    EXPECT_EQ(parts.ui.MessageTexts(), std::vector<int>{c.question});
    ExpectNothingChanged(before);
  }
  parts.ui.folders.push_back(std::nullopt);
  frame.OnCommand(ID_NODE_CREATE_CHILD, false);
  ExpectNothingChanged(before);
}

TEST_F(CreateChildTest, AnAbsoluteParentDiskInAnotherFolderGetsItsChildInTheChosenFolder) {
  WritePatternDisk(L"disks\\shared.vmdk");
  const std::wstring disk = folder.Windows(L"disks\\shared.vmdk");
  LoadParent(ParentVmx({disk}), {disk});
  parts.ui.messageAnswers = {0};
  Create(L"child");
  CQVTNode* child = Child();
  ASSERT_NE(child, nullptr);
  const std::wstring suffix = SuffixOf(*child);
  EXPECT_EQ(child->hardDiskList, Names{L"shared" + suffix + L".vmdk"});
  EXPECT_TRUE(folder.Exists(L"child\\shared" + suffix + L".vmdk"));
  const std::string vmx = folder.ReadFile(L"child\\" + child->vmxFile);
  EXPECT_NE(vmx.find("ide0:0.fileName = \"shared" + WideToAnsi(suffix) + ".vmdk\""),
            std::string::npos)
      << vmx;
  bool parentOpens = false;
  EXPECT_EQ(test::ChildHint(folder, L"child\\shared" + suffix + L".vmdk", &parentOpens),
            "..\\disks\\shared.vmdk");
  ExpectChildDisksReadAsParents(*child);
}

// renameVmxExtension on and off, over a parent named as usual and over one
// an earlier child has renamed already.
struct RenameCase {
  const char* what;
  bool rename;
  const wchar_t* vmxFile;      // the parent's
  const wchar_t* title;        // the parent's
  const wchar_t* parentAfter;  // the parent's vmxFile afterwards
};

class CreateChildRename : public CreateChildTest,
                          public testing::WithParamInterface<RenameCase> {};

TEST_P(CreateChildRename, RenamesTheParentsConfigurationOnlyWhenAskedAndNeverTwice) {
  const RenameCase& c = GetParam();
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"}, c.vmxFile, c.title);
  parts.main.settings.renameVmxExtension = c.rename;
  const std::string parentVmx = folder.ReadFile(std::wstring(L"base\\") + c.vmxFile);
  Create(L"base");
  EXPECT_TRUE(parts.ui.messages.empty());
  CQVTNode* child = Child();
  ASSERT_NE(child, nullptr);
  const std::wstring suffix = SuffixOf(*child);
  ASSERT_TRUE(IsSuffix(suffix));
  EXPECT_EQ(child->vmxFile, L"base" + suffix + L".vmx") << "a final _QVT is not carried over";
  EXPECT_EQ(child->title, L"base" + suffix) << "an earlier suffix is replaced, not doubled";
  EXPECT_EQ(root->vmxFile, c.parentAfter);
  EXPECT_EQ(folder.ReadFile(std::wstring(L"base\\") + c.parentAfter), parentVmx);
  if (std::wstring(c.parentAfter) != c.vmxFile) {
    EXPECT_FALSE(folder.Exists(std::wstring(L"base\\") + c.vmxFile));
  }
  EXPECT_EQ(Saved()->vmxFile, c.parentAfter);
  ExpectChildDisksReadAsParents(*child);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateChildRename,
    testing::Values(RenameCase{"kept", false, L"base.vmx", L"base", L"base.vmx"},
                    RenameCase{"renamed", true, L"base.vmx", L"base", L"base.vmx_QVT"},
                    RenameCase{"renamedBefore", true, L"base.vmx_QVT",
                               L"base_QVT20170102030405", L"base.vmx_QVT"},
                    RenameCase{"renamedBeforeOff", false, L"base.vmx_qvt",
                               L"base_QVT20170102030405", L"base.vmx_qvt"}),
    [](const testing::TestParamInfo<RenameCase>& param) { return std::string(param.param.what); });

TEST_F(CreateChildTest, WithShiftEveryNameIsAskedFromTheParentsName) {
  WritePatternDisk(L"base\\base.vmdk");
  WritePatternDisk(L"base\\data.vmdk");
  LoadParent(ParentVmx({L"base.vmdk", L"data.vmdk"}), {L"base.vmdk", L"data.vmdk"},
             L"base.vmx_QVT");
  parts.ui.names = {L"c.vmx", L"c.vmdk", L"c-data.vmdk", L"c.nvram"};
  Create(L"base", true);
  ASSERT_EQ(parts.ui.nameQuestions.size(), 4u);
  const Names asked = {L"base.vmx", L"base.vmdk", L"data.vmdk", L"base.nvram"};
  for (std::size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(parts.ui.nameQuestions[i].source, asked[i]);
    EXPECT_EQ(parts.ui.nameQuestions[i].proposal, asked[i]);
  }
  CQVTNode* child = Child();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->vmxFile, L"c.vmx");
  EXPECT_EQ(child->hardDiskList, (Names{L"c.vmdk", L"c-data.vmdk"}));
  EXPECT_EQ(folder.ReadFile(L"base\\c.nvram"), "NVRAM of the parent");
  ExpectChildDisksReadAsParents(*child);
}

TEST_F(CreateChildTest, CancellingANameQuestionDoesNothing) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  for (std::size_t answered = 0; answered < 3; ++answered) {
    parts.ui.names.clear();
    const Names names = {L"c.vmx", L"c.vmdk", L"c.nvram"};
    for (std::size_t i = 0; i < answered; ++i) parts.ui.names.push_back(names[i]);
    parts.ui.names.push_back(std::nullopt);
    Create(L"base", true);
    EXPECT_EQ(parts.ui.nameQuestions.size(), answered + 1);
    parts.ui.nameQuestions.clear();
    EXPECT_TRUE(parts.ui.messages.empty());
    ExpectNothingChanged(before);
  }
}

TEST_F(CreateChildTest, WithNvramCopyOffTheChildSharesTheName) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  parts.main.settings.copyNvram = false;
  Create(L"base");
  CQVTNode* child = Child();
  ASSERT_NE(child, nullptr);
  const std::string vmx = folder.ReadFile(L"base\\" + child->vmxFile);
  EXPECT_NE(vmx.find("nvram = \"base.nvram\""), std::string::npos) << vmx;
  EXPECT_EQ(test::SnapshotOf(folder).size(), 7u)
      << "base.vmx, base.nvram, base.vmdk, base-flat.vmdk, the child's configuration and disk, "
         "and the document";
}

TEST_F(CreateChildTest, AnUnreadableParentConfigurationIsReported) {
  WritePatternDisk(L"base\\base.vmdk");
  // An nvram value whose escape cannot be undone.
  LoadParent("ide0:0.fileName = \"base.vmdk\"\nnvram = \"a|zz.nvram\"\n", {L"base.vmdk"});
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  Create(L"base");
  ASSERT_EQ(parts.ui.MessageTexts(), std::vector<int>{IDS_VMX_READ_FAILED});
  EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_ERROR);
  ExpectNothingChanged(before);
}

// Machines no child can be made of are refused before anything is written.
struct RefusedCase {
  const char* what;
  const char* extraVmx;        // more lines of the parent's configuration
  const wchar_t* secondDisk;   // a second disk of the node and the configuration
  const char* secondBytes;     // its content (empty: a real VMDK)
  int message;
};

class CreateChildRefused : public CreateChildTest,
                           public testing::WithParamInterface<RefusedCase> {};

TEST_P(CreateChildRefused, LeavesEveryFileAsItWas) {
  const RefusedCase& c = GetParam();
  WritePatternDisk(L"base\\base.vmdk");
  Names disks = {L"base.vmdk"};
  if (c.secondDisk != nullptr) {
    disks.push_back(c.secondDisk);
    folder.WriteFile(std::wstring(L"base\\") + c.secondDisk, c.secondBytes);
  }
  LoadParent(ParentVmx(disks, c.extraVmx), disks);
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  Create(L"base");
  ASSERT_EQ(parts.ui.MessageTexts(), std::vector<int>{c.message});
  EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_ERROR);
  EXPECT_EQ(parts.ui.messages[0].kind, MessageKind::kError);
  ExpectNothingChanged(before);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, CreateChildRefused,
    testing::Values(
        RefusedCase{"rawDisk",
                    "scsi0:1.present = \"TRUE\"\r\nscsi0:1.fileName = \"PhysicalDrive1.vmdk\"\r\n"
                    "scsi0:1.deviceType = \"rawDisk\"\r\n",
                    nullptr, "", IDS_RAW_DISK_NO_CHILD},
        RefusedCase{"diskListOutdated",
                    "ide1:0.present = \"TRUE\"\r\nide1:0.fileName = \"new.vmdk\"\r\n", nullptr, "",
                    IDS_DISK_LIST_OUTDATED},
        RefusedCase{"secondDiskNotAnImage", "", L"broken.vmdk", "not a disk", IDS_VMX_WRITE_FAILED},
        RefusedCase{"secondDiskVirtualPc", "", L"old.vhd", "conectix but not really",
                    IDS_VMX_WRITE_FAILED}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.what); });

TEST_F(CreateChildTest, AVirtualPcParentDiskMakesNoChildFiles) {
  if (!test::QemuImgAvailable()) {
    GTEST_SKIP() << "qemu-img is not installed (package qemu-utils): no Virtual PC image to use";
  }
  WritePatternDisk(L"base\\base.vmdk");
  std::string log;
  ASSERT_EQ(test::Qemu("create -q -f vpc " + test::Quoted(folder.Native(L"base\\pc.vhd")) + " 1M",
                       &log),
            0)
      << log;
  LoadParent(ParentVmx({L"base.vmdk", L"pc.vhd"}), {L"base.vmdk", L"pc.vhd"});
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  Create(L"base");
  EXPECT_EQ(parts.ui.MessageTexts(), std::vector<int>{IDS_VMX_WRITE_FAILED});
  ExpectNothingChanged(before);
}

TEST_F(CreateChildTest, AFailedSaveTakesTheChildBackAndTheParentKeepsItsName) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  parts.main.settings.renameVmxExtension = true;
  // A document whose folder does not exist cannot be saved.
  frame.Attach(root, folder.Windows(L"gone\\doc.qvt"), true);
  frame.OnCommand(ID_FILE_OPEN, false);
  ASSERT_TRUE(parts.tree.Select(parts.tree.GetRoot()));
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  Create(L"base");
  EXPECT_EQ(parts.ui.MessageTexts(), std::vector<int>{IDS_QVT_SAVE_FAILED});
  EXPECT_EQ(root->vmxFile, L"base.vmx");
  ExpectNothingChanged(before);
}

TEST_F(CreateChildTest, AChildItemTheTreeRefusesUndoesTheCreation) {
  WritePatternDisk(L"base\\base.vmdk");
  LoadParent(ParentVmx({L"base.vmdk"}), {L"base.vmdk"});
  parts.main.settings.renameVmxExtension = true;
  const test::FolderSnapshot before = test::SnapshotOf(folder);
  parts.tree.failInsertAfter = static_cast<int>(parts.tree.ItemCount());
  Create(L"base");
  EXPECT_EQ(parts.ui.MessageTexts(), std::vector<int>{IDS_VMX_WRITE_FAILED});
  EXPECT_EQ(root->vmxFile, L"base.vmx");
  ExpectNothingChanged(before);
}

TEST_F(CreateChildTest, QemuImgFollowsTheChildOfEachParentLayout) {
  if (!test::QemuImgAvailable()) {
    GTEST_SKIP() << "qemu-img is not installed (package qemu-utils): the children are checked "
                    "by the engine only";
  }
  WritePatternDisk(L"base\\base.vmdk");
  WritePatternDisk(L"base\\split.vmdk", 3);
  LoadParent(ParentVmx({L"base.vmdk", L"split.vmdk"}), {L"base.vmdk", L"split.vmdk"});
  Create(L"base");
  CQVTNode* child = Child();
  ASSERT_NE(child, nullptr);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto parentDisk = folder.Native(L"base\\" + root->hardDiskList[i]);
    const auto childDisk = folder.Native(L"base\\" + child->hardDiskList[i]);
    std::string log;
    EXPECT_EQ(test::Qemu("check -f vmdk " + test::Quoted(childDisk), &log), 0) << log;
    ASSERT_EQ(test::Qemu("info --backing-chain " + test::Quoted(childDisk), &log), 0) << log;
    EXPECT_NE(log.find("backing file: " + WideToAnsi(root->hardDiskList[i])), std::string::npos)
        << log;
    EXPECT_EQ(test::Qemu("compare " + test::Quoted(parentDisk) + " " + test::Quoted(childDisk),
                         &log),
              0)
        << log;
  }
  EXPECT_NE(folder.ReadFile(L"base\\split" + SuffixOf(*child) + L"-s003.vmdk"), "");
}

}  // namespace
}  // namespace qvt
