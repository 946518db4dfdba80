/*
 * Hands reading and setting the read-only mark to the platform layer, passing its result back
 * unchanged.
 */
#include "ReadOnlyMark.h"

#include "FileAttributes.h"

namespace qvt {

bool IsReadOnlyFile(const std::wstring& path, bool* readOnly) {
  return platform::FileIsReadOnly(path, readOnly);
}

bool SetReadOnlyFile(const std::wstring& path, bool readOnly) {
  return platform::FileSetReadOnly(path, readOnly);
}

}  // namespace qvt
