// The main window's bars: the toolbar in its rebar band, the status bar
// with its grip, the command states of the buttons and the View toggles.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "RemoteControls.h"
#include "RunningQvt.h"
#include "resource.h"

namespace qvt::gui {
namespace {

struct Bars {
  HWND rebar = nullptr;
  HWND toolbar = nullptr;
  HWND status = nullptr;
};

// The bars as direct children of the main window (the toolbar a child of
// the rebar); a failure for each one missing.
Bars FindBars(HWND main) {
  Bars bars;
  // The toolbar is looked up only as a child of the rebar, so with no rebar it stays null and both
  // the rebar and toolbar checks below fail.
  bars.rebar = GetDlgItem(main, IDW_REBAR);
  bars.status = GetDlgItem(main, IDW_STATUS_BAR);
  if (bars.rebar != nullptr) bars.toolbar = GetDlgItem(bars.rebar, IDW_TOOLBAR);
  // Each bar gets its own EXPECT, so one run reports every missing bar. A function that returns a
  // value cannot use ASSERT, so callers stop on HasFailure() instead.
  EXPECT_NE(bars.rebar, nullptr) << "no child window with id IDW_REBAR";
  EXPECT_NE(bars.toolbar, nullptr) << "no toolbar with id IDW_TOOLBAR inside the rebar";
  EXPECT_NE(bars.status, nullptr) << "no child window with id IDW_STATUS_BAR";
  return bars;
}

// The toolbar's band is the second, below the menu bar's.
bool ToolbarBandHidden(HWND rebar) {
  // Hidden only counts when the menu bar's band is still shown, so a collapsed or emptied rebar
  // does not pass as a hidden toolbar.
  std::vector<RebarBand> bands;
  return RebarBands(rebar, &bands) && bands.size() == 2 && bands[1].id == IDW_TOOLBAR &&
         bands[1].IsHidden() && !bands[0].IsHidden();
}

// Unlike ToolbarBandHidden, this does not look at the menu bar's band.
bool ToolbarBandShown(HWND rebar) {
  std::vector<RebarBand> bands;
  return RebarBands(rebar, &bands) && bands.size() == 2 && bands[1].id == IDW_TOOLBAR &&
         !bands[1].IsHidden();
}

TEST_F(RunningQvt, ToolbarIsTheRebarsSecondBandAndTheStatusBarHasAGrip) {
  const Bars bars = FindBars(main_);
  // Stops here if FindBars recorded a failure; otherwise the class and style checks would run on
  // null handles.
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(ClassName(bars.rebar), L"ReBarWindow32");
  EXPECT_EQ(ClassName(bars.toolbar), L"ToolbarWindow32");
  EXPECT_EQ(ClassName(bars.status), L"msctls_statusbar32");
  EXPECT_NE(GetWindowLongW(bars.status, GWL_STYLE) & SBARS_SIZEGRIP, 0)
      << "the status bar has no size grip";
  EXPECT_TRUE(IsWindowVisible(bars.rebar));
  EXPECT_TRUE(IsWindowVisible(bars.toolbar));
  EXPECT_TRUE(IsWindowVisible(bars.status));

  std::vector<RebarBand> bands;
  ASSERT_TRUE(RebarBands(bars.rebar, &bands)) << "the rebar did not answer";
  // Stopping here keeps bands[1] from being read past the end when the rebar holds fewer bands.
  ASSERT_EQ(bands.size(), 2u) << "the rebar holds the menu bar's and the toolbar's bands";
  EXPECT_EQ(bands[0].id, static_cast<UINT>(IDW_COMMAND_BAR));
  EXPECT_EQ(bands[1].id, static_cast<UINT>(IDW_TOOLBAR));
  EXPECT_EQ(bands[1].child, bars.toolbar);
  EXPECT_FALSE(bands[1].IsHidden());

  // The rebar runs along the top of the client area, the status bar along
  // its bottom.
  RECT client;
  RECT rebar;
  RECT status;
  GetClientRect(main_, &client);
  GetWindowRect(bars.rebar, &rebar);
  GetWindowRect(bars.status, &status);
  // A null source means screen coordinates. The RECT is read as two POINTs and moved into the main
  // window's client coordinates, which is what GetClientRect returns.
  MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&rebar), 2);
  MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&status), 2);
  EXPECT_EQ(rebar.top, client.top);
  EXPECT_GT(rebar.bottom, rebar.top);
  EXPECT_EQ(status.bottom, client.bottom);
  // The two bars may touch but not overlap.
  EXPECT_LE(rebar.bottom, status.top);
}

TEST_F(RunningQvt, ToolbarOffersNewOpenAndAboutAllEnabled) {
  const Bars bars = FindBars(main_);
  ASSERT_NE(bars.toolbar, nullptr);
  std::vector<ToolbarButton> buttons;
  ASSERT_TRUE(ToolbarButtons(bars.toolbar, &buttons)) << "the toolbar did not answer";
  // The separator is counted as a button, so New, Open, separator and About make four.
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[0].idCommand, ID_FILE_NEW);
  EXPECT_FALSE(buttons[0].IsSeparator());
  EXPECT_EQ(buttons[1].idCommand, ID_FILE_OPEN);
  EXPECT_FALSE(buttons[1].IsSeparator());
  EXPECT_TRUE(buttons[2].IsSeparator());
  EXPECT_EQ(buttons[3].idCommand, ID_APP_ABOUT);
  EXPECT_FALSE(buttons[3].IsSeparator());

  // The states are refreshed when QVT is idle.
  EXPECT_TRUE(WaitUntil([&] {
    return ToolbarButtonEnabled(bars.toolbar, ID_FILE_NEW) &&
           ToolbarButtonEnabled(bars.toolbar, ID_FILE_OPEN) &&
           ToolbarButtonEnabled(bars.toolbar, ID_APP_ABOUT);
  })) << "New " << ToolbarButtonEnabled(bars.toolbar, ID_FILE_NEW) << ", Open "
      << ToolbarButtonEnabled(bars.toolbar, ID_FILE_OPEN) << ", About "
      << ToolbarButtonEnabled(bars.toolbar, ID_APP_ABOUT) << " (1 = enabled)";
}

// EnumWindows is given the process to match, and the callback fills in the matched tooltip's text.
struct TipSearch {
  DWORD processId;
  std::wstring text;
};

// Returning TRUE moves on to the next top-level window. Returning FALSE ends the enumeration at
// the first visible tooltip of the process.
BOOL CALLBACK IsShownTip(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TipSearch*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search->processId || !IsWindowVisible(window) ||
      ClassName(window) != TOOLTIPS_CLASSW) {
    return TRUE;
  }
  search->text = ControlText(window);
  return FALSE;
}

// The text of the tooltip the process shows; empty when none is shown.
std::wstring ShownTip(DWORD processId) {
  // The text starts empty and is only set on a match, so no tooltip gives "".
  TipSearch search{processId, std::wstring()};
  EnumWindows(&IsShownTip, reinterpret_cast<LPARAM>(&search));
  return search.text;
}

// The tooltip is the part of the command's string after the status prompt.
TEST_F(RunningQvt, ToolbarButtonsShowTheirTooltips) {
  const Bars bars = FindBars(main_);
  ASSERT_NE(bars.toolbar, nullptr);
  const std::vector<std::pair<int, std::wstring>> tips = {
      {ID_APP_ABOUT, L"QVTについて"}, {ID_FILE_NEW, L"新規作成"}, {ID_FILE_OPEN, L"開く"}};
  for (const auto& tip : tips) {
    RECT button;
    ASSERT_TRUE(ToolbarButtonRect(bars.toolbar, tip.first, &button));
    // Integer halves: a button at (0,0)-(23,22) is hovered at (11,11).
    const POINT centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    // On a busy machine the previous button's tip going away can swallow the
    // move to this one; the pointer is moved there again, as a user would,
    // when no tip has come after a while.
    bool shown = false;
    // Up to three hovers, each followed by a wait for the expected text.
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      ASSERT_TRUE(HoverOver(bars.toolbar, centre));
      shown = WaitUntil([&] { return ShownTip(qvt_.Id()) == tip.second; }, 3000);
    }
    EXPECT_TRUE(shown)
        << "over button " << tip.first << " the tooltip shows "
        << testing::PrintToString(ShownTip(qvt_.Id()));
  }
}

TEST_F(RunningQvt, AboutButtonOfTheToolbarOpensTheAboutDialog) {
  const Bars bars = FindBars(main_);
  ASSERT_NE(bars.toolbar, nullptr);
  RECT button;
  ASSERT_TRUE(ToolbarButtonRect(bars.toolbar, ID_APP_ABOUT, &button));
  // The click is posted at the button's centre, computed the same way as for the tooltips.
  ASSERT_TRUE(PostClick(bars.toolbar, POINT{(button.left + button.right) / 2,
                                            (button.top + button.bottom) / 2}));
  HWND about = WaitForDialog(qvt_.Id(), L"QVTについて", main_);
  ASSERT_NE(about, nullptr) << "a click on the About button opened no About dialog";
  // The dialog is closed, and the test waits until it is gone, so the fixture ends with no dialog
  // of QVT open.
  ASSERT_TRUE(PostButtonClick(about, IDOK));
  EXPECT_TRUE(WaitForWindowGone(about));
}

TEST_F(RunningQvt, ViewCommandsHideAndShowTheToolbarBandAndTheStatusBar) {
  const Bars bars = FindBars(main_);
  ASSERT_FALSE(HasFailure());

  // Each toggle is awaited before the next is posted, so the second post really tests showing the
  // band again.
  PostCommand(main_, ID_VIEW_TOOLBAR);
  EXPECT_TRUE(WaitUntil([&] { return ToolbarBandHidden(bars.rebar); }))
      << "ツールバー did not hide the toolbar band";
  PostCommand(main_, ID_VIEW_TOOLBAR);
  EXPECT_TRUE(WaitUntil([&] { return ToolbarBandShown(bars.rebar); }))
      << "ツールバー again did not show the toolbar band";

  // The client rectangle is taken before hiding, so the returned status bar is compared with the
  // original bottom edge.
  RECT before;
  GetClientRect(main_, &before);
  PostCommand(main_, ID_VIEW_STATUS_BAR);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(bars.status); }))
      << "ステータスバー did not hide the status bar";
  PostCommand(main_, ID_VIEW_STATUS_BAR);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(bars.status); }))
      << "ステータスバー again did not show the status bar";
  RECT status;
  GetWindowRect(bars.status, &status);
  MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&status), 2);
  EXPECT_EQ(status.bottom, before.bottom) << "the status bar came back away from the bottom";
}

using MainFrameBars = QvtSandboxTest;

// Uses the sandbox fixture so QVT can be started twice over the same files.
TEST_F(MainFrameBars, HiddenBarsAreShownAgainAfterARestart) {
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  Bars bars = FindBars(main);
  ASSERT_FALSE(HasFailure());
  PostCommand(main, ID_VIEW_TOOLBAR);
  // Both toggles are posted back to back; the single wait below needs both to have taken effect.
  PostCommand(main, ID_VIEW_STATUS_BAR);
  ASSERT_TRUE(WaitUntil([&] { return ToolbarBandHidden(bars.rebar) && !IsWindowVisible(bars.status); }));
  // The first run ends through its normal exit, so the second start sees whatever that run left in
  // the sandbox.
  ASSERT_TRUE(ExitSandboxQvt());

  main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  // The old handles belonged to the ended process, so the bars are found again under the new main
  // window.
  bars = FindBars(main);
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(ToolbarBandShown(bars.rebar)) << "the toolbar's hiding must not be stored";
  EXPECT_TRUE(IsWindowVisible(bars.status)) << "the status bar's hiding must not be stored";
  EXPECT_TRUE(ExitSandboxQvt());
}

}  // namespace
}  // namespace qvt::gui
