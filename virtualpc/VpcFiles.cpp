/*
 * Answers questions about the files behind a Virtual PC node: whether planned targets exist or
 * clash, whether two paths name one file, which files a node or the rest of the tree uses, and
 * deleting a node's files. A node's files are its saved state (when its configuration names one),
 * its configuration and its disks. VpcNodeFiles gathers them, and the tree-wide lists and
 * DeleteVpcNodeFiles reuse it.
 */
#include "VpcFiles.h"

#include <functional>

#include "FileIdentity.h"
#include "FileSystem.h"
#include "PathRules.h"
#include "VirtualPCFrame.h"
#include "VmcPaths.h"

namespace qvt {
namespace {

std::wstring Normalised(const std::wstring& path) {
  std::wstring out;
  // When NormalizePath fails, the path is kept as given, so comparisons still run on the raw text.
  return NormalizePath(path, &out) ? out : path;
}

void ForEachNode(const CQVTNode& node, const std::function<void(const CQVTNode&)>& visit) {
  // Depth first, each node before its children, over the whole subtree.
  visit(node);
  for (const auto& child : node.children) ForEachNode(*child, visit);
}

}  // namespace

VpcTargetConflict FindVpcTargetConflict(const std::vector<std::wstring>& targets,
                                        const std::vector<std::wstring>& parentFiles,
                                        std::wstring* path) {
  for (const std::wstring& target : targets) {
    if (PathExists(target)) {
      if (path != nullptr) *path = target;
      return VpcTargetConflict::kExists;
    }
  }
  // Parent files seed `seen`, so a target equal to a parent file or to an earlier target is
  // reported. The comparison is on normalised text without case. For example, targets C:\a\x.vhd
  // and c:\A\X.VHD give kCoincides with the second.
  std::vector<std::wstring> seen;
  for (const std::wstring& file : parentFiles) seen.push_back(Normalised(file));
  for (const std::wstring& target : targets) {
    const std::wstring normal = Normalised(target);
    for (const std::wstring& earlier : seen) {
      if (EqualsNoCase(earlier, normal)) {
        if (path != nullptr) *path = target;
        return VpcTargetConflict::kCoincides;
      }
    }
    seen.push_back(normal);
  }
  return VpcTargetConflict::kNone;
}

bool SameVpcFile(const std::wstring& a, const std::wstring& b) {
  platform::FileIdentity first, second;
  // File identity decides when both paths can be identified; otherwise normalised text is compared
  // without case.
  if (platform::FileIdentityOf(a, &first) && platform::FileIdentityOf(b, &second)) {
    return first == second;
  }
  return EqualsNoCase(Normalised(a), Normalised(b));
}

bool ContainsVpcFile(const std::vector<std::wstring>& paths, const std::wstring& path) {
  for (const std::wstring& candidate : paths) {
    if (SameVpcFile(candidate, path)) return true;
  }
  return false;
}

std::vector<std::wstring> VpcNodeFiles(const CQVTNode& node) {
  std::vector<std::wstring> files;
  const std::wstring config = VmcPathOf(node);
  std::wstring savedState;
  // An unreadable configuration names no saved state.
  if (ReadSavedStatePath(config, &savedState) && !savedState.empty()) {
    files.push_back(savedState);
  }
  files.push_back(config);
  for (const std::wstring& disk : VpcDiskPaths(node)) files.push_back(disk);
  return files;
}

std::vector<std::wstring> VpcOtherNodesDisks(const CQVTNode& root, const CQVTNode& except) {
  std::vector<std::wstring> disks;
  ForEachNode(root, [&](const CQVTNode& node) {
    if (&node == &except) return;
    for (const std::wstring& disk : VpcDiskPaths(node)) disks.push_back(disk);
  });
  return disks;
}

std::vector<std::wstring> VpcOtherNodesFiles(const CQVTNode& root, const CQVTNode& except) {
  std::vector<std::wstring> files;
  ForEachNode(root, [&](const CQVTNode& node) {
    if (&node == &except) return;
    for (const std::wstring& file : VpcNodeFiles(node)) files.push_back(file);
  });
  return files;
}

std::vector<std::wstring> DeleteVpcNodeFiles(const CQVTNode& node, bool toRecycleBin,
                                             const std::vector<std::wstring>& keep) {
  std::vector<std::wstring> left;
  std::vector<std::wstring> done;
  for (const std::wstring& file : VpcNodeFiles(node)) {
    // A disk listed twice goes once; a file another node uses stays.
    if (ContainsVpcFile(keep, file) || ContainsVpcFile(done, file)) continue;
    if (!PathExists(file)) continue;
    // A file counts as done if the delete succeeded or it is gone anyway; only files still present
    // after a failed delete are returned.
    if (DeletePath(file, toRecycleBin) || !PathExists(file)) {
      done.push_back(file);
    } else {
      left.push_back(file);
    }
  }
  return left;
}

}  // namespace qvt
