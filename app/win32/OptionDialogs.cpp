#include "OptionDialogs.h"

#include <commdlg.h>

#include <cstddef>
#include <string>
#include <utility>

#include "Dialog.h"
#include "FileDialogs.h"
#include "OptionDialogFields.h"
#include "ResourceText.h"
#include "StringTable.h"

namespace qvt::win32 {
namespace {

// A dialog whose controls show a DialogFields: filled when it opens, read
// back whole on OK. What the fields mean is decided by the caller.
class COptionFieldsDialog : public CModalDialog {
 public:
  COptionFieldsDialog(const DialogLayout& layout, DialogFields fields)
      : CModalDialog(layout.templateId), layout_(layout), fields_(std::move(fields)) {}

  // After OK: the controls as the user left them.
  const DialogFields& Fields() const { return fields_; }

 protected:
  void OnInitDialog() override;
  bool OnCommand(WORD id, WORD code) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  void ShowFields();
  void ReadFields();
  void Browse(int editId);
  std::wstring EditText(int editId) const;

  const DialogLayout& layout_;
  DialogFields fields_;
};

void COptionFieldsDialog::OnInitDialog() {
  CenterWindowOnOwner(Handle());
  ShowFields();
}

void COptionFieldsDialog::ShowFields() {
  for (const auto& edit : fields_.edits) {
    // Paths and names of any length may be typed, not only the edit's
    // default of 32767 characters.
    SendDlgItemMessageW(Handle(), edit.first, EM_SETLIMITTEXT, 0, 0);
    SetDlgItemTextW(Handle(), edit.first, edit.second.c_str());
  }
  for (const auto& check : fields_.checks) {
    CheckDlgButton(Handle(), check.first, check.second ? BST_CHECKED : BST_UNCHECKED);
  }
}

std::wstring COptionFieldsDialog::EditText(int editId) const {
  HWND edit = GetDlgItem(Handle(), editId);
  if (edit == nullptr) return std::wstring();
  const int length = GetWindowTextLengthW(edit);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(edit, &text[0], length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

// A control the template lacks keeps its value from the record.
void COptionFieldsDialog::ReadFields() {
  for (auto& edit : fields_.edits) {
    if (GetDlgItem(Handle(), edit.first) != nullptr) edit.second = EditText(edit.first);
  }
  for (auto& check : fields_.checks) {
    if (GetDlgItem(Handle(), check.first) != nullptr) {
      check.second = IsDlgButtonChecked(Handle(), check.first) == BST_CHECKED;
    }
  }
}

void COptionFieldsDialog::Browse(int editId) {
  FileDialogRequest request;
  request.filter = LoadResourceText(IDS_FILTER_ALL_FILES);
  request.initialPath = EditText(editId);
  std::wstring path;
  if (!ChooseFileToOpen(Handle(), request, &path)) {
    // The chooser refuses to open on a text it cannot take as a file name;
    // then it starts empty rather than not at all.
    if (CommDlgExtendedError() == 0 || request.initialPath.empty()) return;
    request.initialPath.clear();
    if (!ChooseFileToOpen(Handle(), request, &path)) return;
  }
  SetDlgItemTextW(Handle(), editId, path.c_str());
}

bool COptionFieldsDialog::OnCommand(WORD id, WORD code) {
  if (id == IDOK) {
    ReadFields();
    EndDialog(Handle(), IDOK);
    return true;
  }
  if (code == BN_CLICKED) {
    for (const BrowseBinding& browse : layout_.browses) {
      if (browse.button == id) {
        Browse(browse.edit);
        return true;
      }
    }
  }
  return CModalDialog::OnCommand(id, code);
}

bool COptionFieldsDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                    INT_PTR* result) {
  if (message != WM_CTLCOLORSTATIC || layout_.warningStatic == 0 ||
      GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != layout_.warningStatic) {
    return false;
  }
  // Red text straight on the dialog's own background.
  HDC dc = reinterpret_cast<HDC>(wParam);
  SetTextColor(dc, RGB(255, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  *result = reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
  return true;
}

// Runs the dialog on a copy of the record's fields; the record changes only
// after OK.
template <typename Record>
bool RunFieldsDialog(HWND owner, const DialogLayout& layout, Record* record,
                     DialogFields (*toFields)(const Record&),
                     void (*apply)(const DialogFields&, Record*)) {
  COptionFieldsDialog dialog(layout, toFields(*record));
  if (dialog.DoModal(owner) != IDOK) return false;
  apply(dialog.Fields(), record);
  return true;
}

}  // namespace

bool RunOptionDialog(HWND owner, qvt::Settings* settings) {
  return RunFieldsDialog(owner, OptionDialogLayout(), settings, &OptionFields,
                         &ApplyOptionFields);
}

bool RunOption2Dialog(HWND owner, qvt::Settings* settings) {
  return RunFieldsDialog(owner, Option2DialogLayout(), settings, &Option2Fields,
                         &ApplyOption2Fields);
}

bool RunHardDiskExecuteDialog(HWND owner, qvt::HardDiskExecuteSettings* settings) {
  return RunFieldsDialog(owner, HardDiskExecuteDialogLayout(), settings, &HardDiskExecuteFields,
                         &ApplyHardDiskExecuteFields);
}

}  // namespace qvt::win32
