// The menu bar as a command bar: the rebar's first band, opened and moved
// along from the keyboard and the mouse as a menu bar is, each popup running
// its commands, and sized for the screen's DPI.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "Dialogs.h"
#include "RemoteControls.h"
#include "RunningQvt.h"
#include "resource.h"

namespace qvt::gui {
namespace {

using win32::kCommandBarGetItemSpan;
using win32::kCommandBarGetState;

constexpr int kIdle = 0;
constexpr int kArmed = 1;
constexpr int kTracking = 2;

struct BarState {
  int state = -1;
  int highlighted = -1;
};

HWND FindCommandBar(HWND main) {
  HWND rebar = GetDlgItem(main, IDW_REBAR);
  return rebar != nullptr ? GetDlgItem(rebar, IDW_COMMAND_BAR) : nullptr;
}

BarState ReadBarState(HWND bar) {
  LRESULT answer = 0;
  BarState read;
  if (!SendBounded(bar, kCommandBarGetState, 0, 0, &answer)) return read;
  read.state = LOWORD(answer);
  read.highlighted = static_cast<int>(HIWORD(answer)) - 1;
  return read;
}

std::string Show(const BarState& s) {
  return "state " + std::to_string(s.state) + ", item " + std::to_string(s.highlighted);
}

// The items' left and right edges in the bar.
std::vector<std::pair<int, int>> ItemSpans(HWND bar) {
  std::vector<std::pair<int, int>> spans;
  for (WPARAM i = 0;; ++i) {
    LRESULT answer = 0;
    if (!SendBounded(bar, kCommandBarGetItemSpan, i, 0, &answer) || answer == -1) break;
    spans.emplace_back(LOWORD(answer), HIWORD(answer));
  }
  return spans;
}

HWND OpenPopup(DWORD processId) { return FindProcessWindow(processId, L"#32768", nullptr, nullptr); }

class CommandBarTest : public RunningQvt {
 protected:
  void SetUp() override {
    RunningQvt::SetUp();
    if (HasFatalFailure()) return;
    bar_ = FindCommandBar(main_);
    ASSERT_NE(bar_, nullptr) << "no command bar in the rebar";
    // A pointer left over the bar by an earlier test would be under a popup
    // the keys open here.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
  }

  // Waits until the bar is in that state; with kTracking also until the
  // popup shows, otherwise until none does.
  ::testing::AssertionResult BarIs(int state, int highlighted) {
    BarState now;
    const bool reached = WaitUntil([&] {
      now = ReadBarState(bar_);
      const bool popupShown = OpenPopup(qvt_.Id()) != nullptr;
      return now.state == state && (state == kIdle || now.highlighted == highlighted) &&
             popupShown == (state == kTracking);
    });
    if (reached) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the bar is at " << Show(now) << ", popup "
           << (OpenPopup(qvt_.Id()) != nullptr ? "shown" : "not shown") << "; wanted state "
           << state << ", item " << highlighted;
  }

  POINT ItemCentre(int item) {
    const auto spans = ItemSpans(bar_);
    RECT client{};
    GetClientRect(bar_, &client);
    if (item < 0 || item >= static_cast<int>(spans.size())) return POINT{-1, -1};
    return POINT{(spans[item].first + spans[item].second) / 2, client.bottom / 2};
  }

  HWND bar_ = nullptr;
};

TEST_F(CommandBarTest, IsTheRebarsFirstBandWithTheToolbarOnTheNextRow) {
  EXPECT_EQ(GetMenu(main_), nullptr) << "the window keeps a menu of its own";
  EXPECT_EQ(ClassName(bar_), win32::kCommandBarClassName);
  std::vector<RebarBand> bands;
  ASSERT_TRUE(RebarBands(GetDlgItem(main_, IDW_REBAR), &bands));
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].id, static_cast<UINT>(IDW_COMMAND_BAR));
  EXPECT_EQ(bands[0].child, bar_);
  EXPECT_EQ(bands[1].id, static_cast<UINT>(IDW_TOOLBAR));
  EXPECT_TRUE(bands[1].StartsRow()) << "the toolbar shares the menu bar's row";

  const auto spans = ItemSpans(bar_);
  ASSERT_EQ(spans.size(), 4u) << "ファイル, オプション, ビュー, ヘルプ";
  for (std::size_t i = 0; i < spans.size(); ++i) {
    EXPECT_LT(spans[i].first, spans[i].second) << i;
    if (i > 0) {
      EXPECT_EQ(spans[i].first, spans[i - 1].second) << i;
    }
  }
  EXPECT_TRUE(BarIs(kIdle, -1));
}

struct MenuCase {
  const char* name;
  // Each chord pressed and released in turn; the last one opens the popup.
  std::vector<std::vector<WORD>> openKeys;
  int item;
  // Typed in the popup: a mnemonic, or Enter on the first item.
  WORD commandKey;
  // The dialog the command shows (any caption when null), or none: the View
  // case hides the toolbar instead.
  const wchar_t* dialogCaption;
  bool opensDialog;
  int closeButton;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class EachMenu : public CommandBarTest, public testing::WithParamInterface<MenuCase> {};

// Each popup opens from the keyboard in one of the ways a menu bar offers,
// and runs one of its commands from the keyboard; the bar is idle again
// once the command runs.
TEST_P(EachMenu, OpensFromTheKeyboardAndRunsACommand) {
  const MenuCase& c = GetParam();
  for (const auto& chord : c.openKeys) ASSERT_TRUE(PressKeys(main_, chord));
  ASSERT_TRUE(BarIs(kTracking, c.item));
  ASSERT_TRUE(PressKeys(main_, {c.commandKey}));
  if (c.opensDialog) {
    HWND dialog = WaitForDialog(qvt_.Id(), c.dialogCaption, main_);
    ASSERT_NE(dialog, nullptr) << "the command's dialog did not open";
    EXPECT_TRUE(BarIs(kIdle, -1));
    ASSERT_TRUE(PostButtonClick(dialog, c.closeButton));
    EXPECT_TRUE(WaitForWindowGone(dialog));
  } else {
    std::vector<RebarBand> bands;
    EXPECT_TRUE(WaitUntil([&] {
      return RebarBands(GetDlgItem(main_, IDW_REBAR), &bands) && bands.size() == 2 &&
             bands[1].IsHidden();
    })) << "ツールバー did not hide the toolbar band";
    EXPECT_TRUE(BarIs(kIdle, -1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, EachMenu,
    testing::Values(
        MenuCase{"FileByAltTapAndDownThenOpen", {{VK_MENU}, {VK_DOWN}}, 0, 'O', nullptr, true,
                 IDCANCEL},
        MenuCase{"OptionsByF10RightAndEnterThenOptions",
                 {{VK_F10}, {VK_RIGHT}, {VK_RETURN}},
                 1,
                 'O',
                 L"オプション",
                 true,
                 IDCANCEL},
        MenuCase{"ViewByAltVThenToolbar", {{VK_MENU, 'V'}}, 2, 'T', nullptr, false, 0},
        MenuCase{"HelpByF10LeftAndDownThenEnterOnTheFirst",
                 {{VK_F10}, {VK_LEFT}, {VK_DOWN}},
                 3,
                 VK_RETURN,
                 L"QVTについて",
                 true,
                 IDOK}),
    [](const testing::TestParamInfo<MenuCase>& caseInfo) {
      return std::string(caseInfo.param.name);
    });

TEST_F(CommandBarTest, ArrowsMoveTheOpenPopupAndEscapeStepsBack) {
  ASSERT_TRUE(PressKeys(main_, {VK_F10}));
  ASSERT_TRUE(BarIs(kArmed, 0));
  ASSERT_TRUE(PressKeys(main_, {VK_RIGHT}));
  ASSERT_TRUE(BarIs(kArmed, 1));
  ASSERT_TRUE(PressKeys(main_, {VK_DOWN}));
  ASSERT_TRUE(BarIs(kTracking, 1));
  ASSERT_TRUE(PressKeys(main_, {VK_RIGHT}));
  ASSERT_TRUE(BarIs(kTracking, 2));
  ASSERT_TRUE(PressKeys(main_, {VK_LEFT}));
  ASSERT_TRUE(PressKeys(main_, {VK_LEFT}));
  ASSERT_TRUE(PressKeys(main_, {VK_LEFT}));
  ASSERT_TRUE(BarIs(kTracking, 3)) << "Left from the first item goes round to the last";
  ASSERT_TRUE(PressKeys(main_, {VK_ESCAPE}));
  ASSERT_TRUE(BarIs(kArmed, 3)) << "Escape closes the popup and keeps its item";
  ASSERT_TRUE(PressKeys(main_, {VK_ESCAPE}));
  EXPECT_TRUE(BarIs(kIdle, -1));
  // The keys are the window's again: Ctrl+O opens the open-file dialog.
  ASSERT_TRUE(PressKeys(main_, {VK_CONTROL, 'O'}));
  HWND dialog = WaitForDialog(qvt_.Id(), nullptr, main_);
  ASSERT_NE(dialog, nullptr) << "Ctrl+O did not reach the window after the bar was left";
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  EXPECT_TRUE(WaitForWindowGone(dialog));
}

TEST_F(CommandBarTest, AClickOpensAPopupThatFollowsThePointer) {
  ASSERT_TRUE(PostClick(bar_, ItemCentre(1)));
  ASSERT_TRUE(BarIs(kTracking, 1));
  ASSERT_TRUE(HoverOver(bar_, ItemCentre(2)));
  ASSERT_TRUE(BarIs(kTracking, 2)) << "the popup did not move to the item under the pointer";
  ASSERT_TRUE(PressKeys(main_, {VK_ESCAPE}));
  ASSERT_TRUE(BarIs(kArmed, 2));
  ASSERT_TRUE(PressKeys(main_, {VK_MENU}));
  EXPECT_TRUE(BarIs(kIdle, -1)) << "Alt leaves the armed bar";
}

// Alt pressed while a popup is open closes it and leaves the bar: the keys
// that follow are the window's, not an armed bar's.
TEST_F(CommandBarTest, AltWhileAPopupIsOpenLeavesTheBar) {
  ASSERT_TRUE(PostClick(bar_, ItemCentre(0)));
  ASSERT_TRUE(BarIs(kTracking, 0));
  ASSERT_TRUE(PressKeys(main_, {VK_MENU}));
  ASSERT_TRUE(BarIs(kIdle, -1));
  ASSERT_TRUE(PressKeys(main_, {VK_CONTROL, 'O'}));
  HWND dialog = WaitForDialog(qvt_.Id(), nullptr, main_);
  ASSERT_NE(dialog, nullptr) << "Ctrl+O did not reach the window";
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  EXPECT_TRUE(WaitForWindowGone(dialog));
}

// The screen's DPI as every process started from now on reads it. At the
// end the prefix's own value comes back: 96 if it was 96, else none (the
// system's 96). Any other value found here can only be one a run that died
// left behind, and it must not stay.
class ScreenDpiForNewProcesses {
 public:
  explicit ScreenDpiForNewProcesses(DWORD dpi) {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFontsKey, 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD old = 0;
    DWORD size = sizeof(old);
    DWORD type = 0;
    restore96_ = RegQueryValueExW(key_, L"LogPixels", nullptr, &type,
                                  reinterpret_cast<BYTE*>(&old), &size) == ERROR_SUCCESS &&
                 type == REG_DWORD && old == 96;
    set_ = RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                          sizeof(dpi)) == ERROR_SUCCESS;
  }
  ~ScreenDpiForNewProcesses() {
    if (key_ == nullptr) return;
    if (restore96_) {
      const DWORD normal = 96;
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&normal),
                     sizeof(normal));
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }
  ScreenDpiForNewProcesses(const ScreenDpiForNewProcesses&) = delete;
  ScreenDpiForNewProcesses& operator=(const ScreenDpiForNewProcesses&) = delete;
  bool IsSet() const { return set_; }

 private:
  static constexpr const wchar_t* kFontsKey =
      L"System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts";
  HKEY key_ = nullptr;
  bool restore96_ = false;
  bool set_ = false;
};

struct Measured {
  std::vector<std::pair<int, int>> spans;
  int height = 0;
};

using CommandBarDpi = QvtSandboxTest;

// Starts the sandbox's QVT at that DPI, measures its bar, takes a picture
// of the bars and one with the file popup opened from the keyboard (its
// items with their images), and ends QVT.
Measured MeasureAndShoot(QvtSandbox& sandbox, DWORD dpiValue) {
  ScreenDpiForNewProcesses dpi(dpiValue);
  EXPECT_TRUE(dpi.IsSet()) << "the screen's DPI could not be set for new processes";
  const std::wstring shotName = L"command-bar-" + std::to_wstring(dpiValue) + L"dpi";
  Measured measured;
  HWND main = sandbox.Start();
  EXPECT_NE(main, nullptr) << testing::PrintToString(sandbox.Error());
  if (main == nullptr) return measured;
  HWND bar = FindCommandBar(main);
  EXPECT_NE(bar, nullptr);
  if (bar != nullptr) {
    measured.spans = ItemSpans(bar);
    RECT client{};
    GetClientRect(bar, &client);
    measured.height = client.bottom;
    std::wstring error;
    EXPECT_TRUE(SaveWindowPng(main, ArtifactDirectory() + L"\\" + shotName + L".png", &error))
        << testing::PrintToString(error);
    EXPECT_TRUE(PressKeys(main, {VK_MENU, 'F'}));
    EXPECT_TRUE(WaitUntil([&] { return OpenPopup(sandbox.Qvt().Id()) != nullptr; }))
        << "Alt+F opened no popup";
    EXPECT_TRUE(SaveWindowPng(main, ArtifactDirectory() + L"\\" + shotName + L"-file-menu.png",
                              &error))
        << testing::PrintToString(error);
    EXPECT_TRUE(PressKeys(main, {VK_ESCAPE}));
    EXPECT_TRUE(PressKeys(main, {VK_ESCAPE}));
  }
  EXPECT_TRUE(sandbox.Exit()) << testing::PrintToString(sandbox.Error());
  return measured;
}

// At 144 DPI every item is wider and the bar is at least as tall as the
// images (15 scaled to 23, rounded to nearest) with their scaled margins (5
// above and below); the pictures show the bars, and the file popup with its
// images, at both.
TEST_F(CommandBarDpi, ItemsAndHeightGrowWithTheScreen) {
  SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
  const Measured normal = MeasureAndShoot(sandbox_, 96);
  ASSERT_FALSE(HasFailure());
  const Measured large = MeasureAndShoot(sandbox_, 144);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(normal.spans.size(), 4u);
  ASSERT_EQ(large.spans.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_GT(large.spans[i].second - large.spans[i].first,
              normal.spans[i].second - normal.spans[i].first)
        << "item " << i;
  }
  EXPECT_GE(normal.height, 15 + 2 * 3);
  EXPECT_GE(large.height, 23 + 2 * 5);
  EXPECT_GT(large.height, normal.height);
}

}  // namespace
}  // namespace qvt::gui
