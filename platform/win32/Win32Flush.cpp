// Writing files through to the disk, so that what a replacement put in
// place survives a power cut and not only a crash of the program.
#include "PlatformFile.h"

#include <windows.h>

namespace qvt::platform {

// FlushFileBuffers needs a handle with write access: FileCreate and the
// read-write FileOpen give one.
bool FileFlush(NativeFile file) {
  return file.IsOpen() && FlushFileBuffers(reinterpret_cast<HANDLE>(file.value));
}

// The moves are made with MOVEFILE_WRITE_THROUGH: they return only once the
// new names are on the disk, so the folder has nothing left to write.
bool FileFlushFolder(const std::wstring& path) { return !path.empty(); }

}  // namespace qvt::platform
