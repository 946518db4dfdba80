// The folder information (217) and tab edit (204) dialogs: one absolute
// path, and whether it is stored as it is or in its relative form.
#include <utility>

#include "Dialog.h"
#include "DialogControls.h"
#include "NodeDialogRules.h"
#include "NodeDialogs.h"
#include "resource.h"

namespace qvt::win32 {
namespace {

// One class serves both templates: folder information has the path and its radio pair, tab edit
// adds a title edit, marked by hasTitle_. fields_ and title_ are copies, so Cancel leaves the
// caller's data as it was.
class CSelectPathTypeDialog : public CModalDialog {
 public:
  // `title` null: the template has no title edit.
  CSelectPathTypeDialog(int templateId, PathTypeFields fields, const std::wstring* title)
      : CModalDialog(templateId), fields_(std::move(fields)), hasTitle_(title != nullptr) {
    if (title != nullptr) title_ = *title;
  }

  const PathTypeFields& Fields() const { return fields_; }
  const std::wstring& Title() const { return title_; }

 protected:
  void OnInitDialog() override {
    CenterWindowOnOwner(Handle());
    if (hasTitle_) SetControlText(Handle(), IDC_TAB_EDIT_TITLE, title_);
    SetControlText(Handle(), IDC_PATH_ABSOLUTE_TEXT, fields_.absolutePath);
    // PathTypeOpensAbsolute picks the starting radio and PathTypeRadiosEnabled whether the user
    // may change it; disabled radios still give their state on OK.
    const bool absolute = PathTypeOpensAbsolute(fields_);
    // Each on its own: the ids of the pair are not in order, which
    // CheckRadioButton's range needs.
    CheckDlgButton(Handle(), IDC_PATH_STORE_ABSOLUTE, absolute ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(Handle(), IDC_PATH_STORE_RELATIVE, absolute ? BST_UNCHECKED : BST_CHECKED);
    const bool enabled = PathTypeRadiosEnabled(fields_);
    EnableControl(Handle(), IDC_PATH_STORE_ABSOLUTE, enabled);
    EnableControl(Handle(), IDC_PATH_STORE_RELATIVE, enabled);
    // Fills the stored-form line for the starting choice, so it matches the radios before any
    // click.
    ShowStoredText();
  }

  bool OnCommand(WORD id, WORD code) override {
    switch (id) {
      case IDC_PATH_STORE_ABSOLUTE:
      case IDC_PATH_STORE_RELATIVE:
        // Each click recomputes the shown stored form from the same fields_ and the new radio
        // state.
        if (code == BN_CLICKED) ShowStoredText();
        return true;
      case IDOK:
        // OK makes no checks: only the title and the radio state are written back, and this class
        // never changes absolutePath.
        if (hasTitle_) title_ = ControlText(Handle(), IDC_TAB_EDIT_TITLE);
        fields_.storeAbsolute = AbsoluteChecked();
        EndDialog(Handle(), IDOK);
        return true;
      default:
        return CModalDialog::OnCommand(id, code);
    }
  }

 private:
  bool AbsoluteChecked() const {
    return IsDlgButtonChecked(Handle(), IDC_PATH_STORE_ABSOLUTE) == BST_CHECKED;
  }
  void ShowStoredText() {
    SetControlText(Handle(), IDC_PATH_STORED_TEXT, PathTypeStoredText(fields_, AbsoluteChecked()));
  }

  PathTypeFields fields_;
  bool hasTitle_;
  std::wstring title_;
};

}  // namespace

bool ShowFolderInfoDialog(HWND owner, PathTypeFields* fields) {
  CSelectPathTypeDialog dialog(IDD_FOLDER_INFO, *fields, nullptr);
  if (dialog.DoModal(owner) != IDOK) return false;
  *fields = dialog.Fields();
  return true;
}

bool ShowTabEditDialog(HWND owner, TabEditFields* fields) {
  // The title pointer is read only in the constructor; the caller's title and path are both
  // replaced only on IDOK.
  CSelectPathTypeDialog dialog(IDD_TAB_EDIT, fields->path, &fields->title);
  if (dialog.DoModal(owner) != IDOK) return false;
  fields->title = dialog.Title();
  fields->path = dialog.Fields();
  return true;
}

}  // namespace qvt::win32
