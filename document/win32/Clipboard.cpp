#include "Clipboard.h"

#include <cstring>

namespace qvt::win32 {

bool SetClipboardUnicodeText(HWND owner, const std::wstring& text) {
  const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return false;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, text.c_str(), bytes);
  GlobalUnlock(memory);

  // Another program may hold the clipboard for a moment.
  bool opened = false;
  for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
    opened = OpenClipboard(owner) != FALSE;
    if (!opened) Sleep(20);
  }
  if (!opened) {
    GlobalFree(memory);
    return false;
  }
  bool placed = false;
  if (EmptyClipboard()) {
    // Once taken, the memory belongs to the system.
    placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  }
  CloseClipboard();
  if (!placed) GlobalFree(memory);
  return placed;
}

}  // namespace qvt::win32
