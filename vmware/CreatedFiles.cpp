#include "CreatedFiles.h"

#include "FileSystem.h"

namespace qvt {

std::vector<std::wstring> CreatedFiles::DeleteAll() {
  std::vector<std::wstring> left;
  // Newest first: a disk's extents go before the descriptor that names them.
  for (auto path = paths_.rbegin(); path != paths_.rend(); ++path) {
    if (PathExists(*path) && !DeletePath(*path, false)) left.push_back(*path);
  }
  paths_.clear();
  return left;
}

}  // namespace qvt
