// The option dialogs beyond one dialog's round trip: the defaults of a
// first start, a path far longer than a line, and the browse buttons.
#include <string>
#include <vector>

#include "Dialogs.h"
#include "OptionFields.h"
#include "RunningQvt.h"
#include "SettingsText.h"
#include "resource.h"

namespace qvt::gui {
namespace {

using OptionDialogs = QvtSandboxTest;

// Without QVT.DAT every setting has its record default, which the dialogs
// show and the first exit writes; no documents give tab index -1 and an
// empty list.
TEST_F(OptionDialogs, FirstStartShowsAndWritesTheDefaults) {
  // One expected default: the command that opens its dialog, that dialog's caption, and the field
  // with the value it must show and store (`given`).
  struct Default {
    UINT command;
    const wchar_t* caption;
    Field field;
  };
  const std::vector<Default> defaults = {
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_VMWARE_PLAYER, 0, FieldKind::kEdit, "VMwarePlayer", L"", L""}},
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_SECOND_EXECUTE_LEAF_ONLY, 0, FieldKind::kCheck, "secondExecuteLeafNodeOnly", L"1",
        L""}},
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_SECOND_EXECUTE_NAME, 0, FieldKind::kEdit, "secondExecuteName", L"第二実行(&S)", L""}},
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_SHELL_EXECUTE, IDC_OPTION_CREATE_PROCESS, FieldKind::kRadioPair, "executeFunction",
        L"0", L""}},
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_SET_DISPLAY_NAME, 0, FieldKind::kCheck, "setDisplayName", L"1", L""}},
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_RENAME_VMX_EXTENSION, 0, FieldKind::kCheck, "renameVmxExtension", L"0", L""}},
      {ID_OPTION_PATH_KIND, L"オプション2",
       {IDC_OPTION2_DAT_QVT_ABSOLUTE, IDC_OPTION2_DAT_QVT_RELATIVE, FieldKind::kRadioPair,
        "datQvtAbsolute", L"1", L""}},
      {ID_OPTION_PATH_KIND, L"オプション2",
       {IDC_OPTION2_QVT_NODE_ABSOLUTE, IDC_OPTION2_QVT_NODE_RELATIVE, FieldKind::kRadioPair,
        "qvtNodeAbsolute", L"0", L""}},
      {ID_OPTION_HARD_DISK_EXECUTE, L"ハードディスク実行オプション",
       {IDC_HDD_EXECUTE1_LEAF_ONLY, 0, FieldKind::kCheck, "hardDiskExecute1LeafNodeOnly", L"1", L""}},
      {ID_OPTION_HARD_DISK_EXECUTE, L"ハードディスク実行オプション",
       {IDC_HDD_EXECUTE2_LEAF_ONLY, 0, FieldKind::kCheck, "hardDiskExecute2LeafNodeOnly", L"1", L""}},
  };
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  // The caption comes from the last entry for the command; all entries of one command share the
  // same caption.
  for (UINT command : {ID_OPTION_OPTIONS, ID_OPTION_PATH_KIND, ID_OPTION_HARD_DISK_EXECUTE}) {
    const wchar_t* caption = nullptr;
    for (const Default& d : defaults) {
      if (d.command == command) caption = d.caption;
    }
    PostCommand(main, command);
    // Fails after kDialogWaitMs if the command shows no dialog owned by the main window.
    HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), caption, main, kDialogWaitMs);
    ASSERT_NE(dialog, nullptr) << "command " << command << " opened no dialog";
    for (const Default& d : defaults) {
      if (d.command == command) {
        EXPECT_EQ(Shown(dialog, d.field), d.field.given) << d.field.element;
      }
    }
    // Cancel changes nothing, so the file written at exit must still hold the defaults.
    ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
    ASSERT_TRUE(WaitForWindowGone(dialog));
  }
  ASSERT_TRUE(ExitSandboxQvt());
  const std::string file = sandbox_.ReadSettings();
  for (const Default& d : defaults) {
    // Each default must appear as a whole stored line ending in CRLF, not merely as a substring of
    // another line.
    const std::string line = StoredLine(d.field, d.field.given) + "\r\n";
    EXPECT_NE(file.find(line), std::string::npos) << "QVT.DAT lacks " << line << "\n" << file;
  }
  // With no documents, the exit writes a tab index of -1 and an empty qvtList element.
  EXPECT_NE(file.find("<tabIndex>-1</tabIndex>\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("<qvtList>\r\n</qvtList>\r\n"), std::string::npos) << file;
}

// 5000 characters, each two bytes in the system code page: far beyond the
// 4095 bytes an edit of the dialogs once gave.
std::wstring LongPath() {
  std::wstring path = L"C:\\";
  while (path.size() < 4996) path += L"長いフォルダ名\\";
  path.resize(4996);
  return path + L".exe";
}

TEST_F(OptionDialogs, AFiveThousandCharacterPathSurvivesOkExitAndRestartWhole) {
  const std::wstring path = LongPath();
  ASSERT_EQ(path.size(), 5000u);
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  PostCommand(main, ID_OPTION_OPTIONS);
  HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), L"オプション", main, kDialogWaitMs);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(SetItemText(dialog, IDC_OPTION_VMWARE_PLAYER, path));
  // ASSERT, because if the edit truncated the text, everything after this would test a shorter
  // path.
  ASSERT_EQ(ItemText(dialog, IDC_OPTION_VMWARE_PLAYER), path) << "the edit did not take the text";
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  ASSERT_TRUE(WaitForWindowGone(dialog));
  ASSERT_TRUE(ExitSandboxQvt());
  // The whole 5000-character path must appear inside one VMwarePlayer element of QVT.DAT.
  EXPECT_NE(sandbox_.ReadSettings().find(TextElement("VMwarePlayer", path)), std::string::npos)
      << "QVT.DAT does not hold the whole path";

  main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  PostCommand(main, ID_OPTION_OPTIONS);
  dialog = WaitForDialog(sandbox_.Qvt().Id(), L"オプション", main, kDialogWaitMs);
  ASSERT_NE(dialog, nullptr);
  const std::wstring shown = ItemText(dialog, IDC_OPTION_VMWARE_PLAYER);
  // The lengths are compared separately so that a failure shows them. The full comparison stays an
  // EXPECT_TRUE, so its message does not print both long strings.
  EXPECT_EQ(shown.size(), path.size());
  EXPECT_TRUE(shown == path) << "the path came back changed";
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  EXPECT_TRUE(WaitForWindowGone(dialog));
  EXPECT_TRUE(ExitSandboxQvt());
}

TEST_F(OptionDialogs, BrowseOpensAFileChooserAndItsCancelLeavesThePath) {
  GivenSettings given;
  // The setting is written into QVT.DAT before the start, so the edit begins with a known path
  // that Cancel must leave alone.
  given.elements.push_back({"VMwarePlayer", L"C:\\keep\\me.exe", true});
  ASSERT_TRUE(sandbox_.WriteSettings(given.Text()));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  PostCommand(main, ID_OPTION_OPTIONS);
  HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), L"オプション", main, kDialogWaitMs);
  ASSERT_NE(dialog, nullptr);
  for (int browse : {IDC_OPTION_VMWARE_PLAYER_BROWSE, IDC_OPTION_SECOND_EXECUTE_BROWSE,
                     IDC_OPTION_PREFERENCES_INI_BROWSE}) {
    // All three browse buttons must be enabled; only the first one is pressed below.
    EXPECT_TRUE(IsItemEnabled(dialog, browse)) << "browse button " << browse;
  }

  ASSERT_TRUE(PostButtonClick(dialog, IDC_OPTION_VMWARE_PLAYER_BROWSE));
  // A null caption accepts any dialog owned by the options dialog as the chooser.
  HWND chooser = WaitForDialog(sandbox_.Qvt().Id(), nullptr, dialog, kDialogWaitMs);
  ASSERT_NE(chooser, nullptr) << "参照 opened no file chooser";
  ASSERT_TRUE(PostButtonClick(chooser, IDCANCEL));
  ASSERT_TRUE(WaitForWindowGone(chooser));
  // Cancelling the chooser leaves the edit with the path from the settings file.
  EXPECT_EQ(ItemText(dialog, IDC_OPTION_VMWARE_PLAYER), L"C:\\keep\\me.exe");
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  EXPECT_TRUE(WaitForWindowGone(dialog));
}

}  // namespace
}  // namespace qvt::gui
