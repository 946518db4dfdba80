// Which commands of the main frame's menu bar and toolbar can be chosen and
// which carry a check mark. The menu (as a popup opens) and the toolbar (when
// the loop is idle) both read this one table, so they never disagree.
#ifndef QVT_APP_MAINFRAMECOMMANDS_H
#define QVT_APP_MAINFRAMECOMMANDS_H

#include <cstdint>

namespace qvt {

// What the check marks follow.
struct MainFrameView {
  bool toolbarVisible = true;
  bool statusBarVisible = true;
};

struct CommandState {
  bool enabled = false;
  bool checked = false;
};

// A command the frame does not know, or whose window does not exist yet
// (documents, the screenshot window), is disabled and unchecked.
CommandState MainFrameCommandState(std::uint32_t commandId, const MainFrameView& view);

}  // namespace qvt

#endif
