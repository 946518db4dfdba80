// Every file a new child machine gets, worked out before any of them is
// written, and the check that none of them replaces a file already there.
#ifndef QVT_VMWARE_CHILDTARGETS_H
#define QVT_VMWARE_CHILDTARGETS_H

#include <string>
#include <vector>

#include "SuspendCopy.h"
#include "VmdkImage.h"

namespace qvt {

// All full paths. Time-stamp names have a resolution of one second and the
// user may type any name, so two targets can name one file, and a target can
// name a file that is already there (the parent's own among them).
struct ChildTargets {
  std::wstring config;
  // Empty when no nvram is copied.
  std::wstring nvram;
  // The state files of a suspended parent's child; all empty for a
  // powered-off parent. The lock may exist (it is copied only where none
  // is), but no other target may name it.
  SuspendCopyPaths suspend;
  // Per child disk: its descriptor (or only file), then its extent files.
  std::vector<std::vector<std::wstring>> disks;
  // The parent's configuration + "_QVT" when it is to be renamed; else empty.
  std::wstring renamedParentConfig;
};

// Every non-empty target: the configuration, the nvram, the state files,
// each disk's files, the parent's renamed configuration.
std::vector<std::wstring> TargetPaths(const ChildTargets& targets);

enum class TargetConflict {
  kNone,
  kExists,     // a target is already there
  kCoincides,  // two targets name one file
};

// The first target that exists (PathExists), else the first that names the
// same file as an earlier one, the lock among them (normalised full paths
// compared with EqualsNoCase, as Windows compares names); `path` (may be
// null) gets it.
TargetConflict FindTargetConflict(const ChildTargets& targets, std::wstring* path);

// The files the engine writes for a child of the open disk `parent` at
// `childDisk` (a full path), descriptor first. False when a name cannot be
// made (the engine would refuse it too); `files` is then left as it was.
bool ChildDiskFiles(const VmdkImage& parent, const std::wstring& childDisk,
                    std::vector<std::wstring>* files);

}  // namespace qvt

#endif
