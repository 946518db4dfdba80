// The node and tab dialogs as Windows dialogs: each is modal, centred on its
// owner, fills its controls from the fields, and on OK writes back what its
// rules (NodeDialogRules.h) accepted. False on Cancel, Escape or the close
// box, and then the fields are as they were.
//
// The dialog templates come from the program's module: an executable that
// uses these functions links the resource script QVT.rc.
#ifndef QVT_DOCUMENT_WIN32_NODEDIALOGS_H
#define QVT_DOCUMENT_WIN32_NODEDIALOGS_H

#include <windows.h>

#include <string>

#include "NodeDialogFields.h"

namespace qvt::win32 {

// The property dialog (202). Its disk list has the HARDDISKIMAGE popup: copy
// a disk's full path, and the hard disk image property dialog (216), which
// edits a child disk's parent hint in the disk itself. Only title,
// explanation and the window position come back.
bool ShowPropertyDialog(HWND owner, PropertyFields* fields);
// The folder information dialog (217).
bool ShowFolderInfoDialog(HWND owner, PathTypeFields* fields);
// The tab edit dialog (204).
bool ShowTabEditDialog(HWND owner, TabEditFields* fields);
// The child file name dialog (208): `name` holds the proposal and, on OK,
// the accepted name.
bool ShowInputNewNameDialog(HWND owner, const std::wstring& source, std::wstring* name);

}  // namespace qvt::win32

#endif
