// Merging a node into its parent on real trees: the parent then reads what
// the node read, the node's children are re-pointed at the parent and move
// up, and a refusal, a stop or a fault anywhere leaves every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "FileLayer.h"
#include "NodeTreeKit.h"
#include "PathForms.h"
#include "StringTable.h"
#include "TextForms.h"
#include "resource.h"

namespace qvt::test {
namespace {

class NodeMergeTest : public NodeTreeTest {
 protected:
  // base (flat)
  //   mid
  //     node
  //       [c1, c2 when `children`]
  void BuildTree(bool children) {
    CQVTNode& base = AddBase(L"base", false, 'A');
    CQVTNode& mid = AddChild(base, L"mid", 'B', 64 * 1024);
    CQVTNode& node = AddChild(mid, L"node", 'N', 128 * 1024);
    if (children) {
      AddChild(node, L"c1", 'C', 192 * 1024);
      AddChild(node, L"c2", 'D', 256 * 1024);
    }
  }
  // Rewrites the folder name "mid" in the node's parent hint as `other`
  // (three letters, so the descriptor keeps its length).
  void RespellNodeHint(const std::string& other) {
    const std::wstring disk = DiskOf(*Node(L"node"));
    const std::string hint = HintOf(disk);
    const std::size_t at = hint.find("mid");
    ASSERT_NE(at, std::string::npos) << hint;
    std::string bytes = folder.ReadFile(L"node\\node.vmdk");
    const std::size_t inFile = bytes.find(hint);
    ASSERT_NE(inFile, std::string::npos);
    bytes.replace(inFile + at, 3, other);
    folder.WriteFile(L"node\\node.vmdk", bytes);
    ASSERT_NE(HintOf(disk).find(other), std::string::npos);
  }
  void Merge() {
    ASSERT_TRUE(tree.Select(ItemOf(*Node(L"node"))));
    ui.messageAnswers.push_back(0);
    // The menu offers the command on a leaf only; the operation itself
    // takes a node with children too.
    frame.MergeIntoParent(ItemOf(*Node(L"node")));
  }
};

TEST_F(NodeMergeTest, ALeafIsWrittenIntoItsParentWhichGetsItsNameBack) {
  main.settings.renameVmxExtension = true;
  BuildTree(false);
  CQVTNode& mid = *Node(L"mid");
  std::filesystem::remove(folder.Native(L"mid\\mid.vmx"));
  mid.vmxFile = L"mid.vmx_QVT";
  WriteConfig(mid);
  Load(*root);
  const Contents before = ReadAll();
  const std::wstring nodeDisk = DiskOf(*Node(L"node"));
  Merge();

  EXPECT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_MERGE_INTO_PARENT});
  EXPECT_EQ(Outline(), "base\n  mid\n");
  EXPECT_EQ(SavedOutline(), Outline());
  EXPECT_EQ(tree.GetSelection(), ItemOf(mid));
  std::string midNow;
  ASSERT_TRUE(ReadDiskThroughChain(ToShiftJis(DiskOf(mid)), &midNow));
  EXPECT_TRUE(midNow == before.at(nodeDisk)) << "the parent reads what the node read";
  EXPECT_EQ(mid.vmxFile, L"mid.vmx");
  EXPECT_TRUE(folder.Exists(L"mid\\mid.vmx"));
  EXPECT_FALSE(folder.Exists(L"mid\\mid.vmx_QVT"));
  EXPECT_FALSE(folder.Exists(L"node\\node.vmdk"));
  EXPECT_FALSE(folder.Exists(L"node\\node.vmx"));
  std::string baseNow;
  ASSERT_TRUE(ReadDiskThroughChain(ToShiftJis(DiskOf(*root)), &baseNow));
  EXPECT_TRUE(baseNow == before.at(DiskOf(*root)));
  ExpectQemuCheckPasses(DiskOf(mid));
  ExpectNoTemporaryFiles();
}

// The parent's configuration would get its name back, but a file has taken
// that name: it is not replaced, and the merge is rolled back whole.
TEST_F(NodeMergeTest, AParentNameTakenMeanwhileRollsTheMergeBack) {
  main.settings.renameVmxExtension = true;
  BuildTree(false);
  CQVTNode& mid = *Node(L"mid");
  std::filesystem::remove(folder.Native(L"mid\\mid.vmx"));
  mid.vmxFile = L"mid.vmx_QVT";
  WriteConfig(mid);
  folder.WriteFile(L"mid\\mid.vmx", "someone else's");
  Load(*root);
  const FolderSnapshot files = SnapshotOf(folder);
  Merge();

  EXPECT_EQ(ui.MessageTexts(), (std::vector<int>{IDS_ASK_MERGE_INTO_PARENT, IDS_TARGET_EXISTS}));
  EXPECT_EQ(Outline(), "base\n  mid\n    node\n");
  EXPECT_EQ(mid.vmxFile, L"mid.vmx_QVT");
  ExpectFilesUnchanged(files);
}

TEST_F(NodeMergeTest, ChildrenAreRepointedAtTheParentAndMoveUpInOrder) {
  BuildTree(true);
  Load(*root);
  const Contents before = ReadAll();
  const std::wstring nodeDisk = DiskOf(*Node(L"node"));
  Merge();
  // The parent is the one disk meant to read differently.
  Contents others = before;
  others.erase(DiskOf(*Node(L"mid")));

  EXPECT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_MERGE_INTO_PARENT});
  EXPECT_EQ(Outline(), "base\n  mid\n    c1\n    c2\n");
  EXPECT_EQ(SavedOutline(), Outline());
  const std::vector<TreeItem> expectedItems{ItemOf(*Node(L"c1")), ItemOf(*Node(L"c2"))};
  EXPECT_EQ(tree.Children(ItemOf(*Node(L"mid"))), expectedItems);
  EXPECT_EQ(tree.GetSelection(), ItemOf(*Node(L"c1")));
  ExpectReadAsBefore(others);
  std::string midNow;
  ASSERT_TRUE(ReadDiskThroughChain(ToShiftJis(DiskOf(*Node(L"mid"))), &midNow));
  EXPECT_TRUE(midNow == before.at(nodeDisk));
  for (const wchar_t* name : {L"c1", L"c2"}) {
    const std::wstring disk = DiskOf(*Node(name));
    EXPECT_NE(HintOf(disk).find("mid.vmdk"), std::string::npos) << WideToAnsi(name);
    ExpectQemuCheckPasses(disk);
  }
  EXPECT_FALSE(folder.Exists(L"node\\node.vmdk"));
  ExpectNoTemporaryFiles();
}

// The node's hint reaches the parent's disk through a linked folder: it is
// the parent's disk all the same, and the node's data must go into it
// before the node's disk goes; the children are re-pointed only at data
// that is there.
TEST_F(NodeMergeTest, AHintNamingTheParentDiskOtherwiseIsStillCommitted) {
#ifdef _WIN32
  GTEST_SKIP() << "a second name of a folder is made here with a POSIX symbolic link";
#else
  for (bool children : {false, true}) {
    SCOPED_TRACE(children);
    Reset();
    BuildTree(children);
    std::filesystem::create_directory_symlink(folder.Native(L"mid"), folder.Native(L"mix"));
    RespellNodeHint("mix");
    Load(*root);
    const Contents before = ReadAll();
    const std::wstring nodeDisk = DiskOf(*Node(L"node"));
    Merge();

    EXPECT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_MERGE_INTO_PARENT});
    EXPECT_EQ(Outline(), children ? "base\n  mid\n    c1\n    c2\n" : "base\n  mid\n");
    std::string midNow;
    ASSERT_TRUE(ReadDiskThroughChain(ToShiftJis(DiskOf(*Node(L"mid"))), &midNow));
    EXPECT_TRUE(midNow == before.at(nodeDisk)) << "the parent reads what the node read";
    Contents others = before;
    others.erase(DiskOf(*Node(L"mid")));
    ExpectReadAsBefore(others);
    ExpectNoTemporaryFiles();
  }
#endif
}

// The node's disk reads a copy of the parent's disk, not the parent's disk:
// nothing can be written into the parent, so the merge is refused before
// any disk is touched.
TEST_F(NodeMergeTest, ANodeDiskOverAnotherFileThanTheParentsIsRefused) {
  for (bool children : {false, true}) {
    SCOPED_TRACE(children);
    Reset();
    BuildTree(children);
    std::filesystem::create_directory(folder.Native(L"miy"));
    std::filesystem::copy_file(folder.Native(L"mid\\mid.vmdk"), folder.Native(L"miy\\mid.vmdk"));
    RespellNodeHint("miy");
    Load(*root);
    const Contents before = ReadAll();
    const FolderSnapshot files = SnapshotOf(folder);
    const std::string saved = SavedOutline();
    Merge();

    EXPECT_EQ(ui.MessageTexts(), (std::vector<int>{IDS_ASK_MERGE_INTO_PARENT, IDS_DELETE_FAILED}));
    EXPECT_TRUE(ui.progressRuns.empty());
    EXPECT_EQ(Outline(), children ? "base\n  mid\n    node\n      c1\n      c2\n"
                                  : "base\n  mid\n    node\n");
    EXPECT_EQ(SavedOutline(), saved);
    ExpectFilesUnchanged(files);
    ExpectReadAsBefore(before);
  }
}

// One disk listed twice, by the node or by two of its children, is
// rewritten once: two copies of one disk would take each other's names and
// the second swap would lose the original.
TEST_F(NodeMergeTest, ADiskListedTwiceIsRewrittenOnce) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    Reset();
    BuildTree(true);
    CQVTNode& twice = shared ? *Node(L"c2") : *Node(L"node");
    twice.hardDiskList.push_back(shared ? DiskOf(*Node(L"c1")) : DiskOf(*Node(L"node")));
    WriteConfig(twice);
    Load(*root);
    const Contents before = ReadAll();
    const std::wstring nodeDisk = DiskOf(*Node(L"node"));
    Merge();

    EXPECT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_MERGE_INTO_PARENT});
    EXPECT_EQ(Outline(), "base\n  mid\n    c1\n    c2\n");
    std::string midNow;
    ASSERT_TRUE(ReadDiskThroughChain(ToShiftJis(DiskOf(*Node(L"mid"))), &midNow));
    EXPECT_TRUE(midNow == before.at(nodeDisk));
    Contents others = before;
    others.erase(DiskOf(*Node(L"mid")));
    ExpectReadAsBefore(others);
    ExpectNoTemporaryFiles();
  }
}

// A file already under a copy's temporary name is not this run's: neither
// the copy nor a rollback may replace it.
TEST_F(NodeMergeTest, AnExistingTemporaryNameIsRefusedWithNothingChanged) {
  for (const wchar_t* taken : {L"mid\\mid.vmdk_QVT_TEMP", L"c2\\c2.vmdk_QVT_TEMP"}) {
    SCOPED_TRACE(WideToAnsi(taken));
    Reset();
    BuildTree(true);
    folder.WriteFile(taken, "someone else's");
    Load(*root);
    const FolderSnapshot files = SnapshotOf(folder);
    Merge();

    EXPECT_EQ(ui.MessageTexts(), (std::vector<int>{IDS_ASK_MERGE_INTO_PARENT, IDS_TARGET_EXISTS}));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].insert, folder.Windows(taken));
    EXPECT_TRUE(ui.progressRuns.empty());
    EXPECT_EQ(Outline(), "base\n  mid\n    node\n      c1\n      c2\n");
    ExpectFilesUnchanged(files);
  }
}

// Memory runs out after the disks were rewritten and the node's files went:
// the document is saved as it stands, so that it does not describe the
// chains as they were.
TEST_F(NodeMergeTest, MemoryRunningOutAfterTheCommitStillSavesTheDocument) {
  BuildTree(false);
  Load(*root);
  const std::wstring nodeDisk = DiskOf(*Node(L"node"));
  const Contents before = ReadAll();
  ASSERT_TRUE(tree.Select(ItemOf(*Node(L"node"))));
  ui.messageAnswers.push_back(0);
  // The selection moves to the parent once the node is gone.
  bool thrown = false;
  tree.onSelectionChanged = [&thrown] {
    if (thrown) return;
    thrown = true;
    throw std::bad_alloc();
  };
  frame.MergeIntoParent(ItemOf(*Node(L"node")));
  tree.onSelectionChanged = [this] { frame.OnSelectionChanged(); };
  EXPECT_TRUE(thrown);

  EXPECT_EQ(ui.MessageTexts(), (std::vector<int>{IDS_ASK_MERGE_INTO_PARENT, IDS_DELETE_FAILED}));
  EXPECT_EQ(Outline(), "base\n  mid\n");
  EXPECT_EQ(SavedOutline(), Outline());
  std::string midNow;
  ASSERT_TRUE(ReadDiskThroughChain(ToShiftJis(DiskOf(*Node(L"mid"))), &midNow));
  EXPECT_TRUE(midNow == before.at(nodeDisk));
}

TEST_F(NodeMergeTest, ASuspendedNodeOrParentIsRefusedBeforeTheQuestion) {
  for (const wchar_t* suspended : {L"node", L"mid"}) {
    SCOPED_TRACE(WideToAnsi(suspended));
    Reset();
    BuildTree(false);
    WriteConfig(*Node(suspended), "checkpoint.vmState = \"x.vmss\"\r\n");
    Load(*root);
    const FolderSnapshot files = SnapshotOf(folder);
    ASSERT_TRUE(tree.Select(ItemOf(*Node(L"node"))));
    frame.MergeIntoParent(ItemOf(*Node(L"node")));

    EXPECT_EQ(ui.MessageTexts(), std::vector<int>{IDS_NOT_POWERED_OFF});
    EXPECT_EQ(Outline(), "base\n  mid\n    node\n");
    ExpectFilesUnchanged(files);
  }
}

// The commit into the parent, then one re-pointing per child: a stop at any
// of them leaves everything as it was, without a message.
TEST_F(NodeMergeTest, AStopAtAnyEngineRunChangesNothing) {
  for (int stop = 0; stop < 3; ++stop) {
    SCOPED_TRACE(stop);
    Reset();
    BuildTree(true);
    Load(*root);
    const FolderSnapshot files = SnapshotOf(folder);
    ui.stopRun = stop;
    Merge();

    EXPECT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_MERGE_INTO_PARENT});
    EXPECT_EQ(ui.runs, stop + 1);
    EXPECT_EQ(Outline(), "base\n  mid\n    node\n      c1\n      c2\n");
    ExpectFilesUnchanged(files);
  }
}

// The three kinds of work are committed as one: a fault anywhere, in the
// engine runs or in the commit, puts every disk back and deletes nothing.
TEST_F(NodeMergeTest, AFaultAtAnyStepLeavesEveryFileAsItWas) {
  for (const EngineFault& fault : EngineFaults(3)) {
    SCOPED_TRACE(fault.name);
    bool completed = false;
    for (long n = 0; n < 5000 && !completed; n += fault.stride) {
      SCOPED_TRACE(n);
      Reset();
      BuildTree(true);
      Load(*root);
      const Contents before = ReadAll();
      const FolderSnapshot files = SnapshotOf(folder);
      const std::string saved = SavedOutline();
      ASSERT_TRUE(tree.Select(ItemOf(*Node(L"node"))));
      ui.messageAnswers.push_back(0);
      Arm(fault, n);
      frame.MergeIntoParent(ItemOf(*Node(L"node")));
      Disarm();

      completed = Node(L"node") == nullptr;
      if (completed) {
        Contents others = before;
        others.erase(DiskOf(*Node(L"mid")));
        ExpectReadAsBefore(others);
        continue;
      }
      ExpectNoTemporaryFiles();
      const std::vector<int> texts = ui.MessageTexts();
      ASSERT_EQ(texts.size(), 2u);
      if (Outline() == "base\n  mid\n    node\n    c1\n    c2\n") {
        // A read failing in the check before the files go: the data is in
        // the parent and the children read it there; the node stays, a
        // leaf, with its files.
        EXPECT_EQ(texts[1], IDS_DISK_NOT_VERIFIABLE);
        EXPECT_EQ(SavedOutline(), Outline());
        Contents others = before;
        others.erase(DiskOf(*Node(L"mid")));
        ExpectReadAsBefore(others);
      } else {
        EXPECT_TRUE(texts[1] == IDS_DELETE_FAILED || texts[1] == IDS_DISK_NOT_VERIFIABLE)
            << texts[1];
        EXPECT_EQ(Outline(), "base\n  mid\n    node\n      c1\n      c2\n");
        EXPECT_EQ(SavedOutline(), saved);
        ExpectFilesUnchanged(files);
      }
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed) << "the merge completes once the fault comes late enough";
  }
}

}  // namespace
}  // namespace qvt::test
