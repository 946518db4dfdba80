// Why a child's (or an independent copy's) configuration could not be
// written, so that the caller can tell the user what to do about it.
#ifndef QVT_VMWARE_VMXCHILDERROR_H
#define QVT_VMWARE_VMXCHILDERROR_H

namespace qvt {

enum class VmxChildError {
  kNone = 0,
  // The source cannot be opened or read, or is too large to be a
  // configuration.
  kSourceUnreadable,
  // The target cannot be created or written, or is the source itself.
  kTargetUnwritable,
  // The old and new disk lists differ in length.
  kListsDiffer,
  // The pattern matcher gave up on a line.
  kMatcherGaveUp,
  // A disk of the machine maps a physical disk or a plain (raw) file
  // ("rawDisk", "plainDisk"): no child disk can be made over it, and the child
  // would write into the parent's data. The machine cannot have children.
  kRawDisk,
  // A disk slot with a device type but no file name: nothing to point at the
  // new disk.
  kDiskWithoutName,
  // A disk's file name that cannot be unescaped.
  kBadDiskName,
  // A disk the old disk list does not hold: the list is older than the
  // configuration, which needs to be read again.
  kUnknownDisk,
  // A new disk, suspend or nvram name that the ANSI code page cannot hold.
  kUnwritableName,
  // The finished configuration still names one of the parent's disks (in a
  // line the rules above do not see as a disk of the machine).
  kParentDiskNamed,
};

}  // namespace qvt

#endif
