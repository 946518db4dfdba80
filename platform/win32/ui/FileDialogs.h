// The system's open and save file dialogs.
#ifndef QVT_PLATFORM_WIN32_UI_FILEDIALOGS_H
#define QVT_PLATFORM_WIN32_UI_FILEDIALOGS_H

#include <windows.h>

#include <string>

namespace qvt::win32 {

struct FileDialogRequest {
  // Parts separated by '|' as the string table keeps filters
  // ("name|pattern|name|pattern|").
  std::wstring filter;
  // Without a dot; empty for none.
  std::wstring defaultExtension;
  // Empty for the system's own title.
  std::wstring title;
  // Pre-filled file name; empty for none.
  std::wstring initialPath;
};

// The chosen path, or false when the user cancelled or the dialog failed.
// The read-only box is hidden; paths of any length up to the system's limit
// come back whole.
bool ChooseFileToOpen(HWND owner, const FileDialogRequest& request, std::wstring* path);
// As above with the overwrite prompt on.
bool ChooseFileToSave(HWND owner, const FileDialogRequest& request, std::wstring* path);

}  // namespace qvt::win32

#endif
