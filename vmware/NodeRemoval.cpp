#include "NodeRemoval.h"

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "FileIdentity.h"
#include "FileSystem.h"
#include "NodeFiles.h"
#include "PathRules.h"
#include "ReadOnlyMark.h"
#include "MachineCopyParts.h"
#include "StringTable.h"
#include "TextForms.h"
#include "VmdkMerge.h"

namespace qvt {
namespace {

void CollectDisks(const CQVTNode& node, const CQVTNode& except,
                  const std::vector<const CQVTNode*>& alsoExcept,
                  std::vector<std::wstring>* disks) {
  bool skipped = &node == &except;
  for (const CQVTNode* other : alsoExcept) skipped = skipped || other == &node;
  if (!skipped) {
    for (std::wstring& disk : NodeDiskPaths(node)) disks->push_back(std::move(disk));
  }
  for (const std::shared_ptr<CQVTNode>& child : node.children) {
    if (child != nullptr) CollectDisks(*child, except, alsoExcept, disks);
  }
}

}  // namespace

bool SameFile(const std::wstring& a, const std::wstring& b) {
  platform::FileIdentity first, second;
  if (platform::FileIdentityOf(a, &first) && platform::FileIdentityOf(b, &second)) {
    return first == second;
  }
  return EqualsNoCase(a, b);
}

bool ContainsFile(const std::vector<std::wstring>& paths, const std::wstring& path) {
  for (const std::wstring& candidate : paths) {
    if (SameFile(candidate, path)) return true;
  }
  return false;
}

void NodeRemoval::RollBack() {
  // A copy that will not go keeps its "_QVT_TEMP" name beside the live
  // file, which is unchanged; nothing better can be done here.
  pending_.RollbackAll();
}

void NodeRemoval::Fail() { Fail(IDS_DELETE_FAILED); }

void NodeRemoval::Fail(int textId, const std::wstring& insert) {
  RollBack();
  frame_.ShowMessage(IDS_CAPTION_ERROR, textId, MessageKind::kError, insert);
}

bool NodeRemoval::PlanChildDisks(const CQVTNode& child, const std::vector<std::wstring>& going,
                                 DiskFold chainFold, std::vector<DiskRewrite>* plan) {
  for (const std::wstring& disk : NodeDiskPaths(child)) {
    std::wstring parent;
    const int found = ReadParentPath(disk, &parent);
    if (found == kParentReadError) {
      Fail();
      return false;
    }
    if (found == kNoParent || !ContainsFile(going, parent)) continue;
    // A disk listed twice, or shared with a child planned before, is
    // rewritten once: a second copy would take the first one's names.
    bool planned = false;
    for (const DiskRewrite& earlier : *plan) planned = planned || SameFile(earlier.disk, disk);
    if (planned) continue;
    DiskRewrite rewrite;
    rewrite.disk = disk;
    rewrite.parent = parent;
    rewrite.absolute = AbsoluteFor(child);
    bool parentIsChild = false;
    if (!IsChildDisk(parent, &parentIsChild)) {
      Fail();
      return false;
    }
    rewrite.fold = parentIsChild ? chainFold : DiskFold::kConsolidate;
    plan->push_back(std::move(rewrite));
  }
  return true;
}

int NodeRemoval::RunEngine(const std::wstring& parentDisk, const std::wstring& childDisk,
                           const ProgressWorker& worker) {
  return frame_.RunWithProgress(worker, &parentDisk, &childDisk);
}

StepEnd NodeRemoval::RunRewrites(const std::vector<DiskRewrite>& plan) {
  const bool preventFragment = settings_.preventFragment;
  for (const DiskRewrite& rewrite : plan) {
    const std::string child = ToEnginePath(rewrite.disk);
    const std::string parent = ToEnginePath(rewrite.parent);
    ReplaceSet* set = pending_.AddSet();
    const int result = RunEngine(
        rewrite.parent, rewrite.disk, [&](ProgressReport progress, void* context) -> int {
          switch (rewrite.fold) {
            case DiskFold::kMergeMiddle:
              return VmdkMergeMiddleIntoChild(child.c_str(), parent.c_str(), rewrite.absolute,
                                              preventFragment, set, progress, context);
            case DiskFold::kReparent:
              return VmdkReparent(child.c_str(), parent.c_str(), rewrite.absolute, set, progress,
                                  context);
            case DiskFold::kConsolidate:
              break;
          }
          return VmdkConsolidate(child.c_str(), parent.c_str(), preventFragment, set, progress,
                                 context);
        });
    if (result == DISK_CANCELLED) {
      Cancel();
      return StepEnd::kCancelled;
    }
    if (result != DISK_OK) {
      Fail();
      return StepEnd::kFailed;
    }
  }
  return StepEnd::kDone;
}

bool NodeRemoval::CheckRewritable(const std::vector<std::wstring>& disks) {
  const std::vector<std::wstring> files = DiskFilePaths(disks);
  for (const std::wstring& file : files) {
    const std::wstring temp = file + L"_QVT_TEMP";
    if (PathExists(temp)) {
      Fail(IDS_TARGET_EXISTS, temp);
      return false;
    }
  }
  std::vector<std::wstring> readOnly;
  for (const std::wstring& file : files) {
    bool marked = false;
    if (IsReadOnlyFile(file, &marked) && marked) readOnly.push_back(file);
  }
  if (readOnly.empty()) return true;
  Fail(IDS_DISK_READ_ONLY, JoinedLines(readOnly));
  return false;
}

bool NodeRemoval::CommitPending(const std::vector<std::wstring>& involved) {
  const CommitOutcome outcome = pending_.CommitAll(settings_.fileDeleteAllowUndo);
  if (outcome == CommitOutcome::kCommitted || outcome == CommitOutcome::kBackupsLeft) {
    committed_ = true;
  }
  switch (outcome) {
    case CommitOutcome::kCommitted:
      return true;
    case CommitOutcome::kBackupsLeft: {
      // The change is made; only the old files could not go. The user is
      // told where they are, since they take room and carry the old data.
      std::vector<std::wstring> left;
      for (const std::wstring& file : DiskFilePaths(involved)) {
        const std::wstring backup = file + L"_QVT_DEL";
        if (PathExists(backup)) left.push_back(backup);
      }
      frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_BACKUPS_LEFT, MessageKind::kError,
                         JoinedLines(left));
      return true;
    }
    case CommitOutcome::kNothingMoved:
      Fail();
      return false;
    case CommitOutcome::kNotPutBack:
      // Every file still has one of its names: the live one, the live one
      // with "_QVT_DEL", or the copy's with "_QVT_TEMP". Nothing is deleted;
      // the user must look at them.
      frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_DISKS_NOT_PUT_BACK, MessageKind::kError,
                         JoinedLines(involved));
      return false;
  }
  return false;
}

void NodeRemoval::FailOutOfMemory() {
  if (committed_) {
    // The disks already read differently; a document left as it was saved
    // would describe chains that are no longer there.
    try {
      frame_.Save();
    } catch (const std::bad_alloc&) {
      // Told below like the rest; the document on disk stays as it was.
    }
  }
  Fail();
}

std::vector<std::wstring> NodeRemoval::DisksOfOtherNodes(
    const CQVTNode& except, const std::vector<const CQVTNode*>& alsoExcept) const {
  std::vector<std::wstring> disks;
  if (frame_.Root() != nullptr) CollectDisks(*frame_.Root(), except, alsoExcept, &disks);
  return disks;
}

std::vector<std::wstring> NodeRemoval::GoingDisks(const CQVTNode& node) const {
  const std::vector<std::wstring> others = DisksOfOtherNodes(node);
  std::vector<std::wstring> going;
  for (const std::wstring& disk : NodeDiskPaths(node)) {
    if (!ContainsFile(others, disk)) going.push_back(disk);
  }
  return going;
}

bool NodeRemoval::CheckChainsBefore(const std::vector<std::wstring>& remaining,
                                    const std::vector<std::wstring>& going,
                                    const std::vector<std::wstring>& rewritten) {
  // A rewritten disk stops reading through the going disk, so a chain that
  // meets it first is safe; one that meets a going disk first is not.
  std::vector<std::wstring> stops = going;
  stops.insert(stops.end(), rewritten.begin(), rewritten.end());
  for (const std::wstring& disk : remaining) {
    if (ContainsFile(rewritten, disk)) continue;
    const ChainConflict conflict = FindChainThrough({disk}, stops);
    if (!conflict.found) continue;
    if (conflict.unreadable) {
      Fail(IDS_DISK_NOT_VERIFIABLE, conflict.through);
      return false;
    }
    if (ContainsFile(rewritten, conflict.through)) continue;
    Fail(IDS_DISK_READS_THROUGH, conflict.disk + L"\n\u2192 " + conflict.through);
    return false;
  }
  return true;
}

bool NodeRemoval::CheckChainsNow(const std::vector<std::wstring>& remaining,
                                 const std::vector<std::wstring>& going) {
  const ChainConflict conflict = FindChainThrough(remaining, going);
  if (!conflict.found) return true;
  if (conflict.unreadable) {
    frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_DISK_NOT_VERIFIABLE, MessageKind::kError,
                       conflict.through);
    return false;
  }
  frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_FILES_KEPT_FOR_CHAIN, MessageKind::kError,
                     conflict.disk + L"\n\u2192 " + conflict.through);
  return false;
}

bool NodeRemoval::GiveConfigNameBack(CQVTNode& parent) {
  const std::wstring marked = parent.directory + L'\\' + parent.vmxFile;
  const std::wstring plainName = WithoutRenamedMark(parent.vmxFile);
  const std::wstring plain = parent.directory + L'\\' + plainName;
  // The name may have been taken since the mark was given (a copy of the
  // configuration, say): that file is not ours to replace.
  if (PathExists(plain)) {
    frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_TARGET_EXISTS, MessageKind::kError, plain);
    return false;
  }
  if (!MovePath(marked, plain)) {
    frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_VMX_WRITE_FAILED, MessageKind::kError);
    return false;
  }
  // The name is back whether or not its folder entry reaches the disk now.
  FlushFolderOf(plain);
  configMarked_ = parent.vmxFile;
  parent.vmxFile = plainName;
  return true;
}

void NodeRemoval::PutConfigMarkBack(CQVTNode& parent) {
  if (configMarked_.empty()) return;
  const std::wstring plain = parent.directory + L'\\' + parent.vmxFile;
  const std::wstring marked = parent.directory + L'\\' + configMarked_;
  // Left under its plain name when that fails: the document says so, and the
  // machine can only be started by mistake, not lost.
  if (PathExists(marked) || !MovePath(plain, marked)) return;
  FlushFolderOf(marked);
  parent.vmxFile = configMarked_;
  configMarked_.clear();
}

TreeItem NodeRemoval::MoveChildUp(TreeItem childItem, CQVTNode& node, CQVTNode& child,
                                  TreeItem parentItem, CQVTNode* parent, TreeItem position,
                                  const CQVTNode& positionNode) {
  const TreeItem moved = frame_.CopyItemSubtree(childItem, parentItem, position);
  std::shared_ptr<CQVTNode> held;
  for (auto it = node.children.begin(); it != node.children.end(); ++it) {
    if (it->get() == &child) {
      held = *it;
      node.children.erase(it);
      break;
    }
  }
  if (held == nullptr) return moved;
  held->parent = parent;
  if (parent != nullptr) {
    auto at = parent->children.begin();
    while (at != parent->children.end() && at->get() != &positionNode) ++at;
    if (at != parent->children.end()) ++at;
    parent->children.insert(at, held);
  }
  if (moved != kNoItem) frame_.Tree().DeleteItem(childItem);
  return moved;
}

void NodeRemoval::DeleteFilesOf(const CQVTNode& node) {
  const CQVTNode* root = frame_.Root().get();
  const std::vector<std::wstring> keep =
      root != nullptr ? OtherNodesFiles(*root, node, true) : std::vector<std::wstring>();
  const std::vector<std::wstring> left =
      DeleteNodeFiles(node, settings_.fileDeleteAllowUndo, keep);
  if (!left.empty()) {
    frame_.ShowMessage(IDS_CAPTION_ERROR, IDS_FILES_NOT_DELETED, MessageKind::kError,
                       JoinedLines(left));
  }
}

}  // namespace qvt
