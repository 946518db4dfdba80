// The program's dialog font: the system's message font, as every dialog of
// the program shows its text.
#ifndef QVT_PLATFORM_WIN32_UI_DIALOGFONT_H
#define QVT_PLATFORM_WIN32_UI_DIALOGFONT_H

#include "DialogTemplate.h"

namespace qvt::win32 {

// Read once from the non-client metrics' message font, its height turned
// into points for the screen's vertical DPI. An empty face name when the
// system does not tell; dialogs then keep their templates' own font.
DialogFontSpec ProgramDialogFont();

}  // namespace qvt::win32

#endif
