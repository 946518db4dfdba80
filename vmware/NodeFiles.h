// Deleting the files of a node's machine.
#ifndef QVT_VMWARE_NODEFILES_H
#define QVT_VMWARE_NODEFILES_H

#include <string>
#include <vector>

#include "QvtNode.h"

namespace qvt {

// Every file of the node's machine that DeleteNodeFiles would delete, as
// absolute paths: suspend file and the memory file beside it, nvram,
// configuration with its ".lck", ".vmsd" and ".vmxf", and each hard disk
// with all its extent files (as far as its descriptor can be read).
std::vector<std::wstring> NodeFilePaths(const CQVTNode& node);
// The files of the disks named by absolute paths: each descriptor, then its
// extent files (as far as its descriptor can be read).
std::vector<std::wstring> DiskFilePaths(const std::vector<std::wstring>& disks);

// The files of every node of the tree under `root` except `except` (and its
// subtree when `exceptSubtree`): the files a deletion of `except` must
// leave alone.
std::vector<std::wstring> OtherNodesFiles(const CQVTNode& root, const CQVTNode& except,
                                          bool exceptSubtree);

// Deletes the machine's suspend file and the memory file beside it, its
// nvram, its configuration with the ".lck", ".vmsd" and ".vmxf" files beside
// it, and every hard disk of `hardDiskList` with all its extent files —
// except any file that `keep` names (by file identity, or by text without
// regard to case for a file that cannot be examined): a file another node
// still uses is never deleted. An unreadable configuration counts as naming
// no state files. Returns the files that exist and could not be deleted (a
// machine still running holds its files open), empty when all went.
std::vector<std::wstring> DeleteNodeFiles(const CQVTNode& node, bool toRecycleBin,
                                          const std::vector<std::wstring>& keep);

}  // namespace qvt

#endif
