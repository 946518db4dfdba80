// IQVTMainFrame: how a document frame and the backend behind it reach the
// main window without knowing its class. The main frame hands every document
// frame a pointer to it for the frame's whole life; it is never null. Every
// call is made on the user-interface thread.
//
// The launching and screenshot operations join this interface together with
// the windows that serve them.
#ifndef QVT_APP_INTERFACE_QVTMAINFRAME_H
#define QVT_APP_INTERFACE_QVTMAINFRAME_H

#include <string>

#include "Settings.h"

namespace qvt {

class IQVTMainFrame {
 public:
  // Shows the text in the first pane of the status bar.
  virtual void SetStatusText(const std::wstring& text) = 0;
  // The live records: a change an option dialog made is seen at once.
  virtual const Settings& GetSettings() const = 0;
  virtual const HardDiskExecuteSettings& GetHardDiskExecuteSettings() const = 0;

 protected:
  ~IQVTMainFrame() = default;
};

}  // namespace qvt

#endif
