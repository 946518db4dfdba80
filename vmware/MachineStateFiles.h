// The state a new machine takes over from the one it is made from, for a
// child and for an independent copy alike: the nvram and a suspended
// machine's files, whose embedded configuration must name the new disks.
#ifndef QVT_VMWARE_MACHINESTATEFILES_H
#define QVT_VMWARE_MACHINESTATEFILES_H

#include <string>
#include <vector>

#include "ChildTargets.h"
#include "CreatedFiles.h"
#include "FrameUi.h"
#include "SuspendFile.h"

namespace qvt {

// The source machine's side, all full paths.
struct StateSource {
  std::wstring config;
  std::wstring nvram;    // the file to copy; empty when none is copied
  std::wstring suspend;  // empty when the machine is not suspended
};

// Reads the suspend file's embedded configuration and rewrites it for the
// new machine at `targetConfig`: its disks (`newDisks` in place of
// `oldDisks`), its nvram name, paths relative to its own folder. Nothing to
// do for a machine not suspended. 0, or the message for what failed:
// IDS_VMSS_READ_FAILED (the block cannot be read), IDS_VMX_WRITE_FAILED (it
// cannot be rewritten within its own size).
int PrepareSuspendBlock(const StateSource& source, const std::wstring& targetConfig,
                        const std::vector<std::wstring>& oldDisks,
                        const std::vector<std::wstring>& newDisks, const std::wstring& nvramName,
                        bool includeIndependent, SuspendConfigBlock* block);

// Copies the nvram to `targets.nvram`, then the suspend state to
// `targets.suspend` with `block` written into the new suspend file; each
// copy is flushed with its folder before it counts. Every file made is added
// to `created` (the caller's undo removes them). 0, or the message for the
// first failure: IDS_SUSPEND_COPY_FAILED, or IDS_VMSS_CREATE_FAILED when the
// block could not be written.
int CopyStateFiles(IFrameUi& ui, const StateSource& source, const ChildTargets& targets,
                   const SuspendConfigBlock& block, CreatedFiles* created);

}  // namespace qvt

#endif
