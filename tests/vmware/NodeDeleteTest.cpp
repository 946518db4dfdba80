// Deleting leaves, middle nodes and the root on real trees: what goes, what
// every remaining disk reads afterwards, where the children stand, and the
// refusals that leave every file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChildDiskKit.h"
#include "FileLayer.h"
#include "NodeTreeKit.h"
#include "PathForms.h"
#include "ReadOnlyMark.h"
#include "StringTable.h"
#include "TextForms.h"
#include "resource.h"

namespace qvt::test {
namespace {

class NodeDeleteTest : public NodeTreeTest {
 protected:
  // base (flat)
  //   mid
  //     left
  //     right
  //   other
  void BuildTree() {
    CQVTNode& base = AddBase(L"base", false, 'A');
    CQVTNode& mid = AddChild(base, L"mid", 'B', 64 * 1024);
    AddChild(mid, L"left", 'C', 128 * 1024);
    AddChild(mid, L"right", 'D', 192 * 1024);
    AddChild(base, L"other", 'E', 256 * 1024);
  }
  void Delete(const std::wstring& title) {
    ASSERT_TRUE(tree.Select(ItemOf(*Node(title))));
    ui.messageAnswers.push_back(0);
    frame.OnCommand(ID_NODE_DELETE, false);
  }
  std::vector<int> Texts() const { return ui.MessageTexts(); }
  // A node "stray" whose disk is made over `over`'s disks but which the
  // document keeps under the root.
  void AddStrayOver(CQVTNode& over) {
    CQVTNode& stray = AddChild(over, L"stray", 'F', 320 * 1024);
    auto& siblings = over.children;
    std::shared_ptr<CQVTNode> held = siblings.back();
    ASSERT_EQ(held.get(), &stray);
    siblings.pop_back();
    held->parent = root.get();
    root->children.push_back(held);
  }
};

TEST_F(NodeDeleteTest, ALeafGoesWithItsFilesAndTheRestReadsAsBefore) {
  BuildTree();
  Load(*root);
  const Contents before = ReadAll();
  Delete(L"left");

  EXPECT_EQ(Texts(), std::vector<int>{IDS_ASK_DELETE});
  for (const wchar_t* gone : {L"left\\left.vmdk", L"left\\left.vmx", L"left\\left.nvram"}) {
    EXPECT_FALSE(folder.Exists(gone)) << WideToAnsi(gone);
  }
  EXPECT_TRUE(folder.Exists(L"mid\\mid.vmdk"));
  EXPECT_EQ(Outline(), "base\n  mid\n    right\n  other\n");
  EXPECT_EQ(SavedOutline(), Outline());
  EXPECT_EQ(tree.GetSelection(), ItemOf(*Node(L"mid")));
  ExpectReadAsBefore(before);
  ExpectNoTemporaryFiles();
}

// The parent's configuration was renamed with "_QVT" when it got children;
// it gets its name back only when it becomes a leaf again, and never over a
// file that has taken the name meanwhile.
TEST_F(NodeDeleteTest, TheParentConfigurationGetsItsNameBackOnlyAsALeaf) {
  struct Case {
    const char* name;
    bool twoChildren;
    bool nameTaken;
    const wchar_t* configAfter;
    int message;  // after the question; 0: none
  };
  const Case cases[] = {
      {"only child", false, false, L"mid.vmx", 0},
      {"two children", true, false, L"mid.vmx_QVT", 0},
      {"name taken", false, true, L"mid.vmx_QVT", IDS_TARGET_EXISTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    main.settings.renameVmxExtension = true;
    CQVTNode& base = AddBase(L"base", false, 'A');
    CQVTNode& mid = AddChild(base, L"mid", 'B', 0);
    std::filesystem::remove(folder.Native(L"mid\\mid.vmx"));
    mid.vmxFile = L"mid.vmx_QVT";
    WriteConfig(mid);
    if (c.nameTaken) folder.WriteFile(L"mid\\mid.vmx", "someone else's");
    AddChild(mid, L"left", 'C', 0);
    if (c.twoChildren) AddChild(mid, L"right", 'D', 0);
    Load(*root);
    const FolderSnapshot files = SnapshotOf(folder);
    Delete(L"left");

    std::vector<int> expected{IDS_ASK_DELETE};
    if (c.message != 0) expected.push_back(c.message);
    EXPECT_EQ(Texts(), expected);
    EXPECT_EQ(Node(L"mid")->vmxFile, c.configAfter);
    EXPECT_TRUE(folder.Exists(std::wstring(L"mid\\") + c.configAfter));
    if (c.nameTaken) {
      EXPECT_EQ(folder.ReadFile(L"mid\\mid.vmx"), "someone else's");
      ExpectFilesUnchanged(files);
      EXPECT_NE(Node(L"left"), nullptr);
    } else {
      EXPECT_EQ(Node(L"left"), nullptr);
      EXPECT_NE(SavedOutline().find("mid"), std::string::npos);
    }
  }
}

TEST_F(NodeDeleteTest, AMiddleChildDiskIsFoldedIntoEachChildWhichTakesItsPlace) {
  BuildTree();
  Load(*root);
  const Contents before = ReadAll();
  Delete(L"mid");

  EXPECT_EQ(Texts(), std::vector<int>{IDS_ASK_DELETE_MIDDLE});
  EXPECT_EQ(Outline(), "base\n  left\n  right\n  other\n");
  EXPECT_EQ(SavedOutline(), Outline());
  const std::vector<TreeItem> expectedItems{ItemOf(*Node(L"left")), ItemOf(*Node(L"right")),
                                            ItemOf(*Node(L"other"))};
  EXPECT_EQ(tree.Children(ItemOf(*root)), expectedItems);
  EXPECT_EQ(tree.GetSelection(), ItemOf(*Node(L"left")));
  EXPECT_FALSE(folder.Exists(L"mid\\mid.vmdk"));
  EXPECT_FALSE(folder.Exists(L"mid\\mid.vmx"));
  ExpectReadAsBefore(before);
  for (const wchar_t* name : {L"left", L"right"}) {
    const std::wstring disk = DiskOf(*Node(name));
    EXPECT_NE(HintOf(disk).find("base.vmdk"), std::string::npos) << WideToAnsi(name);
    ExpectQemuCheckPasses(disk);
  }
  ExpectNoTemporaryFiles();
}

TEST_F(NodeDeleteTest, AMiddleBaseDiskIsConsolidatedIntoTheChildWhoseChildrenStillRead) {
  CQVTNode& base = AddBase(L"base", false, 'A');
  CQVTNode& mid = AddBase(L"mid", false, 'M', &base);
  CQVTNode& kid = AddChild(mid, L"kid", 'K', 64 * 1024);
  AddChild(kid, L"grand", 'G', 128 * 1024);
  Load(*root);
  const Contents before = ReadAll();
  Delete(L"mid");

  EXPECT_EQ(Texts(), std::vector<int>{IDS_ASK_DELETE_MIDDLE});
  EXPECT_EQ(Outline(), "base\n  kid\n    grand\n");
  EXPECT_EQ(SavedOutline(), Outline());
  EXPECT_EQ(HintOf(DiskOf(*Node(L"kid"))), "") << "the child stands alone";
  ExpectReadAsBefore(before);
  ExpectQemuCheckPasses(DiskOf(*Node(L"kid")));
  EXPECT_FALSE(folder.Exists(L"mid\\mid-flat.vmdk"));
  ExpectNoTemporaryFiles();
}

// A child's disk that does not read through the deleted node (a disk of its
// own) is neither rewritten nor deleted.
TEST_F(NodeDeleteTest, ADiskThatDoesNotReadThroughTheNodeIsLeftAlone) {
  BuildTree();
  ASSERT_TRUE(WriteFlatBase(folder, L"left\\own.vmdk"));
  CQVTNode& left = *Node(L"left");
  left.hardDiskList.push_back(L"own.vmdk");
  WriteConfig(left);
  Load(*root);
  const Contents before = ReadAll();
  const std::string own = folder.ReadFile(L"left\\own.vmdk");
  const std::string ownData = folder.ReadFile(L"left\\own-flat.vmdk");
  Delete(L"mid");

  EXPECT_EQ(Outline(), "base\n  left\n  right\n  other\n");
  EXPECT_EQ(ui.progressRuns.size(), 2u) << "one fold per child, none for the own disk";
  EXPECT_EQ(folder.ReadFile(L"left\\own.vmdk"), own);
  EXPECT_EQ(folder.ReadFile(L"left\\own-flat.vmdk"), ownData);
  ExpectReadAsBefore(before);
}

// A stop while the root's data goes into the child leaves both as they were.
TEST_F(NodeDeleteTest, AStopWhileTheRootGoesIntoTheChildChangesNothing) {
  CQVTNode& base = AddBase(L"base", true, 'A');
  AddChild(base, L"kid", 'K', 64 * 1024);
  Load(*root);
  const FolderSnapshot files = SnapshotOf(folder);
  ui.stopRun = 0;
  Delete(L"base");

  EXPECT_EQ(Texts(), std::vector<int>{IDS_ASK_DELETE_ROOT_INTO_CHILD});
  EXPECT_EQ(Outline(), "base\n  kid\n");
  EXPECT_EQ(frame.Root().get(), Node(L"base"));
  ExpectFilesUnchanged(files);
}

TEST_F(NodeDeleteTest, TheRootGoesIntoItsOnlyChildWhichStandsAlone) {
  CQVTNode& base = AddBase(L"base", true, 'A');
  CQVTNode& kid = AddChild(base, L"kid", 'K', 64 * 1024);
  AddChild(kid, L"grand", 'G', 128 * 1024);
  Load(*root);
  const Contents before = ReadAll();
  Delete(L"base");

  EXPECT_EQ(Texts(), std::vector<int>{IDS_ASK_DELETE_ROOT_INTO_CHILD});
  EXPECT_EQ(Outline(), "kid\n  grand\n");
  EXPECT_EQ(SavedOutline(), Outline());
  EXPECT_EQ(frame.Root().get(), Node(L"kid"));
  EXPECT_EQ(Node(L"kid")->parent, nullptr);
  EXPECT_EQ(tree.GetSelection(), ItemOf(*Node(L"kid")));
  EXPECT_EQ(HintOf(DiskOf(*Node(L"kid"))), "");
  EXPECT_FALSE(folder.Exists(L"base\\base.vmdk"));
  ExpectReadAsBefore(before);
  ExpectQemuCheckPasses(DiskOf(*Node(L"kid")));
  ExpectNoTemporaryFiles();
}

TEST_F(NodeDeleteTest, ARootOverAFlatDiskIsRefused) {
  CQVTNode& base = AddBase(L"base", false, 'A');
  AddChild(base, L"kid", 'K', 0);
  Load(*root);
  const FolderSnapshot files = SnapshotOf(folder);
  Delete(L"base");

  EXPECT_EQ(Texts(), (std::vector<int>{IDS_ASK_DELETE_ROOT_INTO_CHILD, IDS_FLAT_DISK_NOT_DELETABLE}));
  EXPECT_EQ(Outline(), "base\n  kid\n");
  ExpectFilesUnchanged(files);
}

// A child whose parent hint reaches the middle disk by another name than
// the document's still reads through it: its disk is folded like its
// sibling's, and both read as before.
TEST_F(NodeDeleteTest, AChildHintSpelledOtherwiseIsFoldedAllTheSame) {
#ifdef _WIN32
  GTEST_SKIP() << "a second name of a folder is made here with a POSIX symbolic link";
#else
  BuildTree();
  std::filesystem::create_directory_symlink(folder.Native(L"mid"), folder.Native(L"mix"));
  const std::wstring left = DiskOf(*Node(L"left"));
  const std::string hint = HintOf(left);
  const std::size_t at = hint.find("mid");
  ASSERT_NE(at, std::string::npos) << hint;
  std::string bytes = folder.ReadFile(L"left\\left.vmdk");
  const std::size_t inFile = bytes.find(hint);
  ASSERT_NE(inFile, std::string::npos);
  bytes.replace(inFile + at, 3, "mix");
  folder.WriteFile(L"left\\left.vmdk", bytes);
  ASSERT_NE(HintOf(left).find("mix"), std::string::npos);

  Load(*root);
  const Contents before = ReadAll();
  Delete(L"mid");

  EXPECT_EQ(Texts(), std::vector<int>{IDS_ASK_DELETE_MIDDLE});
  EXPECT_EQ(Outline(), "base\n  left\n  right\n  other\n");
  EXPECT_EQ(HintOf(left).find("mi"), std::string::npos) << HintOf(left);
  ExpectReadAsBefore(before);
  ExpectNoTemporaryFiles();
#endif
}

// A disk of a node outside the one going, whose disk was made over the
// going disk: the delete is refused before anything changes.
TEST_F(NodeDeleteTest, AnotherNodeReadingThroughTheDiskIsRefusedWithNothingChanged) {
  BuildTree();
  AddStrayOver(*Node(L"mid"));
  Load(*root);
  const Contents before = ReadAll();
  const FolderSnapshot files = SnapshotOf(folder);
  Delete(L"mid");

  EXPECT_EQ(Texts(), (std::vector<int>{IDS_ASK_DELETE_MIDDLE, IDS_DISK_READS_THROUGH}));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_NE(ui.messages[1].insert.find(L"stray.vmdk"), std::wstring::npos);
  EXPECT_EQ(Outline(), "base\n  mid\n    left\n    right\n  other\n  stray\n");
  EXPECT_TRUE(ui.progressRuns.empty());
  ExpectFilesUnchanged(files);
  ExpectReadAsBefore(before);
}

// Another node's disk cannot be read: whether it reads through the disk
// that goes is unknown, so nothing is done, and the user is told which.
TEST_F(NodeDeleteTest, AnotherNodesUnreadableDiskRefusesTheDelete) {
  BuildTree();
  AddStrayOver(*Node(L"mid"));
  folder.WriteFile(L"stray\\stray.vmdk", std::string(1024, '\x7f'));
  Load(*root);
  const FolderSnapshot files = SnapshotOf(folder);
  Delete(L"mid");

  EXPECT_EQ(Texts(), (std::vector<int>{IDS_ASK_DELETE_MIDDLE, IDS_DISK_NOT_VERIFIABLE}));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_NE(ui.messages[1].insert.find(L"stray.vmdk"), std::wstring::npos);
  EXPECT_EQ(Outline(), "base\n  mid\n    left\n    right\n  other\n  stray\n");
  EXPECT_TRUE(ui.progressRuns.empty());
  ExpectFilesUnchanged(files);
}

// A file already under a copy's temporary name is not this run's: neither
// the copy nor a rollback may replace it.
TEST_F(NodeDeleteTest, AnExistingTemporaryNameIsRefusedWithNothingChanged) {
  BuildTree();
  folder.WriteFile(L"right\\right.vmdk_QVT_TEMP", "someone else's");
  Load(*root);
  const FolderSnapshot files = SnapshotOf(folder);
  Delete(L"mid");

  EXPECT_EQ(Texts(), (std::vector<int>{IDS_ASK_DELETE_MIDDLE, IDS_TARGET_EXISTS}));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].insert, folder.Windows(L"right\\right.vmdk_QVT_TEMP"));
  EXPECT_TRUE(ui.progressRuns.empty());
  EXPECT_EQ(Outline(), "base\n  mid\n    left\n    right\n  other\n");
  ExpectFilesUnchanged(files);
}

// The working copy of a read-only disk keeps the mark: the engine could
// neither write it nor a rollback remove it, so the delete is refused
// before any copy is made.
TEST_F(NodeDeleteTest, AReadOnlyDiskToRewriteIsRefusedWithNothingChanged) {
  BuildTree();
  Load(*root);
  const std::wstring disk = folder.Windows(L"right\\right.vmdk");
  ASSERT_TRUE(SetReadOnlyFile(disk, true));
  const FolderSnapshot files = SnapshotOf(folder);
  Delete(L"mid");
  ASSERT_TRUE(SetReadOnlyFile(disk, false));

  EXPECT_EQ(Texts(), (std::vector<int>{IDS_ASK_DELETE_MIDDLE, IDS_DISK_READ_ONLY}));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].insert, disk);
  EXPECT_TRUE(ui.progressRuns.empty());
  EXPECT_EQ(Outline(), "base\n  mid\n    left\n    right\n  other\n");
  ExpectFilesUnchanged(files);
}

// Two children list one disk: it is folded once, with the first of them,
// and both children read as before.
TEST_F(NodeDeleteTest, ADiskTwoChildrenListIsFoldedOnce) {
  BuildTree();
  CQVTNode& left = *Node(L"left");
  left.hardDiskList.push_back(DiskOf(*Node(L"right")));
  WriteConfig(left);
  Load(*root);
  const Contents before = ReadAll();
  Delete(L"mid");

  EXPECT_EQ(Texts(), std::vector<int>{IDS_ASK_DELETE_MIDDLE});
  EXPECT_EQ(Outline(), "base\n  left\n  right\n  other\n");
  EXPECT_EQ(ui.progressRuns.size(), 2u);
  ExpectReadAsBefore(before);
  ExpectNoTemporaryFiles();
}

TEST_F(NodeDeleteTest, AFileAnotherNodeListsIsKept) {
  BuildTree();
  ASSERT_TRUE(WriteFlatBase(folder, L"shared\\shared.vmdk"));
  for (const wchar_t* name : {L"left", L"right"}) {
    CQVTNode& node = *Node(name);
    node.hardDiskList.push_back(folder.Windows(L"shared\\shared.vmdk"));
    WriteConfig(node);
  }
  Load(*root);
  const Contents before = ReadAll();
  Delete(L"left");

  EXPECT_EQ(Node(L"left"), nullptr);
  EXPECT_FALSE(folder.Exists(L"left\\left.vmdk"));
  EXPECT_TRUE(folder.Exists(L"shared\\shared.vmdk"));
  EXPECT_TRUE(folder.Exists(L"shared\\shared-flat.vmdk"));
  EXPECT_EQ(Texts(), std::vector<int>{IDS_ASK_DELETE});
  ExpectReadAsBefore(before);
}

// A file that will not go (a machine still running holds its files) is
// named to the user; the node has left the document all the same.
TEST_F(NodeDeleteTest, FilesThatCannotBeDeletedAreReported) {
  BuildTree();
  // A folder in place of the nvram cannot be deleted as a file, whoever runs
  // the test.
  std::filesystem::remove(folder.Native(L"left\\left.nvram"));
  std::filesystem::create_directory(folder.Native(L"left\\left.nvram"));
  folder.WriteFile(L"left\\left.nvram\\held", "x");
  Load(*root);
  Delete(L"left");

  EXPECT_EQ(Texts(), (std::vector<int>{IDS_ASK_DELETE, IDS_FILES_NOT_DELETED}));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_NE(ui.messages[1].insert.find(L"left.nvram"), std::wstring::npos);
  EXPECT_EQ(Node(L"left"), nullptr);
  EXPECT_EQ(SavedOutline(), "base\n  mid\n    right\n  other\n");
  EXPECT_FALSE(folder.Exists(L"left\\left.vmdk"));
}

TEST_F(NodeDeleteTest, WithUndoTheReplacedAndDeletedFilesGoToTheRecycleBin) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows recycle bin is the user's own; only the POSIX one can be "
                  "pointed at a test folder";
#else
  BuildTree();
  main.settings.fileDeleteAllowUndo = true;
  Load(*root);
  const Contents before = ReadAll();
  const std::string leftDisk = folder.ReadFile(L"left\\left.vmdk");
  const std::string data = (folder.Native() / "trash").string();
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  Delete(L"mid");
  unsetenv("XDG_DATA_HOME");

  EXPECT_EQ(Outline(), "base\n  left\n  right\n  other\n");
  ExpectReadAsBefore(before);
  bool oldLeftKept = false;
  for (const auto& entry :
       std::filesystem::directory_iterator(folder.Native(L"trash\\Trash\\files"))) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    oldLeftKept = oldLeftKept || bytes == leftDisk;
  }
  EXPECT_TRUE(oldLeftKept) << "the replaced child disk is in the recycle bin";
  EXPECT_TRUE(folder.Exists(L"trash\\Trash\\files\\mid.vmdk"));
  EXPECT_TRUE(folder.Exists(L"trash\\Trash\\files\\mid.vmx"));
  for (const wchar_t* name : {L"left", L"right", L"mid"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.Native(name))) {
      EXPECT_EQ(entry.path().filename().string().find("_QVT_"), std::string::npos)
          << entry.path();
    }
  }
#endif
}

// The children are handled one after another: a stop in the first leaves
// everything as it was; a stop in the second leaves the first moved up and
// committed, the second and the middle node as they were.
TEST_F(NodeDeleteTest, AStopInTheProgressDialogRollsBackThatChildSilently) {
  for (int stop : {0, 1}) {
    SCOPED_TRACE(stop);
    Reset();
    BuildTree();
    Load(*root);
    const Contents before = ReadAll();
    const FolderSnapshot files = SnapshotOf(folder);
    ui.stopRun = stop;
    Delete(L"mid");

    EXPECT_EQ(Texts(), std::vector<int>{IDS_ASK_DELETE_MIDDLE});
    ExpectNoTemporaryFiles();
    ExpectReadAsBefore(before);
    if (stop == 0) {
      ExpectFilesUnchanged(files);
      EXPECT_EQ(Outline(), "base\n  mid\n    left\n    right\n  other\n");
      EXPECT_EQ(SavedOutline(), Outline());
    } else {
      EXPECT_EQ(Outline(), "base\n  mid\n    right\n  left\n  other\n");
      EXPECT_EQ(SavedOutline(), Outline());
      const FolderSnapshot after = SnapshotOf(folder);
      for (const auto& file : files) {
        if (file.first.rfind("left", 0) == 0 || file.first == "doc.qvt") continue;
        const auto found = after.find(file.first);
        EXPECT_TRUE(found != after.end() && found->second == file.second) << file.first;
      }
    }
  }
}

// From some move of the commit on, every name change fails: before the
// first swap nothing moved; within the swaps the undo fails too and nothing
// may be deleted; after them only the backups stay. Each outcome is told
// with the files to look at.
TEST_F(NodeDeleteTest, ACommitWhoseUndoFailsDeletesNothingAndNamesTheFiles) {
  bool failed = false, notPutBack = false, backupsLeft = false;
  for (long n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    Reset();
    CQVTNode& base = AddBase(L"base", false, 'A');
    CQVTNode& mid = AddChild(base, L"mid", 'B', 64 * 1024);
    AddChild(mid, L"left", 'C', 128 * 1024);
    Load(*root);
    const Contents before = ReadAll();
    const FolderSnapshot files = SnapshotOf(folder);
    ASSERT_TRUE(tree.Select(ItemOf(*Node(L"mid"))));
    ui.messageAnswers.push_back(0);
    InjectNameFaults(n, -1);
    frame.OnCommand(ID_NODE_DELETE, false);
    InjectNameFaults(-1);

    const std::vector<int> texts = Texts();
    ASSERT_GE(texts.size(), 1u);
    const std::wstring told = texts.size() > 1 ? ui.messages[1].insert : std::wstring();
    if (texts.size() == 1) {
      EXPECT_EQ(Node(L"mid"), nullptr);
      ExpectReadAsBefore(before);
    } else if (texts[1] == IDS_DELETE_FAILED) {
      failed = true;
      // The copy cannot go either while no name may change; every live file
      // is as it was.
      const FolderSnapshot after = SnapshotOf(folder);
      for (const auto& file : files) {
        const auto found = after.find(file.first);
        EXPECT_TRUE(found != after.end() && found->second == file.second) << file.first;
      }
    } else if (texts[1] == IDS_DISKS_NOT_PUT_BACK) {
      notPutBack = true;
      EXPECT_NE(told.find(L"left.vmdk"), std::wstring::npos);
      EXPECT_NE(Node(L"mid"), nullptr);
      // Every file is still there, under its own name or its backup's.
      for (const auto& file : files) {
        EXPECT_TRUE(std::filesystem::exists(folder.Native() / file.first) ||
                    std::filesystem::exists(folder.Native() / (file.first + "_QVT_DEL")))
            << file.first;
      }
    } else if (texts[1] == IDS_BACKUPS_LEFT) {
      backupsLeft = true;
      EXPECT_NE(told.find(L"left.vmdk_QVT_DEL"), std::wstring::npos) << WideToAnsi(told);
      EXPECT_TRUE(folder.Exists(L"left\\left.vmdk_QVT_DEL"));
      EXPECT_EQ(Node(L"mid"), nullptr);
      ExpectReadAsBefore(before);
    } else {
      EXPECT_EQ(Node(L"mid"), nullptr) << "a fault after the commit only keeps files";
      ExpectReadAsBefore(before);
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(notPutBack);
  EXPECT_TRUE(backupsLeft);
}

// Every fault the engine's file layer or heap can give, at every step of
// the fold and its commit: either the delete completes and every disk that
// stays reads as before, or it fails with every file as it was.
TEST_F(NodeDeleteTest, AFaultAtAnyStepLeavesEveryFileAsItWas) {
  for (const EngineFault& fault : EngineFaults(1)) {
    SCOPED_TRACE(fault.name);
    bool completed = false;
    for (long n = 0; n < 5000 && !completed; n += fault.stride) {
      SCOPED_TRACE(n);
      Reset();
      CQVTNode& base = AddBase(L"base", false, 'A');
      CQVTNode& mid = AddChild(base, L"mid", 'B', 64 * 1024);
      AddChild(mid, L"left", 'C', 128 * 1024);
      Load(*root);
      const Contents before = ReadAll();
      const FolderSnapshot files = SnapshotOf(folder);
      const std::string saved = SavedOutline();
      ASSERT_TRUE(tree.Select(ItemOf(*Node(L"mid"))));
      ui.messageAnswers.push_back(0);
      Arm(fault, n);
      frame.OnCommand(ID_NODE_DELETE, false);
      Disarm();

      completed = Node(L"mid") == nullptr;
      if (completed) {
        ExpectReadAsBefore(before);
        continue;
      }
      ExpectNoTemporaryFiles();
      const std::vector<int> texts = Texts();
      ASSERT_EQ(texts.size(), 2u);
      if (Outline() == "base\n  mid\n  left\n") {
        // A read failing in the check before the files go: the child is
        // folded and moved up, the node stays with its files.
        EXPECT_EQ(texts[1], IDS_DISK_NOT_VERIFIABLE);
        EXPECT_EQ(SavedOutline(), Outline());
        ExpectReadAsBefore(before);
      } else {
        EXPECT_TRUE(texts[1] == IDS_DELETE_FAILED || texts[1] == IDS_DISK_NOT_VERIFIABLE)
            << texts[1];
        EXPECT_EQ(Outline(), "base\n  mid\n    left\n");
        EXPECT_EQ(SavedOutline(), saved);
        ExpectFilesUnchanged(files);
      }
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed) << "the delete completes once the fault comes late enough";
  }
}

}  // namespace
}  // namespace qvt::test
