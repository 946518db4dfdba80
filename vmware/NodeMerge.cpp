// CVMwareFrame::MergeIntoParent: a node's disk differences are written into
// its parent's disks and the node goes; its children, if any, are re-pointed
// at the parent's disks and move up.
//
// The writes into the parent, the re-pointings and the consolidations are
// committed as one: a failure anywhere puts every disk back as it was and
// deletes nothing.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "MachineCopyParts.h"
#include "NodeRemoval.h"
#include "PowerState.h"
#include "StringTable.h"
#include "TextForms.h"
#include "VMwareFrame.h"
#include "VmdkMerge.h"

namespace qvt {
namespace {

struct ParentCommit {
  std::wstring disk;    // the node's disk
  std::wstring parent;  // the parent's disk it is written into
};

class Merge {
 public:
  Merge(NodeRemoval& removal, TreeItem item, CQVTNode& node)
      : removal_(removal), frame_(removal.Frame()), item_(item), node_(node),
        parent_(*node.parent) {}

  void Run();

 private:
  bool CheckPowerStates();
  bool PlanCommits();
  bool PlanChildren();
  StepEnd RunCommits();
  std::vector<std::wstring> Involved() const;
  void MoveChildrenUp();

  NodeRemoval& removal_;
  CVMwareFrame& frame_;
  const TreeItem item_;
  CQVTNode& node_;
  CQVTNode& parent_;

  std::vector<ParentCommit> commits_;
  std::vector<DiskRewrite> rewrites_;
  TreeItem firstMoved_ = kNoItem;
};

void Merge::Run() {
  if (!CheckPowerStates()) return;
  if (frame_.ShowMessage(IDS_CAPTION_CONFIRM, IDS_ASK_MERGE_INTO_PARENT, MessageKind::kYesNo) !=
      0) {
    return;
  }
  if (!PlanCommits() || !PlanChildren()) return;
  std::vector<std::wstring> rewritten;
  for (const DiskRewrite& rewrite : rewrites_) rewritten.push_back(rewrite.disk);
  const std::vector<std::wstring> going = removal_.GoingDisks(node_);
  if (!removal_.CheckChainsBefore(removal_.DisksOfOtherNodes(node_), going, rewritten) ||
      !removal_.CheckRewritable(Involved())) {
    return;
  }

  if (RunCommits() != StepEnd::kDone || removal_.RunRewrites(rewrites_) != StepEnd::kDone) return;

  const std::wstring parentConfig = parent_.vmxFile;
  if (removal_.Options().renameVmxExtension && node_.IsLeaf() &&
      EndsWithRenamedMark(parent_.vmxFile) && !removal_.GiveConfigNameBack(parent_)) {
    removal_.Cancel();
    return;
  }
  if (!removal_.Pending().Empty() && !removal_.CommitPending(Involved())) {
    removal_.PutConfigMarkBack(parent_);
    if (parent_.vmxFile != parentConfig) frame_.Save();
    return;
  }
  if (!removal_.CheckChainsNow(removal_.DisksOfOtherNodes(node_), going)) {
    // The parent holds the node's data now and the children read it there,
    // so they go up as planned; the node stays, a leaf, with its files, and
    // the parent keeps the mark that keeps it from being started.
    removal_.PutConfigMarkBack(parent_);
    MoveChildrenUp();
    frame_.Save();
    return;
  }

  MoveChildrenUp();
  removal_.DeleteFilesOf(node_);
  std::shared_ptr<CQVTNode> held;
  for (auto it = parent_.children.begin(); it != parent_.children.end(); ++it) {
    if (it->get() == &node_) {
      held = *it;
      parent_.children.erase(it);
      break;
    }
  }
  const TreeItem parentItem = frame_.Tree().GetParent(item_);
  frame_.Tree().DeleteItem(item_);
  frame_.Tree().Select(firstMoved_ != kNoItem ? firstMoved_ : parentItem);
  frame_.Save();
}

bool Merge::CheckPowerStates() {
  bool nodeSuspended = false, parentSuspended = false;
  if (!ReadNodePowerState(node_, &nodeSuspended) ||
      !ReadNodePowerState(parent_, &parentSuspended)) {
    removal_.Fail();
    return false;
  }
  if (nodeSuspended || parentSuspended) {
    removal_.Fail(IDS_NOT_POWERED_OFF);
    return false;
  }
  return true;
}

bool Merge::PlanCommits() {
  const std::vector<std::wstring> parentDisks = NodeDiskPaths(parent_);
  for (const std::wstring& disk : NodeDiskPaths(node_)) {
    std::wstring parent;
    const int found = ReadParentPath(disk, &parent);
    if (found == kParentReadError) {
      removal_.Fail();
      return false;
    }
    if (found == kNoParent) continue;
    // The hint may name the parent's disk otherwise than the parent's
    // configuration does (another case, a linked folder); what counts is
    // the file. A child disk over anything else would lose its data when
    // the node's files go.
    const std::wstring* into = nullptr;
    for (const std::wstring& candidate : parentDisks) {
      if (SameFile(candidate, parent)) {
        into = &candidate;
        break;
      }
    }
    if (into == nullptr) {
      removal_.Fail();
      return false;
    }
    // A disk listed twice is written into its parent once.
    bool planned = false;
    for (const ParentCommit& commit : commits_) planned = planned || SameFile(commit.disk, disk);
    if (!planned) commits_.push_back(ParentCommit{disk, *into});
  }
  return true;
}

bool Merge::PlanChildren() {
  const std::vector<std::wstring> disks = NodeDiskPaths(node_);
  for (const std::shared_ptr<CQVTNode>& child : node_.children) {
    if (child == nullptr) continue;
    if (!removal_.PlanChildDisks(*child, disks, DiskFold::kReparent, &rewrites_)) return false;
  }
  // A child re-pointed at the parent's disk reads the node's data only if
  // that data went into it.
  for (const DiskRewrite& rewrite : rewrites_) {
    if (rewrite.fold != DiskFold::kReparent) continue;
    bool committed = false;
    for (const ParentCommit& commit : commits_) {
      committed = committed || SameFile(commit.disk, rewrite.parent);
    }
    if (!committed) {
      removal_.Fail();
      return false;
    }
  }
  return true;
}

StepEnd Merge::RunCommits() {
  const bool preventFragment = removal_.Options().preventFragment;
  for (const ParentCommit& commit : commits_) {
    const std::string disk = ToEnginePath(commit.disk);
    const std::string parent = ToEnginePath(commit.parent);
    ReplaceSetList* list = removal_.Pending().AddList();
    const int result = removal_.RunEngine(
        commit.parent, commit.disk, [&](ProgressReport progress, void* context) -> int {
          return VmdkCommitIntoParent(disk.c_str(), parent.c_str(), preventFragment, list,
                                      progress, context);
        });
    if (result == DISK_CANCELLED) {
      removal_.Cancel();
      return StepEnd::kCancelled;
    }
    if (result != DISK_OK) {
      removal_.Fail();
      return StepEnd::kFailed;
    }
  }
  return StepEnd::kDone;
}

std::vector<std::wstring> Merge::Involved() const {
  std::vector<std::wstring> disks;
  for (const ParentCommit& commit : commits_) disks.push_back(commit.parent);
  for (const DiskRewrite& rewrite : rewrites_) disks.push_back(rewrite.disk);
  return disks;
}

void Merge::MoveChildrenUp() {
  std::vector<TreeItem> childItems;
  for (TreeItem child = frame_.Tree().GetChild(item_); child != kNoItem;
       child = frame_.Tree().GetNextSibling(child)) {
    childItems.push_back(child);
  }
  const TreeItem parentItem = frame_.Tree().GetParent(item_);
  TreeItem position = item_;
  const CQVTNode* positionNode = &node_;
  for (TreeItem childItem : childItems) {
    CQVTNode* child = frame_.NodeOf(childItem);
    if (child == nullptr) continue;
    const TreeItem moved = removal_.MoveChildUp(childItem, node_, *child, parentItem, &parent_,
                                                position, *positionNode);
    if (moved == kNoItem) continue;
    position = moved;
    positionNode = child;
    if (firstMoved_ == kNoItem) firstMoved_ = moved;
  }
}

}  // namespace

void CVMwareFrame::MergeIntoParent(TreeItem item) {
  CQVTNode* node = NodeOf(item);
  if (node == nullptr || node->parent == nullptr || node->parent->children.size() != 1) return;
  NodeRemoval removal(*this);
  Merge merge(removal, item, *node);
  try {
    merge.Run();
  } catch (const std::bad_alloc&) {
    // A name the engine cannot express, or memory: whatever is pending goes.
    removal.FailOutOfMemory();
  }
}

}  // namespace qvt
