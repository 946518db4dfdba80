// Which commands of the main frame's menu bar and toolbar can be chosen and
// which carry a check mark. The menu (as a popup opens) and the toolbar (when
// the loop is idle) both read this one table, so they never disagree.
#ifndef QVT_APP_MAINFRAMECOMMANDS_H
#define QVT_APP_MAINFRAMECOMMANDS_H

#include <cstdint>
#include <functional>

namespace qvt {

class CQVTFrame;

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

// "Show screenshot": the window is shown first, and then the document in
// front (null when no tab is selected) is asked for its picture; a frame
// reads nothing for a hidden window, so the other order would leave the
// window showing whatever it held when it was hidden.
void ShowScreenshotCommand(const std::function<void()>& showWindow, CQVTFrame* selectedFrame);

// "Read power state": the document in front (null when no tab is selected)
// sets the power-state overlays of its tree.
void ReadPowerStateCommand(CQVTFrame* selectedFrame);

}  // namespace qvt

#endif
