// CVMwareFrame::DeleteLeaf, DeleteMiddle and DeleteRootIntoChild: a node
// leaves the tree without taking disk data that others still read.
//
// Nothing is rewritten before every disk that stays has been seen not to
// read through a disk that goes (a parent hint spelled otherwise than the
// document names the disk would be missed by the name alone), and the
// check is made again on the chains as they are before any file goes.
// A file that another node of the document lists is never deleted.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "MachineCopyParts.h"
#include "NodeRemoval.h"
#include "StringTable.h"
#include "VMwareFrame.h"

namespace qvt {
namespace {

std::vector<std::wstring> DisksOf(const std::vector<DiskRewrite>& plan) {
  std::vector<std::wstring> disks;
  for (const DiskRewrite& rewrite : plan) disks.push_back(rewrite.disk);
  return disks;
}

// Takes `node` out of its parent's children; the node, still alive.
std::shared_ptr<CQVTNode> Detach(CQVTNode& node) {
  std::shared_ptr<CQVTNode> held;
  if (node.parent == nullptr) return held;
  auto& siblings = node.parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == &node) {
      held = *it;
      siblings.erase(it);
      break;
    }
  }
  return held;
}

std::vector<TreeItem> ChildItems(const ITreeView& tree, TreeItem item) {
  std::vector<TreeItem> items;
  for (TreeItem child = tree.GetChild(item); child != kNoItem; child = tree.GetNextSibling(child)) {
    items.push_back(child);
  }
  return items;
}

void RunDeleteLeaf(NodeRemoval& removal, TreeItem item, CQVTNode& node) {
  CVMwareFrame& frame = removal.Frame();
  if (frame.ShowMessage(IDS_CAPTION_CONFIRM, IDS_ASK_DELETE, MessageKind::kYesNo) != 0) return;
  const TreeItem parentItem = frame.Tree().GetParent(item);
  CQVTNode& parent = *node.parent;

  if (!removal.CheckChainsBefore(removal.DisksOfOtherNodes(node), removal.GoingDisks(node), {})) {
    return;
  }
  // The parent becomes a leaf again, and a leaf's configuration may start.
  if (removal.Options().renameVmxExtension && parent.children.size() == 1 &&
      EndsWithRenamedMark(parent.vmxFile) && !removal.GiveConfigNameBack(parent)) {
    return;
  }
  removal.DeleteFilesOf(node);
  const std::shared_ptr<CQVTNode> held = Detach(node);
  frame.Tree().DeleteItem(item);
  frame.Tree().Select(parentItem);
  frame.Save();
}

void RunDeleteMiddle(NodeRemoval& removal, TreeItem item, CQVTNode& node) {
  CVMwareFrame& frame = removal.Frame();
  if (frame.ShowMessage(IDS_CAPTION_CONFIRM, IDS_ASK_DELETE_MIDDLE, MessageKind::kYesNo) != 0) {
    return;
  }
  const std::vector<std::wstring> disks = NodeDiskPaths(node);
  const std::vector<std::wstring> going = removal.GoingDisks(node);

  // Every child's rewrites are planned before any runs, so that the check
  // sees them all.
  const std::vector<TreeItem> childItems = ChildItems(frame.Tree(), item);
  std::vector<std::vector<DiskRewrite>> plans(childItems.size());
  std::vector<std::wstring> rewritten;
  for (std::size_t i = 0; i < childItems.size(); ++i) {
    const CQVTNode* child = frame.NodeOf(childItems[i]);
    if (child == nullptr) {
      removal.Fail();
      return;
    }
    std::vector<DiskRewrite> plan;
    if (!removal.PlanChildDisks(*child, disks, DiskFold::kMergeMiddle, &plan)) return;
    // A disk two children list is folded once, with the first.
    for (DiskRewrite& rewrite : plan) {
      if (ContainsFile(rewritten, rewrite.disk)) continue;
      rewritten.push_back(rewrite.disk);
      plans[i].push_back(std::move(rewrite));
    }
  }
  if (!removal.CheckChainsBefore(removal.DisksOfOtherNodes(node), going, rewritten) ||
      !removal.CheckRewritable(rewritten)) {
    return;
  }

  CQVTNode* parent = node.parent;
  const TreeItem parentItem = frame.Tree().GetParent(item);
  TreeItem position = item;
  const CQVTNode* positionNode = &node;
  TreeItem firstMoved = kNoItem;
  for (std::size_t i = 0; i < childItems.size(); ++i) {
    CQVTNode* child = frame.NodeOf(childItems[i]);
    // Each child is committed and moved up on its own: a failure here
    // leaves the children handled before it where they now are.
    const bool done = child != nullptr && removal.RunRewrites(plans[i]) == StepEnd::kDone &&
                      (removal.Pending().Empty() || removal.CommitPending(DisksOf(plans[i])));
    if (!done) {
      if (firstMoved != kNoItem) frame.Save();
      return;
    }
    const TreeItem moved = removal.MoveChildUp(childItems[i], node, *child, parentItem, parent,
                                               position, *positionNode);
    if (moved == kNoItem) continue;
    position = moved;
    positionNode = child;
    if (firstMoved == kNoItem) firstMoved = moved;
  }

  if (!removal.CheckChainsNow(removal.DisksOfOtherNodes(node), going)) {
    // The node stays, a leaf now, with its files.
    if (firstMoved != kNoItem) frame.Tree().Select(firstMoved);
    frame.Save();
    return;
  }
  frame.Tree().DeleteItem(item);
  removal.DeleteFilesOf(node);
  const std::shared_ptr<CQVTNode> held = Detach(node);
  frame.Tree().Select(firstMoved);
  frame.Save();
}

void RunDeleteRootIntoChild(NodeRemoval& removal, TreeItem item, CQVTNode& root) {
  CVMwareFrame& frame = removal.Frame();
  if (frame.ShowMessage(IDS_CAPTION_CONFIRM, IDS_ASK_DELETE_ROOT_INTO_CHILD,
                        MessageKind::kYesNo) != 0) {
    return;
  }
  const std::vector<std::wstring> disks = NodeDiskPaths(root);
  for (const std::wstring& disk : disks) {
    bool flat = false;
    if (!HasFlatBase(disk, &flat)) {
      removal.Fail();
      return;
    }
    if (flat) {
      removal.Fail(IDS_FLAT_DISK_NOT_DELETABLE);
      return;
    }
  }
  const TreeItem childItem = frame.Tree().GetChild(item);
  CQVTNode* child = frame.NodeOf(childItem);
  if (child == nullptr) return;
  std::vector<DiskRewrite> plan;
  // The child stands alone afterwards: a middle disk has no parent to
  // re-point at, so every disk is consolidated.
  if (!removal.PlanChildDisks(*child, disks, DiskFold::kConsolidate, &plan)) return;
  const std::vector<std::wstring> going = removal.GoingDisks(root);
  if (!removal.CheckChainsBefore(removal.DisksOfOtherNodes(root), going, DisksOf(plan)) ||
      !removal.CheckRewritable(DisksOf(plan))) {
    return;
  }
  if (removal.RunRewrites(plan) != StepEnd::kDone) return;
  if (!removal.Pending().Empty() && !removal.CommitPending(DisksOf(plan))) return;
  // The tree is as it was: the child, standalone now, stays under the root.
  if (!removal.CheckChainsNow(removal.DisksOfOtherNodes(root), going)) return;

  const TreeItem newItem = frame.CopyItemSubtree(childItem, kNoItem, item);
  if (newItem == kNoItem) {
    removal.Fail();
    return;
  }
  const std::shared_ptr<CQVTNode> heldRoot = frame.Root();
  std::shared_ptr<CQVTNode> heldChild = root.children.front();
  root.children.clear();
  heldChild->parent = nullptr;
  frame.Attach(heldChild, frame.DocumentPath(), frame.DatPathAbsolute());
  frame.Tree().DeleteItem(childItem);

  frame.Tree().DeleteItem(item);
  removal.DeleteFilesOf(root);
  frame.Tree().Select(newItem);
  frame.Save();
}

template <typename Run>
void RunGuarded(CVMwareFrame& frame, TreeItem item, Run run) {
  CQVTNode* node = frame.NodeOf(item);
  if (node == nullptr) return;
  NodeRemoval removal(frame);
  try {
    run(removal, item, *node);
  } catch (const std::bad_alloc&) {
    // A name the engine cannot express, or memory: whatever is pending goes.
    removal.FailOutOfMemory();
  }
}

}  // namespace

void CVMwareFrame::DeleteLeaf(TreeItem item) {
  const CQVTNode* node = NodeOf(item);
  if (node == nullptr || node->parent == nullptr || !node->IsLeaf()) return;
  RunGuarded(*this, item, RunDeleteLeaf);
}

void CVMwareFrame::DeleteMiddle(TreeItem item) {
  const CQVTNode* node = NodeOf(item);
  if (node == nullptr || node->parent == nullptr || node->IsLeaf()) return;
  RunGuarded(*this, item, RunDeleteMiddle);
}

void CVMwareFrame::DeleteRootIntoChild(TreeItem item) {
  const CQVTNode* node = NodeOf(item);
  if (node == nullptr || node->parent != nullptr || node->children.size() != 1) return;
  RunGuarded(*this, item, RunDeleteRootIntoChild);
}

}  // namespace qvt
