#include "PendingReplaces.h"

#include <new>
#include <string>
#include <vector>

#include "FileIdentity.h"
#include "FileLayer.h"
#include "PathRules.h"
#include "TextForms.h"

namespace qvt {

namespace {

std::uint32_t EntryCount(const ReplaceSet& set) {
  return (set.created ? 1u : 0u) + set.extentCount;
}

const ReplaceEntry& EntryAt(const ReplaceSet& set, std::uint32_t i) {
  return set.created ? (i == 0 ? set.main : set.extents[i - 1]) : set.extents[i];
}

bool HoldsCopies(const ReplaceSet& set) { return EntryCount(set) != 0; }

// Every file of the set is under its own name again (or never moved).
bool IsPutBack(const ReplaceSet& set) {
  for (std::uint32_t i = 0; i < EntryCount(set); ++i) {
    if (EntryAt(set, i).step != kReplaceWaiting) return false;
  }
  return true;
}

// A live file's backup name that is already taken: the swap would replace
// that file, which this step did not make (an earlier run's backup that
// could not go, or the user's own).
bool BackupNameTaken(const ReplaceSet& set) {
  for (std::uint32_t i = 0; i < EntryCount(set); ++i) {
    const ReplaceEntry& entry = EntryAt(set, i);
    if (entry.live.IsEmpty() || entry.step != kReplaceWaiting) continue;
    const std::string backup = std::string(entry.live.CString()) + kDeleteSuffix;
    if (FsExists(backup.c_str())) return true;
  }
  return false;
}

// A live file named by two entries: the second swap would move the first
// one's copy aside as a backup and put another copy over it, and finishing
// would delete the original. Compared by text without regard to case, and
// by identity where the file can be examined.
bool LiveFileTwice(const std::vector<ReplaceSet*>& all) {
  struct Live {
    std::wstring path;
    bool known = false;
    platform::FileIdentity identity;
  };
  std::vector<Live> seen;
  for (const ReplaceSet* set : all) {
    for (std::uint32_t i = 0; i < EntryCount(*set); ++i) {
      const ReplaceEntry& entry = EntryAt(*set, i);
      if (entry.live.IsEmpty()) continue;
      const std::string engine = entry.live.CString();
      Live live;
      try {
        live.path = FromEngineText(
            MakeView(engine.data(), static_cast<std::uint32_t>(engine.size())), ENC_SHIFT_JIS);
      } catch (const std::bad_alloc&) {
        // Not to be told apart from another: the step does not go on.
        return true;
      }
      live.known = platform::FileIdentityOf(live.path, &live.identity);
      for (const Live& other : seen) {
        if (EqualsNoCase(other.path, live.path)) return true;
        if (other.known && live.known && other.identity == live.identity) return true;
      }
      seen.push_back(std::move(live));
    }
  }
  return false;
}

}  // namespace

PendingReplaces::~PendingReplaces() { RollbackAll(); }

ReplaceSet* PendingReplaces::AddSet() {
  sets_.emplace_back();
  ReplaceSetInit(&sets_.back());
  return &sets_.back();
}

ReplaceSetList* PendingReplaces::AddList() {
  lists_.emplace_back();
  ReplaceSetListInit(&lists_.back());
  return &lists_.back();
}

bool PendingReplaces::Empty() const {
  for (const ReplaceSet& set : sets_) {
    if (HoldsCopies(set)) return false;
  }
  for (const ReplaceSetList& list : lists_) {
    if (list.count != 0 || list.sets != nullptr) return false;
  }
  return true;
}

CommitOutcome PendingReplaces::CommitAll(bool toRecycleBin) {
  // The lists (parents taking their child's data) go first: until the last
  // set is swapped, a disk re-pointed past the child still reads through
  // the child, which sees the same data whether or not its parent already
  // holds it; the other way round, a crash or a swap that cannot be put back
  // would leave it reading the parent without the child's data.
  std::vector<ReplaceSet*> all;
  for (ReplaceSetList& list : lists_) {
    for (std::uint32_t i = 0; i < list.count; ++i) {
      if (HoldsCopies(list.sets[i])) all.push_back(&list.sets[i]);
    }
  }
  for (ReplaceSet& set : sets_) {
    if (HoldsCopies(set)) all.push_back(&set);
  }

  if (LiveFileTwice(all)) return CommitOutcome::kNothingMoved;
  for (const ReplaceSet* set : all) {
    if (BackupNameTaken(*set)) return CommitOutcome::kNothingMoved;
  }
  // Every copy is on the disk before the first live file moves.
  for (const ReplaceSet* set : all) {
    if (ReplaceSetFlush(set) != DISK_OK) return CommitOutcome::kNothingMoved;
  }

  std::size_t swapped = 0;
  for (; swapped < all.size(); ++swapped) {
    if (ReplaceSetSwap(all[swapped], kDeleteSuffix) != DISK_OK) break;
  }
  if (swapped < all.size()) {
    // The failed set has put itself back, or tried to; every set before it
    // goes back too, last first, so that no disk reads partly new.
    bool allBack = IsPutBack(*all[swapped]);
    for (std::size_t i = swapped; i > 0; --i) {
      if (ReplaceSetUndo(all[i - 1]) != DISK_OK) allBack = false;
    }
    if (allBack) return CommitOutcome::kNothingMoved;
    // Some file could not get its own name back: nothing of that set may
    // be deleted, it stays under the names it has. The copies of the sets
    // that are wholly back are of no use and go.
    for (ReplaceSet* set : all) {
      if (IsPutBack(*set)) {
        ReplaceSetRollback(set);
      } else {
        ReplaceSetRelease(set);
      }
    }
    RollbackAll();
    return CommitOutcome::kNotPutBack;
  }

  bool backupsLeft = false;
  for (ReplaceSet* set : all) {
    if (ReplaceSetFinish(set, toRecycleBin) != DISK_OK) backupsLeft = true;
  }
  // Every set is empty now; this only frees the lists' storage.
  RollbackAll();
  return backupsLeft ? CommitOutcome::kBackupsLeft : CommitOutcome::kCommitted;
}

bool PendingReplaces::RollbackAll() {
  bool ok = true;
  // Last first, the reverse of the commit's order.
  for (auto set = sets_.rbegin(); set != sets_.rend(); ++set) {
    if (ReplaceSetRollback(&*set) != DISK_OK) ok = false;
  }
  for (auto list = lists_.rbegin(); list != lists_.rend(); ++list) {
    if (ReplaceSetListRollback(&*list) != DISK_OK) ok = false;
  }
  return ok;
}

}  // namespace qvt
