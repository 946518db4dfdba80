// IFrameUi with real windows: message boxes, the folder chooser, the node
// dialogs, the progress dialog, the clipboard and the node popup, each owned
// by the document frame's window (or the window above it, as a modal box
// must be; the progress dialog by the active window).
#ifndef QVT_DOCUMENT_WIN32_WIN32FRAMEUI_H
#define QVT_DOCUMENT_WIN32_WIN32FRAMEUI_H

#include <windows.h>

#include <string>

#include "FrameUi.h"

namespace qvt::win32 {

class Win32FrameUi final : public IFrameUi {
 public:
  Win32FrameUi() = default;
  // The document frame's window: the node popup's owner, and through its
  // top-level window the owner of every box and dialog.
  void Attach(HWND frameWindow) { frameWindow_ = frameWindow; }

  int ShowMessage(int captionId, int textId, MessageKind kind,
                  const std::wstring& insert = std::wstring()) override;
  bool BrowseForFolder(int titleId, const std::wstring& start, std::wstring* chosen) override;
  bool AskNewName(const std::wstring& source, std::wstring* name) override;
  int RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                      const std::wstring* line2) override;
  bool SetClipboardText(const std::wstring& text) override;
  bool ShowPropertyDialog(PropertyFields* fields) override;
  bool ShowFolderInfoDialog(PathTypeFields* fields) override;
  int ShowNodeMenu(const NodeMenuPlan& plan, TreePoint screen) override;
  bool IsShiftHeld() const override;

 private:
  // The top-level window the frame sits in; modal windows disable it while
  // they run.
  HWND DialogOwner() const;

  HWND frameWindow_ = nullptr;
};

}  // namespace qvt::win32

#endif
