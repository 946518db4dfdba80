// File identity as the device and inode that stat reports: every name of a
// file (a symlinked folder, a hard link, another spelling the filesystem
// folds) leads to the same pair.
#include "FileIdentity.h"
#include "PlatformFile.h"

#include <sys/stat.h>

#include <string>

namespace qvt::platform {

bool FileIdentityOf(const std::wstring& path, FileIdentity* identity) {
  std::string native;
  if (!NativePathFromWindows(path, &native)) return false;
  struct stat info {};
  if (stat(native.c_str(), &info) != 0) return false;
  identity->volume = static_cast<std::uint64_t>(info.st_dev);
  identity->file = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

}  // namespace qvt::platform
