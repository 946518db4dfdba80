// The read-only mark as the owner's write permission.
#include "FileAttributes.h"
#include "PlatformFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace qvt::platform {

namespace {

bool StatOf(const std::wstring& path, std::string* native, struct stat* info) {
  return NativePathFromWindows(path, native) && stat(native->c_str(), info) == 0;
}

}  // namespace

bool FileIsReadOnly(const std::wstring& path, bool* readOnly) {
  std::string native;
  struct stat info {};
  if (!StatOf(path, &native, &info)) return false;
  *readOnly = (info.st_mode & S_IWUSR) == 0;
  return true;
}

bool FileSetReadOnly(const std::wstring& path, bool readOnly) {
  std::string native;
  struct stat info {};
  if (!StatOf(path, &native, &info)) return false;
  const mode_t permissions = info.st_mode & 07777;
  const mode_t wanted = readOnly ? (permissions & ~static_cast<mode_t>(S_IWUSR))
                                 : (permissions | S_IWUSR);
  if (wanted == permissions) return true;
  int rc;
  do {
    rc = chmod(native.c_str(), wanted);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace qvt::platform
