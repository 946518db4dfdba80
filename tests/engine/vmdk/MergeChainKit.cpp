/*
 * Runs the engine's VMDK chain operations for the merge tests and records the folder's state
 * around them. CreateChildOf and PerformChainOp open the disks, run an engine call on engine paths
 * and close again. Each chain operation ends by committing or rolling back its replace sets.
 * ChainFolder runs shell commands inside its TempFolder and takes snapshots of the regular files,
 * which ChangedFiles compares.
 */
#include "MergeChainKit.h"

#include <filesystem>
#include <fstream>

#include "SparseExtent.h"
#include "SparseTestKit.h"
#include "VmdkCreateChild.h"
#include "VmdkImage.h"
#include "VmdkMerge.h"

namespace qvt::test {

// The parent is closed whether creation succeeded or not; a failed open returns before
// VmdkCreateChild runs.
DiskResult CreateChildOf(const std::string& parentPath, const std::string& childPath) {
  VmdkImage* parent = nullptr;
  DiskResult r =
      VmdkImageOpen(&parent, parentPath.c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr);
  if (r != DISK_OK) return r;
  r = VmdkCreateChild(parent, parentPath.c_str(), childPath.c_str(), false);
  VmdkImageClose(parent);
  return r;
}

DiskResult PerformChainOp(ChainOp op, const std::string& child, const std::string& other,
                          bool preventFragment, bool commit) {
  const char* c = child.c_str();
  const char* x = other.c_str();
  // A commit into a parent may replace several extent files, so it registers a list of sets rather
  // than one set.
  if (op == ChainOp::kCommit) {
    ReplaceSetList list;
    const DiskResult r = VmdkCommitIntoParent(c, x, preventFragment, &list, nullptr, nullptr);
    // Files change only when the operation succeeded and commit is set; otherwise the registered
    // copies are rolled back. The operation's own error is reported before the commit's.
    const DiskResult end = r == DISK_OK && commit ? ReplaceSetListCommit(&list, "_QVT_DEL", false)
                                                  : ReplaceSetListRollback(&list);
    return r != DISK_OK ? r : end;
  }
  ReplaceSet set;
  ReplaceSetInit(&set);
  DiskResult r = DISK_OK;
  if (op == ChainOp::kReparent) {
    r = VmdkReparent(c, x, false, &set, nullptr, nullptr);
  } else if (op == ChainOp::kMergeMiddle) {
    r = VmdkMergeMiddleIntoChild(c, x, false, preventFragment, &set, nullptr, nullptr);
  } else {
    r = VmdkConsolidate(c, x, preventFragment, &set, nullptr, nullptr);
  }
  const DiskResult end = r == DISK_OK && commit ? ReplaceSetCommit(&set, "_QVT_DEL", false)
                                                : ReplaceSetRollback(&set);
  // A failed commit leaves the copies registered.
  if (end != DISK_OK) ReplaceSetRollback(&set);
  return r != DISK_OK ? r : end;
}

// Removed and changed names come first, in before's key order, then added names in after's key
// order: before {a, b} and after {b changed, c} give a, b, c.
std::vector<std::string> ChangedFiles(const Files& before, const Files& after) {
  std::vector<std::string> names;
  for (const auto& f : before) {
    const auto now = after.find(f.first);
    if (now == after.end() || now->second != f.second) names.push_back(f.first);
  }
  for (const auto& f : after) {
    if (before.count(f.first) == 0) names.push_back(f.first);
  }
  return names;
}

// Runs cd first so that relative names resolve against the folder; a failed cd fails the whole
// command.
int ChainFolder::Run(const std::string& command, std::string* log) const {
  return test::Run("cd " + Quote(dir_.Native().string()) + " && " + command, log);
}

std::string ChainFolder::Q(const std::wstring& name) const {
  return Quote(dir_.Native(name).string());
}

Files ChainFolder::Snapshot() const {
  Files files;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir_.Native())) {
    if (f.is_symlink() || !f.is_regular_file()) continue;
    // Read whole: the walks take a snapshot at every step, and a character
    // at a time is slow in the sanitizer build.
    std::string bytes(static_cast<std::size_t>(f.file_size()), '\0');
    std::ifstream in(f.path(), std::ios::binary);
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    // Keys are paths relative to the folder; a short read stores "(unreadable)", so the file still
    // shows up as different.
    files[std::filesystem::relative(f.path(), dir_.Native()).string()] =
        in.gcount() == static_cast<std::streamsize>(bytes.size()) ? bytes : "(unreadable)";
  }
  return files;
}

bool ChainFolder::OwnsNoGrain(const std::wstring& name, std::uint32_t first, std::uint32_t count,
                              std::uint64_t capacity) const {
  SparseExtent extent;
  // A failed open or query counts as allocated, so the check passes only on a confirmed answer.
  if (OpenExtent(&extent, dir_.Engine(name), true, capacity) != DISK_OK) return false;
  bool unallocated = false;
  const DiskResult r = SparseIsUnallocated(&extent, first, count, &unallocated);
  SparseClose(&extent);
  return r == DISK_OK && unallocated;
}

}  // namespace qvt::test
