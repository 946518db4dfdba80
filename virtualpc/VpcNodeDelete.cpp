// CVirtualPCFrame's deletes: a leaf goes with its files; a middle node's or
// the root's disk data is first folded into the children's disks that read
// through it.
//
// Every child disk to fold is found (by file identity, not only by the text
// of its parent's name) and every other disk of the document checked before
// anything is written: a disk that would still read through a going one
// refuses the delete. The folds all write working copies; the live disks
// change only when every copy is made, all of them together (the engine's
// replacement commit), so a failure leaves every live disk as it was.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "MessageText.h"
#include "PendingReplaces.h"
#include "ReadOnlyMark.h"
#include "StringTable.h"
#include "TextForms.h"
#include "VhdImage.h"
#include "VirtualPCFrame.h"
#include "VpcFiles.h"

namespace qvt {
namespace {

// The parent the disk reads through: 0 found (empty for a disk of its own),
// -1 when the disk or its chain cannot be opened.
int ParentOf(const std::wstring& disk, std::wstring* parent) {
  PathBuffer buffer;
  if (VhdParentOf(ToEnginePath(disk).c_str(), &buffer) != DISK_OK) return -1;
  *parent = buffer.IsEmpty() ? std::wstring()
                             : FromEngineText(MakeView(buffer.CString(), buffer.buffer.length),
                                              ENC_SHIFT_JIS);
  return 0;
}

struct Fold {
  std::wstring disk;    // the child's disk, rewritten
  std::wstring parent;  // the going disk it reads through
};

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

class VpcNodeDelete {
 public:
  explicit VpcNodeDelete(CVirtualPCFrame& frame)
      : frame_(frame), settings_(frame.MainFrame().GetSettings()) {}

  void Leaf(TreeItem item, CQVTNode& node);
  void Middle(TreeItem item, CQVTNode& node);
  void RootIntoChild(TreeItem item, CQVTNode& root);
  void FailUnexpectedly() { Fail(IDS_DELETE_FAILED); }

 private:
  bool Ask(int textId) {
    return frame_.ShowMessage(IDS_CAPTION_CONFIRM, textId, MessageKind::kYesNo) == 0;
  }
  void Fail(int textId, const std::wstring& insert = std::wstring()) {
    pending_.RollbackAll();
    frame_.ShowMessage(IDS_CAPTION_ERROR, textId, MessageKind::kError, insert);
  }
  // X's disks that no other node lists: those go with it.
  std::vector<std::wstring> GoingDisks(const CQVTNode& node) const;
  // The disks of `children` that read straight through a going disk. False
  // (told) when a child's disk cannot be opened, or when a fold into the
  // parent (not `chain`) would point a disk at another disk that goes.
  bool PlanFolds(const std::vector<CQVTNode*>& children, const std::vector<std::wstring>& going,
                 bool chain, std::vector<Fold>* folds);
  // No disk of another node may read through a going disk unless it is
  // folded; and no working or backup name may be taken. False: told.
  bool CheckBefore(const CQVTNode& node, const std::vector<std::wstring>& going,
                   const std::vector<Fold>& folds);
  // Folds every planned disk into a working copy, then commits them all.
  // False: told, every live disk as it was (or named when it could not be
  // put back).
  bool FoldAndCommit(const std::vector<Fold>& folds, bool chain);
  void DeleteFilesOf(const CQVTNode& node);

  CVirtualPCFrame& frame_;
  const Settings& settings_;
  PendingReplaces pending_;
};

std::vector<std::wstring> VpcNodeDelete::GoingDisks(const CQVTNode& node) const {
  const std::vector<std::wstring> others = VpcOtherNodesDisks(*frame_.Root(), node);
  std::vector<std::wstring> going;
  for (const std::wstring& disk : VpcDiskPaths(node)) {
    if (!ContainsVpcFile(others, disk)) going.push_back(disk);
  }
  return going;
}

bool VpcNodeDelete::PlanFolds(const std::vector<CQVTNode*>& children,
                              const std::vector<std::wstring>& going, bool chain,
                              std::vector<Fold>* folds) {
  for (const CQVTNode* child : children) {
    for (const std::wstring& disk : VpcDiskPaths(*child)) {
      std::wstring parent;
      if (ParentOf(disk, &parent) != 0) {
        Fail(IDS_DELETE_FAILED);
        return false;
      }
      if (parent.empty() || !ContainsVpcFile(going, parent)) continue;
      if (!chain) {
        // The fold points the disk at its parent's parent, which must stay:
        // a node may list a disk and the disk it reads through.
        std::wstring next;
        if (ParentOf(parent, &next) != 0) {
          Fail(IDS_DISK_NOT_VERIFIABLE, parent);
          return false;
        }
        if (!next.empty() && ContainsVpcFile(going, next)) {
          Fail(IDS_DISK_READS_THROUGH, disk);
          return false;
        }
      }
      // A disk listed twice, or by two children, is folded once: a second
      // copy would take the first one's name.
      bool planned = false;
      for (const Fold& earlier : *folds) planned = planned || SameVpcFile(earlier.disk, disk);
      if (!planned) folds->push_back({disk, parent});
    }
  }
  return true;
}

bool VpcNodeDelete::CheckBefore(const CQVTNode& node, const std::vector<std::wstring>& going,
                                const std::vector<Fold>& folds) {
  std::vector<std::wstring> folded;
  for (const Fold& fold : folds) folded.push_back(fold.disk);
  for (const std::wstring& disk : VpcOtherNodesDisks(*frame_.Root(), node)) {
    if (ContainsVpcFile(folded, disk) || !PathExists(disk)) continue;
    std::wstring parent;
    if (ParentOf(disk, &parent) != 0) {
      Fail(IDS_DISK_NOT_VERIFIABLE, disk);
      return false;
    }
    if (!parent.empty() && ContainsVpcFile(going, parent)) {
      Fail(IDS_DISK_READS_THROUGH, disk);
      return false;
    }
  }
  // The fold's copy and the commit's backup would replace a file of that
  // name, and a rollback delete it.
  for (const std::wstring& disk : folded) {
    for (const wchar_t* suffix : {L"_QVT_TEMP", L"_QVT_DEL"}) {
      const std::wstring name = disk + suffix;
      if (PathExists(name)) {
        Fail(IDS_TARGET_EXISTS, name);
        return false;
      }
    }
  }
  // The copy of a read-only disk keeps the mark: the fold could not write
  // it, nor the rollback remove it.
  std::vector<std::wstring> readOnly;
  for (const std::wstring& disk : folded) {
    bool marked = false;
    if (IsReadOnlyFile(disk, &marked) && marked) readOnly.push_back(disk);
  }
  if (!readOnly.empty()) {
    Fail(IDS_DISK_READ_ONLY, JoinedLines(readOnly));
    return false;
  }
  return true;
}

bool VpcNodeDelete::FoldAndCommit(const std::vector<Fold>& folds, bool chain) {
  std::vector<std::wstring> involved;
  for (const Fold& fold : folds) {
    ReplaceSet* set = pending_.AddSet();
    const std::string disk = ToEnginePath(fold.disk);
    const std::string parent = ToEnginePath(fold.parent);
    const DiskResult result = chain ? VhdFoldChain(disk.c_str(), parent.c_str(), &set->main)
                                    : VhdFoldParent(disk.c_str(), parent.c_str(), &set->main);
    // A copy made before a failure is still this run's to remove.
    set->created = !set->main.live.IsEmpty();
    if (result != DISK_OK) {
      Fail(IDS_DELETE_FAILED);
      return false;
    }
    involved.push_back(fold.disk);
  }
  if (pending_.Empty()) return true;
  switch (pending_.CommitAll(settings_.fileDeleteAllowUndo)) {
    case CommitOutcome::kCommitted:
      return true;
    case CommitOutcome::kBackupsLeft: {
      // The disks hold the folded data; only the old files could not go.
      std::vector<std::wstring> left;
      for (const std::wstring& disk : involved) {
        const std::wstring backup = disk + L"_QVT_DEL";
        if (PathExists(backup)) left.push_back(backup);
      }
      frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_BACKUPS_LEFT, MessageKind::kError,
                         JoinedLines(left));
      return true;
    }
    case CommitOutcome::kNothingMoved:
      Fail(IDS_DELETE_FAILED);
      return false;
    case CommitOutcome::kNotPutBack:
      frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_DISKS_NOT_PUT_BACK, MessageKind::kError,
                         JoinedLines(involved));
      return false;
  }
  return false;
}

void VpcNodeDelete::DeleteFilesOf(const CQVTNode& node) {
  const std::vector<std::wstring> keep = VpcOtherNodesFiles(*frame_.Root(), node);
  const std::vector<std::wstring> left =
      DeleteVpcNodeFiles(node, settings_.fileDeleteAllowUndo, keep);
  if (!left.empty()) {
    frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_FILES_NOT_DELETED, MessageKind::kError,
                       JoinedLines(left));
  }
}

void VpcNodeDelete::Leaf(TreeItem item, CQVTNode& node) {
  if (node.parent == nullptr) {
    // The root alone is the whole document: deleting it would leave a
    // document that names no machine.
    frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_ROOT_NOT_DELETABLE, MessageKind::kError);
    return;
  }
  if (!Ask(IDS_ASK_DELETE)) return;
  if (!CheckBefore(node, GoingDisks(node), {})) return;
  const TreeItem parentItem = frame_.Tree().GetParent(item);
  DeleteFilesOf(node);
  const std::shared_ptr<CQVTNode> held = Detach(node);
  frame_.Tree().DeleteItem(item);
  frame_.Tree().Select(parentItem);
  frame_.Save();
}

void VpcNodeDelete::Middle(TreeItem item, CQVTNode& node) {
  // The two "passed on to the child" questions read the same; the middle
  // delete has always asked with this one, the root's with the other.
  if (!Ask(IDS_ASK_DELETE_ROOT_INTO_CHILD)) return;
  std::vector<CQVTNode*> children;
  for (const auto& child : node.children) children.push_back(child.get());
  const std::vector<std::wstring> going = GoingDisks(node);
  std::vector<Fold> folds;
  if (!PlanFolds(children, going, false, &folds) || !CheckBefore(node, going, folds) ||
      !FoldAndCommit(folds, false)) {
    return;
  }

  // The disks now read past the node: its children take its place.
  CQVTNode* parent = node.parent;
  ITreeView& tree = frame_.Tree();
  const TreeItem parentItem = tree.GetParent(item);
  TreeItem position = item;
  CQVTNode* positionNode = &node;
  TreeItem firstMoved = kNoItem;
  std::vector<TreeItem> childItems;
  for (TreeItem at = tree.GetChild(item); at != kNoItem; at = tree.GetNextSibling(at)) {
    childItems.push_back(at);
  }
  for (TreeItem childItem : childItems) {
    CQVTNode* child = frame_.NodeOf(childItem);
    auto from = node.children.begin();
    while (from != node.children.end() && from->get() != child) ++from;
    if (child == nullptr || from == node.children.end()) continue;
    const TreeItem moved = frame_.CopyItemSubtree(childItem, parentItem, position);
    std::shared_ptr<CQVTNode> held = *from;
    node.children.erase(from);
    held->parent = parent;
    auto at = parent->children.begin();
    while (at != parent->children.end() && at->get() != positionNode) ++at;
    if (at != parent->children.end()) ++at;
    parent->children.insert(at, held);
    positionNode = child;
    // An item the tree refused to copy is lost with the node's item below;
    // the document on the disk still has the child.
    if (moved == kNoItem) continue;
    tree.DeleteItem(childItem);
    position = moved;
    if (firstMoved == kNoItem) firstMoved = moved;
  }
  tree.DeleteItem(item);
  DeleteFilesOf(node);
  const std::shared_ptr<CQVTNode> held = Detach(node);
  if (firstMoved != kNoItem) tree.Select(firstMoved);
  frame_.Save();
}

void VpcNodeDelete::RootIntoChild(TreeItem item, CQVTNode& root) {
  if (!Ask(IDS_ASK_DELETE_MIDDLE)) return;
  CQVTNode* child = root.children.front().get();
  const std::vector<std::wstring> going = GoingDisks(root);
  std::vector<Fold> folds;
  if (!PlanFolds({child}, going, true, &folds) || !CheckBefore(root, going, folds) ||
      !FoldAndCommit(folds, true)) {
    return;
  }

  ITreeView& tree = frame_.Tree();
  const TreeItem childItem = tree.GetChild(item);
  const TreeItem newItem = frame_.CopyItemSubtree(childItem, kNoItem, item);
  const std::shared_ptr<CQVTNode> heldRoot = frame_.Root();
  std::shared_ptr<CQVTNode> heldChild = root.children.front();
  root.children.clear();
  heldChild->parent = nullptr;
  // The root's files are judged against the document it leaves: the child's
  // tree (now the whole document) keeps whatever it shares with the root.
  const std::vector<std::wstring> keep = VpcOtherNodesFiles(*heldChild, root);
  frame_.Attach(heldChild, frame_.DocumentPath(), frame_.DatPathAbsolute());
  if (childItem != kNoItem) tree.DeleteItem(childItem);
  tree.DeleteItem(item);
  const std::vector<std::wstring> left =
      DeleteVpcNodeFiles(root, settings_.fileDeleteAllowUndo, keep);
  if (!left.empty()) {
    frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_FILES_NOT_DELETED, MessageKind::kError,
                       JoinedLines(left));
  }
  if (newItem != kNoItem) tree.Select(newItem);
  frame_.Save();
}

template <typename Run>
void RunGuarded(CVirtualPCFrame& frame, TreeItem item, Run run) {
  CQVTNode* node = frame.NodeOf(item);
  if (node == nullptr || frame.Root() == nullptr) return;
  VpcNodeDelete removal(frame);
  try {
    run(removal, item, *node);
  } catch (const std::bad_alloc&) {
    removal.FailUnexpectedly();
  }
}

}  // namespace

void CVirtualPCFrame::DeleteLeaf(TreeItem item) {
  const CQVTNode* node = NodeOf(item);
  if (node == nullptr || !node->IsLeaf()) return;
  RunGuarded(*this, item, [](VpcNodeDelete& run, TreeItem at, CQVTNode& x) { run.Leaf(at, x); });
}

void CVirtualPCFrame::DeleteMiddle(TreeItem item) {
  const CQVTNode* node = NodeOf(item);
  if (node == nullptr || node->parent == nullptr || node->IsLeaf()) return;
  RunGuarded(*this, item, [](VpcNodeDelete& run, TreeItem at, CQVTNode& x) { run.Middle(at, x); });
}

void CVirtualPCFrame::DeleteRootIntoChild(TreeItem item) {
  const CQVTNode* node = NodeOf(item);
  if (node == nullptr || node->parent != nullptr || node->children.size() != 1) return;
  RunGuarded(*this, item,
             [](VpcNodeDelete& run, TreeItem at, CQVTNode& x) { run.RootIntoChild(at, x); });
}

}  // namespace qvt
