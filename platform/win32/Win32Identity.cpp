// File identity as the volume serial number and file index of an open
// handle: a long name, its 8.3 short name, a mapped drive and its UNC path
// all open the same file and so report the same pair.
#include "FileIdentity.h"

#include <windows.h>

namespace qvt::platform {

bool FileIdentityOf(const std::wstring& path, FileIdentity* identity) {
  if (path.empty()) return false;
  // No access rights are asked for, so that a file another program holds
  // open (a running machine's disk) can still be examined;
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well.
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace qvt::platform
