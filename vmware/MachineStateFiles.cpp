/*
 * Carries a source machine's nvram and suspend state over to a new machine. PrepareSuspendBlock
 * runs first and reads and rewrites the suspend file's embedded configuration in memory, so a
 * block that cannot be read or refit fails before any file is made. CopyStateFiles then copies the
 * nvram, then the suspend files, and writes that block into the new suspend file. Each step passes
 * `created` along so that the caller can undo what was made.
 */
#include "MachineStateFiles.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FileSystem.h"
#include "MachineCopyParts.h"
#include "PathRules.h"
#include "StringTable.h"
#include "SuspendCopy.h"
#include "VmxEmbedded.h"

namespace qvt {
namespace {

int CopyNvram(const StateSource& source, const ChildTargets& targets, CreatedFiles* created) {
  if (source.nvram.empty()) return 0;
  if (!CopyPathNew(source.nvram, targets.nvram)) return IDS_SUSPEND_COPY_FAILED;
  // The copy is recorded before it is flushed, so a failed flush still leaves the file for the
  // caller's undo to remove.
  created->AddOrDelete(targets.nvram);
  return FlushCopiedFile(targets.nvram) ? 0 : IDS_SUSPEND_COPY_FAILED;
}

int CopySuspendState(IFrameUi& ui, const StateSource& source, const ChildTargets& targets,
                     const SuspendConfigBlock& block, CreatedFiles* created) {
  if (source.suspend.empty()) return 0;
  const SuspendCopyPaths& to = targets.suspend;
  if (!CopySuspendFiles(ui, source.config, targets.config, source.suspend, to.suspend, created)) {
    return IDS_SUSPEND_COPY_FAILED;
  }
  // The copy keeps the source's read-only mark, so WriteOwnCopy lifts the mark for the block write
  // and then restores it.
  if (!WriteOwnCopy(to.suspend, [&] { return WriteSuspendConfig(to.suspend, block); })) {
    return IDS_VMSS_CREATE_FAILED;
  }
  // The suspend file was flushed with its block; the plain copies beside it
  // are flushed here, with the folder that holds all three.
  if (!FlushCopiedFile(to.memory) || !FlushCopiedFile(to.snapshotList)) {
    return IDS_SUSPEND_COPY_FAILED;
  }
  return 0;
}

}  // namespace

int PrepareSuspendBlock(const StateSource& source, const std::wstring& targetConfig,
                        const std::vector<std::wstring>& oldDisks,
                        const std::vector<std::wstring>& newDisks, const std::wstring& nvramName,
                        bool includeIndependent, SuspendConfigBlock* block) {
  // For a machine that is not suspended, `block` is left untouched; CopySuspendState never reads
  // it in that case.
  if (source.suspend.empty()) return 0;
  std::vector<std::string> lines;
  if (!ReadSuspendConfig(source.suspend, block) ||
      !SplitSuspendConfigLines(block->bytes, &lines)) {
    return IDS_VMSS_READ_FAILED;
  }
  std::vector<std::uint8_t> packed;
  // The lines must pack back into the block's original byte size. `block->bytes` is replaced only
  // after both steps succeed, so a failure leaves the bytes as they were read.
  if (!RewriteEmbeddedVmx(&lines, oldDisks, newDisks, nvramName, includeIndependent, nullptr,
                          FolderOfPath(source.config), FolderOfPath(targetConfig)) ||
      !PackSuspendConfigLines(lines, block->bytes.size(), &packed)) {
    return IDS_VMX_WRITE_FAILED;
  }
  block->bytes = std::move(packed);
  return 0;
}

int CopyStateFiles(IFrameUi& ui, const StateSource& source, const ChildTargets& targets,
                   const SuspendConfigBlock& block, CreatedFiles* created) {
  const int nvram = CopyNvram(source, targets, created);
  // If the nvram fails, the suspend state is never copied.
  return nvram != 0 ? nvram : CopySuspendState(ui, source, targets, block, created);
}

}  // namespace qvt
