// Finds a dialog template in the program's module and gives the bytes a
// dialog of the program is created from: a copy in the program's dialog font.
#ifndef QVT_PLATFORM_WIN32_UI_DIALOGTEMPLATERESOURCE_H
#define QVT_PLATFORM_WIN32_UI_DIALOGTEMPLATERESOURCE_H

#include <windows.h>

#include <cstdint>
#include <vector>

namespace qvt::win32 {

// The copy of dialog `templateId` in ProgramDialogFont(), kept in `storage`;
// when no copy can be made (no dialog font, a template the copy does not
// understand, no memory) the resource's own bytes, since a dialog in the
// template's font beats no dialog. Null when the module has no such dialog.
const DLGTEMPLATE* LoadDialogTemplateInDialogFont(int templateId,
                                                  std::vector<std::uint8_t>* storage);

}  // namespace qvt::win32

#endif
