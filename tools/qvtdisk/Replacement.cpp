#include "Replacement.h"

#include "FileLayer.h"

namespace qvt::qvtdisk {
namespace {

constexpr char kBackupSuffix[] = "_QVT_DEL";

void AppendTemps(const ReplaceSet& set, std::vector<std::string>* paths) {
  if (set.created && !set.main.temp.IsEmpty()) paths->push_back(set.main.temp.CString());
  for (std::uint32_t i = 0; i < set.extentCount; ++i) {
    if (!set.extents[i].temp.IsEmpty()) paths->push_back(set.extents[i].temp.CString());
  }
}

// The names a failed undo left, of one set: the replaced files still under
// their backup names, and the copies still under their temporary names.
void AppendStranded(const ReplaceSet& set, PutFailure* failure) {
  const auto add = [&](const ReplaceEntry& e) {
    if (!e.backup.IsEmpty() && FsExists(e.backup.CString())) {
      failure->backups.push_back(e.backup.CString());
    }
    if (!e.temp.IsEmpty() && FsExists(e.temp.CString())) {
      failure->copies.push_back(e.temp.CString());
    }
  };
  if (set.created) add(set.main);
  for (std::uint32_t i = 0; i < set.extentCount; ++i) add(set.extents[i]);
}

// The first live file of the set whose backup name is taken, as that name.
std::string TakenBackup(const ReplaceSet& set) {
  const auto taken = [](const ReplaceEntry& e) {
    if (e.live.IsEmpty()) return std::string();
    const std::string backup = std::string(e.live.CString()) + kBackupSuffix;
    return FsExists(backup.c_str()) ? backup : std::string();
  };
  if (set.created) {
    const std::string name = taken(set.main);
    if (!name.empty()) return name;
  }
  for (std::uint32_t i = 0; i < set.extentCount; ++i) {
    const std::string name = taken(set.extents[i]);
    if (!name.empty()) return name;
  }
  return std::string();
}

void AppendBackups(const ReplaceSet& set, std::vector<std::string>* paths) {
  if (set.created && !set.main.backup.IsEmpty()) paths->push_back(set.main.backup.CString());
  for (std::uint32_t i = 0; i < set.extentCount; ++i) {
    if (!set.extents[i].backup.IsEmpty()) paths->push_back(set.extents[i].backup.CString());
  }
}

}  // namespace

std::vector<std::string> StillThere(const std::vector<std::string>& files) {
  std::vector<std::string> left;
  for (const std::string& f : files) {
    if (FsExists(f.c_str())) left.push_back(f);
  }
  return left;
}

Replacement::Replacement() {
  ReplaceSetInit(&set_);
  ReplaceSetListInit(&list_);
}

Replacement::~Replacement() { Rollback(); }

std::vector<ReplaceSet*> Replacement::Sets() {
  std::vector<ReplaceSet*> sets = {&set_};
  for (std::uint32_t i = 0; i < list_.count; ++i) sets.push_back(&list_.sets[i]);
  return sets;
}

std::vector<std::string> Replacement::Temps() const {
  std::vector<std::string> paths;
  AppendTemps(set_, &paths);
  for (std::uint32_t i = 0; i < list_.count; ++i) AppendTemps(list_.sets[i], &paths);
  return paths;
}

DiskResult Replacement::Commit(bool recycle, PutFailure* failure) {
  *failure = PutFailure();
  const std::vector<ReplaceSet*> sets = Sets();
  // The engine's swap replaces an older backup; here that would be a file
  // this run did not make.
  for (const ReplaceSet* set : sets) {
    failure->takenBackup = TakenBackup(*set);
    if (!failure->takenBackup.empty()) return DISK_E_CREATE;
  }
  // Every copy is on the disk before the first live file moves: a failed
  // flush leaves every set registered and every live file as it was.
  for (ReplaceSet* set : sets) {
    const DiskResult r = ReplaceSetFlush(set);
    if (r != DISK_OK) return r;
  }
  // Every file takes its copy, or none does: a split disk with a new
  // descriptor and old extents, or a parent with some extents new, reads as
  // neither the old disk nor the new.
  DiskResult r = DISK_OK;
  std::size_t tried = 0;
  for (; r == DISK_OK && tried < sets.size(); ++tried) {
    r = ReplaceSetSwap(sets[tried], kBackupSuffix);
  }
  if (r != DISK_OK) {
    Undo(sets, tried, failure);
    return r;
  }
  std::vector<std::string> backups;
  for (const ReplaceSet* set : sets) AppendBackups(*set, &backups);
  for (ReplaceSet* set : sets) {
    const DiskResult finished = ReplaceSetFinish(set, recycle);
    if (r == DISK_OK) r = finished;
  }
  ReplaceSetListRollback(&list_);  // every set is empty now; frees the list
  if (r != DISK_OK) {
    failure->outcome = PutOutcome::kBackupsLeft;
    failure->backups = StillThere(backups);
  }
  return r;
}

// Puts back the first `tried` sets, last first (the one that failed has
// put itself back already, or tries again here). When one cannot be put
// back, nothing may be deleted: the names are noted and the registration
// dropped.
void Replacement::Undo(const std::vector<ReplaceSet*>& sets, std::size_t tried,
                       PutFailure* failure) {
  for (std::size_t i = tried; i > 0; --i) {
    if (ReplaceSetUndo(sets[i - 1]) != DISK_OK) {
      failure->outcome = PutOutcome::kStuck;
      for (const ReplaceSet* set : sets) AppendStranded(*set, failure);
      Forget();
      return;
    }
  }
}

DiskResult Replacement::Rollback() {
  const DiskResult a = ReplaceSetRollback(&set_);
  const DiskResult b = ReplaceSetListRollback(&list_);
  return a != DISK_OK ? a : b;
}

void Replacement::Forget() {
  for (ReplaceSet* set : Sets()) ReplaceSetRelease(set);
  ReplaceSetListRollback(&list_);  // frees the list, now empty
}

}  // namespace qvt::qvtdisk
