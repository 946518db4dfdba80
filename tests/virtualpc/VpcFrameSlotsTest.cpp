// The Virtual PC frame's own answers: which commands it offers, merge as
// not implemented, Run through the shell, the slots that do nothing, and the
// document type it saves.
#include <gtest/gtest.h>

#include "QvtDocument.h"
#include "StringTable.h"
#include "VpcFrameKit.h"
#include "resource.h"

namespace qvt::test {
namespace {

// base -> {a -> a1, b}: nodes without files, the frame's states only.
class VpcFrameSlots : public testing::Test {
 protected:
  TempFolder folder;
  FrameParts parts;
  CVirtualPCFrame frame{parts.main, parts.tree, parts.ui};
  std::shared_ptr<CQVTNode> root = FrameNode(L"base", L"C:\\vm\\base");
  CQVTNode* a = nullptr;
  CQVTNode* a1 = nullptr;
  CQVTNode* b = nullptr;

  void SetUp() override {
    parts.Wire(frame);
    root->vmxFile = L"base.vmc";
    a = &AddChild(*root, L"a", L"C:\\vm\\a");
    a1 = &AddChild(*a, L"a1", L"C:\\vm\\a1");
    b = &AddChild(*root, L"b", L"C:\\vm\\b");
    a1->vmxFile = L"My PC.vmc";
    frame.Attach(root, folder.Windows(L"tree.qvt"), true);
    ASSERT_EQ(frame.StartNewDocument(), NewDocumentStart::kStarted);
  }
  void Select(const CQVTNode* node) { parts.tree.Select(parts.tree.ItemOf(node)); }
};

TEST_F(VpcFrameSlots, CommandStatesFollowTheNodeNotThePlayerSettings) {
  struct Case {
    const char* title;
    bool remove, run;
  };
  // No player set: Run is offered for leaves all the same.
  parts.main.settings.VMwarePlayer.clear();
  parts.main.settings.secondExecute = L"C:\\second.exe";
  parts.main.settings.preferencesIni.clear();
  for (const Case& c : {Case{"base", false, false}, Case{"a", true, false},
                        Case{"a1", true, true}, Case{"b", true, true}}) {
    SCOPED_TRACE(c.title);
    Select(FindNode(*root, std::wstring(c.title, c.title + std::char_traits<char>::length(c.title))));
    const CommandStates states = frame.UpdateCommandStates();
    EXPECT_EQ(states.IsEnabled(ID_NODE_DELETE), c.remove);
    EXPECT_EQ(states.IsEnabled(ID_NODE_RUN), c.run);
    EXPECT_FALSE(states.IsEnabled(ID_NODE_RELOAD_CONFIGURATION));
    EXPECT_FALSE(states.IsEnabled(ID_NODE_SECOND_RUN));
    EXPECT_TRUE(states.IsEnabled(ID_NODE_MERGE_INTO_PARENT));
    EXPECT_TRUE(states.IsEnabled(ID_NODE_CHANGE_SETTINGS));
  }
  // The root with one child may go into it.
  root->children.pop_back();
  Select(root.get());
  EXPECT_TRUE(frame.UpdateCommandStates().IsEnabled(ID_NODE_DELETE));
  parts.tree.Select(kNoItem);
  EXPECT_FALSE(frame.UpdateCommandStates().IsEnabled(ID_NODE_DELETE));
  EXPECT_FALSE(frame.UpdateCommandStates().IsEnabled(ID_NODE_RUN));
}

TEST_F(VpcFrameSlots, MergeTellsItIsNotImplementedAndChangesNothing) {
  Select(a1);
  frame.OnCommand(ID_NODE_MERGE_INTO_PARENT, false);
  ASSERT_EQ(parts.ui.messages.size(), 1u);
  EXPECT_EQ(parts.ui.messages[0].captionId, IDS_CAPTION_ERROR);
  EXPECT_EQ(parts.ui.messages[0].textId, IDS_NOT_IMPLEMENTED);
  EXPECT_EQ(a->children.size(), 1u);
}

TEST_F(VpcFrameSlots, RunOpensTheConfigurationWithTheShell) {
  Select(a1);
  frame.OnCommand(ID_NODE_RUN, false);
  EXPECT_EQ(parts.main.shellOpens, std::vector<std::wstring>{L"C:\\vm\\a1\\My PC.vmc"});
  EXPECT_TRUE(parts.main.launches.empty());
  EXPECT_TRUE(parts.main.playerRuns.empty());
}

TEST_F(VpcFrameSlots, TheOperationsVirtualPcLacksDoNothing) {
  parts.main.settings.setDisplayName = true;
  parts.main.settings.preferencesIni = folder.Windows(L"preferences.ini");
  parts.main.settings.secondExecute = L"C:\\second.exe";
  parts.main.screenshotVisible = true;
  Select(a1);
  parts.main.statusTexts.clear();
  for (const int id : {ID_NODE_CHANGE_SETTINGS, ID_NODE_SECOND_RUN,
                       ID_NODE_RELOAD_CONFIGURATION, ID_NODE_CHECK_DISKS,
                       ID_NODE_INDEPENDENT_COPY}) {
    frame.OnCommand(id, false);
  }
  frame.ReadPowerStates();
  frame.ShowSelectedExplanation();
  EXPECT_TRUE(parts.ui.messages.empty());
  EXPECT_TRUE(parts.ui.progressRuns.empty());
  EXPECT_TRUE(parts.main.launches.empty());
  EXPECT_TRUE(parts.main.secondRuns.empty());
  EXPECT_TRUE(parts.main.playerAlone.empty());
  EXPECT_TRUE(parts.main.statusTexts.empty());
  EXPECT_FALSE(folder.Exists(L"preferences.ini"));
  // A visible screenshot window is blanked: no picture is this machine's.
  parts.main.screenshots.clear();
  frame.RefreshScreenshot();
  EXPECT_EQ(parts.main.screenshots, std::vector<bool>{false});
}

TEST_F(VpcFrameSlots, SavesAsAVirtualPcDocument) {
  EXPECT_STREQ(frame.TypeWord(), L"VirtualPC");
  std::wstring typeWord;
  std::shared_ptr<CQVTNode> saved;
  ASSERT_TRUE(LoadDocument(folder.Windows(L"tree.qvt"), &typeWord, &saved));
  EXPECT_EQ(typeWord, L"VirtualPC");
  EXPECT_EQ(saved->children.size(), 2u);
}

}  // namespace
}  // namespace qvt::test
