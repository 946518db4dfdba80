// CScreenShotDialog: the modeless, resizable window that shows the
// screenshot of the selected machine. The main frame makes it hidden at
// start, shows it on its menu command and hands it pictures; Cancel, Escape
// and the close box only hide it, so the picture stays for the next show.
#ifndef QVT_APP_WIN32_SCREENSHOTDIALOG_H
#define QVT_APP_WIN32_SCREENSHOTDIALOG_H

#include <windows.h>

#include <memory>

#include "ModelessDialog.h"
#include "Picture.h"
#include "ScreenShotControl.h"
#include "ScreenshotView.h"

namespace qvt::win32 {

// The template's placeholder (kept hidden): its rectangle, which follows
// the window's size, is where the picture control sits.
class CScreenShotStatic {
 public:
  void Attach(HWND hwnd) { hwnd_ = hwnd; }
  HWND Handle() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

class CScreenShotDialog final : public CModelessDialog {
 public:
  CScreenShotDialog();
  ~CScreenShotDialog() override;

  // Replaces the picture (null, or one no bitmap can be made of: none, the
  // area goes blank) and shows it in the current mode.
  void ShowPicture(std::unique_ptr<Picture> picture);
  bool IsVisible() const;
  void Show();

 protected:
  void OnInitDialog() override;
  bool OnCommand(WORD id, WORD code) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  // The window goes: the picture with it.
  void OnDestroy();
  void ApplyMode();
  void Layout(int width, int height);
  void ReleaseBitmap();

  CScreenShotStatic placeholder_;
  CScreenShotControl control_;
  HWND sizeGrip_ = nullptr;
  // The controls in the client area the template made, which the resize
  // rules start from.
  ScreenshotDialogLayout initialLayout_;
  SIZE initialClient_{};
  bool laidOut_ = false;
  // Owned: deleted when replaced and when the window goes.
  HBITMAP bitmap_ = nullptr;
};

}  // namespace qvt::win32

#endif
