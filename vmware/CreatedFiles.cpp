#include "CreatedFiles.h"

#include "FileSystem.h"
#include "ReadOnlyMark.h"

namespace qvt {

std::vector<std::wstring> CreatedFiles::DeleteAll() {
  std::vector<std::wstring> left;
  // Newest first: a disk's extents go before the descriptor that names them.
  for (auto path = paths_.rbegin(); path != paths_.rend(); ++path) {
    if (!PathExists(*path)) continue;
    // A copy carries its source's read-only mark, and Windows deletes no
    // file that has it; the file is this run's own, so the mark may go.
    bool readOnly = false;
    if (IsReadOnlyFile(*path, &readOnly) && readOnly) {
      SetReadOnlyFile(*path, false);
    }
    if (!DeletePath(*path, false)) left.push_back(*path);
  }
  paths_.clear();
  return left;
}

}  // namespace qvt
