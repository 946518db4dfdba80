// IQVTMainFrame: how a document frame and the backend behind it reach the
// main window without knowing its class. The main frame hands every document
// frame a pointer to it for the frame's whole life; it is never null. Every
// call is made on the user-interface thread and returns once it is done,
// except that a placed program start goes on on its own thread.
#ifndef QVT_APP_INTERFACE_QVTMAINFRAME_H
#define QVT_APP_INTERFACE_QVTMAINFRAME_H

#include <memory>
#include <string>

#include "Picture.h"
#include "Settings.h"

namespace qvt {

class CQVTNode;

class IQVTMainFrame {
 public:
  // Slot 0: starts `executable` with `argument` (may be empty); with a node
  // that has a window position, the program's window is moved there.
  // Reports its own failures.
  virtual void Launch(const std::wstring& executable, const std::wstring& argument,
                      const CQVTNode* node) = 0;
  // Slot 1: the configured VMware Player without a configuration.
  virtual void LaunchPlayerAlone(const CQVTNode& node) = 0;
  // Slot 2: the configured VMware Player on the node's configuration.
  virtual void RunPlayer(const CQVTNode& node) = 0;
  // Slot 3: the configured second program on the node's configuration.
  virtual void RunSecond(const CQVTNode& node) = 0;
  // Slot 4: shows the text in the first pane of the status bar.
  virtual void SetStatusText(const std::wstring& text) = 0;
  // Slots 5, 6: the live records: a change an option dialog made is seen at
  // once.
  virtual const Settings& GetSettings() const = 0;
  virtual const HardDiskExecuteSettings& GetHardDiskExecuteSettings() const = 0;
  // Slot 7: whether the screenshot window is visible now.
  virtual bool IsScreenshotVisible() const = 0;
  // Slot 8: the picture passes to the screenshot window; none blanks it.
  virtual void ShowScreenshot(std::unique_ptr<Picture> picture) = 0;
  // Opens the file `path` (a full path) with the shell's "open" verb, as the
  // file's association says, shown normally. Reports its own failures.
  virtual void OpenWithShell(const std::wstring& path) = 0;

 protected:
  ~IQVTMainFrame() = default;
};

}  // namespace qvt

#endif
