// A Virtual PC machine in a running QVT: File > New on its .vmc makes a
// Virtual PC document whose tab shows the machine, and the root's context
// menu makes a child with its own .vmc and differencing VHD.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "RemoteControls.h"
#include "RunningQvt.h"
#include "SettingsText.h"
#include "TreeDriving.h"
#include "VhdTestKit.h"
#include "VmcKit.h"
#include "resource.h"

namespace qvt::gui {
namespace {

using VirtualPCTest = QvtSandboxTest;

const wchar_t kSaveTitle[] = L"QVTファイルの新規作成";
const wchar_t kVmxTitle[] = L"管理するVMXファイルの選択";

// The file name box of the system's file dialogs: edt1 in the classic
// template, the combo box cmb13 in the explorer one.
bool SetChosenFile(HWND chooser, const std::wstring& path) {
  for (int id : {0x480, 0x47c}) {
    if (GetDlgItem(chooser, id) != nullptr && SetItemText(chooser, id, path)) return true;
  }
  return false;
}

::testing::AssertionResult ChooseInDialog(DWORD processId, HWND main, const wchar_t* title,
                                          const std::wstring& path) {
  HWND chooser = WaitForDialog(processId, title, main);
  if (chooser == nullptr) return ::testing::AssertionFailure() << "no dialog " << Utf8(title);
  if (!SetChosenFile(chooser, path)) {
    return ::testing::AssertionFailure() << "no file name box in " << Utf8(title);
  }
  if (!PostButtonClick(chooser, IDOK)) return ::testing::AssertionFailure() << "no OK";
  if (!WaitForWindowGone(chooser)) {
    return ::testing::AssertionFailure() << Utf8(title) << " did not close";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(VirtualPCTest, NewFromAVmcAndAChildOfItsRoot) {
  const std::vector<std::uint8_t> disk = test::DynamicImage(test::DynamicShape{});
  ASSERT_TRUE(sandbox_.WriteFile(L"base.vhd", std::string(disk.begin(), disk.end())));
  const test::VmcMachine machine = test::MachineWithDisks(sandbox_.Folder(), {L"base.vhd"});
  ASSERT_TRUE(sandbox_.WriteFile(L"My PC.vmc", test::VmcBytes(test::VmcText(machine))));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);

  // File > New: the document, then the machine's .vmc.
  ASSERT_TRUE(PressKeys(main, {VK_CONTROL, 'N'}));
  ASSERT_TRUE(ChooseInDialog(sandbox_.Qvt().Id(), main, kSaveTitle, sandbox_.PathOf(L"vpc.qvt")));
  ASSERT_TRUE(
      ChooseInDialog(sandbox_.Qvt().Id(), main, kVmxTitle, sandbox_.PathOf(L"My PC.vmc")));
  HWND tree = nullptr;
  std::vector<TreeItem> roots;
  ASSERT_TRUE(WaitUntil([&] {
    tree = VisibleTree(main);
    return tree != nullptr && TreeItems(tree, &roots) && roots.size() == 1 &&
           roots[0].IsSelected();
  })) << "the new document's root did not show selected";
  EXPECT_EQ(roots[0].text, L"My PC");
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), nullptr, L"エラー", nullptr), nullptr);
  std::string saved;
  ASSERT_TRUE(sandbox_.ReadFile(L"vpc.qvt", &saved));
  EXPECT_NE(saved.find("<type>VirtualPC</type>"), std::string::npos) << saved;
  EXPECT_NE(saved.find(TextElement("vmxFile", L"My PC.vmc")), std::string::npos) << saved;
  std::wstring error;
  EXPECT_TRUE(SaveWindowPng(main, ArtifactDirectory() + L"\\virtualpc-new.png", &error))
      << Utf8(error);
  const std::vector<std::wstring> before = sandbox_.FileNames();

  // The root's context menu, 子の作成(&C), and the folder chooser.
  HWND chooser = nullptr;
  ASSERT_TRUE(ChooseFolder(
      sandbox_.Qvt().Id(), [&] { return ChooseFromNodeMenu(sandbox_.Qvt().Id(), tree, L'c'); },
      L"どこに作成しますか?", sandbox_.Folder(), &chooser));
  ASSERT_TRUE(PostButtonClick(chooser, IDOK));
  ASSERT_TRUE(WaitForWindowGone(chooser));

  HWND dialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    if (TreeItems(tree, &roots) && roots.size() == 1 && roots[0].children.size() == 1) {
      return true;
    }
    dialog = FindProcessWindow(sandbox_.Qvt().Id(), L"#32770", nullptr, nullptr);
    return dialog != nullptr;
  })) << "neither the child nor a dialog appeared";
  if (dialog != nullptr) {
    const std::string texts = DialogTexts(dialog);
    PostButtonClick(dialog, IDOK);
    FAIL() << "a dialog came instead of the child: " << texts;
  }
  const std::wstring childTitle = roots[0].children[0].text;
  EXPECT_EQ(childTitle.rfind(L"My PC", 0), 0u) << Utf8(childTitle);
  EXPECT_TRUE(EndsWith(childTitle, L".vmc")) << Utf8(childTitle);

  // The new files: the child's configuration and its differencing disk.
  std::wstring childVmc, childVhd;
  for (const std::wstring& name : sandbox_.FileNames()) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    if (EndsWith(name, L".vmc")) childVmc = name;
    if (EndsWith(name, L".vhd")) childVhd = name;
  }
  ASSERT_EQ(childVmc, childTitle);
  ASSERT_FALSE(childVhd.empty()) << "no child disk among the new files";
  std::string vmc;
  ASSERT_TRUE(sandbox_.ReadFile(childVmc, &vmc));
  ASSERT_GE(vmc.size(), 2u);
  EXPECT_EQ(vmc.substr(0, 2), "\xFF\xFE");
  std::string vhd;
  ASSERT_TRUE(sandbox_.ReadFile(childVhd, &vhd));
  ASSERT_GE(vhd.size(), 1024u);
  EXPECT_EQ(vhd.substr(0, 8), "conectix");
  EXPECT_EQ(vhd.substr(512, 8), "cxsparse");
  // Disk type 4: a differencing disk.
  EXPECT_EQ(static_cast<unsigned char>(vhd[60 + 3]), 4u);
  ASSERT_TRUE(sandbox_.ReadFile(L"vpc.qvt", &saved));
  EXPECT_NE(saved.find(TextElement("vmxFile", childVmc)), std::string::npos) << saved;
  EXPECT_TRUE(SaveWindowPng(main, ArtifactDirectory() + L"\\virtualpc-child.png", &error))
      << Utf8(error);

  // 実行(&R) on the child opens its .vmc with the shell; no program is
  // associated with .vmc here, and QVT says so once.
  ASSERT_TRUE(SelectItemAt(tree, {0}));
  ASSERT_TRUE(ChooseFromNodeMenu(sandbox_.Qvt().Id(), tree, L'r'));
  HWND box = WaitForDialog(sandbox_.Qvt().Id(), L"エラー", main);
  ASSERT_NE(box, nullptr) << "no error for a .vmc the shell cannot open";
  EXPECT_TRUE(ShowsText(box, L"ShellExecuteの実行に失敗しました。")) << DialogTexts(box);
  ASSERT_TRUE(PostButtonClick(box, IDOK));
  ASSERT_TRUE(WaitForWindowGone(box));
  ASSERT_TRUE(ExitSandboxQvt());
}

}  // namespace
}  // namespace qvt::gui
