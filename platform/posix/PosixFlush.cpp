// Writing files and names through to the disk, so that what a replacement
// put in place survives a power cut and not only a crash of the program.
#include "PlatformFile.h"
#include "posix/PosixSupport.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace qvt::platform {

namespace {

bool SyncRetrying(int fd) {
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// The folder part of a native name: "/" for a name in the root, "." for a
// bare relative name.
std::string FolderOf(const std::string& native) {
  const std::size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : native.substr(0, slash);
}

}  // namespace

bool FileFlush(NativeFile file) {
  return file.IsOpen() && SyncRetrying(static_cast<int>(file.value));
}

bool FileFlushFolder(const std::wstring& path) {
  std::string native;
  if (!NativePathFromWindows(path, &native)) return false;
  const std::string folder = FolderOf(native);
  int raw;
  do {
    raw = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  posix::Descriptor fd(raw);
  if (fd.Get() < 0) return false;
  if (SyncRetrying(fd.Get())) return true;
  // Filesystems that keep no folder to write through say so with EINVAL;
  // their renames are as lasting as they get.
  return errno == EINVAL;
}

}  // namespace qvt::platform
