// A modal dialog of the program, made from a copy of its resource template in
// the program's dialog font (DialogFont.h).
#ifndef QVT_PLATFORM_WIN32_UI_DIALOG_H
#define QVT_PLATFORM_WIN32_UI_DIALOG_H

#include <windows.h>

#include "DialogBase.h"

namespace qvt::win32 {

// Centres the window on its owner (the screen's work area when it has none),
// kept inside the owner's monitor.
void CenterWindowOnOwner(HWND window);

class CModalDialog : public CDialogBase {
 public:
  explicit CModalDialog(int templateId) : CDialogBase(templateId) {}

  // Runs the dialog owned by `owner`; the id of the button that ended it,
  // or -1 when the dialog could not be created.
  INT_PTR DoModal(HWND owner);

 protected:
  // The default ends the dialog on OK and Cancel.
  bool OnCommand(WORD id, WORD code) override;
};

}  // namespace qvt::win32

#endif
