/*
 * Reads a .vmc through ReadVmcFile and turns its path elements into file names: the stored text of
 * each hard disk that resolves, and the full path of the saved state. Relative paths are taken
 * from the folder that holds the .vmc.
 */
#include "VmcPaths.h"

#include "PathRules.h"
#include "VmcElements.h"
#include "VmcFile.h"

namespace qvt {

bool ReadVmcDiskList(const std::wstring& path, std::vector<std::wstring>* disks) {
  tinyxml2::XMLDocument document;
  if (!ReadVmcFile(path, &document)) return false;
  tinyxml2::XMLElement* adapter = FindIdeAdapter(&document);
  if (adapter == nullptr) return false;
  const std::wstring folder = FolderOfPath(path);
  std::vector<std::wstring> found;
  for (const tinyxml2::XMLElement* location : HardDiskLocations(adapter)) {
    ResolvedPath disk = ResolveLocationDisk(location, folder);
    if (disk.resolved) found.push_back(std::move(disk.stored));
  }
  // The resolved disks are gathered apart and then appended in one step, so earlier entries in
  // `disks` stay as they were.
  disks->insert(disks->end(), found.begin(), found.end());
  return true;
}

bool ReadSavedStatePath(const std::wstring& vmcPath, std::wstring* savedState) {
  tinyxml2::XMLDocument document;
  if (!ReadVmcFile(vmcPath, &document)) return false;
  const ResolvedPath state = ResolvePathPair(FindSavedStatePath(&document), FolderOfPath(vmcPath));
  // A saved state that names no existing file still returns true, with an empty path, which
  // callers read as no saved state.
  savedState->assign(state.resolved ? state.full : std::wstring());
  return true;
}

}  // namespace qvt
