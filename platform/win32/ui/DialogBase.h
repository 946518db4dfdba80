// What modal and modeless dialogs of the program share: a dialog made from a
// resource template, bound to a C++ object. The dialog procedure keeps `this`
// from WM_INITDIALOG until WM_NCDESTROY and routes to small virtual handlers;
// no exception crosses into the system. What goes in and comes out is plain
// data of the derived class.
#ifndef QVT_PLATFORM_WIN32_UI_DIALOGBASE_H
#define QVT_PLATFORM_WIN32_UI_DIALOGBASE_H

#include <windows.h>

namespace qvt::win32 {

class CDialogBase {
 public:
  virtual ~CDialogBase() = default;
  CDialogBase(const CDialogBase&) = delete;
  CDialogBase& operator=(const CDialogBase&) = delete;

 protected:
  explicit CDialogBase(int templateId) : templateId_(templateId) {}

  HWND Handle() const { return hwnd_; }
  int TemplateId() const { return templateId_; }

  virtual void OnInitDialog() {}
  // Return true when the command was handled.
  virtual bool OnCommand(WORD id, WORD code) = 0;
  // Any other message; return true and set `result` when handled (for
  // WM_CTLCOLORSTATIC, `result` is the brush).
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);

  // The procedure to create the dialog with, `this` as its parameter.
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Unbinds the window from the object, which then sees none of its
  // messages; the window handle that was bound, or null.
  HWND Detach();

 private:
  // The window is bound (before OnInitDialog) and unbound (at WM_NCDESTROY).
  virtual void OnAttached() {}
  virtual void OnDetached() {}
  INT_PTR Route(UINT message, WPARAM wParam, LPARAM lParam);

  int templateId_;
  HWND hwnd_ = nullptr;
};

}  // namespace qvt::win32

#endif
