// The read-only mark of a file. Copies carry it from their source, and a
// file that has it cannot be opened for writing, nor deleted on Windows: an
// operation that rewrites or removes its own copies lifts it first.
#ifndef QVT_PLATFORM_FILEATTRIBUTES_H
#define QVT_PLATFORM_FILEATTRIBUTES_H

#include <string>

namespace qvt::platform {

// Win32: FILE_ATTRIBUTE_READONLY. POSIX: the owner's write permission is
// missing (the only one the owner's own writes depend on; root writes
// anyway). False when the file cannot be examined.
bool FileIsReadOnly(const std::wstring& path, bool* readOnly);
// Sets or clears the mark, leaving every other attribute (every other
// permission bit) as it is.
bool FileSetReadOnly(const std::wstring& path, bool readOnly);

}  // namespace qvt::platform

#endif
