// The read-only mark of a file, for the backends: a copy carries its
// source's, and a marked file opens for reading only and (on Windows)
// cannot be deleted.
#ifndef QVT_VMWARE_TEXTPATH_READONLYMARK_H
#define QVT_VMWARE_TEXTPATH_READONLYMARK_H

#include <string>

namespace qvt {

// False when the file cannot be examined.
bool IsReadOnlyFile(const std::wstring& path, bool* readOnly);
// Sets or clears the mark only; false when the system refuses.
bool SetReadOnlyFile(const std::wstring& path, bool readOnly);

}  // namespace qvt

#endif
