// Child (delta) disks: empty sparse extents whose descriptor points at the
// parent through parentCID and parentFileNameHint, so unwritten sectors read
// from the parent.
#ifndef QVT_ENGINE_VMDK_VMDKCREATECHILD_H
#define QVT_ENGINE_VMDK_VMDKCREATECHILD_H

#include "DiskResult.h"
#include "VmdkImage.h"

namespace qvt {

// Size of the descriptor area embedded in a single-file child.
constexpr std::uint32_t kChildDescriptorSectors = 20;

// Creates the child of the open disk `parent` (whose descriptor file is
// `parentPath`) at `childPath` (both encoding 0): the parent's descriptor
// rewritten with a new CID, the parent's CID as parentCID, the parent hint
// (the parent's path as given in absolute mode, else the shortest form that
// leads back), no disk database, one empty sparse extent per parent extent.
// Quick: no data is copied, nothing is reported. Failures found before any
// file is written: DISK_E_UNSUPPORTED for a vmfs parent, DISK_E_FORMAT for a
// child text that would not parse or names that do not fit, DISK_E_LIMIT for
// a text too long for the embedded area or paths that do not fit.
// A child never replaces anything: each of its files is created only where
// no file of that name exists (checked in the same step as the create), and
// a name found taken fails the call with DISK_E_CREATE, that file untouched.
// On any failure the files this call created are deleted again, and only
// those, so a caller records the child's files as its own only after
// DISK_OK.
DiskResult VmdkCreateChild(const VmdkImage* parent, const char* parentPath, const char* childPath,
                           bool absolute);

// Receives one file name of VmdkListChildFiles (encoding 0, terminated); a
// false answer stops the listing.
using VmdkChildFileFn = bool (*)(const char* path, void* context);

// The files VmdkCreateChild(parent, ..., childPath, ...) would write, from
// the names it would give them, in the order it writes them: `childPath`
// itself (the only file of a single-file child, the descriptor of a split
// one), then each extent file of a split child beside it. A caller checks
// them before anything is written, to refuse a taken name before any work.
// DISK_OK listed; DISK_CANCELLED when `each` stopped it; DISK_E_LIMIT for a
// child path (or an extent's path) that does not fit, DISK_E_FORMAT for an
// extent name that does not fit, as VmdkCreateChild would fail on them.
DiskResult VmdkListChildFiles(const VmdkImage* parent, const char* childPath,
                              VmdkChildFileFn each, void* context);

}  // namespace qvt

#endif
