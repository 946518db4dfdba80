// A modal dialog from a resource template, bound to a C++ object: the dialog
// procedure keeps `this` from WM_INITDIALOG on and routes to small virtual
// handlers. What goes in and comes out is plain data of the derived class.
#ifndef QVT_PLATFORM_WIN32_UI_DIALOG_H
#define QVT_PLATFORM_WIN32_UI_DIALOG_H

#include <windows.h>

namespace qvt::win32 {

// Centres the window on its owner (the screen's work area when it has none),
// kept inside the owner's monitor.
void CenterWindowOnOwner(HWND window);

class CModalDialog {
 public:
  explicit CModalDialog(int templateId) : templateId_(templateId) {}
  virtual ~CModalDialog() = default;
  CModalDialog(const CModalDialog&) = delete;
  CModalDialog& operator=(const CModalDialog&) = delete;

  // Runs the dialog owned by `owner`; the id of the button that ended it,
  // or -1 when the dialog could not be created.
  INT_PTR DoModal(HWND owner);

 protected:
  HWND Handle() const { return hwnd_; }
  virtual void OnInitDialog() {}
  // Return true when the command was handled. The default ends the dialog on
  // OK and Cancel.
  virtual bool OnCommand(WORD id, WORD code);
  // Any other message; return true and set `result` when handled (for
  // WM_CTLCOLORSTATIC, `result` is the brush).
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  int templateId_;
  HWND hwnd_ = nullptr;
};

}  // namespace qvt::win32

#endif
