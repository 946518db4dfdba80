/*
 * Tests NodeMenu, which builds the plan for the node context menu, and OnContextMenu, which
 * selects a node and shows that plan. The plan carries the second-run text, the hard disk submenu
 * title, the command states and one popup per disk of the selected node. Each popup holds one item
 * per configured program, numbered by a single counter starting at ID_HARD_DISK_FIRST. Hard disk
 * commands are checked through parts.main.launches, and context menus through parts.ui.menus, with
 * the chosen id scripted in parts.ui.menuChoices.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameFixture.h"
#include "resource.h"

namespace qvt {
namespace {

using test::FrameFixture;

class NodeMenuTest : public FrameFixture {
 protected:
  // Leaf's disks are a name relative to its folder, a name containing & to check the menu
  // escaping, and an absolute path on another drive.
  void SetUp() override {
    auto tree = test::SampleTree(L"C:\\vm");
    test::FindNode(*tree, L"leaf")->hardDiskList = {L"leaf.vmdk", L"data & logs.vmdk",
                                                    L"D:\\shared\\big.vmdk"};
    Load(tree);
  }
  void BothPrograms() {
    parts.main.hardDisk.hardDiskExecute1Path = L"C:\\one.exe";
    parts.main.hardDisk.hardDiskExecute1Name = L"One";
    parts.main.hardDisk.hardDiskExecute2Path = L"C:\\two.exe";
    parts.main.hardDisk.hardDiskExecute2Name = L"Two";
  }
};

// base is a root with one child, so delete is on and reload is off, as in the "D....." state
// string.
TEST_F(NodeMenuTest, CarriesTheSecondRunTextAndTheCommandStates) {
  parts.main.settings.secondExecuteName = L"別の実行(&Q)";
  SelectTitle(L"base");
  const NodeMenuPlan plan = frame.NodeMenu();
  EXPECT_EQ(plan.secondRunText, L"別の実行(&Q)");
  EXPECT_EQ(plan.hardDiskTitle, L"ハードディスク(&H)");
  EXPECT_TRUE(plan.states.IsEnabled(ID_NODE_DELETE));
  EXPECT_FALSE(plan.states.IsEnabled(ID_NODE_RELOAD_CONFIGURATION));
}

TEST_F(NodeMenuTest, AnEmptySecondRunNameShowsTheMenusOwnText) {
  // A blank item could not be told from a separator, nor chosen by key.
  parts.main.settings.secondExecuteName.clear();
  SelectTitle(L"leaf");
  EXPECT_EQ(frame.NodeMenu().secondRunText, L"第二実行(&S)");
}

// SetUp sets no hard disk program path, so no disk popup is built.
TEST_F(NodeMenuTest, HasNoHardDiskSubmenuWithoutAProgram) {
  SelectTitle(L"leaf");
  EXPECT_TRUE(frame.NodeMenu().hardDisks.empty());
}

// The counter advances once per item across every disk: disk i's item for program k gets
// ID_HARD_DISK_FIRST + 2i + k. Each title gains the mnemonic A, B, C, and its & is doubled.
TEST_F(NodeMenuTest, GivesEachDiskOneItemPerProgramFromOneCounter) {
  BothPrograms();
  SelectTitle(L"leaf");
  const NodeMenuPlan plan = frame.NodeMenu();
  ASSERT_EQ(plan.hardDisks.size(), 3u);
  const wchar_t* titles[] = {L"leaf.vmdk(&A)", L"data && logs.vmdk(&B)",
                             L"D:\\shared\\big.vmdk(&C)"};
  int id = ID_HARD_DISK_FIRST;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(plan.hardDisks[i].title, titles[i]);
    ASSERT_EQ(plan.hardDisks[i].items.size(), 2u);
    EXPECT_EQ(plan.hardDisks[i].items[0].id, id++);
    EXPECT_EQ(plan.hardDisks[i].items[0].text, L"One");
    EXPECT_EQ(plan.hardDisks[i].items[1].id, id++);
    EXPECT_EQ(plan.hardDisks[i].items[1].text, L"Two");
    EXPECT_TRUE(plan.hardDisks[i].items[0].enabled);
  }
}

// middle has one disk. Program one is leaf-only, so it is greyed there, and its id is refused as
// well as greyed, while program two still launches.
TEST_F(NodeMenuTest, GreysLeafOnlyProgramsOnANodeWithChildren) {
  BothPrograms();
  parts.main.hardDisk.hardDiskExecute1LeafNodeOnly = true;
  parts.main.hardDisk.hardDiskExecute2LeafNodeOnly = false;
  SelectTitle(L"middle");
  const NodeMenuPlan plan = frame.NodeMenu();
  ASSERT_EQ(plan.hardDisks.size(), 1u);
  EXPECT_FALSE(plan.hardDisks[0].items[0].enabled);
  EXPECT_TRUE(plan.hardDisks[0].items[1].enabled);
  // And a command that arrives for the greyed item anyway starts nothing.
  frame.OnCommand(ID_HARD_DISK_FIRST, false);
  EXPECT_TRUE(parts.main.launches.empty());
  frame.OnCommand(ID_HARD_DISK_FIRST + 1, false);
  ASSERT_EQ(parts.main.launches.size(), 1u);
  EXPECT_EQ(parts.main.launches[0].executable, L"C:\\two.exe");
}

// With a single program the counter advances once per disk, so disk 1's item is ID_HARD_DISK_FIRST
// + 1 and launches on "data & logs.vmdk" resolved against C:\vm\leaf.
TEST_F(NodeMenuTest, OnlyTheSecondProgramGivesOneItemPerDiskThatStartsIt) {
  parts.main.hardDisk.hardDiskExecute2Path = L"C:\\two.exe";
  parts.main.hardDisk.hardDiskExecute2Name = L"Two";
  SelectTitle(L"leaf");
  const NodeMenuPlan plan = frame.NodeMenu();
  ASSERT_EQ(plan.hardDisks.size(), 3u);
  ASSERT_EQ(plan.hardDisks[1].items.size(), 1u);
  EXPECT_EQ(plan.hardDisks[1].items[0].id, ID_HARD_DISK_FIRST + 1);
  EXPECT_EQ(plan.hardDisks[1].items[0].text, L"Two");
  frame.OnCommand(ID_HARD_DISK_FIRST + 1, false);
  ASSERT_EQ(parts.main.launches.size(), 1u);
  EXPECT_EQ(parts.main.launches[0].executable, L"C:\\two.exe");
  EXPECT_EQ(parts.main.launches[0].argument, L"C:\\vm\\leaf\\data & logs.vmdk");
}

TEST_F(NodeMenuTest, ABackendThatCannotStartProgramsHasNoHardDiskSubmenuAndStartsNothing) {
  // The whole submenu is known by its first id.
  frame.notBuilt = {ID_HARD_DISK_FIRST};
  BothPrograms();
  SelectTitle(L"leaf");
  EXPECT_TRUE(frame.NodeMenu().hardDisks.empty());
  // ids covering the first and the later disks all start nothing.
  for (int id : {ID_HARD_DISK_FIRST, ID_HARD_DISK_FIRST + 3, ID_HARD_DISK_FIRST + 4}) {
    frame.OnCommand(id, false);
  }
  EXPECT_TRUE(parts.main.launches.empty());
}

// With both programs, +0 is disk 0 with program one, +3 is disk 1 with program two, and +4 is disk
// 2 with program one. A null node means the launch gets no window placement.
TEST_F(NodeMenuTest, AHardDiskItemStartsItsProgramOnItsDiskWithoutPlacement) {
  BothPrograms();
  SelectTitle(L"leaf");
  const struct {
    int id;
    const wchar_t* executable;
    const wchar_t* argument;
  } cases[] = {
      {ID_HARD_DISK_FIRST + 0, L"C:\\one.exe", L"C:\\vm\\leaf\\leaf.vmdk"},
      {ID_HARD_DISK_FIRST + 3, L"C:\\two.exe", L"C:\\vm\\leaf\\data & logs.vmdk"},
      // A disk the configuration names by an absolute path is given as it is.
      {ID_HARD_DISK_FIRST + 4, L"C:\\one.exe", L"D:\\shared\\big.vmdk"},
  };
  for (const auto& c : cases) {
    parts.main.launches.clear();
    frame.OnCommand(c.id, false);
    ASSERT_EQ(parts.main.launches.size(), 1u) << c.id;
    EXPECT_EQ(parts.main.launches[0].executable, c.executable) << c.id;
    EXPECT_EQ(parts.main.launches[0].argument, c.argument) << c.id;
    EXPECT_EQ(parts.main.launches[0].node, nullptr) << c.id;
  }
  // Past the node's disks, or with the programs gone, nothing starts.
  parts.main.launches.clear();
  // Three disks with two programs use +0 to +5, so +6 and ID_HARD_DISK_LAST match no item.
  frame.OnCommand(ID_HARD_DISK_FIRST + 6, false);
  frame.OnCommand(ID_HARD_DISK_LAST, false);
  parts.main.hardDisk = {};
  frame.OnCommand(ID_HARD_DISK_FIRST, false);
  EXPECT_TRUE(parts.main.launches.empty());
}

// Cases 2 and 3 put ID_HARD_DISK_LAST at FIRST + 1024, which gives 1025 ids. With two programs,
// 512 disks use 1024 ids, and the 513th disk would need two ids while only one is left, so it is
// dropped. With one program, disks beyond 1025 are cut. Disks 0 to 25 get mnemonics A to Z, and
// disk 26 gets none.
TEST_F(NodeMenuTest, DisksPastZGetNoMnemonicAndIdsStopAtTheLastOne) {
  const struct {
    const char* what;
    bool both;
    std::size_t disks;
    std::size_t popups;
    int lastId;
  } cases[] = {
      {"two programs, 600 disks", true, 600, 512, ID_HARD_DISK_FIRST + 1023},
      {"one program, 1100 disks", false, 1100, 1025, ID_HARD_DISK_LAST},
      {"one program, exactly the ids there are", false, 1025, 1025, ID_HARD_DISK_LAST},
  };
  for (const auto& c : cases) {
    parts.main.hardDisk = {};
    parts.main.hardDisk.hardDiskExecute1Path = L"C:\\one.exe";
    if (c.both) parts.main.hardDisk.hardDiskExecute2Path = L"C:\\two.exe";
    CQVTNode& leaf = Node(L"leaf");
    leaf.hardDiskList.clear();
    for (std::size_t i = 0; i < c.disks; ++i) leaf.hardDiskList.push_back(L"d" + std::to_wstring(i));
    SelectTitle(L"leaf");
    const NodeMenuPlan plan = frame.NodeMenu();
    ASSERT_EQ(plan.hardDisks.size(), c.popups) << c.what;
    EXPECT_EQ(plan.hardDisks.back().items.back().id, c.lastId) << c.what;
    EXPECT_EQ(plan.hardDisks[25].title, L"d25(&Z)") << c.what;
    EXPECT_EQ(plan.hardDisks[26].title, L"d26") << c.what;
  }
}

class ContextMenuTest : public FrameFixture {
 protected:
  void SetUp() override { Load(test::SampleTree(L"C:\\vm")); }
  // The centre of the node's item, converted to screen coordinates as a right click would report
  // it.
  TreePoint ScreenPointOf(const std::wstring& title) {
    return parts.tree.ClientToScreen(parts.tree.CentreOf(Item(title)));
  }
};

// The right click selects leaf before the plan is built, so reload is enabled and leaf's
// explanation is shown. The shift held while choosing reaches CreateChild.
TEST_F(ContextMenuTest, ARightClickSelectsTheNodeAndRunsTheChosenCommand) {
  parts.ui.menuChoices = {ID_NODE_CREATE_CHILD};
  parts.ui.shiftHeld = true;
  const TreePoint point = ScreenPointOf(L"leaf");
  frame.OnContextMenu(point);
  EXPECT_EQ(parts.tree.GetSelection(), Item(L"leaf"));
  ASSERT_EQ(parts.ui.menus.size(), 1u);
  EXPECT_EQ(parts.ui.menus[0].screen.x, point.x);
  EXPECT_EQ(parts.ui.menus[0].screen.y, point.y);
  // The plan is that of the node just selected.
  EXPECT_TRUE(parts.ui.menus[0].plan.states.IsEnabled(ID_NODE_RELOAD_CONFIGURATION));
  EXPECT_EQ(parts.main.statusTexts.back(), L"about leaf");
  EXPECT_EQ(frame.Operations(), (std::vector<std::string>{"CreateChild shift"}));
}

TEST_F(ContextMenuTest, TheKeyboardOpensItAtTheSelectedItemsText) {
  SelectTitle(L"branch");
  parts.ui.menuChoices = {0};
  // (-1, -1) is the point a keyboard-opened menu reports, so the menu is placed at the selected
  // item's centre instead. A choice of 0 means the menu was dismissed.
  frame.OnContextMenu({-1, -1});
  ASSERT_EQ(parts.ui.menus.size(), 1u);
  const TreePoint expected = ScreenPointOf(L"branch");
  EXPECT_EQ(parts.ui.menus[0].screen.x, expected.x);
  EXPECT_EQ(parts.ui.menus[0].screen.y, expected.y);
  EXPECT_EQ(parts.tree.GetSelection(), Item(L"branch"));
  EXPECT_TRUE(frame.Operations().empty());
}

TEST_F(ContextMenuTest, NothingIsShownWithoutAnItemToShowItFor) {
  ASSERT_TRUE(parts.tree.Select(kNoItem));
  // Without a selection the keyboard point has no item, and the two clicks outside any item find
  // none either; no menu appears and leaf stays selected.
  frame.OnContextMenu({-1, -1});
  SelectTitle(L"leaf");
  // Below the last row, and left of the first column.
  frame.OnContextMenu(parts.tree.ClientToScreen({10, 1000}));
  frame.OnContextMenu(parts.tree.ClientToScreen({1, 1}));
  EXPECT_TRUE(parts.ui.menus.empty());
  EXPECT_EQ(parts.tree.GetSelection(), Item(L"leaf"));
}

TEST_F(ContextMenuTest, ADismissedMenuDoesNothing) {
  parts.ui.menuChoices = {0};
  // The menu is shown for "only", but choosing 0 runs and saves nothing.
  frame.OnContextMenu(ScreenPointOf(L"only"));
  EXPECT_EQ(parts.ui.menus.size(), 1u);
  EXPECT_EQ(frame.saves, 0);
  EXPECT_TRUE(frame.Operations().empty());
}

}  // namespace
}  // namespace qvt
