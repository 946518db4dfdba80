/*
 * Tests how the frame fills its tree window, dispatches node commands and double-clicks, reacts to
 * selection changes, and runs the property and folder-info dialogs. Every test uses FrameFixture's
 * recording frame: Operations() lists the backend operations it called, while parts.tree,
 * parts.main and parts.ui record what the tree window, the main window and the dialogs were told.
 * Dialog answers are scripted by pushing lambdas that edit the fields and return whether OK was
 * pressed. Documents are written into a TempFolder and read back with LoadDocument to check what
 * reached the disk.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FrameFixture.h"
#include "QvtDocument.h"
#include "TempFolder.h"
#include "resource.h"

namespace qvt {
namespace {

using test::FrameFixture;
using Calls = std::vector<std::string>;

class FillTest : public FrameFixture {};

// The sample tree is base > middle > (leaf, branch > only), which is five nodes.
TEST_F(FillTest, ALoadedDocumentFillsWithDrawingOffAndSelectsTheRoot) {
  Load(test::SampleTree(L"C:\\vm"));
  EXPECT_EQ(parts.tree.Outline(), "base\n  middle\n    leaf\n    branch\n      only\n");
  // Drawing is turned off once before the fill and back on once after it.
  EXPECT_EQ(parts.tree.redrawCalls, (std::vector<bool>{false, true}));
  // All five inserts happen while drawing is off.
  EXPECT_EQ(parts.tree.insertsWhileRedrawOff, 5);
  EXPECT_EQ(parts.tree.GetSelection(), Item(L"base"));
  // Fully expanded, and each item holds its node.
  for (const wchar_t* title : {L"base", L"middle", L"branch"}) {
    EXPECT_TRUE(parts.tree.IsExpanded(Item(title)));
    EXPECT_EQ(parts.tree.GetNode(Item(title)), &Node(title));
  }
  // The root is selected exactly once, so its explanation reaches the status text once.
  EXPECT_EQ(parts.main.statusTexts, std::vector<std::wstring>{L"about base"});
  // A loaded document is filled but never saved.
  EXPECT_EQ(frame.saves, 0);
}

// A new document has only its root; it is filled without switching drawing off, and it is saved
// once. Reading the file back shows the save really wrote the root.
TEST_F(FillTest, ANewDocumentFillsSelectsTheRootAndSaves) {
  test::TempFolder folder;
  root = test::FrameNode(L"base", folder.Windows());
  parts.Wire(frame);
  frame.Attach(root, folder.Windows(L"new.qvt"), false);
  frame.OnCommand(ID_FILE_NEW, false);
  EXPECT_EQ(parts.tree.Outline(), "base\n");
  EXPECT_EQ(parts.tree.GetSelection(), Item(L"base"));
  EXPECT_TRUE(parts.tree.redrawCalls.empty());
  EXPECT_EQ(frame.saves, 1);
  std::wstring type;
  std::shared_ptr<CQVTNode> loaded;
  ASSERT_TRUE(LoadDocument(folder.Windows(L"new.qvt"), &type, &loaded));
  EXPECT_EQ(loaded->title, L"base");
}

// What the new document's tab is told: a tree that refuses the root item
// leaves the file unwritten, and a failed save is reported as such.
TEST_F(FillTest, StartingANewDocumentReportsTheFillAndTheSave) {
  // failInsertAfter of -1 lets every insert succeed, and 0 makes the tree refuse the very first
  // insert, the root. folderGone puts the file in a subfolder that does not exist, so the write
  // fails.
  struct Case {
    const char* what;
    int failInsertAfter;
    bool folderGone;
    NewDocumentStart start;
    int saves;
  };
  const Case cases[] = {
      {"started", -1, false, NewDocumentStart::kStarted, 1},
      {"the tree refuses the root", 0, false, NewDocumentStart::kNotFilled, 0},
      {"the save fails", -1, true, NewDocumentStart::kNotSaved, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    test::FrameParts fresh;
    test::RecordingFrame started(fresh.main, fresh.tree, fresh.ui);
    fresh.tree.failInsertAfter = c.failInsertAfter;
    fresh.Wire(started);
    const std::wstring path = folder.Windows(c.folderGone ? L"gone\\new.qvt" : L"new.qvt");
    started.Attach(test::FrameNode(L"base", folder.Windows()), path, true);
    EXPECT_EQ(started.StartNewDocument(), c.start);
    EXPECT_EQ(started.saves, c.saves);
    // The file exists only in the started case: a refused fill never tries to write, and a failed
    // save leaves nothing behind.
    EXPECT_EQ(folder.Exists(L"new.qvt"), c.start == NewDocumentStart::kStarted);
    // The root item stays in the tree when only the save failed, so the count is 1 there and 0
    // only when the fill was refused.
    EXPECT_EQ(fresh.tree.ItemCount(), c.start == NewDocumentStart::kNotFilled ? 0u : 1u);
    // Once filled, never again: the second start neither fills nor saves.
    EXPECT_EQ(started.StartNewDocument(), NewDocumentStart::kNotFilled);
    EXPECT_EQ(started.saves, c.saves);
    started.ReleaseTree();
  }
}

// Without Attach there is no document, so neither fill command inserts an item or saves.
TEST_F(FillTest, WithoutADocumentNothingIsFilled) {
  parts.Wire(frame);
  frame.OnCommand(ID_FILE_OPEN, false);
  frame.OnCommand(ID_FILE_NEW, false);
  EXPECT_EQ(parts.tree.ItemCount(), 0u);
  EXPECT_EQ(frame.saves, 0);
}

TEST_F(FillTest, ASecondFillCommandLeavesTheFilledTreeAsItIs) {
  // Any window can send the frame window these commands again; a second
  // fill would put a second item on every node.
  Load(test::SampleTree(L"C:\\vm"));
  // Moving the selection off the root lets the loop show that a second fill does not reselect the
  // root.
  SelectQuietly(L"leaf");
  for (int id : {ID_FILE_OPEN, ID_FILE_NEW}) {
    frame.OnCommand(id, false);
    EXPECT_EQ(parts.tree.Outline(), "base\n  middle\n    leaf\n    branch\n      only\n");
    EXPECT_EQ(parts.tree.GetSelection(), Item(L"leaf"));
  }
  EXPECT_EQ(frame.saves, 0);
}

class DispatchTest : public FrameFixture {
 protected:
  void SetUp() override { Load(test::SampleTree(L"C:\\vm")); }
  // Selects quietly, so Operations() returns only what this one command caused.
  Calls Run(const wchar_t* title, int id, bool shift = false) {
    SelectQuietly(title);
    frame.OnCommand(id, shift);
    return frame.Operations();
  }
};

// Delete on the root means deleting it into its single child, on a middle node removing that node
// alone, and on a leaf removing the leaf. Once base has a second child, delete on the root does
// nothing.
TEST_F(DispatchTest, DeleteChoosesTheOperationByThePlaceOfTheNode) {
  EXPECT_EQ(Run(L"base", ID_NODE_DELETE), Calls{"DeleteRootIntoChild base"});
  EXPECT_EQ(Run(L"middle", ID_NODE_DELETE), Calls{"DeleteMiddle middle"});
  EXPECT_EQ(Run(L"leaf", ID_NODE_DELETE), Calls{"DeleteLeaf leaf"});
  test::AddChild(Node(L"base"), L"second", L"C:\\vm\\second");
  EXPECT_EQ(Run(L"base", ID_NODE_DELETE), Calls{});
}

TEST_F(DispatchTest, DeleteOnARootAloneDoesNothing) {
  // A lone root is the whole document: deleting it as a leaf would take its
  // files and leave a document without a tree.
  frame.ReleaseTree();
  Load(test::FrameNode(L"alone", L"C:\\vm\\alone"));
  EXPECT_EQ(Run(L"alone", ID_NODE_DELETE), Calls{});
}

// Only "only" qualifies: leaf has a sibling, and base has no parent.
TEST_F(DispatchTest, MergeOnlyForALeafThatIsItsParentsOnlyChild) {
  EXPECT_EQ(Run(L"only", ID_NODE_MERGE_INTO_PARENT), Calls{"MergeIntoParent only"});
  EXPECT_EQ(Run(L"leaf", ID_NODE_MERGE_INTO_PARENT), Calls{});
  EXPECT_EQ(Run(L"base", ID_NODE_MERGE_INTO_PARENT), Calls{});
  // middle is base's only child, but it has children of its own.
  EXPECT_EQ(Run(L"middle", ID_NODE_MERGE_INTO_PARENT), Calls{});
}

// The shift flag travels with the command: CreateChild logs plain or shift and no node, while
// IndependentCopy logs both the node and the flag.
TEST_F(DispatchTest, TheOtherCommandsHandTheSelectionToTheirOperation) {
  const struct {
    int id;
    bool shift;
    const char* expected;
  } cases[] = {
      {ID_NODE_CREATE_CHILD, false, "CreateChild plain"},
      {ID_NODE_CREATE_CHILD, true, "CreateChild shift"},
      {ID_NODE_CHANGE_SETTINGS, false, "ChangeSettings middle"},
      {ID_NODE_RUN, false, "Run middle"},
      {ID_NODE_SECOND_RUN, false, "SecondRun middle"},
      {ID_NODE_INDEPENDENT_COPY, true, "IndependentCopy middle shift"},
      {ID_NODE_INDEPENDENT_COPY, false, "IndependentCopy middle plain"},
      {ID_NODE_CHECK_DISKS, false, "CheckDisks middle"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(L"middle", c.id, c.shift), Calls{c.expected}) << c.id;
}

TEST_F(DispatchTest, NoSelectionNoCommand) {
  ASSERT_TRUE(parts.tree.Select(kNoItem));
  // Clearing after the deselection means anything recorded below came from the commands
  // themselves.
  frame.calls.clear();
  for (int id : {ID_NODE_CREATE_CHILD, ID_NODE_DELETE, ID_NODE_RUN, ID_NODE_PROPERTY,
                 ID_NODE_COPY_PATH, ID_NODE_MOVE_UP, ID_NODE_RELOAD_CONFIGURATION,
                 ID_HARD_DISK_FIRST}) {
    frame.OnCommand(id, false);
  }
  EXPECT_TRUE(frame.calls.empty());
  EXPECT_TRUE(parts.ui.unscripted.empty());
  EXPECT_TRUE(parts.ui.clipboard.empty());
}

// notBuilt names ids the backend lacks. A double-click on a leaf would run it, so it is blocked
// too, while second run, which is not in the list, still reaches the backend.
TEST_F(DispatchTest, ACommandTheBackendLacksDoesNothingHoweverItArrives) {
  frame.notBuilt = {ID_NODE_CREATE_CHILD, ID_NODE_RUN, ID_NODE_DELETE};
  EXPECT_EQ(Run(L"leaf", ID_NODE_CREATE_CHILD), Calls{});
  EXPECT_EQ(Run(L"leaf", ID_NODE_RUN), Calls{});
  EXPECT_EQ(Run(L"leaf", ID_NODE_DELETE), Calls{});
  frame.OnDoubleClick(parts.tree.CentreOf(Item(L"leaf")));
  EXPECT_EQ(frame.Operations(), Calls{});
  EXPECT_EQ(Run(L"leaf", ID_NODE_SECOND_RUN), Calls{"SecondRun leaf"});
}

// onReload renames the node. With display names off, the item keeps "leaf" although the node is
// now "from vmx", which is why the node is looked up by its new title. With display names on, the
// next reload copies the title onto the item.
TEST_F(DispatchTest, ReloadPutsTheNewTitleOnTheItemWhenDisplayNamesAreOn) {
  frame.onReload = [](CQVTNode& node) { node.title = L"from vmx"; };
  parts.main.settings.setDisplayName = false;
  EXPECT_EQ(Run(L"leaf", ID_NODE_RELOAD_CONFIGURATION), Calls{"ReloadConfiguration leaf"});
  EXPECT_EQ(parts.tree.GetText(parts.tree.GetSelection()), L"leaf");
  parts.main.settings.setDisplayName = true;
  SelectQuietly(L"from vmx");
  frame.OnCommand(ID_NODE_RELOAD_CONFIGURATION, false);
  EXPECT_EQ(parts.tree.GetText(parts.tree.GetSelection()), L"from vmx");
}

// The relative vmx name, ".." included, is resolved against leaf's folder C:\vm\leaf, giving
// C:\vm\shared\…; middle keeps its default middle.vmx in C:\vm\middle. The non-ASCII characters
// pass through unchanged.
TEST_F(DispatchTest, CopyPathPutsTheConfigurationsFullPathOnTheClipboard) {
  Node(L"leaf").vmxFile = L"..\\shared\\Leaf マシン.vmx";
  Run(L"leaf", ID_NODE_COPY_PATH);
  Run(L"middle", ID_NODE_COPY_PATH);
  EXPECT_EQ(parts.ui.clipboard,
            (std::vector<std::wstring>{L"C:\\vm\\shared\\Leaf マシン.vmx", L"C:\\vm\\middle\\middle.vmx"}));
}

class DoubleClickTest : public FrameFixture {
 protected:
  void SetUp() override { Load(test::SampleTree(L"C:\\vm")); }
};

TEST_F(DoubleClickTest, RunsALeafThroughItsBackend) {
  frame.OnDoubleClick(parts.tree.CentreOf(Item(L"leaf")));
  // The backend's Run, not the player directly: a Virtual PC document must
  // not start VMware Player on its .vmc.
  EXPECT_EQ(frame.Operations(), Calls{"Run leaf"});
  EXPECT_TRUE(parts.main.playerRuns.empty());
}

// Neither a node with children nor a point below every row starts anything.
TEST_F(DoubleClickTest, StartsNothingOnANodeWithChildrenOrOnEmptySpace) {
  frame.OnDoubleClick(parts.tree.CentreOf(Item(L"middle")));
  frame.OnDoubleClick(parts.tree.CentreOf(Item(L"base")));
  frame.OnDoubleClick({5, 5000});
  EXPECT_EQ(frame.Operations(), Calls{});
}

class SelectionTest : public FrameFixture {
 protected:
  void SetUp() override { Load(test::SampleTree(L"C:\\vm")); }
};

// Selecting base first makes leaf a real change, with the records cleared before it.
TEST_F(SelectionTest, ShowsTheExplanationAndRefreshesTheScreenshot) {
  SelectQuietly(L"base");
  Node(L"leaf").explanation = L"line one\r\nline two";
  SelectTitle(L"leaf");
  EXPECT_EQ(parts.main.statusTexts, std::vector<std::wstring>{L"line one\r\nline two"});
  EXPECT_EQ(frame.calls, Calls{"RefreshScreenshot"});
  // Clearing the selection shows no new status text and adds no screenshot refresh.
  ASSERT_TRUE(parts.tree.Select(kNoItem));
  EXPECT_EQ(parts.main.statusTexts.size(), 1u);
  EXPECT_EQ(frame.calls.size(), 1u);
}

class PropertyTest : public FrameFixture {
 protected:
  test::TempFolder folder;
  // Leaf gets a window position with a negative x and two disks, so the dialog test can see them
  // carried over. The document lives in the temp folder, so a save can be read back with Saved().
  void SetUp() override {
    auto tree = test::SampleTree(folder.Windows());
    CQVTNode* leaf = test::FindNode(*tree, L"leaf");
    leaf->hasWindowPos = true;
    leaf->windowPos = {-40, 25};
    leaf->hardDiskList = {L"a.vmdk", L"b.vmdk"};
    Load(tree, folder.Windows(L"doc.qvt"));
    SelectQuietly(L"leaf");
  }
  std::shared_ptr<CQVTNode> Saved() {
    std::wstring type;
    std::shared_ptr<CQVTNode> loaded;
    EXPECT_TRUE(LoadDocument(folder.Windows(L"doc.qvt"), &type, &loaded));
    return loaded;
  }
};

TEST_F(PropertyTest, TheDialogShowsTheNode) {
  // A lambda returning false plays the dialog being cancelled.
  parts.ui.propertyDialogs.push_back([](PropertyFields*) { return false; });
  frame.OnCommand(ID_NODE_PROPERTY, false);
  ASSERT_EQ(parts.ui.propertyShown.size(), 1u);
  const PropertyFields& shown = parts.ui.propertyShown[0];
  EXPECT_EQ(shown.title, L"leaf");
  EXPECT_EQ(shown.directory, folder.Windows(L"leaf"));
  EXPECT_EQ(shown.vmxFile, L"leaf.vmx");
  EXPECT_EQ(shown.hardDiskList, (std::vector<std::wstring>{L"a.vmdk", L"b.vmdk"}));
  EXPECT_EQ(shown.explanation, L"about leaf");
  EXPECT_TRUE(shown.hasWindowPos);
  EXPECT_EQ(shown.windowPos.x, -40);
  EXPECT_EQ(shown.windowPos.y, 25);
  // Cancel changes nothing and saves nothing.
  EXPECT_EQ(frame.Operations(), Calls{});
  // Load never writes, so no file means the cancel saved nothing.
  EXPECT_FALSE(folder.Exists(L"doc.qvt"));
}

// OK with a new title saves first and then writes the title as display name. The item text and the
// status text follow at once, and the read-back file holds the new explanation and position.
TEST_F(PropertyTest, ANewTitleIsSavedThenWrittenAsDisplayName) {
  parts.ui.propertyDialogs.push_back([](PropertyFields* f) {
    f->title = L"新しい名前";
    f->explanation = L"x\r\ny";
    f->hasWindowPos = true;
    f->windowPos = {7, -8};
    return true;
  });
  frame.OnCommand(ID_NODE_PROPERTY, false);
  EXPECT_EQ(frame.Operations(), (Calls{"Save", "WriteDisplayName 新しい名前"}));
  EXPECT_EQ(parts.tree.GetText(Item(L"新しい名前")), L"新しい名前");
  EXPECT_EQ(parts.main.statusTexts, std::vector<std::wstring>{L"x\r\ny"});
  const auto saved = Saved();
  CQVTNode* leaf = test::FindNode(*saved, L"新しい名前");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->explanation, L"x\r\ny");
  EXPECT_TRUE(leaf->hasWindowPos);
  EXPECT_EQ(leaf->windowPos.x, 7);
  EXPECT_EQ(leaf->windowPos.y, -8);
}

TEST_F(PropertyTest, OtherChangesAreSavedWithoutWritingTheDisplayName) {
  parts.ui.propertyDialogs.push_back([](PropertyFields* f) {
    // The box unchecked: the dialog keeps the old position in the fields.
    f->hasWindowPos = false;
    f->explanation = L"changed";
    return true;
  });
  frame.OnCommand(ID_NODE_PROPERTY, false);
  EXPECT_EQ(frame.Operations(), Calls{"Save"});
  // Only the flag goes off; the old coordinates stay on the node.
  EXPECT_FALSE(Node(L"leaf").hasWindowPos);
  EXPECT_EQ(Node(L"leaf").windowPos.x, -40);
  EXPECT_EQ(Node(L"leaf").windowPos.y, 25);
  const auto saved = Saved();
  EXPECT_FALSE(test::FindNode(*saved, L"leaf")->hasWindowPos);
  EXPECT_EQ(test::FindNode(*saved, L"leaf")->explanation, L"changed");
}

class FolderInfoTest : public FrameFixture {
 protected:
  test::TempFolder folder;
};

// Leaf's folder and the document are both in the temp folder, so the dialog is offered the
// relative form vm\leaf. storeAbsolute shows the node's state before the dialog changed it, and
// after OK the node is relative and the file stores the relative path.
TEST_F(FolderInfoTest, OffersTheRelativeFormOnTheSameDriveAndAppliesTheChoice) {
  auto tree = test::SampleTree(folder.Windows(L"vm"));
  test::FindNode(*tree, L"leaf")->directoryAbsolute = true;
  Load(tree, folder.Windows(L"doc.qvt"));
  SelectQuietly(L"leaf");
  parts.ui.folderInfoDialogs.push_back([](PathTypeFields* f) {
    f->storeAbsolute = false;
    return true;
  });
  frame.OnCommand(ID_NODE_FOLDER_INFO, false);
  ASSERT_EQ(parts.ui.folderInfoShown.size(), 1u);
  const PathTypeFields& shown = parts.ui.folderInfoShown[0];
  EXPECT_EQ(shown.absolutePath, folder.Windows(L"vm\\leaf"));
  EXPECT_TRUE(shown.relativeExists);
  EXPECT_EQ(shown.relativePath, L"vm\\leaf");
  EXPECT_TRUE(shown.storeAbsolute);
  EXPECT_FALSE(Node(L"leaf").directoryAbsolute);
  EXPECT_EQ(frame.Operations(), Calls{"Save"});
  EXPECT_NE(folder.ReadFile(L"doc.qvt").find("<directory><![CDATA[vm\\leaf]]></directory>"),
            std::string::npos);
}

// The tree is on Q:, a drive other than the temp folder's, so no relative form is offered. The
// dialog's choice of relative is ignored, yet the node is still saved.
TEST_F(FolderInfoTest, AFolderOnAnotherDriveStaysAbsoluteButIsSaved) {
  Load(test::SampleTree(L"Q:\\elsewhere"), folder.Windows(L"doc.qvt"));
  Node(L"leaf").directoryAbsolute = true;
  SelectQuietly(L"leaf");
  parts.ui.folderInfoDialogs.push_back([](PathTypeFields* f) {
    f->storeAbsolute = false;
    return true;
  });
  frame.OnCommand(ID_NODE_FOLDER_INFO, false);
  EXPECT_FALSE(parts.ui.folderInfoShown[0].relativeExists);
  EXPECT_TRUE(parts.ui.folderInfoShown[0].relativePath.empty());
  EXPECT_TRUE(Node(L"leaf").directoryAbsolute);
  EXPECT_EQ(frame.Operations(), Calls{"Save"});
}

TEST_F(FolderInfoTest, CancelSavesNothing) {
  Load(test::SampleTree(folder.Windows(L"vm")), folder.Windows(L"doc.qvt"));
  SelectQuietly(L"leaf");
  // The lambda flips the flag but returns false, so the edit must not reach the node.
  parts.ui.folderInfoDialogs.push_back([](PathTypeFields* f) {
    f->storeAbsolute = !f->storeAbsolute;
    return false;
  });
  frame.OnCommand(ID_NODE_FOLDER_INFO, false);
  EXPECT_FALSE(Node(L"leaf").directoryAbsolute);
  EXPECT_EQ(frame.Operations(), Calls{});
}

}  // namespace
}  // namespace qvt
