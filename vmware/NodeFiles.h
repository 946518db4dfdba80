// Deleting the files of a node's machine.
#ifndef QVT_VMWARE_NODEFILES_H
#define QVT_VMWARE_NODEFILES_H

#include "QvtNode.h"

namespace qvt {

// Deletes the machine's suspend file and the memory file beside it, its
// nvram (unless its parent names the same nvram value), its configuration
// with the ".lck", ".vmsd" and ".vmxf" files beside it, and every hard disk
// of `hardDiskList` with all its extent files. Deletion results are not
// looked at; an unreadable configuration counts as naming no state files.
void DeleteNodeFiles(const CQVTNode& node, bool toRecycleBin);

}  // namespace qvt

#endif
