// Deleting Virtual PC nodes on real VHD chains: every disk left behind reads
// exactly as before (engine, and qemu-img where it runs), the tree and the
// saved document are as expected, and a refusal or a failure at any fold
// or commit step leaves every live disk byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "FileLayer.h"
#include "QvtDocument.h"
#include "ReadOnlyMark.h"
#include "StringTable.h"
#include "TextForms.h"
#include "VhdImage.h"
#include "VhdTestKit.h"
#include "VmcPaths.h"
#include "VpcFrameKit.h"
#include "resource.h"

namespace qvt::test {
namespace {

std::wstring ParentPathOf(const std::wstring& disk) {
  PathBuffer parent;
  EXPECT_EQ(VhdParentOf(ToEnginePath(disk).c_str(), &parent), DISK_OK);
  return FromEngineText(MakeView(parent.CString(), parent.buffer.length), ENC_SHIFT_JIS);
}

// base -> mid -> {leaf, other}, with data written at every level.
class DeleteVpcNode : public VpcFrameTest {
 protected:
  CQVTNode* mid = nullptr;
  CQVTNode* leaf = nullptr;
  CQVTNode* other = nullptr;

  void Build(bool twoChildren, bool savedState = false) {
    LoadBase({L"base.vhd", L"data.vhd"}, savedState);
    mid = CreateChild(*root, L"mid");
    ASSERT_NE(mid, nullptr);
    WriteInto(*mid, 200 * 1024, 300 * 1024, 40);  // across a block boundary
    leaf = CreateChild(*mid, L"leaf");
    ASSERT_NE(leaf, nullptr);
    WriteInto(*leaf, 520 * 1024, 8192, 90);
    if (twoChildren) {
      other = CreateChild(*mid, L"other");
      ASSERT_NE(other, nullptr);
      WriteInto(*other, 0, 4096, 120);
    }
    parts.ui = ScriptedFrameUi();
  }

  // Each remaining node's disk views.
  std::map<const CQVTNode*, std::vector<std::string>> ViewsOf(
      const std::vector<const CQVTNode*>& nodes) {
    std::map<const CQVTNode*, std::vector<std::string>> views;
    for (const CQVTNode* node : nodes) views[node] = Views(*node);
    return views;
  }
  void ExpectViews(const std::map<const CQVTNode*, std::vector<std::string>>& before) {
    for (const auto& [node, views] : before) {
      const std::vector<std::string> now = Views(*node);
      ASSERT_EQ(now.size(), views.size());
      for (std::size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(FirstDifferentSector(now[i], views[i]), "none")
            << WideToUtf8(node->title) << " disk " << i;
      }
    }
  }
  void Delete(const CQVTNode& node, int answer = 0) {
    Select(node);
    parts.ui.messageAnswers.push_back(answer);
    frame.OnCommand(ID_NODE_DELETE, false);
  }
  static bool AllGone(const CQVTNode& node) {
    for (const std::wstring& file : VpcDiskPaths(node)) {
      if (std::filesystem::exists(NativeOf(file))) return false;
    }
    return !std::filesystem::exists(NativeOf(VmcPathOf(node)));
  }
};

TEST_F(DeleteVpcNode, ALeafGoesWithItsFilesAndNothingElseChanges) {
  Build(true, true);
  const std::shared_ptr<CQVTNode> held = mid->children.front();
  const auto before = ViewsOf({root.get(), mid, other});
  std::wstring leafState, midState;
  ASSERT_TRUE(ReadSavedStatePath(VmcPathOf(*leaf), &leafState));
  ASSERT_TRUE(ReadSavedStatePath(VmcPathOf(*mid), &midState));
  ASSERT_FALSE(leafState.empty());
  Delete(*leaf);
  EXPECT_FALSE(std::filesystem::exists(NativeOf(leafState)));
  EXPECT_TRUE(std::filesystem::exists(NativeOf(midState)));
  EXPECT_EQ(parts.ui.messages.size(), 1u);  // the question only
  EXPECT_EQ(parts.ui.messages[0].textId, IDS_ASK_DELETE);
  EXPECT_TRUE(AllGone(*held));
  ExpectViews(before);
  ASSERT_EQ(mid->children.size(), 1u);
  EXPECT_EQ(mid->children[0].get(), other);
  EXPECT_EQ(parts.tree.GetSelection(), parts.tree.ItemOf(mid));
  EXPECT_EQ(Saved()->children[0]->children.size(), 1u);
}

TEST_F(DeleteVpcNode, AnswerNoChangesNothing) {
  Build(false);
  const FolderSnapshot before = SnapshotOf(folder);
  Delete(*leaf, 1);
  Delete(*mid, 1);
  EXPECT_EQ(SnapshotOf(folder), before);
  EXPECT_EQ(mid->children.size(), 1u);
}

TEST_F(DeleteVpcNode, AMiddleNodesDataPassesToEveryChild) {
  Build(true);
  const std::shared_ptr<CQVTNode> heldMid = root->children.front();
  const auto before = ViewsOf({root.get(), leaf, other});
  Delete(*mid);
  ASSERT_EQ(parts.ui.messages.size(), 1u) << testing::PrintToString(Messages());
  EXPECT_EQ(parts.ui.messages[0].textId, IDS_ASK_DELETE_ROOT_INTO_CHILD);
  ExpectViews(before);
  EXPECT_TRUE(AllGone(*heldMid));
  // The children now read the base's disks straight.
  const std::vector<std::wstring> baseDisks = VpcDiskPaths(*root);
  for (const CQVTNode* child : {leaf, other}) {
    const std::vector<std::wstring> disks = VpcDiskPaths(*child);
    for (std::size_t i = 0; i < disks.size(); ++i) {
      EXPECT_EQ(ParentPathOf(disks[i]), baseDisks[i]);
    }
  }
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[0].get(), leaf);
  EXPECT_EQ(root->children[1].get(), other);
  EXPECT_EQ(leaf->parent, root.get());
  EXPECT_EQ(parts.tree.Outline(),
            "base\n  " + WideToUtf8(leaf->title) + "\n  " + WideToUtf8(other->title) + "\n");
  EXPECT_EQ(parts.tree.GetSelection(), parts.tree.ItemOf(leaf));
  const std::shared_ptr<CQVTNode> saved = Saved();
  ASSERT_EQ(saved->children.size(), 2u);
  EXPECT_EQ(saved->children[0]->vmxFile, leaf->vmxFile);
  EXPECT_TRUE(saved->children[0]->children.empty());

  if (LibvhdiAvailable()) {
    std::string bytes, log;
    ASSERT_TRUE(LibvhdiRead({NativeOf(VpcDiskPaths(*leaf)[0]), NativeOf(baseDisks[0])}, &bytes,
                            &log))
        << log;
    EXPECT_EQ(FirstDifferentSector(bytes, before.at(leaf)[0]), "none");
  }
}

TEST_F(DeleteVpcNode, TheRootGoesIntoItsOnlyChildWhichThenStandsAlone) {
  Build(false);
  const std::shared_ptr<CQVTNode> heldRoot = root;
  const auto before = ViewsOf({mid, leaf});
  Delete(*root);
  ASSERT_EQ(parts.ui.messages.size(), 1u) << testing::PrintToString(Messages());
  EXPECT_EQ(parts.ui.messages[0].textId, IDS_ASK_DELETE_MIDDLE);
  ExpectViews(before);
  EXPECT_TRUE(AllGone(*heldRoot));
  for (const std::wstring& disk : VpcDiskPaths(*mid)) EXPECT_EQ(ParentPathOf(disk), L"");
  EXPECT_EQ(frame.Root().get(), mid);
  EXPECT_EQ(mid->parent, nullptr);
  EXPECT_EQ(parts.tree.GetSelection(), parts.tree.ItemOf(mid));
  const std::shared_ptr<CQVTNode> saved = Saved();
  EXPECT_EQ(saved->vmxFile, mid->vmxFile);
  ASSERT_EQ(saved->children.size(), 1u);

  // The new root's disks stand alone: qemu, which follows no chain, reads
  // them as the engine does.
  if (QemuAvailable()) {
    const std::vector<std::wstring> disks = VpcDiskPaths(*mid);
    for (std::size_t i = 0; i < disks.size(); ++i) {
      std::string out;
      const std::string raw = folder.Native().string() + "/disk.raw";
      std::filesystem::remove(raw);
      ASSERT_EQ(RunTool("qemu-img convert -f vpc -O raw " + ShellQuoted(NativeOf(disks[i])) + " " +
                            ShellQuoted(raw),
                        &out),
                0)
          << out;
      std::ifstream in(raw, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(FirstDifferentSector(bytes.substr(0, before.at(mid)[i].size()), before.at(mid)[i]),
                "none");
    }
  }
}

TEST_F(DeleteVpcNode, AChildDiskReadingOutsideTheNodeIsLeftUntouched) {
  Build(false);
  // The leaf's second disk is made to read the base's disk straight.
  const std::wstring stray = VpcDiskPaths(*leaf)[1];
  std::filesystem::remove(NativeOf(stray));
  ASSERT_EQ(VhdCreateChild(ToEnginePath(VpcDiskPaths(*root)[1]).c_str(),
                           ToEnginePath(stray).c_str()),
            DISK_OK);
  const std::string strayBytes = folder.ReadFile(L"leaf/" + stray.substr(stray.rfind(L'\\') + 1));
  const auto before = ViewsOf({root.get(), leaf});
  Delete(*mid);
  ExpectViews(before);
  EXPECT_EQ(folder.ReadFile(L"leaf/" + stray.substr(stray.rfind(L'\\') + 1)), strayBytes);
  EXPECT_EQ(root->children.front().get(), leaf);
}

TEST_F(DeleteVpcNode, ADiskOfAnotherNodeReadingThroughAGoingDiskRefuses) {
  Build(true);
  // "other" lists a disk that reads the leaf's first disk.
  const std::wstring through = VpcDiskPaths(*leaf)[0];
  const std::wstring reader = folder.Windows(L"other\\reader.vhd");
  ASSERT_EQ(VhdCreateChild(ToEnginePath(through).c_str(), ToEnginePath(reader).c_str()), DISK_OK);
  other->hardDiskList.push_back(L".\\reader.vhd");
  const FolderSnapshot before = SnapshotOf(folder);
  Delete(*leaf);
  ASSERT_EQ(parts.ui.messages.size(), 2u);
  EXPECT_EQ(parts.ui.messages[1].textId, IDS_DISK_READS_THROUGH);
  EXPECT_EQ(parts.ui.messages[1].insert, reader);
  EXPECT_EQ(SnapshotOf(folder), before);
  EXPECT_EQ(mid->children.size(), 2u);
}

// The fold's working copy and the commit's backup take names beside the
// child's disk; a file already under one of them is refused, not replaced.
TEST_F(DeleteVpcNode, AWorkingNameTakenRefusesBeforeAnyFold) {
  Build(false);
  for (const wchar_t* suffix : {L"_QVT_TEMP", L"_QVT_DEL"}) {
    SCOPED_TRACE(WideToUtf8(suffix));
    const std::wstring disk = VpcDiskPaths(*leaf)[1];
    const std::wstring taken = disk + suffix;
    const std::wstring name = L"leaf/" + taken.substr(taken.rfind(L'\\') + 1);
    folder.WriteFile(name, "mine");
    const FolderSnapshot before = SnapshotOf(folder);
    parts.ui = ScriptedFrameUi();
    Delete(*mid);
    ASSERT_EQ(parts.ui.messages.size(), 2u);
    EXPECT_EQ(parts.ui.messages[1].textId, IDS_TARGET_EXISTS);
    EXPECT_EQ(parts.ui.messages[1].insert, taken);
    EXPECT_EQ(SnapshotOf(folder), before);
    EXPECT_EQ(root->children.front().get(), mid);
    std::filesystem::remove(folder.Native(name));
  }
}

// The fold's working copy of a read-only disk keeps the mark: the fold
// could not write it nor a rollback remove it, so the delete is refused.
TEST_F(DeleteVpcNode, AReadOnlyDiskToFoldRefusesBeforeAnyFold) {
  Build(false);
  const std::wstring disk = VpcDiskPaths(*leaf)[1];
  ASSERT_TRUE(SetReadOnlyFile(disk, true));
  const FolderSnapshot before = SnapshotOf(folder);
  parts.ui = ScriptedFrameUi();
  Delete(*mid);
  ASSERT_TRUE(SetReadOnlyFile(disk, false));
  ASSERT_EQ(parts.ui.messages.size(), 2u);
  EXPECT_EQ(parts.ui.messages[1].textId, IDS_DISK_READ_ONLY);
  EXPECT_EQ(parts.ui.messages[1].insert, disk);
  EXPECT_EQ(SnapshotOf(folder), before);
  EXPECT_EQ(root->children.front().get(), mid);
}

// The middle node lists a disk and the disk it reads through; the leaf
// reads through the first. Folded, the leaf's disk would read the second,
// which goes with the node: refused before any fold.
TEST_F(DeleteVpcNode, AFoldOntoAnotherGoingDiskIsRefused) {
  Build(false);
  const std::wstring below = VpcDiskPaths(*mid)[1];
  const std::wstring above = folder.Windows(L"mid\\above.vhd");
  ASSERT_EQ(VhdCreateChild(ToEnginePath(below).c_str(), ToEnginePath(above).c_str()), DISK_OK);
  mid->hardDiskList.push_back(L".\\above.vhd");
  const std::wstring reader = VpcDiskPaths(*leaf)[1];
  std::filesystem::remove(NativeOf(reader));
  ASSERT_EQ(VhdCreateChild(ToEnginePath(above).c_str(), ToEnginePath(reader).c_str()), DISK_OK);
  const FolderSnapshot before = SnapshotOf(folder);
  parts.ui = ScriptedFrameUi();
  Delete(*mid);
  ASSERT_EQ(parts.ui.messages.size(), 2u);
  EXPECT_EQ(parts.ui.messages[1].textId, IDS_DISK_READS_THROUGH);
  EXPECT_EQ(parts.ui.messages[1].insert, reader);
  EXPECT_EQ(SnapshotOf(folder), before);
  EXPECT_EQ(root->children.front().get(), mid);
}

TEST_F(DeleteVpcNode, AFileAnotherNodeListsIsNeverDeleted) {
  Build(true);
  // "other" also lists the leaf's first disk by another spelling.
  const std::wstring shared = VpcDiskPaths(*leaf)[0];
  other->hardDiskList.push_back(L"..\\leaf\\" + shared.substr(shared.rfind(L'\\') + 1));
  Delete(*leaf);
  EXPECT_TRUE(std::filesystem::exists(NativeOf(shared)));
  EXPECT_EQ(mid->children.size(), 1u);
}

// A failing write, flush or name change at every step of the folds and the
// commit: every live disk stays byte for byte as it was, the tree too, and
// the user is told.
class DeleteVpcNodeFaults : public DeleteVpcNode,
                            public testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(DeleteVpcNodeFaults, LeaveEveryLiveDiskAsItWas) {
  const bool rootCase = std::get<0>(GetParam());
  const int kind = std::get<1>(GetParam());
  Build(false);
  CQVTNode& target = rootCase ? *root : *mid;
  CQVTNode& heir = rootCase ? *mid : *leaf;
  const auto views = ViewsOf({&heir});
  const FolderSnapshot before = SnapshotOf(folder);
  int failures = 0;
  for (long passes = 0; passes < 400; ++passes) {
    parts.ui = ScriptedFrameUi();
    if (kind == 0) InjectFileFaults(-1, passes);
    if (kind == 1) InjectFileFaults(-1, -1, passes);
    if (kind == 2) InjectNameFaults(passes, 1);
    Delete(target);
    InjectFileFaults(-1, -1, -1);
    InjectNameFaults(-1);
    const bool gone = rootCase ? frame.Root().get() != &target
                               : root->children.front().get() != &target;
    if (gone) {
      ExpectViews(views);
      if (kind == 2) {
        // The first name change that fails after every swap is the old
        // disk's delete: the delete counts as done and names the file left.
        ASSERT_EQ(parts.ui.messages.size(), 2u) << testing::PrintToString(Messages());
        EXPECT_EQ(parts.ui.messages[1].textId, IDS_BACKUPS_LEFT);
        const std::wstring& left = parts.ui.messages[1].insert;
        EXPECT_NE(left.find(L"_QVT_DEL"), std::wstring::npos) << WideToUtf8(left);
        EXPECT_TRUE(std::filesystem::exists(NativeOf(left.substr(0, left.find(L'\n')))));
      }
      break;
    }
    ++failures;
    SCOPED_TRACE(testing::Message() << "passes " << passes);
    ASSERT_EQ(parts.ui.messages.size(), 2u) << testing::PrintToString(Messages());
    EXPECT_EQ(parts.ui.messages[1].textId, IDS_DELETE_FAILED);
    EXPECT_EQ(SnapshotOf(folder), before);
  }
  EXPECT_GT(failures, 0);
  EXPECT_NE(rootCase ? frame.Root().get() : root->children.front().get(), &target)
      << "never went through";
}

INSTANTIATE_TEST_SUITE_P(MiddleAndRoot, DeleteVpcNodeFaults,
                         testing::Combine(testing::Bool(), testing::Values(0, 1, 2)));

TEST_F(DeleteVpcNode, TheRootAloneIsRefused) {
  LoadBase({L"base.vhd"});
  const FolderSnapshot before = SnapshotOf(folder);
  frame.DeleteLeaf(parts.tree.ItemOf(root.get()));
  EXPECT_EQ(Messages(), std::vector<int>{IDS_ROOT_NOT_DELETABLE});
  EXPECT_EQ(SnapshotOf(folder), before);
  EXPECT_EQ(frame.Root(), root);
}

}  // namespace
}  // namespace qvt::test
