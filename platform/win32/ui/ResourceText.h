// Texts of the STRINGTABLE resource of the running program.
#ifndef QVT_PLATFORM_WIN32_UI_RESOURCETEXT_H
#define QVT_PLATFORM_WIN32_UI_RESOURCETEXT_H

#include <string>

namespace qvt::win32 {

// The string of that id, or an empty string when there is none.
std::wstring LoadResourceText(int id);

}  // namespace qvt::win32

#endif
