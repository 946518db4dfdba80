// The main window's placement and bar layout across a restart: QVT writes
// them to QVT.DAT at exit and applies them at the next start, bringing a
// stored minimised or off-screen window back where the user can see it.
#include <windows.h>
#include <commctrl.h>

#include <ostream>
#include <string>
#include <vector>

#include "RemoteControls.h"
#include "RunningQvt.h"
#include "SettingsText.h"
#include "resource.h"

namespace qvt::gui {
namespace {

// Formats a rectangle as {left, top, right, bottom} for failure messages.
std::string Show(const RECT& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// Screen coordinates of the whole window; left as an all-zero rectangle if GetWindowRect fails.
RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// rcNormalPosition is the restored rectangle, the one QVT.DAT stores. It differs from WindowRect
// while the window is minimised or maximised.
RECT NormalPosition(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(window, &placement);
  return placement.rcNormalPosition;
}

// A placement QVT.DAT with the bands where they start: the menu bar, then
// the toolbar on a row of its own.
GivenSettings GivenPlacement(const RECT& normal, UINT showCmd) {
  GivenSettings given;
  given.normalPosition = normal;
  given.showCmd = showCmd;
  // The band list belongs in every given file: IsAppliedEvenWhenTheBandListIsMissing shows that a
  // file without one fails to read.
  given.bands.push_back(GivenBand{IDW_COMMAND_BAR, 300, false});
  given.bands.push_back(GivenBand{IDW_TOOLBAR, 200, true});
  return given;
}

using Placement = QvtSandboxTest;

TEST_F(Placement, MovedAndResizedWindowComesBackAtTheSameRectangle) {
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  // Left 130, top 90, width 710, height 530 gives {130, 90, 840, 620}.
  const RECT wanted{130, 90, 130 + 710, 90 + 530};
  ASSERT_TRUE(SetWindowPos(main, nullptr, wanted.left, wanted.top, wanted.right - wanted.left,
                           wanted.bottom - wanted.top, SWP_NOZORDER | SWP_NOACTIVATE));
  // Polls until the window stands exactly at the wanted rectangle, in case QVT adjusts it while
  // handling the move.
  ASSERT_TRUE(WaitUntil([&] { return Same(WindowRect(main), wanted); }))
      << "the window is at " << Show(WindowRect(main));
  // Read while the window still exists; this restored rectangle is what the exit is expected to
  // write.
  const RECT stored = NormalPosition(main);
  ASSERT_TRUE(ExitSandboxQvt());

  const std::string file = sandbox_.ReadSettings();
  const auto written = StoredNormalPosition(file);
  ASSERT_TRUE(written.has_value()) << "QVT.DAT holds no rcNormalPosition:\n" << file;
  EXPECT_TRUE(Same(*written, stored)) << "QVT.DAT " << Show(*written) << ", window "
                                      << Show(stored);

  main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  // After the restart, the same rectangle must come back within 5000 ms, shown and not minimised.
  EXPECT_TRUE(WaitUntil([&] { return Same(WindowRect(main), wanted); }, 5000))
      << "the window came back at " << Show(WindowRect(main)) << ", not " << Show(wanted);
  EXPECT_FALSE(IsIconic(main));
  EXPECT_TRUE(ExitSandboxQvt());
}

// A placement written into QVT.DAT before the start: the rectangle stored as rcNormalPosition and
// the show command stored with it.
struct StoredPlacementCase {
  const char* name;
  RECT normal;
  UINT showCmd;
};

void PrintTo(const StoredPlacementCase& c, std::ostream* os) { *os << c.name; }

class StoredPlacement : public QvtSandboxTest,
                        public testing::WithParamInterface<StoredPlacementCase> {};

// The stored rectangle, shown normal, whatever the stored show command.
TEST_P(StoredPlacement, IsAppliedShownNormal) {
  const StoredPlacementCase& c = GetParam();
  ASSERT_TRUE(sandbox_.WriteSettings(GivenPlacement(c.normal, c.showCmd).Text()));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return Same(WindowRect(main), c.normal); }, 5000))
      << "the window is at " << Show(WindowRect(main)) << ", not " << Show(c.normal);
  EXPECT_FALSE(IsIconic(main)) << "a stored minimised window must come back shown";
  EXPECT_FALSE(IsZoomed(main));
  EXPECT_TRUE(IsWindowVisible(main));
  ASSERT_TRUE(ExitSandboxQvt());
  const auto written = StoredNormalPosition(sandbox_.ReadSettings());
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(Same(*written, c.normal)) << "written " << Show(*written);
  // The written show command is SW_SHOWNORMAL even in the Minimised case, because the window came
  // back shown normal.
  EXPECT_EQ(NumberIn(sandbox_.ReadSettings(), "windowPlacement", "showCmd"), SW_SHOWNORMAL);
}

// "Minimised" stores SW_SHOWMINIMIZED with an on-screen rectangle; it must still start shown at
// that rectangle.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredPlacement,
    testing::Values(StoredPlacementCase{"Normal", {150, 100, 850, 600}, SW_SHOWNORMAL},
                    StoredPlacementCase{"Minimised", {160, 110, 760, 560}, SW_SHOWMINIMIZED}),
    [](const testing::TestParamInfo<StoredPlacementCase>& caseInfo) {
      return std::string(caseInfo.param.name);
    });

class OffScreenPlacement : public QvtSandboxTest,
                           public testing::WithParamInterface<StoredPlacementCase> {};

// Checks only a point 8 pixels inside the top-left corner, in the caption area, and not the whole
// rectangle. MonitorFromPoint with MONITOR_DEFAULTTONULL returns nullptr when that point lies on
// no monitor.
TEST_P(OffScreenPlacement, ComesBackOnAScreen) {
  const StoredPlacementCase& c = GetParam();
  ASSERT_TRUE(sandbox_.WriteSettings(GivenPlacement(c.normal, c.showCmd).Text()));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  // The caption's corner must be reachable: on a monitor.
  const bool onScreen = WaitUntil(
      [&] {
        const RECT rect = WindowRect(main);
        return MonitorFromPoint(POINT{rect.left + 8, rect.top + 8}, MONITOR_DEFAULTTONULL) !=
               nullptr;
      },
      5000);
  EXPECT_TRUE(onScreen) << "the window stayed at " << Show(WindowRect(main));
  EXPECT_FALSE(IsIconic(main));
  EXPECT_TRUE(ExitSandboxQvt());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OffScreenPlacement,
    testing::Values(
        StoredPlacementCase{"FarRightBelow", {30000, 30000, 30700, 30500}, SW_SHOWNORMAL},
        StoredPlacementCase{"FarLeftAbove", {-32000, -32000, -31300, -31500}, SW_SHOWNORMAL},
        // Its caption reaches the screen only because the rectangle is wider
        // than every screen; the system cuts it to their size at its left edge.
        StoredPlacementCase{"WiderThanTheScreens", {-5000, 0, 2000, 600}, SW_SHOWNORMAL}),
    [](const testing::TestParamInfo<StoredPlacementCase>& caseInfo) {
      return std::string(caseInfo.param.name);
    });

// Maximised last on a monitor that is gone: the stored maximised position
// lies off every screen, and the window must still come back maximised on one.
TEST_F(Placement, AStoredMaximisedWindowComesBackMaximisedOnAScreen) {
  // The normal rectangle is on screen, but the maximised position at 30000, 30000 lies off every
  // monitor.
  GivenSettings given = GivenPlacement(RECT{150, 100, 850, 600}, SW_SHOWMAXIMIZED);
  given.maxPosition = POINT{30000, 30000};
  ASSERT_TRUE(sandbox_.WriteSettings(given.Text()));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  // IsZoomed returns a BOOL; comparing with FALSE gives the bool that WaitUntil expects.
  EXPECT_TRUE(WaitUntil([&] { return IsZoomed(main) != FALSE; }, 5000));
  const bool onScreen = WaitUntil(
      [&] {
        const RECT rect = WindowRect(main);
        // Both the centre and a point 40 by 12 pixels inside the corner must be on a monitor. The
        // inset keeps the point in the caption and off the border, which a maximised window
        // extends past the monitor's edge.
        const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        const POINT caption{rect.left + 40, rect.top + 12};
        return MonitorFromPoint(centre, MONITOR_DEFAULTTONULL) != nullptr &&
               MonitorFromPoint(caption, MONITOR_DEFAULTTONULL) != nullptr;
      },
      5000);
  EXPECT_TRUE(onScreen) << "the maximised window is at " << Show(WindowRect(main));
  EXPECT_TRUE(ExitSandboxQvt());
}

// One stored toolbar band: its width in the rebar and whether it begins a row of its own.
struct BandCase {
  const char* name;
  UINT cx;
  bool startsRow;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class StoredBand : public QvtSandboxTest, public testing::WithParamInterface<BandCase> {};

TEST_P(StoredBand, ComesBackInTheRebarAndInTheWrittenFile) {
  const BandCase& c = GetParam();
  GivenSettings given = GivenPlacement(RECT{100, 100, 900, 600}, SW_SHOWNORMAL);
  // The toolbar's band stored first, above the menu bar's: the stored
  // order is the order the bands take.
  given.bands = {GivenBand{IDW_TOOLBAR, c.cx, c.startsRow},
                 GivenBand{IDW_COMMAND_BAR, 250, true}};
  ASSERT_TRUE(sandbox_.WriteSettings(given.Text()));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  HWND rebar = GetDlgItem(main, IDW_REBAR);
  ASSERT_NE(rebar, nullptr);
  std::vector<RebarBand> bands;
  ASSERT_TRUE(RebarBands(rebar, &bands));
  // The count is asserted before indexing, so a wrong count stops the test before reading past the
  // vector.
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].id, static_cast<UINT>(IDW_TOOLBAR));
  EXPECT_EQ(bands[0].cx, c.cx);
  EXPECT_EQ(bands[0].StartsRow(), c.startsRow);
  EXPECT_EQ(bands[1].id, static_cast<UINT>(IDW_COMMAND_BAR));
  EXPECT_EQ(bands[1].cx, 250u);
  EXPECT_TRUE(bands[1].StartsRow());
  ASSERT_TRUE(ExitSandboxQvt());

  const std::string file = sandbox_.ReadSettings();
  const std::vector<GivenBand> written = StoredBands(file);
  ASSERT_EQ(written.size(), 2u) << file;
  EXPECT_EQ(written[0].id, static_cast<UINT>(IDW_TOOLBAR));
  EXPECT_EQ(written[0].cx, c.cx);
  EXPECT_EQ(written[0].startsRow, c.startsRow);
  EXPECT_EQ(written[1].id, static_cast<UINT>(IDW_COMMAND_BAR));
  EXPECT_EQ(written[1].cx, 250u);
  EXPECT_TRUE(written[1].startsRow);
}

// 300 wide on a row of its own, or 420 wide with startsRow false on the first row.
INSTANTIATE_TEST_SUITE_P(Cases, StoredBand,
                         testing::Values(BandCase{"NarrowOnANewRow", 300, true},
                                         BandCase{"WideOnTheFirstRow", 420, false}),
                         [](const testing::TestParamInfo<BandCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

// The placement is applied as soon as it is read, although the file then
// fails for the missing band list: the window moves, and at exit the file
// is kept as a backup.
TEST_F(Placement, IsAppliedEvenWhenTheBandListIsMissing) {
  const RECT normal{170, 120, 770, 570};
  std::string file = GivenPlacement(normal, SW_SHOWNORMAL).Text();
  // Cuts from the opening tag through the closing tag and its CRLF. For example, with the list
  // from 100 to a closing tag at 180, 180 + 17 − 100 = 97 bytes go, ending at byte 196.
  const std::size_t from = file.find("<bandInfoList>");
  const std::string end = "</bandInfoList>\r\n";
  file.erase(from, file.find(end) + end.size() - from);
  // Confirms that no other band text is left, so the file really lacks a band list.
  ASSERT_EQ(file.find("bandInfo"), std::string::npos);
  ASSERT_TRUE(sandbox_.WriteSettings(file));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return Same(WindowRect(main), normal); }, 5000))
      << "the window is at " << Show(WindowRect(main));
  ASSERT_TRUE(ExitSandboxQvt());
  std::string backup;
  // The backup must hold exactly the bytes the test wrote, not a rewritten form of them.
  EXPECT_TRUE(sandbox_.ReadFile(L"QVT.DAT.bad", &backup) && backup == file)
      << "the file that failed to read was not kept whole as QVT.DAT.bad";
}

// The window and bands of the fixture's own session: the menu bar band first, not starting a row,
// and the toolbar on a row of its own.
TEST_F(RunningQvt, ExitWritesTheBandsAndTheWindowPlacement) {
  const RECT normal = NormalPosition(main_);
  ASSERT_TRUE(ExitSandboxQvt());
  const std::string file = sandbox_.ReadSettings();
  const auto written = StoredNormalPosition(file);
  ASSERT_TRUE(written.has_value()) << file;
  EXPECT_TRUE(Same(*written, normal));
  const std::vector<GivenBand> bands = StoredBands(file);
  ASSERT_EQ(bands.size(), 2u) << file;
  EXPECT_EQ(bands[0].id, static_cast<UINT>(IDW_COMMAND_BAR));
  EXPECT_FALSE(bands[0].startsRow);
  EXPECT_EQ(bands[1].id, static_cast<UINT>(IDW_TOOLBAR));
  EXPECT_TRUE(bands[1].startsRow);
}

}  // namespace
}  // namespace qvt::gui
