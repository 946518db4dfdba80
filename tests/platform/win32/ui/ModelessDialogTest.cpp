// Modeless dialogs: made in the message font like the modal ones, keyboard
// navigation through the message loop's filter for as long as the window
// lives, and no filter left behind however the window ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "DialogTestResources.h"
#include "MessageLoop.h"
#include "ModelessDialog.h"

namespace qvt::win32 {
namespace {

class TestDialog : public CModelessDialog {
 public:
  explicit TestDialog(int templateId = IDD_TEST_EX_FONT, bool endAtInit = false)
      : CModelessDialog(templateId), endAtInit_(endAtInit) {}
  int initCount = 0;

 protected:
  void OnInitDialog() override {
    ++initCount;
    if (endAtInit_) Destroy();
  }

 private:
  bool endAtInit_;
};

// Hands every waiting message to the loop as CMessageLoop::Run does.
void Pump(CMessageLoop* loop) {
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (loop != nullptr && loop->PreTranslate(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void PressTab(HWND focus) {
  PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
  PostMessageW(focus, WM_KEYUP, VK_TAB, 0xC00F0001);
}

HWND ShowWithFocusOnFirst(HWND dialog, CMessageLoop* loop) {
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
  HWND first = GetDlgItem(dialog, IDC_TEST_FIRST);
  SetFocus(first);
  Pump(loop);
  return first;
}

TEST(ModelessDialog, ShowsTheMessageFont) {
  CMessageLoop loop;
  TestDialog dialog;
  ASSERT_NE(dialog.Create(nullptr), nullptr);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
  auto font = reinterpret_cast<HFONT>(SendMessageW(dialog.Handle(), WM_GETFONT, 0, 0));
  LOGFONTW shown{};
  ASSERT_EQ(GetObjectW(font, sizeof(shown), &shown), static_cast<int>(sizeof(shown)));
  EXPECT_STREQ(shown.lfFaceName, metrics.lfMessageFont.lfFaceName);
}

TEST(ModelessDialog, TabMovesTheFocusThroughTheLoopsFilter) {
  CMessageLoop loop;
  TestDialog dialog;
  HWND hwnd = dialog.Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  HWND first = ShowWithFocusOnFirst(hwnd, &loop);
  ASSERT_EQ(GetFocus(), first) << "the test could not give the dialog the focus";

  PressTab(first);
  Pump(&loop);
  EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, IDC_TEST_SECOND));
}

TEST(ModelessDialog, WithoutTheFilterTabStaysInTheEdit) {
  // Shows that the test above can tell: dispatched without the loop's
  // filter, Tab goes to the edit control, which keeps the focus.
  CMessageLoop loop;
  TestDialog dialog;
  HWND hwnd = dialog.Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  HWND first = ShowWithFocusOnFirst(hwnd, nullptr);
  ASSERT_EQ(GetFocus(), first);
  PressTab(first);
  Pump(nullptr);
  EXPECT_EQ(GetFocus(), first);
}

TEST(ModelessDialog, FilterLivesExactlyAsLongAsTheWindow) {
  CMessageLoop loop;
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  struct Ending {
    const char* name;
    void (*end)(TestDialog* dialog, HWND owner);
  };
  const Ending endings[] = {
      {"Destroy()", [](TestDialog* d, HWND) { d->Destroy(); }},
      {"Cancel", [](TestDialog* d, HWND) { SendMessageW(d->Handle(), WM_COMMAND, IDCANCEL, 0); }},
      {"DestroyWindow", [](TestDialog* d, HWND) { DestroyWindow(d->Handle()); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    TestDialog dialog;
    HWND hwnd = dialog.Create(owner);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(dialog.Create(owner), hwnd) << "a second Create makes a second window";
    EXPECT_EQ(dialog.initCount, 1);
    EXPECT_EQ(loop.MessageFilterCount(), 1u);
    ending.end(&dialog, owner);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(dialog.Handle(), nullptr);
    EXPECT_EQ(loop.MessageFilterCount(), 0u);
  }

  // The owner's end takes its dialogs along.
  TestDialog owned;
  HWND hwnd = owned.Create(owner);
  ASSERT_NE(hwnd, nullptr);
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(owned.Handle(), nullptr);
  EXPECT_EQ(loop.MessageFilterCount(), 0u);
}

TEST(ModelessDialog, DeletingTheObjectDestroysTheWindowAndTheFilter) {
  CMessageLoop loop;
  auto dialog = std::make_unique<TestDialog>();
  HWND hwnd = dialog->Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_EQ(loop.MessageFilterCount(), 1u);
  dialog.reset();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(loop.MessageFilterCount(), 0u);
  Pump(&loop);  // nothing of the dialog is left to be called
}

TEST(ModelessDialog, ADialogThatEndsWhileStartingLeavesNothing) {
  CMessageLoop loop;
  TestDialog dialog(IDD_TEST_EX_FONT, /*endAtInit=*/true);
  EXPECT_EQ(dialog.Create(nullptr), nullptr);
  EXPECT_EQ(dialog.initCount, 1);
  EXPECT_EQ(loop.MessageFilterCount(), 0u);

  TestDialog missing(IDD_TEST_MISSING);
  EXPECT_EQ(missing.Create(nullptr), nullptr);
  EXPECT_EQ(loop.MessageFilterCount(), 0u);
}

}  // namespace
}  // namespace qvt::win32
