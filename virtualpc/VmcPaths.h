// What the rest of the program reads from a .vmc file: the disks a new
// document lists and the saved state a child copies.
#ifndef QVT_VIRTUALPC_VMCPATHS_H
#define QVT_VIRTUALPC_VMCPATHS_H

#include <string>
#include <vector>

namespace qvt {

// The disk list for the New command: for every hard disk at position 0 of
// an IDE controller, in document order, the stored text of the first path
// that names an existing file (undo disk before the disk, relative form
// before absolute). Disks whose paths name nothing are left out. Appends to
// `disks` only on success; false when the file cannot be read or parsed or
// has no IDE adapter.
bool ReadVmcDiskList(const std::wstring& path, std::vector<std::wstring>* disks);
// Success with an empty path when there is no saved state.
bool ReadSavedStatePath(const std::wstring& vmcPath, std::wstring* savedState);

}  // namespace qvt

#endif
