// CQVTFrameWindow: the window of one open document, the page of its tab. It
// holds the tree-view control (CQVTView, id 100) over its whole client area
// and the document's CQVTFrame, and does nothing but hand the control's
// messages to the frame: every decision is the frame's.
//
// The window owns itself: made by Create, it deletes itself (and the frame
// with the document's tree) once its window is gone, so closing a tab is
// destroying its page.
#ifndef QVT_DOCUMENT_WIN32_QVTFRAMEWINDOW_H
#define QVT_DOCUMENT_WIN32_QVTFRAMEWINDOW_H

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>

#include "QVTFrame.h"
#include "QVTMainFrame.h"
#include "Win32FrameUi.h"
#include "Win32TreeView.h"
#include "Window.h"

namespace qvt::win32 {

// Window class of a document's page; the GUI tests look for it.
inline constexpr wchar_t kFrameWindowClassName[] = L"QVTDocumentFrame";

class CQVTFrameWindow final : public CWindow {
 public:
  // Makes the frame of the document's type over the window's tree and user
  // interface (null: the type has no backend).
  using FrameFactory =
      std::function<std::unique_ptr<CQVTFrame>(IQVTMainFrame&, ITreeView&, IFrameUi&)>;

  // A visible child of `parent`, of no size until the parent lays it out,
  // whose tree shows `treeImages` (owned by the caller, which keeps them
  // while the window lives). Null when the frame or a window could not be
  // made; nothing is left behind then.
  static CQVTFrameWindow* Create(HWND parent, IQVTMainFrame& main, HIMAGELIST treeImages,
                                 const FrameFactory& make);

  CQVTFrame& Frame() { return *frame_; }
  const CQVTFrame& Frame() const { return *frame_; }
  HWND TreeHandle() const { return tree_.Handle(); }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  explicit CQVTFrameWindow(HIMAGELIST treeImages) : treeImages_(treeImages) {}
  void OnFinalMessage() override;

  bool OnCreate();
  void OnDestroy();
  LRESULT OnNotify(const NMHDR* header);
  void OnDisplayInfo(NMTVDISPINFOW* info) const;
  void OnInfoTip(NMTVGETINFOTIPW* tip) const;
  void LayoutTree();

  HIMAGELIST treeImages_;
  Win32TreeView tree_;
  Win32FrameUi ui_;
  std::unique_ptr<CQVTFrame> frame_;
  // Set once Create has the window: only then does its end delete this.
  bool ownsItself_ = false;
};

}  // namespace qvt::win32

#endif
