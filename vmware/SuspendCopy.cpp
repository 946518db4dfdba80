#include "SuspendCopy.h"

#include "FileLayer.h"
#include "FileSystem.h"
#include "PathRules.h"
#include "TextForms.h"

namespace qvt {

namespace {

// Drive, folder and base name: the path without its extension.
std::wstring StemOf(const std::wstring& path) {
  std::wstring folder;
  std::wstring base;
  std::wstring extension;
  SplitPathParts(path, &folder, &base, &extension);
  return folder + base;
}

bool IsFile(const std::wstring& path) {
  return PathExists(path) && !platform::IsDirectory(path);
}

}  // namespace

SuspendCopyPaths SuspendCopyPathsOf(const std::wstring& configPath,
                                    const std::wstring& suspendPath) {
  SuspendCopyPaths paths;
  paths.suspend = suspendPath;
  paths.memory = StemOf(suspendPath) + L".vmem";
  paths.snapshotList = StemOf(configPath) + L".vmsd";
  paths.lock = configPath + L".lck";
  return paths;
}

bool CopySuspendFiles(IFrameUi& ui, const std::wstring& parentConfig,
                      const std::wstring& childConfig, const std::wstring& parentSuspend,
                      const std::wstring& childSuspend, CreatedFiles* created) {
  const SuspendCopyPaths from = SuspendCopyPathsOf(parentConfig, parentSuspend);
  const SuspendCopyPaths to = SuspendCopyPathsOf(childConfig, childSuspend);

  created->Add(to.suspend);
  if (!CopyPath(from.suspend, to.suspend)) return false;

  // A lock the child already has is not the copy's to replace.
  if (IsFile(from.lock) && !PathExists(to.lock)) {
    created->Add(to.lock);
    CopyPath(from.lock, to.lock);
  }

  // Converted here, on the user-interface thread: a name the engine cannot
  // express ends the command before the dialog opens.
  const std::string memorySource = ToEnginePath(from.memory);
  const std::string memoryTarget = ToEnginePath(to.memory);
  created->Add(to.memory);
  const int copied = ui.RunWithProgress(
      [&memorySource, &memoryTarget](ProgressReport progress, void* context) {
        return FsCopyWithProgress(memorySource.c_str(), memoryTarget.c_str(), progress, context);
      },
      &from.memory, &to.memory);
  if (copied != kFsCopyDone) return false;

  created->Add(to.snapshotList);
  return CopyPath(from.snapshotList, to.snapshotList);
}

}  // namespace qvt
