// The three option dialogs as a user meets them: each shows what QVT.DAT
// held at start, takes typed values on OK (and nothing on Cancel), and QVT
// writes them to QVT.DAT at exit and shows them again after a restart.
#include <ostream>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "OptionFields.h"
#include "RunningQvt.h"
#include "SettingsText.h"
#include "resource.h"

namespace qvt::gui {
namespace {
// One parameter of the suite: `name` is the test-name suffix and what PrintTo shows, `command` is
// the menu command posted to open the dialog, `caption` is the title Open waits for, `templateId`
// only names the screenshot file, and `fields` lists each setting with the value QVT.DAT gives and
// the value the test types.
struct OptionDialog {
  const char* name;
  UINT command;
  int templateId;
  const wchar_t* caption;
  std::vector<Field> fields;
};

// Given values differ from the defaults and typed values from the given
// ones, so that a value that was not read, not taken or not written shows.
const std::vector<OptionDialog>& AllOptionDialogs() {
  // A function-local static built on the first call, so the returned reference stays valid for
  // ValuesIn and for every test that reads its parameter from it. Some values carry characters
  // that are special in markup, such as "Run & check <now>". The expected stored line then depends
  // on how TextElement writes them, and QVT must write them the same way. Some edits go from a
  // path to empty or from empty to a path, so empty text is covered in both directions.
  static const std::vector<OptionDialog> dialogs = {
      {"Options",
       ID_OPTION_OPTIONS,
       IDD_OPTION,
       L"オプション",
       {
           {IDC_OPTION_VMWARE_PLAYER, 0, FieldKind::kEdit, "VMwarePlayer",
            L"C:\\Program Files\\VMware\\vmplayer.exe", L"D:\\仮想マシン\\Player 2\\vmplayer.exe"},
           {IDC_OPTION_SECOND_EXECUTE, 0, FieldKind::kEdit, "secondExecute", L"C:\\tools\\first.exe",
            L"E:\\ツール\\second run.exe"},
           {IDC_OPTION_SECOND_EXECUTE_LEAF_ONLY, 0, FieldKind::kCheck, "secondExecuteLeafNodeOnly",
            L"0", L"1"},
           {IDC_OPTION_SECOND_EXECUTE_NAME, 0, FieldKind::kEdit, "secondExecuteName", L"別の実行(&B)",
            L"Run & check <now>"},
           {IDC_OPTION_SHELL_EXECUTE, IDC_OPTION_CREATE_PROCESS, FieldKind::kRadioPair,
            "executeFunction", L"1", L"0"},
           {IDC_OPTION_RENAME_VMX_EXTENSION, 0, FieldKind::kCheck, "renameVmxExtension", L"1", L"0"},
           {IDC_OPTION_FILE_DELETE_ALLOW_UNDO, 0, FieldKind::kCheck, "fileDeleteAllowUndo", L"0", L"1"},
           {IDC_OPTION_SET_DISPLAY_NAME, 0, FieldKind::kCheck, "setDisplayName", L"0", L"1"},
           {IDC_OPTION_CREATE_INDEPENDENT_DISK_CHILD, 0, FieldKind::kCheck,
            "createIndependentDiskChild", L"1", L"0"},
           {IDC_OPTION_PREVENT_FRAGMENT, 0, FieldKind::kCheck, "preventFragment", L"0", L"1"},
           {IDC_OPTION_PREFERENCES_INI, 0, FieldKind::kEdit, "preferencesIni",
            L"C:\\Users\\qvt\\AppData\\Roaming\\VMware\\preferences.ini", L""},
       }},
      {"Options2",
       ID_OPTION_PATH_KIND,
       IDD_OPTION2,
       L"オプション2",
       {
           {IDC_OPTION2_DAT_QVT_ABSOLUTE, IDC_OPTION2_DAT_QVT_RELATIVE, FieldKind::kRadioPair,
            "datQvtAbsolute", L"0", L"1"},
           {IDC_OPTION2_QVT_NODE_ABSOLUTE, IDC_OPTION2_QVT_NODE_RELATIVE, FieldKind::kRadioPair,
            "qvtNodeAbsolute", L"1", L"0"},
       }},
      {"HardDiskExecute",
       ID_OPTION_HARD_DISK_EXECUTE,
       IDD_HARD_DISK_EXECUTE_OPTION,
       L"ハードディスク実行オプション",
       {
           {IDC_HDD_EXECUTE1_PATH, 0, FieldKind::kEdit, "hardDiskExecute1Path", L"C:\\hdd\\one.exe",
            L"F:\\ディスク\\check disk.exe"},
           {IDC_HDD_EXECUTE1_LEAF_ONLY, 0, FieldKind::kCheck, "hardDiskExecute1LeafNodeOnly", L"1",
            L"0"},
           {IDC_HDD_EXECUTE1_NAME, 0, FieldKind::kEdit, "hardDiskExecute1Name", L"検査(&K)",
            L"Defrag"},
           {IDC_HDD_EXECUTE2_PATH, 0, FieldKind::kEdit, "hardDiskExecute2Path", L"", L"C:\\two.exe"},
           {IDC_HDD_EXECUTE2_LEAF_ONLY, 0, FieldKind::kCheck, "hardDiskExecute2LeafNodeOnly", L"0",
            L"1"},
           {IDC_HDD_EXECUTE2_NAME, 0, FieldKind::kEdit, "hardDiskExecute2Name", L"Two", L"二番目"},
       }},
  };
  return dialogs;
}

// Lets GoogleTest print a parameter by its name instead of dumping its bytes in failure messages.
void PrintTo(const OptionDialog& dialog, std::ostream* os) { *os << dialog.name; }
// Builds the start file from each field's given value, in the dialog's order. The flag is true
// only for edit fields, which is the same split StoredLine makes between TextElement and
// ValueElement.
GivenSettings GivenFile(const OptionDialog& dialog) {
  GivenSettings given;
  for (const Field& field : dialog.fields) {
    given.elements.push_back({field.element, field.given, field.kind == FieldKind::kEdit});
  }
  return given;
}

// Uses EXPECT rather than ASSERT so that every mismatching field is reported in one run. Each
// report is tagged with the element, the control id and the stage named by `when`.
void ExpectShows(HWND dialog, const OptionDialog& option, bool typed, const char* when) {
  for (const Field& field : option.fields) {
    EXPECT_EQ(Shown(dialog, field), typed ? field.typed : field.given)
        << field.element << " (control " << field.id << ") " << when;
  }
}

// Each expected line is searched for with a CRLF after it, so a value cannot match the start of a
// longer value on the same line. The order of the lines in the file is not checked.
void ExpectStored(const std::string& file, const OptionDialog& option, bool typed) {
  for (const Field& field : option.fields) {
    const std::string line = StoredLine(field, typed ? field.typed : field.given);
    EXPECT_NE(file.find(line + "\r\n"), std::string::npos)
        << "QVT.DAT lacks the line " << line << "\nQVT.DAT:\n" << file;
  }
}

// Its helpers read GetParam, so they work only inside the TEST_P bodies of this suite; the sandbox
// itself comes from QvtSandboxTest.
class OptionDialogTest : public QvtSandboxTest,
                         public testing::WithParamInterface<OptionDialog> {
 protected:
  // Opens the dialog from its menu command; nullptr after a failure.
  HWND Open(HWND main) {
    // Posting returns at once. The dialog is then looked for in QVT's process by its caption, with
    // the main window passed along, for up to kDialogWaitMs.
    PostCommand(main, GetParam().command);
    HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), GetParam().caption, main, kDialogWaitMs);
    // ADD_FAILURE is used because an ASSERT cannot appear in a function that returns a value;
    // callers ASSERT_NE on the nullptr to stop the test.
    if (dialog == nullptr) ADD_FAILURE() << "the dialog did not open from its menu command";
    return dialog;
  }
  void Close(HWND dialog, int button) {
    // A failed ASSERT here returns only from Close; the calling test goes on with its next step.
    ASSERT_TRUE(PostButtonClick(dialog, button));
    // Waiting for the window to go keeps the next Open, which searches by caption, from finding
    // this same dialog still standing.
    EXPECT_TRUE(WaitForWindowGone(dialog)) << "the dialog stayed open after button " << button;
  }
  HWND StartWithGivenFile() {
    // The file must be in place before QVT starts, because the dialog is expected to show what
    // QVT.DAT held at start. A failed write is recorded, but QVT is still started.
    EXPECT_TRUE(sandbox_.WriteSettings(GivenFile(GetParam()).Text()));
    return StartSandboxQvt();
  }
  // Types every field in list order; a field that takes no typing is recorded and the rest are
  // still typed.
  void TypeAll(HWND dialog) {
    for (const Field& field : GetParam().fields) {
      EXPECT_TRUE(Type(dialog, field, field.typed)) << field.element << " took no typing";
    }
  }
};

TEST_P(OptionDialogTest, ShowsTheFileAndKeepsTypedValuesAfterOkExitAndRestart) {
  const OptionDialog& option = GetParam();
  HWND main = StartWithGivenFile();
  ASSERT_NE(main, nullptr);
  HWND dialog = Open(main);
  ASSERT_NE(dialog, nullptr);
  ExpectShows(dialog, option, false, "from the QVT.DAT given at start");

  // Centred on the main window.
  RECT owner;
  RECT box;
  GetWindowRect(main, &owner);
  GetWindowRect(dialog, &box);
  // The 2-pixel tolerance absorbs the rounding of halved coordinates. For example, a dialog 301
  // pixels wide centred on a 400-pixel-wide owner can sit half a pixel off in either direction.
  EXPECT_NEAR((box.left + box.right) / 2, (owner.left + owner.right) / 2, 2);
  EXPECT_NEAR((box.top + box.bottom) / 2, (owner.top + owner.bottom) / 2, 2);

  TypeAll(dialog);
  ExpectShows(dialog, option, true, "after typing");
  std::wstring error;
  // Named by template id, for example option-dialog-<id>.png under ArtifactDirectory. A failed
  // save is recorded with its error text and does not stop the test.
  const std::wstring shot = ArtifactDirectory() + L"\\option-dialog-" +
                            std::to_wstring(option.templateId) + L".png";
  EXPECT_TRUE(SaveWindowPng(dialog, shot, &error)) << testing::PrintToString(error);
  Close(dialog, IDOK);

  // Reopening after OK, before any exit, shows that QVT took the values into memory and not only
  // into the file.
  dialog = Open(main);
  ASSERT_NE(dialog, nullptr);
  ExpectShows(dialog, option, true, "when opened again after OK");
  // Cancel leaves this opening without effect, so only the values taken by OK reach the file at
  // exit.
  Close(dialog, IDCANCEL);
  // An ASSERT, because QVT.DAT is written at exit and reading it is only meaningful once the exit
  // succeeded.
  ASSERT_TRUE(ExitSandboxQvt());
  ExpectStored(sandbox_.ReadSettings(), option, true);

  // No file is written this time, so the dialog can only show what QVT itself stored at the
  // previous exit.
  main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  dialog = Open(main);
  ASSERT_NE(dialog, nullptr);
  ExpectShows(dialog, option, true, "after OK, exit and restart");
  Close(dialog, IDCANCEL);
  EXPECT_TRUE(ExitSandboxQvt());
}

// Typing followed by Cancel, and then by Escape, must each leave the given values both in the
// dialog and in QVT.DAT at exit. The file check proves that neither path reached the disk.
TEST_P(OptionDialogTest, CancelAndEscapeKeepEveryValue) {
  const OptionDialog& option = GetParam();
  HWND main = StartWithGivenFile();
  ASSERT_NE(main, nullptr);
  HWND dialog = Open(main);
  ASSERT_NE(dialog, nullptr);
  TypeAll(dialog);
  Close(dialog, IDCANCEL);

  dialog = Open(main);
  ASSERT_NE(dialog, nullptr);
  ExpectShows(dialog, option, false, "after typing and Cancel");
  TypeAll(dialog);
  ASSERT_TRUE(PressKeys(dialog, {VK_ESCAPE}));
  // ASSERT here, unlike Close, because the test is about Escape closing the dialog; without that,
  // the next Open could find the old window.
  ASSERT_TRUE(WaitForWindowGone(dialog)) << "Escape did not close the dialog";

  dialog = Open(main);
  ASSERT_NE(dialog, nullptr);
  ExpectShows(dialog, option, false, "after typing and Escape");
  Close(dialog, IDCANCEL);
  ASSERT_TRUE(ExitSandboxQvt());
  ExpectStored(sandbox_.ReadSettings(), option, false);
}

// One instance per entry of AllOptionDialogs. The lambda makes the suffix the dialog's name,
// giving for example EachDialog/OptionDialogTest.CancelAndEscapeKeepEveryValue/Options.
INSTANTIATE_TEST_SUITE_P(EachDialog, OptionDialogTest, testing::ValuesIn(AllOptionDialogs()),
                         [](const testing::TestParamInfo<OptionDialog>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

}  // namespace
}  // namespace qvt::gui
