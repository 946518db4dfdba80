// Memory in another process. Common controls answer messages whose
// parameters point at structures without the system carrying them across
// processes, so a test reading a control of QVT.exe places the structure in
// QVT's memory, sends the message, and reads the answer back.
#ifndef QVT_TESTS_GUI_REMOTEBUFFER_H
#define QVT_TESTS_GUI_REMOTEBUFFER_H

#include <windows.h>

#include <cstddef>

namespace qvt::gui {

class RemoteBuffer {
 public:
  // `size` bytes in the process that owns `window`; see IsValid.
  RemoteBuffer(HWND window, std::size_t size);
  ~RemoteBuffer();
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  bool IsValid() const { return address_ != nullptr; }
  std::size_t Size() const { return size_; }
  // The address in the other process, `offset` bytes in.
  void* At(std::size_t offset = 0) const { return static_cast<char*>(address_) + offset; }
  LPARAM Param(std::size_t offset = 0) const { return reinterpret_cast<LPARAM>(At(offset)); }

  bool Write(const void* data, std::size_t size, std::size_t offset = 0);
  bool Read(void* data, std::size_t size, std::size_t offset = 0) const;
  template <typename T>
  bool Put(const T& value, std::size_t offset = 0) {
    return Write(&value, sizeof(T), offset);
  }
  template <typename T>
  bool Get(T* value, std::size_t offset = 0) const {
    return Read(value, sizeof(T), offset);
  }

 private:
  bool Fits(std::size_t size, std::size_t offset) const {
    return offset <= size_ && size <= size_ - offset;
  }

  HANDLE process_ = nullptr;
  void* address_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qvt::gui

#endif
