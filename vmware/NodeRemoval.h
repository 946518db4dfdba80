// What deleting a node and merging it into its parent share: the plan of
// which child disks are rewritten, the engine runs under the progress
// dialog, the commit of a step's copies with every outcome told, the check
// that no disk left behind reads through one that goes, moving children up
// and deleting the node's files.
#ifndef QVT_VMWARE_NODEREMOVAL_H
#define QVT_VMWARE_NODEREMOVAL_H

#include <string>
#include <vector>

#include "DiskChain.h"
#include "PendingReplaces.h"
#include "QvtNode.h"
#include "Settings.h"
#include "VMwareFrame.h"

namespace qvt {

// How one child disk is rewritten so that it no longer reads through a disk
// that goes.
enum class DiskFold {
  kMergeMiddle,  // VmdkMergeMiddleIntoChild: the child then reads the grandparent
  kConsolidate,  // VmdkConsolidate: the child then stands alone
  kReparent,     // VmdkReparent: the child reads the parent of its parent
};

struct DiskRewrite {
  std::wstring disk;    // the disk rewritten (a child's)
  std::wstring parent;  // the going disk it reads through, as its hint names it
  DiskFold fold = DiskFold::kConsolidate;
  bool absolute = false;  // the hint's form after a re-pointing
};

// What an engine run under the progress dialog came to.
enum class StepEnd { kDone, kCancelled, kFailed };

// One run of a delete or merge command on the user-interface thread.
class NodeRemoval {
 public:
  explicit NodeRemoval(CVMwareFrame& frame)
      : frame_(frame), settings_(frame.MainFrame().GetSettings()) {}

  CVMwareFrame& Frame() const { return frame_; }
  const Settings& Options() const { return settings_; }
  PendingReplaces& Pending() { return pending_; }

  // Error box with "削除に失敗しました。" after rolling back whatever is
  // pending.
  void Fail();
  void Fail(int textId, const std::wstring& insert = std::wstring());
  // Rolls back without a message (the user cancelled).
  void Cancel() { RollBack(); }

  // Absolute mode for a child: its own choice and the setting both on.
  bool AbsoluteFor(const CQVTNode& child) const {
    return child.directoryAbsolute && settings_.qvtNodeAbsolute;
  }

  // The disks of `child` that read through one of `going` (as their hints
  // name them), with the fold each gets: `chainFold` for a going disk that
  // is itself a child, kConsolidate for a base disk. False (failure told)
  // when a descriptor cannot be read.
  bool PlanChildDisks(const CQVTNode& child, const std::vector<std::wstring>& going,
                      DiskFold chainFold, std::vector<DiskRewrite>* plan);
  // Runs each rewrite under the progress dialog, each into a new pending
  // set. kFailed has told the user and rolled back; kCancelled rolled back.
  StepEnd RunRewrites(const std::vector<DiskRewrite>& plan);
  // An engine call under the progress dialog with the two disks as its
  // caption lines: its result.
  int RunEngine(const std::wstring& parentDisk, const std::wstring& childDisk,
                const ProgressWorker& worker);

  // Before the engine writes copies of `disks`: none of their files may
  // have a "_QVT_TEMP" name taken already, since the copy would replace
  // that file and a rollback delete it; and none may be read-only, since its
  // copy, which keeps the mark, could be neither written nor removed. False:
  // refused, the file told.
  bool CheckRewritable(const std::vector<std::wstring>& disks);

  // Commits every pending copy together. False when nothing was committed
  // (told; the copies rolled back) or a swap could not be put back (told,
  // with the files to look at). Leftover backups count as success, named to
  // the user. `involved` are the live disks the step rewrote.
  bool CommitPending(const std::vector<std::wstring>& involved);

  // Whether a commit has rewritten live disks in this run: from then on
  // the document must be saved as it stands, whatever happens next.
  bool Committed() const { return committed_; }
  // The end of a run that ran out of memory: saves the document first when
  // disks were already rewritten, then tells the failure.
  void FailOutOfMemory();

  // The disks of every node of the document except `except` and the nodes
  // of `alsoExcept`.
  std::vector<std::wstring> DisksOfOtherNodes(const CQVTNode& except,
                                              const std::vector<const CQVTNode*>& alsoExcept =
                                                  {}) const;
  // The node's disks that go with it: those no other node lists.
  std::vector<std::wstring> GoingDisks(const CQVTNode& node) const;

  // The check before any engine work: no disk of `remaining` may reach a
  // disk of `going`, except through a disk of `rewritten` (which is cut from
  // its going parent by the operation). False: refused, told.
  bool CheckChainsBefore(const std::vector<std::wstring>& remaining,
                         const std::vector<std::wstring>& going,
                         const std::vector<std::wstring>& rewritten);
  // The check right before the files go, on the chains as they are now.
  // False: the files stay, told.
  bool CheckChainsNow(const std::vector<std::wstring>& remaining,
                      const std::vector<std::wstring>& going);

  // Gives the parent's configuration its name back without the "_QVT" mark,
  // never over an existing file. False: told, nothing changed.
  bool GiveConfigNameBack(CQVTNode& parent);
  // Puts the "_QVT" mark back after GiveConfigNameBack, when a later step
  // failed.
  void PutConfigMarkBack(CQVTNode& parent);

  // Moves the child of `item` (`childItem`, node `child`) up under
  // `parentItem` (node `parent`), right after `position` (node
  // `positionNode`) among the items and the children. The new item (kNoItem
  // when the tree refused it: the old one stays).
  TreeItem MoveChildUp(TreeItem childItem, CQVTNode& node, CQVTNode& child, TreeItem parentItem,
                       CQVTNode* parent, TreeItem position, const CQVTNode& positionNode);

  // Deletes the node's files except those another node of the document
  // uses, and tells the user which could not be deleted.
  void DeleteFilesOf(const CQVTNode& node);

 private:
  void RollBack();

  CVMwareFrame& frame_;
  const Settings& settings_;
  PendingReplaces pending_;
  bool committed_ = false;
  std::wstring configMarked_;  // the configuration's name before GiveConfigNameBack
};

// Whether the two paths name one file: by identity when both can be
// examined, else by text without regard to case.
bool SameFile(const std::wstring& a, const std::wstring& b);
bool ContainsFile(const std::vector<std::wstring>& paths, const std::wstring& path);

}  // namespace qvt

#endif
