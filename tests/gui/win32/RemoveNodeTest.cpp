// Deleting and merging nodes in a running QVT: the node menu's 削除 and
// HDD差分だけを親に反映して削除 on trees of real differencing disks. Each
// case checks the files, the tree, the saved document, and that every
// machine that stays reads its disks exactly as before.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "MachineTree.h"
#include "RemoteControls.h"
#include "TreeDriving.h"

namespace qvt::gui {
namespace {

const wchar_t kAskDelete[] = L"削除してもよろしいですか?";
const wchar_t kAskDeleteIntoChildren[] = L"削除してもよろしいですか?\n(データは子に引き継がれます。)";
const wchar_t kAskMerge[] = L"親に反映してもよろしいですか?\n(データは親に引き継がれます。)";

using FileMap = std::map<std::wstring, std::string>;

// The files of `before` without `gone` and without the document, which
// the command saves again, and QVT.DAT, which is QVT's own.
FileMap Without(FileMap before, const std::vector<std::wstring>& gone) {
  for (const std::wstring& name : gone) before.erase(name);
  before.erase(kTreeDocument);
  before.erase(kSettingsFileName);
  return before;
}

FileMap MachineFiles(const FileMap& files) { return Without(files, {}); }

// Names of files a replacement leaves behind when it does not finish.
std::vector<std::wstring> LeftoverNames(const FileMap& files) {
  std::vector<std::wstring> left;
  for (const auto& file : files) {
    if (file.first.find(L"_QVT_TEMP") != std::wstring::npos ||
        file.first.find(L"_QVT_DEL") != std::wstring::npos) {
      left.push_back(file.first);
    }
  }
  return left;
}

std::string Names(const FileMap& files) {
  std::string names;
  for (const auto& file : files) names += Utf8(file.first) + " ";
  return names;
}

class RemoveNodeTest : public MachineTreeTest {
 protected:
  // Every sector of a disk through its chain, or a failure recorded.
  std::string Read(const std::wstring& disk) {
    std::string bytes;
    EXPECT_TRUE(ReadThroughChain(sandbox_, disk, &bytes)) << Utf8(disk) << " does not read";
    return bytes;
  }
  void ExpectReads(const std::wstring& disk, const std::string& before, const char* what) {
    std::string now;
    ASSERT_TRUE(ReadThroughChain(sandbox_, disk, &now)) << Utf8(disk) << " does not read";
    EXPECT_TRUE(now == before) << Utf8(disk) << " reads " << what;
  }
  std::wstring SelectedTitle() { return SelectedText(tree_); }
};

TEST_F(RemoveNodeTest, DeletingALeafAsksAndTakesOnlyItsFiles) {
  const Machine root{L"root", {{L"a", {}}, {L"b", {}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root));
  ASSERT_TRUE(SelectItemAt(tree_, {1}));
  const FileMap before = SandboxFiles();
  const std::string siblingReads = Read(L"a.vmdk");

  // No: nothing happens.
  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'd'));
  ASSERT_TRUE(Answer(kAskDelete, IDNO, L"delete-leaf-question.png"));
  ASSERT_TRUE(WaitForOutline(OutlineOf(root)));
  EXPECT_TRUE(SandboxFiles() == before) << "files changed after No: " << Names(SandboxFiles());
  EXPECT_EQ(SelectedTitle(), L"b");

  // Yes: the leaf's configuration and disk go, nothing else changes.
  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'd'));
  ASSERT_TRUE(Answer(kAskDelete, IDYES));
  ASSERT_TRUE(WaitForOutline("root\n  a\n"));
  EXPECT_TRUE(MachineFiles(SandboxFiles()) == Without(before, {L"b.vmx", L"b.vmdk"}))
      << "left: " << Names(MachineFiles(SandboxFiles()));
  ExpectReads(L"a.vmdk", siblingReads, "as before");
  EXPECT_EQ(SelectedTitle(), L"root") << "the parent takes the selection";
  SaveMainPng(L"delete-leaf.png");
  ASSERT_TRUE(ExitSandboxQvt());
}

TEST_F(RemoveNodeTest, DeletingAMiddleNodeHandsItsDataToTheChild) {
  const Machine root{L"root", {{L"mid", {{L"leaf", {}}}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root));
  ASSERT_TRUE(SelectItemAt(tree_, {0}));
  const FileMap before = SandboxFiles();
  const std::string leafReads = Read(L"leaf.vmdk");
  ASSERT_EQ(ParentHint(sandbox_, L"leaf.vmdk"), "mid.vmdk");

  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'd'));
  ASSERT_TRUE(Answer(kAskDeleteIntoChildren, IDYES, L"delete-middle-question.png"));
  ASSERT_TRUE(WaitForOutline("root\n  leaf\n"));

  ExpectReads(L"leaf.vmdk", leafReads, "as before");
  EXPECT_EQ(ParentHint(sandbox_, L"leaf.vmdk"), "root.vmdk");
  const FileMap after = SandboxFiles();
  EXPECT_TRUE(LeftoverNames(after).empty()) << Names(after);
  // The root's files stay as they were; the middle's are gone; the leaf
  // keeps its name with new contents.
  FileMap expected = Without(before, {L"mid.vmx", L"mid.vmdk"});
  FileMap kept = MachineFiles(after);
  ASSERT_EQ(kept.count(L"leaf.vmdk"), 1u) << Names(after);
  kept.erase(L"leaf.vmdk");
  expected.erase(L"leaf.vmdk");
  EXPECT_TRUE(kept == expected) << "left: " << Names(after);
  EXPECT_EQ(SelectedTitle(), L"leaf");
  SaveMainPng(L"delete-middle.png");
  ASSERT_TRUE(ExitSandboxQvt());
}

TEST_F(RemoveNodeTest, DeletingTheRootMakesItsChildTheStandaloneRoot) {
  const Machine root{L"root", {{L"a", {{L"b", {}}}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root, {}, RootDisk::kSparse));
  const FileMap before = SandboxFiles();
  const std::string childReads = Read(L"a.vmdk");
  const std::string grandchildReads = Read(L"b.vmdk");

  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'd'));
  ASSERT_TRUE(Answer(kAskDeleteIntoChildren, IDYES, L"delete-root-question.png"));
  ASSERT_TRUE(WaitForOutline("a\n  b\n"));

  ExpectReads(L"a.vmdk", childReads, "as before");
  ExpectReads(L"b.vmdk", grandchildReads, "as before");
  EXPECT_EQ(ParentHint(sandbox_, L"a.vmdk"), "") << "the new root stands alone";
  EXPECT_EQ(ParentHint(sandbox_, L"b.vmdk"), "a.vmdk");
  const FileMap after = SandboxFiles();
  EXPECT_TRUE(LeftoverNames(after).empty()) << Names(after);
  EXPECT_EQ(after.count(L"root.vmx") + after.count(L"root.vmdk"), 0u) << Names(after);
  EXPECT_TRUE(after.at(L"b.vmdk") == before.at(L"b.vmdk")) << "the grandchild is not touched";
  EXPECT_EQ(SelectedTitle(), L"a");
  SaveMainPng(L"delete-root.png");
  ASSERT_TRUE(ExitSandboxQvt());
}

TEST_F(RemoveNodeTest, MergingALeafWritesItsDataIntoTheParent) {
  const Machine root{L"root", {{L"a", {{L"b", {}}}}}};
  ASSERT_NO_FATAL_FAILURE(Open(root));
  ASSERT_TRUE(SelectItemAt(tree_, {0, 0}));
  const FileMap before = SandboxFiles();
  const std::string leafReads = Read(L"b.vmdk");
  ASSERT_FALSE(Read(L"a.vmdk") == leafReads) << "the test's levels must differ";

  // The menu has two items on M (the merge and the move submenu): the
  // merge comes first.
  ASSERT_TRUE(ChooseFromNodeMenu(QvtId(), tree_, L'm', true));
  ASSERT_TRUE(Answer(kAskMerge, IDYES, L"merge-question.png"));
  ASSERT_TRUE(WaitForOutline("root\n  a\n"));

  ExpectReads(L"a.vmdk", leafReads, "what the merged leaf read");
  EXPECT_EQ(ParentHint(sandbox_, L"a.vmdk"), "root.vmdk");
  const FileMap after = SandboxFiles();
  EXPECT_TRUE(LeftoverNames(after).empty()) << Names(after);
  EXPECT_EQ(after.count(L"b.vmx") + after.count(L"b.vmdk"), 0u) << Names(after);
  for (const wchar_t* name : {L"root.vmx", L"root.vmdk", L"root-flat.vmdk", L"a.vmx"}) {
    EXPECT_TRUE(after.count(name) == 1 && after.at(name) == before.at(name))
        << Utf8(name) << " changed";
  }
  EXPECT_EQ(SelectedTitle(), L"a");
  SaveMainPng(L"merge.png");
  ASSERT_TRUE(ExitSandboxQvt());
}

}  // namespace
}  // namespace qvt::gui
