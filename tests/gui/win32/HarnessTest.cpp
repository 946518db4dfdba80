// The harness's reads of another process's controls, checked against
// qvt_gui_fixture, whose contents are known.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ControlsFixture.h"
#include "GuiHarness.h"
#include "RemoteBuffer.h"
#include "RemoteControls.h"

namespace qvt::gui {
namespace {

using namespace fixture;

class ControlsOfAnotherProcess : public testing::Test {
 protected:
  void SetUp() override {
    std::wstring error;
    process_ = Process::Start(ProgramDirectory() + L"\\qvt_gui_fixture.exe", &error);
    ASSERT_TRUE(process_.IsStarted()) << testing::PrintToString(error);
    main_ = WaitForWindow(process_.Id(), kWindowClass, nullptr);
    ASSERT_NE(main_, nullptr) << "the fixture showed no window";
  }
  void TearDown() override {
    DWORD code = 0;
    if (main_ != nullptr) {
      EXPECT_TRUE(CloseAndWait(process_, main_, &code));
    }
  }
  HWND Item(int id) const { return GetDlgItem(main_, id); }

  Process process_;
  HWND main_ = nullptr;
};

TEST_F(ControlsOfAnotherProcess, RemoteBufferCarriesBytesBothWays) {
  RemoteBuffer buffer(main_, 64);
  ASSERT_TRUE(buffer.IsValid());
  const char text[] = "placed in the other process";
  ASSERT_TRUE(buffer.Write(text, sizeof(text), 8));
  char back[sizeof(text)] = {};
  ASSERT_TRUE(buffer.Read(back, sizeof(back), 8));
  EXPECT_STREQ(back, text);
  EXPECT_FALSE(buffer.Write(text, sizeof(text), 60)) << "a write past the end must be refused";
  EXPECT_FALSE(buffer.Read(back, 8, 65));
}

TEST_F(ControlsOfAnotherProcess, EditTextOfThousandsOfCharactersGoesInAndComesBackWhole) {
  std::wstring text;
  for (int i = 0; text.size() < 5000; ++i) text += L"編集" + std::to_wstring(i) + L"\\";
  ASSERT_TRUE(SetControlText(Item(kEditId), text));
  const std::wstring back = ControlText(Item(kEditId));
  EXPECT_EQ(back.size(), text.size());
  EXPECT_TRUE(back == text);
  ASSERT_TRUE(SetControlText(Item(kEditId), L""));
  EXPECT_EQ(ControlText(Item(kEditId)), L"");
}

TEST_F(ControlsOfAnotherProcess, StatusBarPanesAreRead) {
  std::wstring text;
  ASSERT_TRUE(StatusBarText(Item(kStatusId), 0, &text));
  EXPECT_EQ(text, kStatusPane0);
  ASSERT_TRUE(StatusBarText(Item(kStatusId), 1, &text));
  EXPECT_EQ(text, kStatusPane1);
}

TEST_F(ControlsOfAnotherProcess, ToolbarButtonsAndTheirStatesAreRead) {
  HWND toolbar = GetDlgItem(Item(kRebarId), kToolbarId);
  std::vector<ToolbarButton> buttons;
  ASSERT_TRUE(ToolbarButtons(toolbar, &buttons));
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0].idCommand, kEnabledButton);
  EXPECT_TRUE(buttons[0].IsEnabled());
  EXPECT_TRUE(buttons[1].IsSeparator());
  EXPECT_EQ(buttons[2].idCommand, kDisabledButton);
  EXPECT_FALSE(buttons[2].IsEnabled());
  EXPECT_TRUE(ToolbarButtonEnabled(toolbar, kEnabledButton));
  EXPECT_FALSE(ToolbarButtonEnabled(toolbar, kDisabledButton));
  RECT rect;
  ASSERT_TRUE(ToolbarButtonRect(toolbar, kEnabledButton, &rect));
  EXPECT_GT(rect.right, rect.left);
}

TEST_F(ControlsOfAnotherProcess, RebarBandsAreRead) {
  std::vector<RebarBand> bands;
  ASSERT_TRUE(RebarBands(Item(kRebarId), &bands));
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].id, static_cast<UINT>(kToolbarId));
  EXPECT_EQ(bands[0].cx, kBandWidth);
  EXPECT_TRUE(bands[0].StartsRow());
  EXPECT_FALSE(bands[0].IsHidden());
  EXPECT_EQ(bands[0].child, GetDlgItem(Item(kRebarId), kToolbarId));
}

TEST_F(ControlsOfAnotherProcess, TabItemsAndTheSelectionAreRead) {
  TabStrip strip;
  ASSERT_TRUE(TabItems(Item(kTabId), &strip));
  ASSERT_EQ(strip.texts.size(), static_cast<std::size_t>(kTabCount));
  for (int i = 0; i < kTabCount; ++i) EXPECT_EQ(strip.texts[i], kTabTexts[i]);
  EXPECT_EQ(strip.selected, kSelectedTab);
}

TEST_F(ControlsOfAnotherProcess, TreeItemsAreReadWithImagesOverlaysAndSelection) {
  std::vector<TreeItem> roots;
  ASSERT_TRUE(TreeItems(Item(kTreeId), &roots));
  ASSERT_EQ(roots.size(), 1u);
  const TreeItem& root = roots[0];
  EXPECT_EQ(root.text, kTreeRoot);
  EXPECT_EQ(root.image, 0);
  EXPECT_EQ(root.selectedImage, 10);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].text, kTreeFirstChild);
  EXPECT_EQ(root.children[0].image, 2);
  EXPECT_EQ(root.children[0].Overlay(), 1);
  EXPECT_TRUE(root.children[0].children.empty());
  const TreeItem& second = root.children[1];
  EXPECT_EQ(second.text, kTreeSecondChild);
  EXPECT_EQ(second.Overlay(), 0);
  ASSERT_EQ(second.children.size(), 1u);
  EXPECT_EQ(second.children[0].text, kTreeLeaf);
  EXPECT_EQ(second.children[0].Overlay(), 3);
  EXPECT_TRUE(second.children[0].IsSelected());
  EXPECT_FALSE(root.IsSelected());
}

}  // namespace
}  // namespace qvt::gui
