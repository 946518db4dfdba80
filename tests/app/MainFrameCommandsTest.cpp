/*
 * Checks MainFrameCommandState: every listed command is enabled whatever the bars show, while ids
 * 0 and 12345 are not. Only the toolbar and status bar commands are checked, each following its
 * own flag.
 */
#include <gtest/gtest.h>

#include "../../resources/resource.h"
#include "MainFrameCommands.h"

namespace qvt {
namespace {

TEST(MainFrameCommandStates, OnlyCommandsThatCanBeCarriedOutAreEnabled) {
  struct Case {
    std::uint32_t id;
    bool enabled;
  };
  const Case cases[] = {
      {ID_FILE_NEW, true},
      {ID_FILE_OPEN, true},
      {ID_APP_EXIT, true},
      {ID_OPTION_OPTIONS, true},
      {ID_OPTION_PATH_KIND, true},
      {ID_OPTION_HARD_DISK_EXECUTE, true},
      {ID_OPTION_SHOW_SCREENSHOT, true},
      {ID_OPTION_READ_POWER_STATE, true},
      {ID_VIEW_TOOLBAR, true},
      {ID_VIEW_STATUS_BAR, true},
      {ID_APP_ABOUT, true},
      {ID_TAB_CLOSE, true},
      {ID_TAB_EDIT, true},
      {ID_TAB_COPY_PATH, true},
      {0, false},
      {12345, false},
  };
  for (const Case& c : cases) {
    // Each id is tried with both bars shown and both hidden, so the enabled state cannot depend on
    // the view.
    for (const MainFrameView view : {MainFrameView{true, true}, MainFrameView{false, false}}) {
      EXPECT_EQ(MainFrameCommandState(c.id, view).enabled, c.enabled) << c.id;
    }
  }
}

TEST(MainFrameCommandStates, ViewChecksFollowTheirOwnBarOnly) {
  // All four toolbar and status bar combinations are covered, showing each check ignores the other
  // bar's flag.
  for (const bool toolbar : {false, true}) {
    for (const bool statusBar : {false, true}) {
      const MainFrameView view{toolbar, statusBar};
      EXPECT_EQ(MainFrameCommandState(ID_VIEW_TOOLBAR, view).checked, toolbar);
      EXPECT_EQ(MainFrameCommandState(ID_VIEW_STATUS_BAR, view).checked, statusBar);
      for (std::uint32_t other : {ID_FILE_NEW, ID_APP_EXIT, ID_OPTION_OPTIONS, ID_APP_ABOUT}) {
        EXPECT_FALSE(MainFrameCommandState(other, view).checked) << other;
      }
    }
  }
}

}  // namespace
}  // namespace qvt
