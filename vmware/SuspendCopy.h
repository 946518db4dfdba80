// Copying a suspended machine's state files for a child or a copy of it.
#ifndef QVT_VMWARE_SUSPENDCOPY_H
#define QVT_VMWARE_SUSPENDCOPY_H

#include <string>

#include "CreatedFiles.h"
#include "FrameUi.h"

namespace qvt {

// The state files a suspended machine's copy gets, all full paths: the
// suspend file, the memory file beside it (its stem + ".vmem"), the snapshot
// list beside the configuration (stem + ".vmsd") and the configuration's
// lock (config + ".lck").
struct SuspendCopyPaths {
  std::wstring suspend;
  std::wstring memory;
  std::wstring snapshotList;
  std::wstring lock;
};
SuspendCopyPaths SuspendCopyPathsOf(const std::wstring& configPath,
                                    const std::wstring& suspendPath);

// Copies parent suspend file -> child's, then the lock (only when the
// parent has one and the child's is absent; its outcome does not count),
// then the memory file with the engine's copy under `ui.RunWithProgress`
// (the two paths as caption lines), then the snapshot list. The caller
// checks every target of its whole operation first; this copy checks its own
// again and refuses (false, nothing made or recorded) when the child's
// suspend file, memory file or snapshot list exists, when two of them are
// the same file, when one of them is one of the parent's files (compared
// ignoring case on the normalised paths), or when a memory file's name has
// no engine form. Each copy creates its target only where no file is, so a
// file that appears after the check is never replaced: its copy fails and
// the file stays. A target is added to `created` only once its copy
// succeeded (a copy that fails or is cancelled removes its own target), so
// the caller's undo removes what this run made and nothing anyone else
// has. False at the first copy that failed or was cancelled; the copies
// made before it are left for the caller's undo.
bool CopySuspendFiles(IFrameUi& ui, const std::wstring& parentConfig,
                      const std::wstring& childConfig, const std::wstring& parentSuspend,
                      const std::wstring& childSuspend, CreatedFiles* created);

}  // namespace qvt

#endif
