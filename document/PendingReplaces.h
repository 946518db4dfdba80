// The temporary disk copies of one step of a delete or merge: every engine
// call of the step leaves its output in a ReplaceSet (or a list of them)
// registered here, and nothing live changes until the step commits them all
// together. A step that fails or is cancelled rolls them all back.
#ifndef QVT_VMWARE_PENDINGREPLACES_H
#define QVT_VMWARE_PENDINGREPLACES_H

#include <deque>

#include "ReplaceSet.h"
#include "VmdkMerge.h"

namespace qvt {

// The backup suffix of a live file while its replacement takes its name.
inline constexpr char kDeleteSuffix[] = "_QVT_DEL";

enum class CommitOutcome {
  kCommitted,      // every copy took its live name, every backup went
  kBackupsLeft,    // committed, but some "_QVT_DEL" backups could not go
  kNothingMoved,   // failed before or while swapping; every live file is as
                   // it was, the copies are still pending (roll them back)
  kNotPutBack,     // a swap failed and putting back failed too: every file
                   // keeps one of its names; nothing is deleted
};

class PendingReplaces {
 public:
  PendingReplaces() = default;
  PendingReplaces(const PendingReplaces&) = delete;
  PendingReplaces& operator=(const PendingReplaces&) = delete;
  // Rolls back whatever is still pending.
  ~PendingReplaces();

  // A new empty set for one engine call; the address stays valid until the
  // step ends.
  ReplaceSet* AddSet();
  // A new empty list for one VmdkCommitIntoParent call.
  ReplaceSetList* AddList();
  bool Empty() const;

  // Commits every set and every list together, all or nothing: every copy
  // is written through first, then every entry is swapped, the lists'
  // before the sets' (live
  // file to live + kDeleteSuffix, copy to the live name); a failure puts
  // back every entry swapped so far, of every set. Only when all are
  // swapped do the backups go (to the recycle bin when asked). Nothing is
  // pending afterwards except after kNothingMoved.
  CommitOutcome CommitAll(bool toRecycleBin);

  // Deletes every temporary copy still pending (putting back any swapped
  // entry first). False when a copy could not be removed or a swap not put
  // back; those files keep their names.
  bool RollbackAll();

 private:
  std::deque<ReplaceSet> sets_;
  std::deque<ReplaceSetList> lists_;
};

}  // namespace qvt

#endif
