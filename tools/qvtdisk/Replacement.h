// The temporary files one chain operation registered (one ReplaceSet, or
// the commit's list of them, one per parent extent), and what becomes of
// them: put in place, removed, or left for the user. Whatever is still
// registered when the record goes is removed, so that no path out of a verb
// leaves a temporary file unnamed.
#ifndef QVT_TOOLS_QVTDISK_REPLACEMENT_H
#define QVT_TOOLS_QVTDISK_REPLACEMENT_H

#include <string>
#include <vector>

#include "DiskResult.h"
#include "ReplaceSet.h"
#include "VmdkMerge.h"

namespace qvt::qvtdisk {

// What a failed put-in-place left behind.
enum class PutOutcome {
  kUnchanged,    // every live file as it was; the copies still registered
  kStuck,        // a file could not be put back: no file deleted, nothing registered
  kBackupsLeft,  // the change is made; some replaced files would not go
};
struct PutFailure {
  PutOutcome outcome = PutOutcome::kUnchanged;
  // kStuck: the replaced files, to be renamed back over their live names;
  // kBackupsLeft: the replaced files still there.
  std::vector<std::string> backups;
  // kStuck: the copies not in place, to be deleted.
  std::vector<std::string> copies;
  // kUnchanged: a file already under a backup name, which the put-in-place
  // refused to replace (engine path); empty otherwise.
  std::string takenBackup;
};

class Replacement {
 public:
  Replacement();
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Handed to the engine empty; only one of the two is ever used.
  ReplaceSet* Set() { return &set_; }
  ReplaceSetList* List() { return &list_; }

  // The registered temporary files (engine paths).
  std::vector<std::string> Temps() const;
  // Puts the files in place, all or nothing (backups "_QVT_DEL", deleted or
  // recycled only once every copy is in). A file already under a backup
  // name fails it first (DISK_E_CREATE, `takenBackup`), nothing moved: it
  // may be the only copy of a disk a failed run left there. On failure
  // `failure` says what is left: see PutOutcome.
  DiskResult Commit(bool recycle, PutFailure* failure);
  // Deletes every registered temporary file.
  DiskResult Rollback();
  // Drops the registration and leaves every file where it is.
  void Forget();

 private:
  std::vector<ReplaceSet*> Sets();
  void Undo(const std::vector<ReplaceSet*>& sets, std::size_t tried, PutFailure* failure);

  ReplaceSet set_;
  ReplaceSetList list_;
};

// The paths of `files` that exist.
std::vector<std::string> StillThere(const std::vector<std::string>& files);

}  // namespace qvt::qvtdisk

#endif
