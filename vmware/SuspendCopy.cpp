#include "SuspendCopy.h"

#include <new>

#include "FileLayer.h"
#include "FileSystem.h"
#include "PathRules.h"
#include "TextForms.h"

namespace qvt {

namespace {

bool IsFile(const std::wstring& path) {
  return PathExists(path) && !platform::IsDirectory(path);
}

// The copy over the memory file replaces what the target holds, and a
// suspend file named like the memory file would be overwritten by it: every
// target must be new, distinct from the others and from every source. A path
// that cannot be normalised cannot be compared, so it refuses too.
bool TargetsAreFresh(const SuspendCopyPaths& from, const SuspendCopyPaths& to) {
  std::wstring sources[4];
  std::wstring targets[3];
  const std::wstring* fromPaths[] = {&from.suspend, &from.memory, &from.snapshotList, &from.lock};
  const std::wstring* toPaths[] = {&to.suspend, &to.memory, &to.snapshotList};
  for (int i = 0; i < 4; ++i) {
    if (!NormalizePath(*fromPaths[i], &sources[i])) return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (PathExists(*toPaths[i]) || !NormalizePath(*toPaths[i], &targets[i])) return false;
    for (int j = 0; j < i; ++j) {
      if (EqualsNoCase(targets[i], targets[j])) return false;
    }
    for (const std::wstring& source : sources) {
      if (EqualsNoCase(targets[i], source)) return false;
    }
  }
  return true;
}

}  // namespace

SuspendCopyPaths SuspendCopyPathsOf(const std::wstring& configPath,
                                    const std::wstring& suspendPath) {
  SuspendCopyPaths paths;
  paths.suspend = suspendPath;
  paths.memory = PathStem(suspendPath) + L".vmem";
  paths.snapshotList = PathStem(configPath) + L".vmsd";
  paths.lock = configPath + L".lck";
  return paths;
}

bool CopySuspendFiles(IFrameUi& ui, const std::wstring& parentConfig,
                      const std::wstring& childConfig, const std::wstring& parentSuspend,
                      const std::wstring& childSuspend, CreatedFiles* created) {
  const SuspendCopyPaths from = SuspendCopyPathsOf(parentConfig, parentSuspend);
  const SuspendCopyPaths to = SuspendCopyPathsOf(childConfig, childSuspend);
  if (!TargetsAreFresh(from, to)) return false;

  // Converted before the first copy, on the user-interface thread: a name
  // the engine cannot express refuses the copy before anything is made.
  std::string memorySource;
  std::string memoryTarget;
  try {
    memorySource = ToEnginePath(from.memory);
    memoryTarget = ToEnginePath(to.memory);
  } catch (const std::bad_alloc&) {
    return false;
  }

  // Every copy makes its target only where no file is (a file that
  // appeared since the check above is someone else's and fails the copy
  // untouched), and a copy that fails removes the target it made; so a
  // target is recorded only once its copy succeeded.
  if (!CopyPathNew(from.suspend, to.suspend)) return false;
  created->AddOrDelete(to.suspend);

  // A lock the child already has is not the copy's to replace.
  if (IsFile(from.lock) && CopyPathNew(from.lock, to.lock)) created->AddOrDelete(to.lock);

  const int copied = ui.RunWithProgress(
      [&memorySource, &memoryTarget](ProgressReport progress, void* context) {
        return FsCopyNewWithProgress(memorySource.c_str(), memoryTarget.c_str(), progress,
                                     context);
      },
      &from.memory, &to.memory);
  if (copied != kFsCopyDone) return false;
  created->AddOrDelete(to.memory);

  if (!CopyPathNew(from.snapshotList, to.snapshotList)) return false;
  created->AddOrDelete(to.snapshotList);
  return true;
}

}  // namespace qvt
