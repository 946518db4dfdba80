#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FrameTestKit.h"
#include "QvtDocument.h"
#include "StringTable.h"
#include "TempFolder.h"
#include "TextForms.h"
#include "VMwareFrame.h"
#include "VmxFixtures.h"
#include "resource.h"

namespace qvt {
namespace {

using Names = std::vector<std::wstring>;

// A VMware document in a temporary folder: base (folder "base") with the
// child "child" (folder "child"), each with a configuration on disk, loaded
// into a CVMwareFrame over the kit's stand-ins.
class VMwareFrameTest : public testing::Test {
 protected:
  test::TempFolder folder;
  test::FrameParts parts;
  CVMwareFrame frame{parts.main, parts.tree, parts.ui};
  std::shared_ptr<CQVTNode> root;

  void SetUp() override {
    std::filesystem::create_directory(folder.Native(L"base"));
    std::filesystem::create_directory(folder.Native(L"child"));
    folder.WriteFile(L"base\\base.vmx", "displayName = \"base\"\nide0:0.fileName = \"base.vmdk\"\n");
    folder.WriteFile(L"child\\child.vmx",
                     "displayName = \"child\"\nide0:0.fileName = \"child.vmdk\"\n");
    root = test::FrameNode(L"base", folder.Windows(L"base"));
    test::AddChild(*root, L"child", folder.Windows(L"child"));
    parts.Wire(frame);
    frame.Attach(root, folder.Windows(L"doc.qvt"), true);
    frame.OnCommand(ID_FILE_OPEN, false);
    parts.main.statusTexts.clear();
  }
  void TearDown() override {
    frame.ReleaseTree();
    for (const std::string& question : parts.ui.unscripted) ADD_FAILURE() << "asked " << question;
  }

  CQVTNode& Child() { return *root->children[0]; }
  TreeItem ChildItem() { return parts.tree.ItemOf(&Child()); }
  void SelectChild() {
    ASSERT_TRUE(parts.tree.Select(ChildItem()));
    parts.main.statusTexts.clear();
  }
  std::shared_ptr<CQVTNode> Saved() {
    std::wstring type;
    std::shared_ptr<CQVTNode> loaded;
    EXPECT_TRUE(LoadDocument(folder.Windows(L"doc.qvt"), &type, &loaded));
    EXPECT_EQ(type, L"VMware");
    return loaded;
  }
};

TEST_F(VMwareFrameTest, SavesAsAVMwareDocument) {
  EXPECT_STREQ(frame.TypeWord(), L"VMware");
  ASSERT_TRUE(frame.Save());
  std::string expected;
  ASSERT_TRUE(DocumentText(L"VMware", *root, folder.Windows(L"doc.qvt"), &expected));
  EXPECT_EQ(folder.ReadFile(L"doc.qvt"), expected);
  EXPECT_TRUE(parts.ui.messages.empty());
}

TEST_F(VMwareFrameTest, AFailedSaveSaysSoAndReportsIt) {
  // A document whose folder does not exist cannot be written.
  frame.Attach(root, folder.Windows(L"gone\\doc.qvt"), true);
  EXPECT_FALSE(frame.Save());
  ASSERT_EQ(parts.ui.messages.size(), 1u);
  EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_ERROR);
  EXPECT_EQ(parts.ui.messages[0].textId, IDS_QVT_SAVE_FAILED);
  EXPECT_EQ(parts.ui.messages[0].kind, MessageKind::kError);
  EXPECT_FALSE(std::filesystem::exists(folder.Native(L"gone")));
}

TEST_F(VMwareFrameTest, EveryNodeCommandIsOfferedOnAnOnlyChildLeaf) {
  parts.main.settings.VMwarePlayer = L"C:\\player.exe";
  parts.main.settings.preferencesIni = L"C:\\preferences.ini";
  parts.main.settings.secondExecute = L"C:\\second.exe";
  SelectChild();
  // The child is a leaf and its parent's only child: every operation of the
  // node menu applies to it, and the frame has every one of them.
  const CommandStates states = frame.UpdateCommandStates();
  const CommandStates menu = frame.NodeMenu().states;
  for (int id : {ID_NODE_CREATE_CHILD, ID_NODE_DELETE, ID_NODE_MERGE_INTO_PARENT,
                 ID_NODE_CHANGE_SETTINGS, ID_NODE_RUN, ID_NODE_SECOND_RUN, ID_NODE_PROPERTY,
                 ID_NODE_FOLDER_INFO, ID_NODE_COPY_PATH, ID_NODE_RELOAD_CONFIGURATION,
                 ID_NODE_INDEPENDENT_COPY, ID_NODE_CHECK_DISKS, ID_NODE_MOVE_UP}) {
    EXPECT_TRUE(states.IsEnabled(id)) << id;
    EXPECT_TRUE(menu.IsEnabled(id)) << id;
  }
}

TEST_F(VMwareFrameTest, RunAndSecondRunGoToTheMainFrame) {
  frame.Run(Child());
  frame.SecondRun(Child());
  EXPECT_EQ(parts.main.playerRuns, std::vector<const CQVTNode*>{&Child()});
  EXPECT_EQ(parts.main.secondRuns, std::vector<const CQVTNode*>{&Child()});
}

// The menu items, the double click and the hard-disk submenu are open and
// reach the main frame's starts with the selected leaf.
TEST_F(VMwareFrameTest, StartCommandsAreEnabledAndReachTheMainFrame) {
  parts.main.settings.VMwarePlayer = L"C:\\player.exe";
  parts.main.settings.secondExecute = L"C:\\second.exe";
  parts.main.settings.secondExecuteLeafNodeOnly = false;
  parts.main.hardDisk.hardDiskExecute1Path = L"C:\\one.exe";
  parts.main.hardDisk.hardDiskExecute1Name = L"One";
  Child().hardDiskList = {L"child.vmdk"};
  SelectChild();
  const NodeMenuPlan plan = frame.NodeMenu();
  EXPECT_TRUE(plan.states.IsEnabled(ID_NODE_RUN));
  EXPECT_TRUE(plan.states.IsEnabled(ID_NODE_SECOND_RUN));
  ASSERT_EQ(plan.hardDisks.size(), 1u);
  ASSERT_EQ(plan.hardDisks[0].items.size(), 1u);
  EXPECT_EQ(plan.hardDisks[0].items[0].id, ID_HARD_DISK_FIRST);
  EXPECT_TRUE(plan.hardDisks[0].items[0].enabled);

  frame.OnCommand(ID_NODE_RUN, false);
  frame.OnCommand(ID_NODE_SECOND_RUN, false);
  frame.OnDoubleClick(parts.tree.CentreOf(ChildItem()));
  frame.OnCommand(ID_HARD_DISK_FIRST, false);
  EXPECT_EQ(parts.main.playerRuns, (std::vector<const CQVTNode*>{&Child(), &Child()}));
  EXPECT_EQ(parts.main.secondRuns, std::vector<const CQVTNode*>{&Child()});
  ASSERT_EQ(parts.main.launches.size(), 1u);
  EXPECT_EQ(parts.main.launches[0].executable, L"C:\\one.exe");
  EXPECT_EQ(parts.main.launches[0].argument, folder.Windows(L"child") + L"\\child.vmdk");
  EXPECT_EQ(parts.main.launches[0].node, nullptr);
  // A double click on the machine with children starts nothing.
  frame.OnDoubleClick(parts.tree.CentreOf(parts.tree.ItemOf(root.get())));
  EXPECT_EQ(parts.main.playerRuns.size(), 2u);
  EXPECT_TRUE(parts.ui.messages.empty());
}

TEST_F(VMwareFrameTest, ShowsTheSelectedExplanationOrClearsTheStatusText) {
  Child().explanation = L"説明\r\n二行目";
  SelectChild();
  frame.ShowSelectedExplanation();
  ASSERT_TRUE(parts.tree.Select(kNoItem));
  frame.ShowSelectedExplanation();
  EXPECT_EQ(parts.main.statusTexts, (Names{L"説明\r\n二行目", L""}));
}

TEST_F(VMwareFrameTest, AVisibleScreenshotWindowIsBlankedOnSelection) {
  SelectChild();
  EXPECT_TRUE(parts.main.screenshots.empty());
  parts.main.screenshotVisible = true;
  ASSERT_TRUE(parts.tree.Select(parts.tree.GetRoot()));
  EXPECT_EQ(parts.main.screenshots, std::vector<bool>{false});
}

TEST_F(VMwareFrameTest, ReloadReadsTheDisksAndDisplayNameAndSaves) {
  folder.WriteFile(L"child\\child.vmx", test::FixtureBytes("workstation17-sata-units.vmx"));
  SelectChild();
  parts.ui.messageAnswers = {0};
  frame.OnCommand(ID_NODE_RELOAD_CONFIGURATION, false);
  ASSERT_EQ(parts.ui.messages.size(), 1u);
  EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_CONFIRM);
  EXPECT_EQ(parts.ui.messages[0].textId, IDS_ASK_RELOAD_CONFIGURATION);
  EXPECT_EQ(parts.ui.messages[0].kind, MessageKind::kYesNo);
  const Names disks = {L"Rocky Linux 9.vmdk", L"Rocky Linux 9-0.vmdk", L"Rocky Linux 9-1.vmdk",
                       L"Rocky Linux 9-2.vmdk", L"Rocky Linux 9-3.vmdk"};
  EXPECT_EQ(Child().hardDiskList, disks);
  EXPECT_EQ(Child().title, L"Rocky Linux 9");
  EXPECT_EQ(parts.tree.GetText(ChildItem()), L"Rocky Linux 9");
  const auto saved = Saved();
  EXPECT_EQ(saved->children[0]->hardDiskList, disks);
  EXPECT_EQ(saved->children[0]->title, L"Rocky Linux 9");
}

TEST_F(VMwareFrameTest, ReloadWithDisplayNamesOffKeepsTheTitle) {
  parts.main.settings.setDisplayName = false;
  folder.WriteFile(L"child\\child.vmx", test::FixtureBytes("workstation17-sata-units.vmx"));
  SelectChild();
  parts.ui.messageAnswers = {0};
  frame.OnCommand(ID_NODE_RELOAD_CONFIGURATION, false);
  EXPECT_EQ(Child().hardDiskList.size(), 5u);
  EXPECT_EQ(Child().title, L"child");
  EXPECT_EQ(parts.tree.GetText(ChildItem()), L"child");
  EXPECT_EQ(Saved()->children[0]->title, L"child");
}

TEST_F(VMwareFrameTest, ReloadOfABrokenConfigurationKeepsTheNode) {
  folder.WriteFile(L"child\\child.vmx", "ide0:0.fileName = \"a.vmdk\"\nthis is not a setting\n");
  SelectChild();
  parts.ui.messageAnswers = {0};
  frame.OnCommand(ID_NODE_RELOAD_CONFIGURATION, false);
  EXPECT_EQ(parts.ui.MessageTexts(), (std::vector<int>{IDS_ASK_RELOAD_CONFIGURATION,
                                                       IDS_VMX_READ_FAILED}));
  EXPECT_EQ(parts.ui.messages[1].captionId, IDS_CAPTION_ERROR);
  EXPECT_EQ(parts.ui.messages[1].kind, MessageKind::kError);
  EXPECT_EQ(Child().hardDiskList, Names{L"child.vmdk"});
  EXPECT_FALSE(folder.Exists(L"doc.qvt"));
}

TEST_F(VMwareFrameTest, ReloadAnsweredNoDoesNothing) {
  folder.WriteFile(L"child\\child.vmx", test::FixtureBytes("workstation17-sata-units.vmx"));
  SelectChild();
  parts.ui.messageAnswers = {1};
  frame.OnCommand(ID_NODE_RELOAD_CONFIGURATION, false);
  EXPECT_EQ(Child().hardDiskList, Names{L"child.vmdk"});
  EXPECT_EQ(Child().title, L"child");
  EXPECT_FALSE(folder.Exists(L"doc.qvt"));
}

TEST_F(VMwareFrameTest, ANewTitleFromThePropertyDialogBecomesTheDisplayName) {
  SelectChild();
  parts.ui.propertyDialogs.push_back([](PropertyFields* f) {
    f->title = L"Renamed";
    return true;
  });
  frame.OnCommand(ID_NODE_PROPERTY, false);
  EXPECT_EQ(folder.ReadFile(L"child\\child.vmx"),
            "displayName = \"Renamed\"\r\nide0:0.fileName = \"child.vmdk\"\r\n");
  EXPECT_EQ(Saved()->children[0]->title, L"Renamed");
  EXPECT_TRUE(parts.ui.messages.empty());
}

TEST_F(VMwareFrameTest, WithDisplayNamesOffTheConfigurationIsLeftAlone) {
  parts.main.settings.setDisplayName = false;
  const std::string before = folder.ReadFile(L"child\\child.vmx");
  SelectChild();
  parts.ui.propertyDialogs.push_back([](PropertyFields* f) {
    f->title = L"Renamed";
    return true;
  });
  frame.OnCommand(ID_NODE_PROPERTY, false);
  EXPECT_EQ(folder.ReadFile(L"child\\child.vmx"), before);
  EXPECT_EQ(Saved()->children[0]->title, L"Renamed");
}

TEST_F(VMwareFrameTest, ADisplayNameThatCannotBeWrittenSaysSo) {
  std::filesystem::remove(folder.Native(L"child\\child.vmx"));
  frame.WriteDisplayName(Child());
  ASSERT_EQ(parts.ui.messages.size(), 1u);
  EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_ERROR);
  EXPECT_EQ(parts.ui.messages[0].textId, IDS_VMX_WRITE_FAILED);
  EXPECT_FALSE(folder.Exists(L"child\\child.vmx"));
}

// A 1 MiB monolithicFlat disk: its descriptor and its zero-filled extent.
void WriteFlatDisk(const test::TempFolder& folder, const std::wstring& name) {
  const std::string extent = "disk-flat.bin";
  folder.WriteFile(name,
                   "# Disk DescriptorFile\nversion=1\nCID=0000abcd\nparentCID=ffffffff\n"
                   "createType=\"monolithicFlat\"\n\n# Extent description\nRW 2048 FLAT \"" +
                       extent +
                       "\" 0\n\n# The Disk Data Base\n#DDB\n\nddb.adapterType = \"ide\"\n"
                       "ddb.geometry.cylinders = \"2\"\nddb.geometry.heads = \"16\"\n"
                       "ddb.geometry.sectors = \"63\"\n");
}

TEST_F(VMwareFrameTest, CheckDisksOpensEveryDiskUnderTheProgressDialog) {
  folder.WriteFile(L"child\\disk-flat.bin", std::string(2048 * 512, '\0'));
  WriteFlatDisk(folder, L"child\\one.vmdk");
  WriteFlatDisk(folder, L"child\\two.vmdk");
  const struct {
    const char* what;
    std::string vmx;
    int result;
  } cases[] = {
      {"every disk opens",
       "ide0:0.fileName = \"one.vmdk\"\nide0:1.fileName = \"two.vmdk\"\n", 0},
      {"a missing disk", "ide0:0.fileName = \"one.vmdk\"\nide0:1.fileName = \"none.vmdk\"\n", -1},
      {"a configuration that does not read", "not a setting\n", -1},
  };
  for (const auto& c : cases) {
    folder.WriteFile(L"child\\child.vmx", c.vmx);
    parts.ui.progressRuns.clear();
    SelectChild();
    frame.OnCommand(ID_NODE_CHECK_DISKS, false);
    ASSERT_EQ(parts.ui.progressRuns.size(), 1u) << c.what;
    EXPECT_FALSE(parts.ui.progressRuns[0].hasLine1) << c.what;
    EXPECT_FALSE(parts.ui.progressRuns[0].hasLine2) << c.what;
    EXPECT_EQ(parts.ui.progressRuns[0].result, c.result) << c.what;
  }
  EXPECT_TRUE(parts.ui.messages.empty());
  EXPECT_FALSE(folder.Exists(L"doc.qvt"));
}

TEST_F(VMwareFrameTest, ChangeSettingsWithoutAPreferencesFileDoesNothing) {
  parts.main.settings.preferencesIni.clear();
  SelectChild();
  EXPECT_FALSE(frame.UpdateCommandStates().IsEnabled(ID_NODE_CHANGE_SETTINGS));
  frame.ChangeSettings(Child());
  EXPECT_TRUE(parts.main.playerAlone.empty());
  EXPECT_TRUE(parts.main.launches.empty());
  EXPECT_TRUE(parts.ui.messages.empty());
}

TEST_F(VMwareFrameTest, ChangeSettingsPutsTheMachineFirstThenStartsPlayerAlone) {
  Child().title = L"子マシン";
  parts.main.settings.preferencesIni = folder.WriteFile(
      L"preferences.ini",
      ".encoding = \"UTF-8\"\r\npref.mruVM0.filename = \"C:\\other.vmx\"\r\n"
      "pref.mruVM0.displayName = \"other\"\r\n");
  SelectChild();
  frame.OnCommand(ID_NODE_CHANGE_SETTINGS, false);
  EXPECT_EQ(folder.ReadFile(L"preferences.ini"),
            ".encoding = \"UTF-8\"\r\npref.mruVM0.filename = \"" +
                WideToUtf8(folder.Windows(L"child\\child.vmx")) +
                "\"\r\npref.mruVM0.displayname = \"子マシン\"\r\n"
                "pref.mruVM1.filename = \"C:\\other.vmx\"\r\npref.mruVM1.displayName = \"other\"\r\n");
  EXPECT_EQ(parts.main.playerAlone, std::vector<const CQVTNode*>{&Child()});
  EXPECT_TRUE(parts.main.playerRuns.empty());
  EXPECT_TRUE(parts.ui.messages.empty());
}

TEST_F(VMwareFrameTest, ChangeSettingsThatCannotRewriteTheListSaysSoAndStartsNothing) {
  const struct {
    const char* what;
    const wchar_t* name;
    const char* bytes;  // null: no file
  } cases[] = {
      {"a missing file", L"missing.ini", nullptr},
      {"a number beyond 32 bits", L"overflow.ini", "pref.mruVM4294967296.filename = \"C:\\x.vmx\"\r\n"},
  };
  for (const auto& c : cases) {
    parts.ui.messages.clear();
    parts.main.settings.preferencesIni =
        c.bytes != nullptr ? folder.WriteFile(c.name, c.bytes) : folder.Windows(c.name);
    SelectChild();
    frame.OnCommand(ID_NODE_CHANGE_SETTINGS, false);
    ASSERT_EQ(parts.ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_ERROR) << c.what;
    EXPECT_EQ(parts.ui.messages[0].textId, IDS_PREFERENCES_INI_WRITE_FAILED) << c.what;
    EXPECT_EQ(parts.ui.messages[0].kind, MessageKind::kError) << c.what;
    EXPECT_TRUE(parts.main.playerAlone.empty()) << c.what;
    EXPECT_EQ(folder.ReadFile(c.name), c.bytes != nullptr ? c.bytes : "") << c.what;
    EXPECT_EQ(folder.Exists(c.name), c.bytes != nullptr) << c.what;
  }
}

}  // namespace
}  // namespace qvt
