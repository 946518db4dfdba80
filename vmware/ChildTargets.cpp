#include "ChildTargets.h"

#include <cstring>
#include <new>

#include "FileSystem.h"
#include "PathRules.h"
#include "TextForms.h"
#include "VmdkCreateChild.h"

namespace qvt {
namespace {

void AddIfSet(const std::wstring& path, std::vector<std::wstring>* paths) {
  if (!path.empty()) paths->push_back(path);
}

// A path as the file system resolves it; one that cannot be normalised is
// compared as it is.
std::wstring Normalised(const std::wstring& path) {
  std::wstring out;
  return NormalizePath(path, &out) ? out : path;
}

struct NameCollector {
  std::vector<std::wstring> files;
  bool failed = false;
};

bool CollectName(const char* path, void* context) {
  auto* collector = static_cast<NameCollector*>(context);
  try {
    const auto length = static_cast<std::uint32_t>(std::strlen(path));
    collector->files.push_back(FromEngineText(MakeView(path, length), ENC_SHIFT_JIS));
  } catch (const std::bad_alloc&) {
    collector->failed = true;
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::wstring> TargetPaths(const ChildTargets& targets) {
  std::vector<std::wstring> paths;
  AddIfSet(targets.config, &paths);
  AddIfSet(targets.nvram, &paths);
  AddIfSet(targets.suspend.suspend, &paths);
  AddIfSet(targets.suspend.memory, &paths);
  AddIfSet(targets.suspend.snapshotList, &paths);
  for (const std::vector<std::wstring>& disk : targets.disks) {
    for (const std::wstring& file : disk) AddIfSet(file, &paths);
  }
  AddIfSet(targets.renamedParentConfig, &paths);
  return paths;
}

TargetConflict FindTargetConflict(const ChildTargets& targets, std::wstring* path) {
  const std::vector<std::wstring> paths = TargetPaths(targets);
  for (const std::wstring& target : paths) {
    if (PathExists(target)) {
      if (path != nullptr) *path = target;
      return TargetConflict::kExists;
    }
  }
  // The child's lock is no file to make, but a target of the same name
  // would be taken for the lock, or the lock copied over it.
  std::vector<std::wstring> compared = paths;
  AddIfSet(targets.suspend.lock, &compared);
  std::vector<std::wstring> seen;
  seen.reserve(compared.size());
  for (const std::wstring& target : compared) {
    const std::wstring normalised = Normalised(target);
    for (const std::wstring& earlier : seen) {
      if (EqualsNoCase(earlier, normalised)) {
        if (path != nullptr) *path = target;
        return TargetConflict::kCoincides;
      }
    }
    seen.push_back(normalised);
  }
  return TargetConflict::kNone;
}

bool ChildDiskFiles(const VmdkImage& parent, const std::wstring& childDisk,
                    std::vector<std::wstring>* files) {
  std::string enginePath;
  try {
    enginePath = ToEnginePath(childDisk);
  } catch (const std::bad_alloc&) {
    return false;  // a name the engine cannot be given cannot be made either
  }
  NameCollector collector;
  if (VmdkListChildFiles(&parent, enginePath.c_str(), &CollectName, &collector) != DISK_OK ||
      collector.failed) {
    return false;
  }
  *files = std::move(collector.files);
  return true;
}

}  // namespace qvt
