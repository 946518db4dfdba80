#include "NodeFiles.h"

#include <new>
#include <string>

#include "FileSystem.h"
#include "PathRules.h"
#include "TextForms.h"
#include "VmdkDescriptor.h"
#include "VmxStateFiles.h"

namespace qvt {

namespace {

std::wstring ConfigPathOf(const CQVTNode& node) { return node.directory + L"\\" + node.vmxFile; }

// The suspend and nvram values; both empty when the configuration cannot
// be read.
void StateFilesOf(const CQVTNode& node, std::wstring* suspend, std::wstring* nvram) {
  std::wstring readSuspend;
  std::wstring readNvram;
  if (!ReadVmxStateFiles(ConfigPathOf(node), &readSuspend, &readNvram)) {
    readSuspend.clear();
    readNvram.clear();
  }
  *suspend = readSuspend;
  *nvram = readNvram;
}

void DeleteDisk(const std::wstring& entry, const std::wstring& directory, bool toRecycleBin) {
  std::wstring path;
  if (!MakeAbsolutePath(entry, directory, &path)) return;
  std::string enginePath;
  try {
    enginePath = ToEnginePath(path);
  } catch (const std::bad_alloc&) {
    // A name the engine cannot express is no disk it could delete; the
    // other files still go.
    return;
  }
  VmdkDeleteDisk(enginePath.c_str(), toRecycleBin);
}

}  // namespace

void DeleteNodeFiles(const CQVTNode& node, bool toRecycleBin) {
  const std::wstring config = ConfigPathOf(node);
  std::wstring suspend;
  std::wstring nvram;
  StateFilesOf(node, &suspend, &nvram);

  if (!suspend.empty()) {
    const std::wstring suspendPath = node.directory + L"\\" + suspend;
    DeletePath(suspendPath, toRecycleBin);
    DeletePath(PathStem(suspendPath) + L".vmem", toRecycleBin);
  }

  if (!nvram.empty()) {
    // A child made without its own nvram copy names its parent's file.
    bool shared = false;
    if (node.parent != nullptr) {
      std::wstring parentSuspend;
      std::wstring parentNvram;
      StateFilesOf(*node.parent, &parentSuspend, &parentNvram);
      shared = nvram == parentNvram;
    }
    if (!shared) DeletePath(node.directory + L"\\" + nvram, toRecycleBin);
  }

  DeletePath(config, toRecycleBin);
  DeletePath(config + L".lck", toRecycleBin);
  const std::wstring configStem = PathStem(config);
  DeletePath(configStem + L".vmsd", toRecycleBin);
  DeletePath(configStem + L".vmxf", toRecycleBin);

  for (const std::wstring& entry : node.hardDiskList) {
    DeleteDisk(entry, node.directory, toRecycleBin);
  }
}

}  // namespace qvt
