/*
 * Drives the frame's tree-control services against a fake tree view holding a five-item sample:
 * base, its child middle, middle's children leaf and branch, and only under branch. Each test acts
 * through frame and reads the result back from parts.tree by outline, child list, overlay and the
 * node each item carries. The tests cover subtree insert and its rollback, subtree copy, overlay
 * and image choice, info tips, and the order in which ReleaseTree drops items and nodes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FrameFixture.h"
#include "resource.h"

namespace qvt {
namespace {

using test::FrameFixture;

class TreeServicesTest : public FrameFixture {};

TEST_F(TreeServicesTest, InsertSubtreeAddsTheNodesInOrderAndExpandsTheirParents) {
  Load(test::SampleTree(L"C:\\vm"));
  auto extra = test::FrameNode(L"extra", L"C:\\vm\\extra");
  test::AddChild(*extra, L"x1", L"C:\\vm\\x1");
  test::AddChild(*extra, L"x2", L"C:\\vm\\x2");
  const TreeItem leaf = Item(L"leaf");
  ASSERT_FALSE(parts.tree.IsExpanded(leaf));
  // The subtree goes under leaf with x1 and x2 in the order AddChild gave them, and leaf, closed
  // before, is opened so the new items show.
  const TreeItem item = frame.InsertSubtree(leaf, *extra);
  ASSERT_NE(item, kNoItem);
  EXPECT_TRUE(parts.tree.IsExpanded(leaf));
  EXPECT_EQ(parts.tree.Outline(),
            "base\n  middle\n    leaf\n      extra\n        x1\n        x2\n    branch\n      only\n");
  // The one-item insert goes last under its parent and expands nothing.
  const TreeItem single = frame.InsertItem(Item(L"only"), *extra->children[0]);
  EXPECT_EQ(parts.tree.GetNode(single), extra->children[0].get());
  EXPECT_FALSE(parts.tree.IsExpanded(Item(L"only")));
}

TEST_F(TreeServicesTest, AnInsertSubtreeThatFailsLeavesNoPartOfIt) {
  Load(test::SampleTree(L"C:\\vm"));
  const std::string before = parts.tree.Outline();
  // The fake fails the eighth insert: extra and x1 go in, x2 fails, and InsertSubtree must take
  // extra and x1 out again so the outline matches the one taken before.
  parts.tree.failInsertAfter = 7;  // five are there; two more succeed
  auto extra = test::FrameNode(L"extra", L"C:\\vm\\extra");
  test::AddChild(*extra, L"x1", L"C:\\vm\\x1");
  test::AddChild(*extra, L"x2", L"C:\\vm\\x2");
  EXPECT_EQ(frame.InsertSubtree(Item(L"leaf"), *extra), kNoItem);
  EXPECT_EQ(parts.tree.Outline(), before);
}

TEST_F(TreeServicesTest, CopyItemSubtreeKeepsWholeTextsOverlaysAndNodes) {
  Load(test::SampleTree(L"C:\\vm"));
  // A title longer than any fixed text buffer of the control.
  const std::wstring longTitle(2000, L'長');
  ASSERT_TRUE(parts.tree.SetText(Item(L"branch"), longTitle));
  ASSERT_TRUE(frame.SetItemOverlay(Item(L"branch"), 2));
  ASSERT_TRUE(frame.SetItemOverlay(Item(L"only"), 3));
  const TreeItem branch = Item(L"branch");
  const TreeItem copy = frame.CopyItemSubtree(branch, Item(L"base"), Item(L"middle"));
  ASSERT_NE(copy, kNoItem);
  EXPECT_EQ(parts.tree.GetText(copy), longTitle);
  EXPECT_EQ(parts.tree.GetOverlay(copy), 2);
  // The copy carries the same node objects, not new ones.
  EXPECT_EQ(parts.tree.GetNode(copy), &Node(L"branch"));
  const TreeItem copiedChild = parts.tree.GetChild(copy);
  EXPECT_EQ(parts.tree.GetOverlay(copiedChild), 3);
  EXPECT_EQ(parts.tree.GetNode(copiedChild), &Node(L"only"));
  EXPECT_EQ(parts.tree.GetText(copiedChild), L"only");
  EXPECT_TRUE(parts.tree.IsExpanded(Item(L"base")));
  EXPECT_TRUE(parts.tree.IsExpanded(copy));
  // Inserted after middle, among base's children.
  EXPECT_EQ(parts.tree.Children(Item(L"base")).back(), copy);
  // The caller then deletes the original.
  ASSERT_TRUE(parts.tree.DeleteItem(branch));
  // Once the original is deleted, looking up the branch node finds the copy, so node-to-item
  // lookup does not stay tied to the deleted item.
  EXPECT_EQ(parts.tree.ItemOf(&Node(L"branch")), copy);
}

TEST_F(TreeServicesTest, CopyItemSubtreeGoesFirstOrAfterTheGivenSibling) {
  Load(test::SampleTree(L"C:\\vm"));
  const TreeItem middle = Item(L"middle");
  // middle starts with leaf and branch; kInsertFirst makes it first, leaf, branch, then inserting
  // after leaf makes it first, leaf, after, branch, so after sits at index 2.
  const TreeItem first = frame.CopyItemSubtree(Item(L"only"), middle, kInsertFirst);
  const TreeItem after = frame.CopyItemSubtree(Item(L"only"), middle, Item(L"leaf"));
  const auto children = parts.tree.Children(middle);
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[0], first);
  EXPECT_EQ(children[2], after);
}

TEST_F(TreeServicesTest, OverlaysAreOneToThreeOrNone) {
  Load(test::SampleTree(L"C:\\vm"));
  for (int overlay : {0, 1, 2, 3}) {
    EXPECT_TRUE(frame.SetItemOverlay(Item(L"leaf"), overlay));
    EXPECT_EQ(parts.tree.GetOverlay(Item(L"leaf")), overlay);
  }
  // Values outside 0 to 3 and a missing item are refused and leave the overlay as the loop last
  // set it, 3.
  EXPECT_FALSE(frame.SetItemOverlay(Item(L"leaf"), 4));
  EXPECT_FALSE(frame.SetItemOverlay(Item(L"leaf"), -1));
  EXPECT_FALSE(frame.SetItemOverlay(kNoItem, 1));
  EXPECT_EQ(parts.tree.GetOverlay(Item(L"leaf")), 3);
}

TEST_F(TreeServicesTest, ImagesTellRootMiddleAndLeaf) {
  Load(test::SampleTree(L"C:\\vm"));
  // Root 0, any node with children 1, one without 2; a node in no tree with no children also gets
  // 2.
  EXPECT_EQ(frame.DisplayImage(Node(L"base")), 0);
  EXPECT_EQ(frame.DisplayImage(Node(L"middle")), 1);
  EXPECT_EQ(frame.DisplayImage(Node(L"branch")), 1);
  EXPECT_EQ(frame.DisplayImage(Node(L"leaf")), 2);
  EXPECT_EQ(frame.DisplayImage(Node(L"only")), 2);
  auto alone = test::FrameNode(L"alone", L"C:\\a");
  EXPECT_EQ(frame.DisplayImage(*alone), 2);
}

TEST_F(TreeServicesTest, AnInfoTipIsTheWholeExplanationOrNothing) {
  Load(test::SampleTree(L"C:\\vm"));
  Node(L"leaf").explanation = L"12345";
  const struct {
    std::size_t buffer;
    bool shown;
  } cases[] = {{6, true}, {80, true}, {5, false}, {1, false}, {0, false}};
  for (const auto& c : cases) {
    std::wstring tip = L"as the control gave it";
    EXPECT_EQ(frame.InfoTip(Item(L"leaf"), c.buffer, &tip), c.shown) << c.buffer;
    EXPECT_EQ(tip, c.shown ? L"12345" : L"as the control gave it") << c.buffer;
  }
  Node(L"leaf").explanation.clear();
  std::wstring tip = L"x";
  // An empty explanation fits a one-place buffer and clears the tip; no item gives no tip.
  EXPECT_TRUE(frame.InfoTip(Item(L"leaf"), 1, &tip));
  EXPECT_EQ(tip, L"");
  EXPECT_FALSE(frame.InfoTip(kNoItem, 100, &tip));
}

TEST_F(TreeServicesTest, ReleaseTreeDeletesTheItemsBeforeTheNodesGo) {
  bool itemsGoneFirst = false;
  test::FakeTreeView* tree = &parts.tree;
  {
    // The deleter runs when the last reference to base goes and records whether the tree view was
    // already empty then.
    auto base = std::shared_ptr<CQVTNode>(new CQVTNode, [&itemsGoneFirst, tree](CQVTNode* node) {
      itemsGoneFirst = tree->ItemCount() == 0;
      delete node;
    });
    base->title = L"base";
    base->directory = L"C:\\vm";
    test::AddChild(*base, L"child", L"C:\\vm\\child");
    Load(base);
  }
  // Once root is dropped, base is still alive, so the frame holds its own reference and
  // ReleaseTree is what lets it go.
  std::weak_ptr<CQVTNode> watch = root;
  root.reset();
  ASSERT_FALSE(watch.expired());
  frame.ReleaseTree();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(itemsGoneFirst);
  EXPECT_EQ(parts.tree.ItemCount(), 0u);
  EXPECT_EQ(frame.Root(), nullptr);
}

// A tree control that, going item by item as some versions of the Windows
// control do, deletes an item's children before the item itself, so that a
// selected item that goes hands the selection to a sibling or parent still
// there, and reports that.
class ChildrenFirstTree : public test::FakeTreeView {
 public:
  bool DeleteItem(TreeItem item) override {
    // Each pass reads the first child again, because deleting it makes the next sibling first; the
    // recursion clears grandchildren before their parent, and a failure stops the walk.
    for (TreeItem child = GetChild(item); child != kNoItem; child = GetChild(item)) {
      if (!DeleteItem(child)) return false;
    }
    return FakeTreeView::DeleteItem(item);
  }
};

TEST(ReleaseTreeTest, AClosingDocumentLeavesTheStatusTextToTheOneNowInFront) {
  test::FakeMainFrame main;
  ChildrenFirstTree tree;
  test::ScriptedFrameUi ui;
  test::RecordingFrame frame(main, tree, ui);
  tree.onSelectionChanged = [&frame] { frame.OnSelectionChanged(); };
  frame.Attach(test::SampleTree(L"C:\\vm"), std::wstring(), true);
  frame.OnCommand(ID_FILE_OPEN, false);
  // "leaf" has a sibling and a parent that outlast it.
  ASSERT_TRUE(tree.Select(tree.ItemOf(test::FindNode(*frame.Root(), L"leaf"))));
  main.statusTexts.clear();
  frame.calls.clear();
  frame.ReleaseTree();
  EXPECT_EQ(tree.ItemCount(), 0u);
  // Selection changes raised while the release deletes items must set no status text and make no
  // recorded calls, leaving the status bar to whichever document is now in front.
  EXPECT_TRUE(main.statusTexts.empty());
  EXPECT_TRUE(frame.calls.empty());
}

}  // namespace
}  // namespace qvt
