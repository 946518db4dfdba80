#include "CreatedFiles.h"

#include "FileSystem.h"
#include "ReadOnlyMark.h"

namespace qvt {
namespace {

// Deletes a file this run made. A copy carries its source's read-only mark,
// and Windows deletes no file that has it; the file is this run's own, so
// the mark may go.
bool DeleteOwn(const std::wstring& path) {
  bool readOnly = false;
  if (IsReadOnlyFile(path, &readOnly) && readOnly) SetReadOnlyFile(path, false);
  return DeletePath(path, false);
}

}  // namespace

void CreatedFiles::AddOrDelete(const std::wstring& path) {
  try {
    Add(path);
  } catch (...) {
    DeleteOwn(path);
    throw;
  }
}

void CreatedFiles::AddOrDelete(const std::vector<std::wstring>& paths) {
  for (std::size_t k = 0; k < paths.size(); ++k) {
    try {
      Add(paths[k]);
    } catch (...) {
      for (std::size_t rest = k; rest < paths.size(); ++rest) DeleteOwn(paths[rest]);
      throw;
    }
  }
}

std::vector<std::wstring> CreatedFiles::DeleteAll() {
  std::vector<std::wstring> left;
  // Newest first: a disk's extents go before the descriptor that names them.
  for (auto path = paths_.rbegin(); path != paths_.rend(); ++path) {
    if (!PathExists(*path)) continue;
    if (!DeleteOwn(*path)) left.push_back(*path);
  }
  paths_.clear();
  return left;
}

}  // namespace qvt
