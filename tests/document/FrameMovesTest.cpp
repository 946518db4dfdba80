/*
 * Tests the four node move commands. Each move must reorder the root's children, the tree-view
 * items and the sort keys in step, save once, and leave the moved node selected with its subtree
 * intact. Moves that cannot happen must change and save nothing, and the saved file must list the
 * children in the new order. MovesTest builds a four-child document in a temporary folder and
 * loads it through the fixture. Move selects a node with SelectQuietly and then sends the command
 * id to frame.OnCommand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameFixture.h"
#include "TempFolder.h"
#include "TextForms.h"
#include "resource.h"

namespace qvt {
namespace {

using test::FrameFixture;

// base with the children a, b, c, d (b has a child b1), every folder below
// the document's folder and stored relative to it.
class MovesTest : public FrameFixture {
 protected:
  test::TempFolder folder;

  void SetUp() override {
    auto base = test::FrameNode(L"base", folder.Windows());
    for (const wchar_t* title : {L"a", L"b", L"c", L"d"}) {
      test::AddChild(*base, title, folder.Windows(title));
    }
    // children[1] is b, so b1 sits under b; the subtree check in the first test relies on this.
    test::AddChild(*base->children[1], L"b1", folder.Windows(L"b1"));
    Load(base, folder.Windows(L"tree.qvt"));
  }
  std::string ChildOrder() {
    std::string order;
    // Joining the one-letter titles gives strings such as "abcd" that compare directly with the
    // expected orders.
    for (const auto& child : root->children) order += WideToUtf8(child->title);
    return order;
  }
  std::string ItemOrder() {
    std::string order;
    // Reads the items under the tree's root in display order, so the item order can be checked
    // against the node order.
    for (TreeItem item : parts.tree.Children(parts.tree.GetRoot())) {
      order += WideToUtf8(parts.tree.GetText(item));
    }
    return order;
  }
  void Move(const wchar_t* title, int id) {
    SelectQuietly(title);
    frame.OnCommand(id, false);
  }
};

TEST_F(MovesTest, ReordersChildrenKeysAndItemsTogetherAndSaves) {
  const struct {
    const char* what;
    const wchar_t* node;
    int id;
    const char* expected;
  } cases[] = {
      {"up from the middle", L"c", ID_NODE_MOVE_UP, "acbd"},
      {"down from the middle", L"b", ID_NODE_MOVE_DOWN, "acbd"},
      {"top from the end", L"d", ID_NODE_MOVE_TOP, "dabc"},
      {"top from the middle", L"c", ID_NODE_MOVE_TOP, "cabd"},
      {"bottom from the start", L"a", ID_NODE_MOVE_BOTTOM, "bcda"},
      {"bottom from the middle", L"b", ID_NODE_MOVE_BOTTOM, "acdb"},
      {"up from second place", L"b", ID_NODE_MOVE_UP, "bacd"},
      {"down to last place", L"c", ID_NODE_MOVE_DOWN, "abdc"},
  };
  for (const auto& c : cases) {
    // ReleaseTree, the reset save counter and a direct SetUp rebuild a, b, c, d in the same
    // folder, so every case starts from "abcd".
    frame.ReleaseTree();  // a fresh document each time
    frame.saves = 0;
    SetUp();
    Move(c.node, c.id);
    EXPECT_EQ(ChildOrder(), c.expected) << c.what;
    EXPECT_EQ(ItemOrder(), c.expected) << c.what;
    // Sort keys must match positions after the move; for "cabd", c gets 0, a 1, b 2 and d 3.
    for (std::size_t i = 0; i < root->children.size(); ++i) {
      EXPECT_EQ(root->children[i]->sortKey, static_cast<std::int32_t>(i)) << c.what;
    }
    // Operations drops the RefreshScreenshot that selection causes, so exactly one Save must
    // remain.
    EXPECT_EQ(frame.Operations(), std::vector<std::string>{"Save"}) << c.what;
    // The moved node stays selected and keeps its subtree.
    EXPECT_EQ(parts.tree.GetSelection(), Item(c.node)) << c.what;
    EXPECT_EQ(parts.tree.GetChild(Item(L"b")), Item(L"b1")) << c.what;
  }
}

TEST_F(MovesTest, MovesThatCannotHappenNeitherChangeNorSave) {
  const struct {
    const char* what;
    const wchar_t* node;
    int id;
  } cases[] = {
      {"first up", L"a", ID_NODE_MOVE_UP},
      {"first to the top", L"a", ID_NODE_MOVE_TOP},
      {"last down", L"d", ID_NODE_MOVE_DOWN},
      {"last to the bottom", L"d", ID_NODE_MOVE_BOTTOM},
      {"the root", L"base", ID_NODE_MOVE_DOWN},
      {"an only child", L"b1", ID_NODE_MOVE_UP},
  };
  // The cases run one after another without a rebuild, since none of them may alter the tree.
  for (const auto& c : cases) {
    Move(c.node, c.id);
    EXPECT_EQ(ChildOrder(), "abcd") << c.what;
    EXPECT_EQ(ItemOrder(), "abcd") << c.what;
    EXPECT_EQ(frame.saves, 0) << c.what;
    // A zero sort count shows that the tree items were never re-sorted either.
    EXPECT_EQ(parts.tree.sortCalls, 0) << c.what;
  }
  // The document file is written only by Save, so it must not exist after moves that failed.
  EXPECT_FALSE(folder.Exists(L"tree.qvt"));
}

TEST_F(MovesTest, TheSavedDocumentHoldsTheNewOrder) {
  Move(L"c", ID_NODE_MOVE_TOP);
  // Builds the expected XML for a child node from the fields FrameNode fills in; the directory is
  // the bare title because folders are stored relative to the document's folder.
  auto block = [](const std::string& title, const std::string& children) {
    return "<VMwareNode>\r\n<title><![CDATA[" + title + "]]></title>\r\n<directory><![CDATA[" +
           title + "]]></directory>\r\n<vmxFile><![CDATA[" + title +
           ".vmx]]></vmxFile>\r\n<hardDiskList>\r\n<hardDisk><![CDATA[" + title +
           ".vmdk]]></hardDisk>\r\n</hardDiskList>\r\n<explanation><![CDATA[about " + title +
           "]]></explanation>\r\n<VMwareNodeList>\r\n" + children +
           "</VMwareNodeList>\r\n</VMwareNode>\r\n";
  };
  // The root's folder is the document's own folder, so its stored directory is empty.
  const std::string rootBlock =
      "<VMwareNode>\r\n<title><![CDATA[base]]></title>\r\n<directory><![CDATA[]]></directory>\r\n"
      "<vmxFile><![CDATA[base.vmx]]></vmxFile>\r\n<hardDiskList>\r\n"
      "<hardDisk><![CDATA[base.vmdk]]></hardDisk>\r\n</hardDiskList>\r\n"
      "<explanation><![CDATA[about base]]></explanation>\r\n<VMwareNodeList>\r\n" +
      block("c", "") + block("a", "") + block("b", block("b1", "")) + block("d", "") +
      "</VMwareNodeList>\r\n</VMwareNode>\r\n";
  EXPECT_EQ(folder.ReadFile(L"tree.qvt"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<qvt>\r\n"
            "<type>VMware</type>\r\n" +
                rootBlock + "</qvt>\r\n");
}

}  // namespace
}  // namespace qvt
