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

DiskResult CommitEntry(const ReplaceEntry& entry, const char* suffix, bool toRecycleBin) {
  if (entry.live.IsEmpty()) return DISK_OK;
  PathBuffer backup;
  if (!Concat(&backup, entry.live.CString(), suffix)) return DISK_E_LIMIT;

  const char* live = entry.live.CString();
  const bool liveExisted = FsExists(live);
  if (liveExisted && !FsMoveReplacing(live, backup.CString())) return DISK_E_CREATE;
  if (!entry.temp.IsEmpty()) {
    const char* temp = entry.temp.CString();
    // Put the live file back under its own name: a commit that cannot finish
    // must not leave the disk missing.
    if (!FsMove(temp, live)) {
      if (liveExisted) FsMove(backup.CString(), live);
      return DISK_E_CREATE;
    }
    // Until the folder holds the new name, a power cut may bring back the
    // old one, even after the caller was told that the change is made.
    if (!FsFlushFolder(live)) {
      FsMove(live, temp);
      if (liveExisted) FsMove(backup.CString(), live);
      return DISK_E_CREATE;
    }
  }
  if (liveExisted) {
    const char* name = backup.CString();
    if (!(toRecycleBin ? FsRecycle(name) : FsDelete(name))) return DISK_E_CREATE;
  }
  return DISK_OK;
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
  if (result != DISK_OK) return result;
  if (set->created) result = CommitEntry(set->main, suffix, toRecycleBin);
  for (std::uint32_t i = 0; result == DISK_OK && i < set->extentCount; ++i) {
    result = CommitEntry(set->extents[i], suffix, toRecycleBin);
  }
  Empty(set);
  return result;
}

DiskResult ReplaceSetRollback(ReplaceSet* set) {
  DiskResult result = DISK_OK;
  if (set->created) result = RollbackEntry(set->main);
  for (std::uint32_t i = 0; result == DISK_OK && i < set->extentCount; ++i) {
    result = RollbackEntry(set->extents[i]);
  }
  Empty(set);
  return result;
}

}  // namespace qvt
