/*
 * Reserves a committed read-write block in the process that owns a window and frees it when the
 * object is destroyed. Write and Read copy bytes across at an offset and succeed only when Fits
 * accepts the range and every byte was transferred.
 */
#include "RemoteBuffer.h"

namespace qvt::gui {

RemoteBuffer::RemoteBuffer(HWND window, std::size_t size) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // A window whose process is unknown, or a size of 0, leaves the buffer invalid.
  if (processId == 0 || size == 0) return;
  process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                             PROCESS_QUERY_INFORMATION,
                         FALSE, processId);
  if (process_ == nullptr) return;
  address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  // size_ is set only on success, so a failed allocation leaves Fits rejecting every request.
  if (address_ != nullptr) size_ = size;
}

RemoteBuffer::~RemoteBuffer() {
  // MEM_RELEASE requires size 0 and frees the whole block.
  if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  if (process_ != nullptr) CloseHandle(process_);
}

bool RemoteBuffer::Write(const void* data, std::size_t size, std::size_t offset) {
  if (!IsValid() || !Fits(size, offset)) return false;
  SIZE_T written = 0;
  return WriteProcessMemory(process_, At(offset), data, size, &written) != FALSE &&
         written == size;
}

bool RemoteBuffer::Read(void* data, std::size_t size, std::size_t offset) const {
  if (!IsValid() || !Fits(size, offset)) return false;
  SIZE_T read = 0;
  return ReadProcessMemory(process_, At(offset), data, size, &read) != FALSE && read == size;
}

}  // namespace qvt::gui
