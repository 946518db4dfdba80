// The configuration of a new child machine, rewritten from its parent's.
#ifndef QVT_VIRTUALPC_VMCCHILD_H
#define QVT_VIRTUALPC_VMCCHILD_H

#include <string>
#include <vector>

namespace qvt {

enum class VmcChildError {
  kNone,
  kRead,              // the source does not read or parse
  kNoSavedStatePath,  // a saved state is to be set but the file has no place for it
  kNoIdeAdapter,
  kDiskNotListed,     // a disk of the file is not in the parent's disk list
  kNoMemory,
};

// The child's configuration as file bytes (VmcFileBytes), rewritten from
// `source` for a child configuration at `target` (full paths): its disks
// `childDisks` (".\" + name, same order as `parentDisks`, P's hardDiskList),
// its saved state `savedState` (full path, or empty for none). Nothing is
// written. kNone on success.
VmcChildError MakeChildVmc(const std::wstring& source, const std::wstring& target,
                           const std::vector<std::wstring>& parentDisks,
                           const std::vector<std::wstring>& childDisks,
                           const std::wstring& savedState, std::string* bytes);

}  // namespace qvt

#endif
