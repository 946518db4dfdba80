// A modeless dialog of the program, made like the modal ones from a copy of
// its template in the dialog font. While its window exists, the user-interface
// thread's message loop hands it its keyboard messages through IsDialogMessage
// (Tab, arrow keys, mnemonics, Enter and Esc), as a modal dialog's own loop
// would.
#ifndef QVT_PLATFORM_WIN32_UI_MODELESSDIALOG_H
#define QVT_PLATFORM_WIN32_UI_MODELESSDIALOG_H

#include <windows.h>

#include "DialogBase.h"
#include "MessageLoop.h"

namespace qvt::win32 {

class CModelessDialog : public CDialogBase, private IMessageFilter {
 public:
  explicit CModelessDialog(int templateId) : CDialogBase(templateId) {}
  // Destroys the window if it is still there, without calling the handlers
  // of a derived class that is already gone.
  ~CModelessDialog() override;

  // Creates the dialog owned by `owner` (shown when its template says so);
  // the window, the existing one when it was created before, or null when
  // it could not be created.
  HWND Create(HWND owner);
  // Destroys the window; nothing when there is none.
  void Destroy();
  using CDialogBase::Handle;

 protected:
  // The default destroys the dialog on OK and Cancel.
  bool OnCommand(WORD id, WORD code) override;

 private:
  void OnAttached() override;
  void OnDetached() override;
  bool PreTranslateMessage(MSG* msg) override;
  void StopFiltering();

  CMessageLoop* loop_ = nullptr;
};

}  // namespace qvt::win32

#endif
