// The three option dialogs as a user meets them: each shows what QVT.DAT
// held at start, takes typed values on OK (and nothing on Cancel), and QVT
// writes them to QVT.DAT at exit and shows them again after a restart.
#include <ostream>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "RunningQvt.h"
#include "SettingsText.h"
#include "resource.h"

namespace qvt::gui {
namespace {

// QVT's own windows are up; a dialog opens at once or not at all.
constexpr DWORD kDialogWaitMs = 10000;

enum class Kind { kEdit, kCheck, kRadioPair };

// One setting and its control. A radio pair stores 1 when `id` is checked
// and 0 when `otherId` is.
struct Field {
  int id;
  int otherId;
  Kind kind;
  const char* element;
  std::wstring given;
  std::wstring typed;
};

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
  static const std::vector<OptionDialog> dialogs = {
      {"Options",
       ID_OPTION_OPTIONS,
       IDD_OPTION,
       L"オプション",
       {
           {IDC_OPTION_VMWARE_PLAYER, 0, Kind::kEdit, "VMwarePlayer",
            L"C:\\Program Files\\VMware\\vmplayer.exe", L"D:\\仮想マシン\\Player 2\\vmplayer.exe"},
           {IDC_OPTION_SECOND_EXECUTE, 0, Kind::kEdit, "secondExecute", L"C:\\tools\\first.exe",
            L"E:\\ツール\\second run.exe"},
           {IDC_OPTION_SECOND_EXECUTE_LEAF_ONLY, 0, Kind::kCheck, "secondExecuteLeafNodeOnly",
            L"0", L"1"},
           {IDC_OPTION_SECOND_EXECUTE_NAME, 0, Kind::kEdit, "secondExecuteName", L"別の実行(&B)",
            L"Run & check <now>"},
           {IDC_OPTION_SHELL_EXECUTE, IDC_OPTION_CREATE_PROCESS, Kind::kRadioPair,
            "executeFunction", L"1", L"0"},
           {IDC_OPTION_RENAME_VMX_EXTENSION, 0, Kind::kCheck, "renameVmxExtension", L"1", L"0"},
           {IDC_OPTION_FILE_DELETE_ALLOW_UNDO, 0, Kind::kCheck, "fileDeleteAllowUndo", L"0", L"1"},
           {IDC_OPTION_SET_DISPLAY_NAME, 0, Kind::kCheck, "setDisplayName", L"0", L"1"},
           {IDC_OPTION_CREATE_INDEPENDENT_DISK_CHILD, 0, Kind::kCheck,
            "createIndependentDiskChild", L"1", L"0"},
           {IDC_OPTION_PREVENT_FRAGMENT, 0, Kind::kCheck, "preventFragment", L"0", L"1"},
           {IDC_OPTION_PREFERENCES_INI, 0, Kind::kEdit, "preferencesIni",
            L"C:\\Users\\qvt\\AppData\\Roaming\\VMware\\preferences.ini", L""},
       }},
      {"Options2",
       ID_OPTION_PATH_KIND,
       IDD_OPTION2,
       L"オプション2",
       {
           {IDC_OPTION2_DAT_QVT_ABSOLUTE, IDC_OPTION2_DAT_QVT_RELATIVE, Kind::kRadioPair,
            "datQvtAbsolute", L"0", L"1"},
           {IDC_OPTION2_QVT_NODE_ABSOLUTE, IDC_OPTION2_QVT_NODE_RELATIVE, Kind::kRadioPair,
            "qvtNodeAbsolute", L"1", L"0"},
       }},
      {"HardDiskExecute",
       ID_OPTION_HARD_DISK_EXECUTE,
       IDD_HARD_DISK_EXECUTE_OPTION,
       L"ハードディスク実行オプション",
       {
           {IDC_HDD_EXECUTE1_PATH, 0, Kind::kEdit, "hardDiskExecute1Path", L"C:\\hdd\\one.exe",
            L"F:\\ディスク\\check disk.exe"},
           {IDC_HDD_EXECUTE1_LEAF_ONLY, 0, Kind::kCheck, "hardDiskExecute1LeafNodeOnly", L"1",
            L"0"},
           {IDC_HDD_EXECUTE1_NAME, 0, Kind::kEdit, "hardDiskExecute1Name", L"検査(&K)",
            L"Defrag"},
           {IDC_HDD_EXECUTE2_PATH, 0, Kind::kEdit, "hardDiskExecute2Path", L"", L"C:\\two.exe"},
           {IDC_HDD_EXECUTE2_LEAF_ONLY, 0, Kind::kCheck, "hardDiskExecute2LeafNodeOnly", L"0",
            L"1"},
           {IDC_HDD_EXECUTE2_NAME, 0, Kind::kEdit, "hardDiskExecute2Name", L"Two", L"二番目"},
       }},
  };
  return dialogs;
}

void PrintTo(const OptionDialog& dialog, std::ostream* os) { *os << dialog.name; }

std::wstring CheckText(int state) {
  return state == BST_CHECKED ? L"1" : state == BST_UNCHECKED ? L"0" : L"state " + std::to_wstring(state);
}

// What the dialog shows for the field, in the field's terms.
std::wstring Shown(HWND dialog, const Field& field) {
  switch (field.kind) {
    case Kind::kEdit:
      return ItemText(dialog, field.id);
    case Kind::kCheck:
      return CheckText(ButtonCheck(dialog, field.id));
    case Kind::kRadioPair: {
      const int one = ButtonCheck(dialog, field.id);
      const int zero = ButtonCheck(dialog, field.otherId);
      if (one == BST_CHECKED && zero == BST_UNCHECKED) return L"1";
      if (one == BST_UNCHECKED && zero == BST_CHECKED) return L"0";
      return L"radios " + CheckText(one) + L"/" + CheckText(zero);
    }
  }
  return L"?";
}

// Types the value as a user would: edit text, a click on the check box or
// on the radio button.
bool Type(HWND dialog, const Field& field, const std::wstring& value) {
  switch (field.kind) {
    case Kind::kEdit:
      return SetItemText(dialog, field.id, value);
    case Kind::kCheck:
      return ClickCheckTo(dialog, field.id, value == L"1");
    case Kind::kRadioPair:
      return ClickButtonNow(dialog, value == L"1" ? field.id : field.otherId);
  }
  return false;
}

std::string StoredLine(const Field& field, const std::wstring& value) {
  return field.kind == Kind::kEdit ? TextElement(field.element, value)
                                   : ValueElement(field.element, value);
}

GivenSettings GivenFile(const OptionDialog& dialog) {
  GivenSettings given;
  for (const Field& field : dialog.fields) {
    given.elements.push_back({field.element, field.given, field.kind == Kind::kEdit});
  }
  return given;
}

void ExpectShows(HWND dialog, const OptionDialog& option, bool typed, const char* when) {
  for (const Field& field : option.fields) {
    EXPECT_EQ(Shown(dialog, field), typed ? field.typed : field.given)
        << field.element << " (control " << field.id << ") " << when;
  }
}

void ExpectStored(const std::string& file, const OptionDialog& option, bool typed) {
  for (const Field& field : option.fields) {
    const std::string line = StoredLine(field, typed ? field.typed : field.given);
    EXPECT_NE(file.find(line + "\r\n"), std::string::npos)
        << "QVT.DAT lacks the line " << line << "\nQVT.DAT:\n" << file;
  }
}

class OptionDialogTest : public QvtSandboxTest,
                         public testing::WithParamInterface<OptionDialog> {
 protected:
  // Opens the dialog from its menu command; nullptr after a failure.
  HWND Open(HWND main) {
    PostCommand(main, GetParam().command);
    HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), GetParam().caption, main, kDialogWaitMs);
    if (dialog == nullptr) ADD_FAILURE() << "the dialog did not open from its menu command";
    return dialog;
  }
  void Close(HWND dialog, int button) {
    ASSERT_TRUE(PostButtonClick(dialog, button));
    EXPECT_TRUE(WaitForWindowGone(dialog)) << "the dialog stayed open after button " << button;
  }
  HWND StartWithGivenFile() {
    EXPECT_TRUE(sandbox_.WriteSettings(GivenFile(GetParam()).Text()));
    return StartSandboxQvt();
  }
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
  EXPECT_NEAR((box.left + box.right) / 2, (owner.left + owner.right) / 2, 2);
  EXPECT_NEAR((box.top + box.bottom) / 2, (owner.top + owner.bottom) / 2, 2);

  TypeAll(dialog);
  ExpectShows(dialog, option, true, "after typing");
  std::wstring error;
  const std::wstring shot = ArtifactDirectory() + L"\\option-dialog-" +
                            std::to_wstring(option.templateId) + L".png";
  EXPECT_TRUE(SaveWindowPng(dialog, shot, &error)) << testing::PrintToString(error);
  Close(dialog, IDOK);

  dialog = Open(main);
  ASSERT_NE(dialog, nullptr);
  ExpectShows(dialog, option, true, "when opened again after OK");
  Close(dialog, IDCANCEL);
  ASSERT_TRUE(ExitSandboxQvt());
  ExpectStored(sandbox_.ReadSettings(), option, true);

  main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  dialog = Open(main);
  ASSERT_NE(dialog, nullptr);
  ExpectShows(dialog, option, true, "after OK, exit and restart");
  Close(dialog, IDCANCEL);
  EXPECT_TRUE(ExitSandboxQvt());
}

TEST_P(OptionDialogTest, CancelKeepsEveryValue) {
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
  Close(dialog, IDCANCEL);
  ASSERT_TRUE(ExitSandboxQvt());
  ExpectStored(sandbox_.ReadSettings(), option, false);
}

INSTANTIATE_TEST_SUITE_P(EachDialog, OptionDialogTest, testing::ValuesIn(AllOptionDialogs()),
                         [](const testing::TestParamInfo<OptionDialog>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

using OptionDialogs = QvtSandboxTest;

// Without QVT.DAT every setting has its record default, which the dialogs
// show and the first exit writes; no documents give tab index -1 and an
// empty list.
TEST_F(OptionDialogs, FirstStartShowsAndWritesTheDefaults) {
  struct Default {
    UINT command;
    const wchar_t* caption;
    Field field;
  };
  const std::vector<Default> defaults = {
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_VMWARE_PLAYER, 0, Kind::kEdit, "VMwarePlayer", L"", L""}},
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_SECOND_EXECUTE_LEAF_ONLY, 0, Kind::kCheck, "secondExecuteLeafNodeOnly", L"1",
        L""}},
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_SECOND_EXECUTE_NAME, 0, Kind::kEdit, "secondExecuteName", L"第二実行(&S)", L""}},
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_SHELL_EXECUTE, IDC_OPTION_CREATE_PROCESS, Kind::kRadioPair, "executeFunction",
        L"0", L""}},
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_SET_DISPLAY_NAME, 0, Kind::kCheck, "setDisplayName", L"1", L""}},
      {ID_OPTION_OPTIONS, L"オプション",
       {IDC_OPTION_RENAME_VMX_EXTENSION, 0, Kind::kCheck, "renameVmxExtension", L"0", L""}},
      {ID_OPTION_PATH_KIND, L"オプション2",
       {IDC_OPTION2_DAT_QVT_ABSOLUTE, IDC_OPTION2_DAT_QVT_RELATIVE, Kind::kRadioPair,
        "datQvtAbsolute", L"1", L""}},
      {ID_OPTION_PATH_KIND, L"オプション2",
       {IDC_OPTION2_QVT_NODE_ABSOLUTE, IDC_OPTION2_QVT_NODE_RELATIVE, Kind::kRadioPair,
        "qvtNodeAbsolute", L"0", L""}},
      {ID_OPTION_HARD_DISK_EXECUTE, L"ハードディスク実行オプション",
       {IDC_HDD_EXECUTE1_LEAF_ONLY, 0, Kind::kCheck, "hardDiskExecute1LeafNodeOnly", L"1", L""}},
      {ID_OPTION_HARD_DISK_EXECUTE, L"ハードディスク実行オプション",
       {IDC_HDD_EXECUTE2_LEAF_ONLY, 0, Kind::kCheck, "hardDiskExecute2LeafNodeOnly", L"1", L""}},
  };
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  for (UINT command : {ID_OPTION_OPTIONS, ID_OPTION_PATH_KIND, ID_OPTION_HARD_DISK_EXECUTE}) {
    const wchar_t* caption = nullptr;
    for (const Default& d : defaults) {
      if (d.command == command) caption = d.caption;
    }
    PostCommand(main, command);
    HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), caption, main, kDialogWaitMs);
    ASSERT_NE(dialog, nullptr) << "command " << command << " opened no dialog";
    for (const Default& d : defaults) {
      if (d.command == command) {
        EXPECT_EQ(Shown(dialog, d.field), d.field.given) << d.field.element;
      }
    }
    ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
    ASSERT_TRUE(WaitForWindowGone(dialog));
  }
  ASSERT_TRUE(ExitSandboxQvt());
  const std::string file = sandbox_.ReadSettings();
  for (const Default& d : defaults) {
    const std::string line = StoredLine(d.field, d.field.given) + "\r\n";
    EXPECT_NE(file.find(line), std::string::npos) << "QVT.DAT lacks " << line << "\n" << file;
  }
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
  ASSERT_EQ(ItemText(dialog, IDC_OPTION_VMWARE_PLAYER), path) << "the edit did not take the text";
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  ASSERT_TRUE(WaitForWindowGone(dialog));
  ASSERT_TRUE(ExitSandboxQvt());
  EXPECT_NE(sandbox_.ReadSettings().find(TextElement("VMwarePlayer", path)), std::string::npos)
      << "QVT.DAT does not hold the whole path";

  main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  PostCommand(main, ID_OPTION_OPTIONS);
  dialog = WaitForDialog(sandbox_.Qvt().Id(), L"オプション", main, kDialogWaitMs);
  ASSERT_NE(dialog, nullptr);
  const std::wstring shown = ItemText(dialog, IDC_OPTION_VMWARE_PLAYER);
  EXPECT_EQ(shown.size(), path.size());
  EXPECT_TRUE(shown == path) << "the path came back changed";
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  EXPECT_TRUE(WaitForWindowGone(dialog));
  EXPECT_TRUE(ExitSandboxQvt());
}

TEST_F(OptionDialogs, BrowseOpensAFileChooserAndItsCancelLeavesThePath) {
  GivenSettings given;
  given.elements.push_back({"VMwarePlayer", L"C:\\keep\\me.exe", true});
  ASSERT_TRUE(sandbox_.WriteSettings(given.Text()));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  PostCommand(main, ID_OPTION_OPTIONS);
  HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), L"オプション", main, kDialogWaitMs);
  ASSERT_NE(dialog, nullptr);
  for (int browse : {IDC_OPTION_VMWARE_PLAYER_BROWSE, IDC_OPTION_SECOND_EXECUTE_BROWSE,
                     IDC_OPTION_PREFERENCES_INI_BROWSE}) {
    EXPECT_TRUE(IsItemEnabled(dialog, browse)) << "browse button " << browse;
  }

  ASSERT_TRUE(PostButtonClick(dialog, IDC_OPTION_VMWARE_PLAYER_BROWSE));
  HWND chooser = WaitForDialog(sandbox_.Qvt().Id(), nullptr, dialog, kDialogWaitMs);
  ASSERT_NE(chooser, nullptr) << "参照 opened no file chooser";
  ASSERT_TRUE(PostButtonClick(chooser, IDCANCEL));
  ASSERT_TRUE(WaitForWindowGone(chooser));
  EXPECT_EQ(ItemText(dialog, IDC_OPTION_VMWARE_PLAYER), L"C:\\keep\\me.exe");
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  EXPECT_TRUE(WaitForWindowGone(dialog));
}

}  // namespace
}  // namespace qvt::gui
