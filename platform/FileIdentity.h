// Which file a path names, whatever its spelling: two paths that differ in
// case, in 8.3 short names, or as a mapped drive and its network path name
// the same file exactly when their identities are equal.
#ifndef QVT_PLATFORM_FILEIDENTITY_H
#define QVT_PLATFORM_FILEIDENTITY_H

#include <cstdint>
#include <string>

namespace qvt::platform {

struct FileIdentity {
  std::uint64_t volume = 0;  // Win32: the volume serial number; POSIX: st_dev
  std::uint64_t file = 0;    // Win32: the file index; POSIX: st_ino

  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && file == other.file;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of an existing file or folder; false when it cannot be
// examined (missing, no access).
bool FileIdentityOf(const std::wstring& path, FileIdentity* identity);

}  // namespace qvt::platform

#endif
