// Chains for the merge tests: a base qemu-img makes, children the engine
// makes (it refuses the disk database qemu-img writes into children), data
// written by qemu-io, and the folder's files for before-and-after checks.
#ifndef QVT_TESTS_ENGINE_VMDK_MERGECHAINKIT_H
#define QVT_TESTS_ENGINE_VMDK_MERGECHAINKIT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DiskResult.h"
#include "TempFolder.h"

namespace qvt::test {

using Files = std::map<std::string, std::string>;

// The engine's child of `parentPath` (engine paths), with a relative hint.
DiskResult CreateChildOf(const std::string& parentPath, const std::string& childPath);

// The four operations, each run on `child` and `other` (engine paths: the
// middle disk, the chain top, or the parent the child goes into), then
// committed (`commit`) or rolled back; the first failure.
enum class ChainOp { kReparent, kMergeMiddle, kConsolidate, kCommit };
DiskResult PerformChainOp(ChainOp op, const std::string& child, const std::string& other,
                          bool preventFragment, bool commit);

// The names of the files that differ between two snapshots, were added or
// went, in order (a short message where comparing whole snapshots would
// print every byte).
std::vector<std::string> ChangedFiles(const Files& before, const Files& after);

class ChainFolder {
 public:
  // Runs `command` in the folder (qemu-img resolves relative backing names
  // from the working folder); its exit status.
  int Run(const std::string& command, std::string* log = nullptr) const;
  // A file's native path, quoted for the shell.
  std::string Q(const std::wstring& name) const;
  std::string E(const std::wstring& name) const { return dir_.Engine(name); }
  // The regular files (symbolic links left out: a test may lay one for a
  // peer tool).
  Files Snapshot() const;
  // Whether the disk's own file (single-file sparse) leaves the sectors
  // unallocated.
  bool OwnsNoGrain(const std::wstring& name, std::uint32_t first, std::uint32_t count,
                   std::uint64_t capacity) const;
  const TempFolder& Dir() const { return dir_; }

 private:
  TempFolder dir_;
};

}  // namespace qvt::test

#endif
