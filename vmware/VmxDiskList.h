// Reading a machine's hard disks and display name from its configuration.
#ifndef QVT_VMWARE_VMXDISKLIST_H
#define QVT_VMWARE_VMXDISKLIST_H

#include <string>
#include <vector>

#include "VmxChildError.h"

namespace qvt {

// The file names of the machine's hard disks in slot order (IDE, SCSI, SATA,
// NVMe; each by bus, then unit number), unescaped where they can be and raw
// otherwise, as the file writes them (usually relative to the configuration's
// folder); and its display name (empty when it has none or it cannot be
// unescaped; `displayName` may be null). A slot with a device type but no
// file name gives an empty entry. Raw and plain disks are not listed: no
// operation of the program may touch them.
//
// `childError` (may be null) tells whether WriteChildVmx and
// RewriteEmbeddedVmx could give this machine a child, as far as its disks
// decide: kRawDisk for a raw or plain disk it uses, kDiskWithoutName or
// kBadDiskName for a disk whose file-name line cannot be rewritten, else
// kNone. The list is still read and returned, so that the machine can be
// shown.
//
// Fails, leaving the outputs as they were, when the file cannot be read or
// any line is not a valid configuration line.
bool ReadVmxDiskList(const std::wstring& path, bool includeIndependent,
                     std::vector<std::wstring>* disks, std::wstring* displayName,
                     VmxChildError* childError = nullptr);

}  // namespace qvt

#endif
