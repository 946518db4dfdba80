// Text on the system clipboard.
#ifndef QVT_DOCUMENT_WIN32_CLIPBOARD_H
#define QVT_DOCUMENT_WIN32_CLIPBOARD_H

#include <windows.h>

#include <string>

namespace qvt::win32 {

// Replaces the clipboard's contents with `text` as Unicode text
// (CF_UNICODETEXT), so that a path with characters outside the system code
// page arrives whole. False when the clipboard could not be opened or
// filled; the clipboard is closed again in every case.
bool SetClipboardUnicodeText(HWND owner, const std::wstring& text);

}  // namespace qvt::win32

#endif
