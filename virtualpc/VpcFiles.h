// What the Virtual PC operations share about a machine's files: the check
// that a new child's files replace nothing, file identity, and deleting a
// node's files while keeping those another node still uses.
#ifndef QVT_VIRTUALPC_VPCFILES_H
#define QVT_VIRTUALPC_VPCFILES_H

#include <string>
#include <vector>

#include "QvtNode.h"

namespace qvt {

enum class VpcTargetConflict {
  kNone,
  kExists,     // a target is already there
  kCoincides,  // two targets, or a target and a file of the parent, name one file
};

// The first target that exists, else the first that names the same file as
// an earlier target or one of `parentFiles` (normalised full paths compared
// without regard to case, as Windows compares names); `path` (may be null)
// gets it.
VpcTargetConflict FindVpcTargetConflict(const std::vector<std::wstring>& targets,
                                        const std::vector<std::wstring>& parentFiles,
                                        std::wstring* path);

// Whether the two paths name one file: by identity when both can be
// examined, else by their normalised text without regard to case.
bool SameVpcFile(const std::wstring& a, const std::wstring& b);
bool ContainsVpcFile(const std::vector<std::wstring>& paths, const std::wstring& path);

// The node's files: its saved state (when its configuration names one that
// exists), its configuration, and its disks, all full paths.
std::vector<std::wstring> VpcNodeFiles(const CQVTNode& node);

// The disks of every node under `root` except `except`.
std::vector<std::wstring> VpcOtherNodesDisks(const CQVTNode& root, const CQVTNode& except);
// The files of every node under `root` except `except`.
std::vector<std::wstring> VpcOtherNodesFiles(const CQVTNode& root, const CQVTNode& except);

// Deletes the node's files (saved state, configuration, disks) except those
// `keep` names; returns the files that exist and could not be deleted.
std::vector<std::wstring> DeleteVpcNodeFiles(const CQVTNode& node, bool toRecycleBin,
                                             const std::vector<std::wstring>& keep);

}  // namespace qvt

#endif
