// The hard disk image property dialog (216): a child disk's parent hint,
// with a browse button and the conversions between absolute and relative
// forms. Opened by the property dialog's disk list.
#ifndef QVT_DOCUMENT_WIN32_HARDDISKIMAGEDIALOG_H
#define QVT_DOCUMENT_WIN32_HARDDISKIMAGEDIALOG_H

#include <windows.h>

#include <string>

namespace qvt::win32 {

// Shows `hint` for the disk at `diskPath`; true on OK with `hint` as the
// user left it (an accepted hint: see JudgeParentHint), false on cancel.
bool ShowHardDiskImagePropertyDialog(HWND owner, const std::wstring& diskPath,
                                     std::wstring* hint);

}  // namespace qvt::win32

#endif
