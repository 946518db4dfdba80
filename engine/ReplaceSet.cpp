#include "ReplaceSet.h"

#include <cstring>
#include <new>

#include "FileLayer.h"
#include "Heap.h"

namespace qvt {
namespace {

void FreeExtents(ReplaceSet* set) {
  for (std::uint32_t i = 0; i < set->extentCount; ++i) set->extents[i].~ReplaceEntry();
  EngineFree(set->extents);
  set->extents = nullptr;
  set->extentCount = 0;
}

void Empty(ReplaceSet* set) {
  FreeExtents(set);
  set->created = 0;
  set->main = ReplaceEntry();
}

bool Concat(PathBuffer* out, const char* a, const char* b) {
  ByteBuffer* buffer = &out->buffer;
  BufferReset(buffer);
  const bool ok = BufferAppend(buffer, a, static_cast<std::uint32_t>(std::strlen(a))) &&
                  BufferAppend(buffer, b, static_cast<std::uint32_t>(std::strlen(b))) &&
                  BufferTerminate(buffer, ENC_SHIFT_JIS);
  if (!ok) BufferReset(buffer);
  return ok;
}

// The entries a commit covers: the main entry when its copy was created,
// then every extent entry.
std::uint32_t EntryCount(const ReplaceSet& set) {
  return (set.created ? 1u : 0u) + set.extentCount;
}
ReplaceEntry& EntryAt(ReplaceSet* set, std::uint32_t i) {
  return set->created ? (i == 0 ? set->main : set->extents[i - 1]) : set->extents[i];
}

DiskResult SwapEntry(ReplaceEntry* entry, const char* suffix) {
  if (entry->live.IsEmpty() || entry->step == kReplaceSwapped) return DISK_OK;
  const char* live = entry->live.CString();
  if (entry->step == kReplaceWaiting) {
    PathBuffer backup;
    if (!Concat(&backup, live, suffix)) return DISK_E_LIMIT;
    if (FsExists(live)) {
      if (!FsMoveReplacing(live, backup.CString())) return DISK_E_CREATE;
      entry->backup = backup;
    }
    entry->step = kReplaceLiveAside;
  }
  if (!entry->temp.IsEmpty() && !FsMove(entry->temp.CString(), live)) return DISK_E_CREATE;
  entry->step = kReplaceSwapped;
  // Until the folder holds the new name, a power cut may bring back the
  // old one, even after the caller was told that the change is made.
  return FsFlushFolder(live) ? DISK_OK : DISK_E_CREATE;
}

bool UndoEntry(ReplaceEntry* entry) {
  const char* live = entry->live.CString();
  if (entry->step == kReplaceWaiting) return true;
  if (entry->step == kReplaceSwapped) {
    if (!entry->temp.IsEmpty() && !FsMove(live, entry->temp.CString())) return false;
    entry->step = kReplaceLiveAside;
  }
  if (!entry->backup.IsEmpty()) {
    if (!FsMove(entry->backup.CString(), live)) return false;
    entry->backup = PathBuffer();
  }
  entry->step = kReplaceWaiting;
  // Best effort: the names are right again, and the caller hears of the
  // failure that made the undo happen whatever this flush does.
  static_cast<void>(FsFlushFolder(live));
  return true;
}

// Only a copy that exists is flushed; a missing one fails its move.
DiskResult FlushEntry(const ReplaceEntry& entry) {
  if (entry.live.IsEmpty() || entry.temp.IsEmpty() || !FsExists(entry.temp.CString())) {
    return DISK_OK;
  }
  return FsFlush(entry.temp.CString()) ? DISK_OK : DISK_E_CREATE;
}

DiskResult RollbackEntry(const ReplaceEntry& entry) {
  // A copy that is already gone is as good as deleted.
  if (entry.temp.IsEmpty() || !FsExists(entry.temp.CString())) return DISK_OK;
  return FsDelete(entry.temp.CString()) ? DISK_OK : DISK_E_CREATE;
}

}  // namespace

void ReplaceSetInit(ReplaceSet* set) {
  set->created = 0;
  set->main = ReplaceEntry();
  set->extentCount = 0;
  set->extents = nullptr;
}

DiskResult ReplaceEntrySet(ReplaceEntry* entry, const char* livePath) {
  *entry = ReplaceEntry();
  if (!PathAssign(&entry->live, livePath, ENC_SHIFT_JIS) ||
      !Concat(&entry->temp, livePath, kTempSuffix)) {
    *entry = ReplaceEntry();
    return DISK_E_LIMIT;
  }
  return DISK_OK;
}

DiskResult ReplaceSetAllocExtents(ReplaceSet* set, std::uint32_t count) {
  FreeExtents(set);
  if (count == 0) return DISK_OK;
  if (count > UINT32_MAX / sizeof(ReplaceEntry)) return DISK_E_NOMEM;
  void* block = EngineAlloc(sizeof(ReplaceEntry) * count);
  if (block == nullptr) return DISK_E_NOMEM;
  set->extents = static_cast<ReplaceEntry*>(block);
  for (std::uint32_t i = 0; i < count; ++i) new (&set->extents[i]) ReplaceEntry();
  set->extentCount = count;
  return DISK_OK;
}

DiskResult ReplaceSetFlush(const ReplaceSet* set) {
  DiskResult result = DISK_OK;
  if (set->created) result = FlushEntry(set->main);
  for (std::uint32_t i = 0; result == DISK_OK && i < set->extentCount; ++i) {
    result = FlushEntry(set->extents[i]);
  }
  return result;
}

DiskResult ReplaceSetCommit(ReplaceSet* set, const char* suffix, bool toRecycleBin) {
  // Every copy is on the disk before the first live file moves: a copy
  // that cannot be written through stops the commit with nothing changed.
  DiskResult result = ReplaceSetFlush(set);
  if (result == DISK_OK) result = ReplaceSetSwap(set, suffix);
  return result == DISK_OK ? ReplaceSetFinish(set, toRecycleBin) : result;
}

DiskResult ReplaceSetSwap(ReplaceSet* set, const char* suffix) {
  for (std::uint32_t i = 0; i < EntryCount(*set); ++i) {
    const DiskResult r = SwapEntry(&EntryAt(set, i), suffix);
    if (r != DISK_OK) {
      // A disk of several files must not read as part old, part new; the
      // caller's rollback then removes every copy.
      ReplaceSetUndo(set);
      return r;
    }
  }
  return DISK_OK;
}

DiskResult ReplaceSetUndo(ReplaceSet* set) {
  for (std::uint32_t i = EntryCount(*set); i > 0; --i) {
    if (!UndoEntry(&EntryAt(set, i - 1))) return DISK_E_CREATE;
  }
  return DISK_OK;
}

DiskResult ReplaceSetFinish(ReplaceSet* set, bool toRecycleBin) {
  for (std::uint32_t i = 0; i < EntryCount(*set); ++i) {
    const ReplaceEntry& entry = EntryAt(set, i);
    if (!entry.live.IsEmpty() && entry.step != kReplaceSwapped) return DISK_E_CREATE;
  }
  // The change is made: a backup that will not go is reported, and the
  // others still go.
  DiskResult result = DISK_OK;
  for (std::uint32_t i = 0; i < EntryCount(*set); ++i) {
    const ReplaceEntry& entry = EntryAt(set, i);
    if (entry.backup.IsEmpty()) continue;
    const char* name = entry.backup.CString();
    if (!(toRecycleBin ? FsRecycle(name) : FsDelete(name))) result = DISK_E_CREATE;
  }
  Empty(set);
  return result;
}

DiskResult ReplaceSetRollback(ReplaceSet* set) {
  // Only a set whose every file is back under its own name loses its copies.
  DiskResult result = ReplaceSetUndo(set);
  if (result == DISK_OK && set->created) result = RollbackEntry(set->main);
  for (std::uint32_t i = 0; result == DISK_OK && i < set->extentCount; ++i) {
    result = RollbackEntry(set->extents[i]);
  }
  Empty(set);
  return result;
}

void ReplaceSetRelease(ReplaceSet* set) { Empty(set); }

}  // namespace qvt
