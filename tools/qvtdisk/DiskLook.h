// After a failure, a read-only look at the files a verb named, to tell the
// user which disk is at fault and why (a missing parent, a child qemu-img
// made, a chain that loops...). Nothing here writes or locks a file.
#ifndef QVT_TOOLS_QVTDISK_DISKLOOK_H
#define QVT_TOOLS_QVTDISK_DISKLOOK_H

#include <string>

#include "ErrorText.h"

namespace qvt::qvtdisk {

// Follows the disk at `enginePath` down its chain of parents and reports the
// first fault found; kUnknown when there is none to see.
Diagnosis LookAtChain(const std::string& enginePath);

// The chain verbs: CHILD and the other disk each on its own, then what the
// verb needs of the two (a child, a VMDK, equal sizes), then the other
// disk's chain where the verb opens it.
Diagnosis LookAtPair(VerbId verb, const std::string& childEngine, const std::string& otherEngine);

// Whether a failure with this code is worth a look at the files.
bool WorthALook(DiskResult result);

}  // namespace qvt::qvtdisk

#endif
