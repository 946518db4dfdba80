// The read-only mark as the file attribute FILE_ATTRIBUTE_READONLY.
#include "FileAttributes.h"

#include <windows.h>

namespace qvt::platform {

bool FileIsReadOnly(const std::wstring& path, bool* readOnly) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  *readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

bool FileSetReadOnly(const std::wstring& path, bool readOnly) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD wanted = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                                : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (wanted == attributes) return true;
  // A file with no other attribute must be given FILE_ATTRIBUTE_NORMAL.
  return SetFileAttributesW(path.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted) != 0;
}

}  // namespace qvt::platform
