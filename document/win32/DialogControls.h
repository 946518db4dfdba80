// Small helpers the node dialogs share: texts of controls, refusing an OK,
// and message boxes with string-table texts.
#ifndef QVT_DOCUMENT_WIN32_DIALOGCONTROLS_H
#define QVT_DOCUMENT_WIN32_DIALOGCONTROLS_H

#include <windows.h>

#include <string>

#include "FrameUi.h"

namespace qvt::win32 {

// The whole text of a dialog's control (empty when there is none).
std::wstring ControlText(HWND dialog, int id);
// Sets the text; edits take texts of any length.
void SetControlText(HWND dialog, int id, const std::wstring& text);
void EnableControl(HWND dialog, int id, bool enabled);

// An OK that is refused: the dialog stays open and the edit `id` gets the
// focus with its text selected; with `beep` the system's default sound.
void RefuseAt(HWND dialog, int id, bool beep);

// A message box owned by `owner` with caption and text from the string
// table, every "%0" of the text replaced by `insert`; the result as
// IFrameUi::ShowMessage gives it for `kind`.
int ShowStringTableMessage(HWND owner, int captionId, int textId, MessageKind kind,
                           const std::wstring& insert);

}  // namespace qvt::win32

#endif
