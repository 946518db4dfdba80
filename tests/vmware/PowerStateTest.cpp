/*
 * Tests how CVMwareFrame turns each tree node's machine configuration into a power-state overlay,
 * and how it feeds the screenshot window from a suspended machine's suspend file. The fixture
 * writes configurations and a suspend file holding the sample PNG for the kit's sample tree, then
 * attaches the frame and runs the open command. OverlayOrderTree records the order of SetOverlay
 * calls. TearDown releases the tree and fails the test if any message was shown to the user.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestKit.h"
#include "PngBuilder.h"
#include "PowerState.h"
#include "TempFolder.h"
#include "VMwareFrame.h"
#include "VmssBuilder.h"
#include "resource.h"

namespace qvt {
namespace {

// The tree control, remembering the order in which overlays were set.
class OverlayOrderTree : public test::FakeTreeView {
 public:
  std::vector<TreeItem> overlaid;
  // The item is recorded before the fake applies the overlay, so the order of calls is kept even
  // if setting fails.
  bool SetOverlay(TreeItem item, int overlay) override {
    overlaid.push_back(item);
    return FakeTreeView::SetOverlay(item, overlay);
  }
};

// The kit's sample tree on disk, loaded into a CVMwareFrame:
//   base         powered off
//     middle     suspended, its suspend file holding the sample screenshot
//       leaf     no configuration at all
//       branch   suspended, its suspend file missing
//         only   powered off
class PowerStateTest : public testing::Test {
 protected:
  test::TempFolder folder;
  test::FakeMainFrame main;
  OverlayOrderTree tree;
  test::ScriptedFrameUi ui;
  // Members are initialised in declaration order, and frame takes main, tree and ui by reference,
  // so it must stay declared after them.
  CVMwareFrame frame{main, tree, ui};
  std::shared_ptr<CQVTNode> root;

  void SetUp() override {
    root = test::SampleTree(folder.Windows());
    for (const wchar_t* name : {L"base", L"middle", L"leaf", L"branch", L"only"}) {
      std::filesystem::create_directory(folder.Native(name));
    }
    folder.WriteFile(L"base\\base.vmx", "displayName = \"base\"\n");
    // CRLF line ends must parse the same as LF.
    folder.WriteFile(L"middle\\middle.vmx", "checkpoint.vmState = \"middle.vmss\"\r\n");
    const std::vector<std::uint8_t> vmss = test::ScreenshotVmss(test::SamplePng());
    folder.WriteFile(L"middle\\middle.vmss", std::string(vmss.begin(), vmss.end()));
    folder.WriteFile(L"branch\\branch.vmx", "checkpoint.vmState = \"gone.vmss\"\n");
    // An empty checkpoint.vmState reads as powered off, the same as having no such line at all.
    folder.WriteFile(L"only\\only.vmx", "checkpoint.vmState = \"\"\n");
    // The fake tree calls back into the frame whenever its selection changes, so Select drives the
    // screenshot path.
    tree.onSelectionChanged = [this] { frame.OnSelectionChanged(); };
    frame.Attach(root, folder.Windows(L"doc.qvt"), true);
    frame.OnCommand(ID_FILE_OPEN, false);
  }
  void TearDown() override {
    frame.ReleaseTree();
    EXPECT_TRUE(ui.messages.empty()) << "a message was shown";
  }

  TreeItem Item(const wchar_t* title) { return tree.ItemOf(test::FindNode(*root, title)); }
  void Select(const wchar_t* title) {
    ASSERT_TRUE(tree.Select(Item(title)));
  }
};

TEST_F(PowerStateTest, EveryItemShowsItsMachinesStateRootFirstThenChildrenInOrder) {
  frame.ReadPowerStates();
  // Overlay 1 is the unknown state, 2 is powered off and 3 is suspended. Branch counts as
  // suspended even though its suspend file is missing.
  EXPECT_EQ(tree.Outline(),
            "base [overlay 2]\n"
            "  middle [overlay 3]\n"
            "    leaf [overlay 1]\n"
            "    branch [overlay 3]\n"
            "      only [overlay 2]\n");
  // Overlays are set in pre-order: each parent first, then its children in order.
  EXPECT_EQ(tree.overlaid, (std::vector<TreeItem>{Item(L"base"), Item(L"middle"), Item(L"leaf"),
                                                  Item(L"branch"), Item(L"only")}));
}

TEST_F(PowerStateTest, ReadingAgainFollowsTheMachinesNewStates) {
  frame.ReadPowerStates();
  folder.WriteFile(L"middle\\middle.vmx", "displayName = \"resumed and shut down\"\n");
  // Without its configuration, base drops to the unknown overlay on the next read.
  std::filesystem::remove(folder.Native(L"base\\base.vmx"));
  frame.ReadPowerStates();
  EXPECT_EQ(tree.GetOverlay(Item(L"middle")), kOverlayPoweredOff);
  EXPECT_EQ(tree.GetOverlay(Item(L"base")), kOverlayPowerUnknown);
}

TEST_F(PowerStateTest, NodePowerStateTellsSuspendedFromPoweredOffAndFailsWithoutAConfiguration) {
  bool suspended = false;
  EXPECT_TRUE(ReadNodePowerState(*test::FindNode(*root, L"middle"), &suspended));
  EXPECT_TRUE(suspended);
  EXPECT_TRUE(ReadNodePowerState(*test::FindNode(*root, L"only"), &suspended));
  EXPECT_FALSE(suspended);
  suspended = true;
  EXPECT_FALSE(ReadNodePowerState(*test::FindNode(*root, L"leaf"), &suspended));
  // On failure the output flag is left untouched, so a caller must check the return value first.
  EXPECT_TRUE(suspended) << "left as it was";
}

TEST_F(PowerStateTest, AHiddenScreenshotWindowIsNeverFed) {
  main.screenshotVisible = false;
  for (const wchar_t* title : {L"middle", L"branch", L"leaf", L"base"}) Select(title);
  // Even an explicit refresh must not feed a hidden window.
  frame.RefreshScreenshot();
  EXPECT_TRUE(main.screenshots.empty());
}

TEST_F(PowerStateTest, AVisibleWindowGetsTheSuspendedMachinesScreen) {
  main.screenshotVisible = true;
  Select(L"middle");
  // A single selection yields exactly one picture.
  ASSERT_EQ(main.pictures.size(), 1u);
  const std::shared_ptr<const Picture>& picture = main.pictures[0];
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->width, 4);
  ASSERT_EQ(picture->height, 3);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      const auto want = test::SamplePngColour(x, y);
      const auto got = test::PixelAt(*picture, x, y);
      // PixelAt returns BGR while SamplePngColour returns RGB, hence the swapped indices.
      EXPECT_EQ(got[0], want[2]);
      EXPECT_EQ(got[1], want[1]);
      EXPECT_EQ(got[2], want[0]);
    }
  }
}

TEST_F(PowerStateTest, AVisibleWindowIsBlankedForAMachineWithoutAScreen) {
  main.screenshotVisible = true;
  // No configuration, suspend file missing, powered off (the root, selected
  // at the start, is left first), nothing selected.
  for (const wchar_t* title : {L"leaf", L"branch", L"base"}) Select(title);
  ASSERT_TRUE(tree.Select(kNoItem));
  frame.RefreshScreenshot();
  // main.screenshots records false for each time the window is blanked instead of given a picture.
  EXPECT_EQ(main.screenshots, (std::vector<bool>{false, false, false, false}));
}

}  // namespace
}  // namespace qvt
