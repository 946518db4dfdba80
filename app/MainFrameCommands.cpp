/*
 * Looks up a command's enabled and checked state in one fixed table. It also holds two helpers
 * that run commands on the selected document frame and do nothing to the frame when there is none.
 */
#include "MainFrameCommands.h"

#include "../resources/resource.h"
#include "QVTFrame.h"

namespace qvt {
namespace {

enum class Check { kNone, kToolbar, kStatusBar };

struct CommandRow {
  std::uint32_t id;
  bool enabled;
  Check check;
};

// Every listed row is enabled; only the toolbar and status bar rows carry a check.
constexpr CommandRow kCommands[] = {
    {ID_FILE_NEW, true, Check::kNone},
    {ID_FILE_OPEN, true, Check::kNone},
    {ID_APP_EXIT, true, Check::kNone},
    {ID_OPTION_OPTIONS, true, Check::kNone},
    {ID_OPTION_PATH_KIND, true, Check::kNone},
    {ID_OPTION_HARD_DISK_EXECUTE, true, Check::kNone},
    {ID_OPTION_SHOW_SCREENSHOT, true, Check::kNone},
    {ID_OPTION_READ_POWER_STATE, true, Check::kNone},
    {ID_VIEW_TOOLBAR, true, Check::kToolbar},
    {ID_VIEW_STATUS_BAR, true, Check::kStatusBar},
    {ID_APP_ABOUT, true, Check::kNone},
    // The tab popup's commands act on the tab it was opened for.
    {ID_TAB_CLOSE, true, Check::kNone},
    {ID_TAB_EDIT, true, Check::kNone},
    {ID_TAB_COPY_PATH, true, Check::kNone},
};

}  // namespace

CommandState MainFrameCommandState(std::uint32_t commandId, const MainFrameView& view) {
  for (const CommandRow& row : kCommands) {
    // This is a linear search, and the first row with the id is used.
    if (row.id != commandId) continue;
    CommandState state;
    state.enabled = row.enabled;
    // For example, ID_VIEW_TOOLBAR with toolbarVisible false is enabled but unchecked.
    state.checked = (row.check == Check::kToolbar && view.toolbarVisible) ||
                    (row.check == Check::kStatusBar && view.statusBarVisible);
    return state;
  }
  // An unlisted id gets the default state: disabled and unchecked.
  return CommandState{};
}

void ShowScreenshotCommand(const std::function<void()>& showWindow, CQVTFrame* selectedFrame) {
  showWindow();
  // With no frame selected, the window is still shown.
  if (selectedFrame != nullptr) selectedFrame->RefreshScreenshot();
}

void ReadPowerStateCommand(CQVTFrame* selectedFrame) {
  if (selectedFrame != nullptr) selectedFrame->ReadPowerStates();
}

}  // namespace qvt
