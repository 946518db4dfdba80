// The temporary-file transaction of operations that change existing disks:
// the engine writes temporary copies and registers them here; the caller
// commits them or rolls them back (copies deleted). The engine never commits
// by itself. A commit is all or nothing: every copy is written through to
// the disk; then every entry is swapped (live file to a backup name, copy to
// the live name, folder flushed), and a failure puts every swapped entry
// back; only when all are swapped do the backups go. A disk of several files
// thus never reads as part old, part new.
#ifndef QVT_ENGINE_REPLACESET_H
#define QVT_ENGINE_REPLACESET_H

#include <cstdint>

#include "ByteBuffer.h"
#include "DiskResult.h"

namespace qvt {

// How far the commit has moved an entry's files.
enum ReplaceStep : std::uint8_t {
  kReplaceWaiting = 0,    // nothing moved
  kReplaceLiveAside = 1,  // the live file (if any) is under the backup name
  kReplaceSwapped = 2,    // and the copy (if any) under the live name
};

// Names of one replacement, in encoding 0: the live file, and its temporary
// copy (the live name followed by "_QVT_TEMP"; empty when there is none).
// `backup` names where the live file went while the entry is swapped (empty
// when there was no live file, or it is back), so that the undo knows what
// to put back.
struct ReplaceEntry {
  PathBuffer live;
  PathBuffer temp;
  PathBuffer backup;
  std::uint8_t step = kReplaceWaiting;
};

constexpr char kTempSuffix[] = "_QVT_TEMP";

// Owned by the caller and handed to the engine empty.
struct ReplaceSet {
  std::uint8_t created;  // the main temporary file has been created
  ReplaceEntry main;     // the descriptor or the single-file disk
  std::uint32_t extentCount;
  ReplaceEntry* extents;  // from the engine's heap; freed by commit or rollback
};

void ReplaceSetInit(ReplaceSet* set);

// Sets live = `livePath` and temp = livePath + "_QVT_TEMP" (both encoding 0).
// DISK_E_LIMIT when a name does not fit its 520 bytes.
DiskResult ReplaceEntrySet(ReplaceEntry* entry, const char* livePath);

// Gives the set an extent list of `count` empty entries (any earlier list is
// freed). DISK_E_NOMEM when the heap refuses.
DiskResult ReplaceSetAllocExtents(ReplaceSet* set, std::uint32_t count);

// Writes every registered temporary file that exists through to the disk
// (FsFlush). DISK_E_CREATE at the first that fails; no file is moved.
DiskResult ReplaceSetFlush(const ReplaceSet* set);

// Flushes the whole set (ReplaceSetFlush), swaps it (ReplaceSetSwap) and
// finishes it (ReplaceSetFinish). A failed flush or swap leaves every live
// file as it was and the set filled, for the caller's ReplaceSetRollback to
// delete the copies. After the swap the change is made: a backup that cannot
// be removed is still DISK_E_CREATE (a step failed), but the set is emptied,
// the rollback has nothing left to do, and the backup stays under its name.
// A caller that must tell the two apart runs the phases itself.
DiskResult ReplaceSetCommit(ReplaceSet* set, const char* suffix, bool toRecycleBin);

// The first phase, after ReplaceSetFlush: for the main entry (when created)
// and each extent entry in order, the live file (when it exists) goes to
// live + suffix (replacing an older file of that name), the copy to the live
// name, and the folder is flushed so that the new name lasts. When any step
// fails (DISK_E_CREATE; DISK_E_LIMIT for a backup name that does not fit),
// every entry swapped so far is put back (ReplaceSetUndo) and the set stays
// filled. When putting back fails too, the entries keep their steps and
// ReplaceSetRollback tries again; no file is deleted meanwhile.
DiskResult ReplaceSetSwap(ReplaceSet* set, const char* suffix);

// Puts back every moved entry, last first: the copy goes back to its
// temporary name and the backup to the live name. Stops at the first move
// that fails (DISK_E_CREATE), leaving every file under one of its three
// names. A failed folder flush does not stop it: the names are right, and
// the failure is already reported. The set stays filled.
DiskResult ReplaceSetUndo(ReplaceSet* set);

// The second phase, once every entry of the set (and of every other set of
// the same change) is swapped: deletes every backup (to the recycle bin when
// asked), going on after one that fails (DISK_E_CREATE; it stays under its
// name), and empties the set. A set that is not wholly swapped is refused:
// DISK_E_CREATE, nothing deleted, the set still filled.
DiskResult ReplaceSetFinish(ReplaceSet* set, bool toRecycleBin);

// Puts back any swapped entry (ReplaceSetUndo), then deletes every
// registered temporary file; a failed delete is DISK_E_CREATE and stops
// there. When putting back fails, nothing is deleted: DISK_E_CREATE, and
// every file keeps one of its names. The list is freed and the set emptied.
DiskResult ReplaceSetRollback(ReplaceSet* set);

// Empties the set without touching a file.
void ReplaceSetRelease(ReplaceSet* set);

}  // namespace qvt

#endif
