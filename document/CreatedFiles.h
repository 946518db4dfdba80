// The files one operation has made, so that a failure or a cancel removes
// exactly those and nothing the user had before.
#ifndef QVT_VMWARE_CREATEDFILES_H
#define QVT_VMWARE_CREATEDFILES_H

#include <string>
#include <vector>

namespace qvt {

class CreatedFiles {
 public:
  // A path this run has just created (exclusively, so the file is its
  // own): an undo deletes it if it still exists.
  void Add(const std::wstring& path) { paths_.push_back(path); }
  // Add for a file just made, which goes at once (read-only mark and all)
  // when it cannot be recorded: no undo would ever find it. Rethrows.
  void AddOrDelete(const std::wstring& path);
  // The same for the files of one item, made together: when one cannot be
  // recorded it goes with those after it; those before stay recorded.
  void AddOrDelete(const std::vector<std::wstring>& paths);
  const std::vector<std::wstring>& Paths() const { return paths_; }
  // Deletes every recorded file that exists, newest first, not to the
  // recycle bin, clearing a read-only mark first (a copy keeps its
  // source's); the paths whose deletion failed are returned.
  std::vector<std::wstring> DeleteAll();
  // The operation has committed: nothing is to be undone any more.
  void Keep() { paths_.clear(); }

 private:
  std::vector<std::wstring> paths_;
};

}  // namespace qvt

#endif
