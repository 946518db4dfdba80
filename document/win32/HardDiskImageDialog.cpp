/*
 * A modal dialog edits one disk's parent hint: it opens with the hint given, lets the user browse
 * for a parent file or convert the hint between absolute and relative forms, and on OK keeps the
 * edit's text only when JudgeParentHint accepts it for the disk's path. mode_ carries the hint's
 * form between calls: InitialHintMode sets it from the starting hint, and Browse and Convert pass
 * it to the rule functions, which may change it along with the text.
 * ShowHardDiskImagePropertyDialog copies the hint in and writes it back only on IDOK.
 */
#include "HardDiskImageDialog.h"

#include "Dialog.h"
#include "DialogControls.h"
#include "FileDialogs.h"
#include "NodeDialogRules.h"
#include "ResourceText.h"
#include "StringTable.h"
#include "resource.h"

namespace qvt::win32 {
namespace {

class CHardDiskImagePropertyDialog : public CModalDialog {
 public:
  CHardDiskImagePropertyDialog(const std::wstring& diskPath, const std::wstring& hint)
      : CModalDialog(IDD_HARD_DISK_IMAGE_PROPERTY), diskPath_(diskPath), hint_(hint) {}

  const std::wstring& Hint() const { return hint_; }

 protected:
  void OnInitDialog() override {
    CenterWindowOnOwner(Handle());
    // mode_ has to be set here, before any Browse or Convert reads and updates it.
    mode_ = InitialHintMode(hint_);
    SetControlText(Handle(), IDC_HDD_PARENT_HINT, hint_);
  }

  bool OnCommand(WORD id, WORD code) override {
    switch (id) {
      case IDC_HDD_PARENT_HINT_BROWSE:
        if (code == BN_CLICKED) Browse();
        return true;
      case IDC_HDD_TO_ABSOLUTE:
      case IDC_HDD_TO_RELATIVE:
        if (code == BN_CLICKED) Convert(id == IDC_HDD_TO_ABSOLUTE);
        return true;
      case IDOK: {
        const std::wstring text = ControlText(Handle(), IDC_HDD_PARENT_HINT);
        // A refused hint keeps the dialog open; hint_ stays as it was until a text is accepted.
        if (JudgeParentHint(diskPath_, text) != HintVerdict::kAccept) {
          RefuseAt(Handle(), IDC_HDD_PARENT_HINT, true);
          return true;
        }
        hint_ = text;
        EndDialog(Handle(), IDOK);
        return true;
      }
      default:
        return CModalDialog::OnCommand(id, code);
    }
  }

 private:
  void Browse() {
    FileDialogRequest request;
    request.filter = LoadResourceText(IDS_FILTER_VMDK);
    std::wstring chosen;
    if (!ChooseFileToOpen(Handle(), request, &chosen)) return;
    std::wstring text = ControlText(Handle(), IDC_HDD_PARENT_HINT);
    // The edit is rewritten only when ApplyBrowsedParent reports a result; a cancelled file dialog
    // has already returned above.
    if (ApplyBrowsedParent(diskPath_, chosen, &mode_, &text)) {
      SetControlText(Handle(), IDC_HDD_PARENT_HINT, text);
    }
  }

  void Convert(bool toAbsolute) {
    // Works from the edit's current text, not hint_, so text typed since opening is what gets
    // converted; the result is written back in either case.
    std::wstring text = ControlText(Handle(), IDC_HDD_PARENT_HINT);
    if (toAbsolute) {
      ConvertHintToAbsolute(diskPath_, &mode_, &text);
    } else {
      ConvertHintToRelative(diskPath_, &mode_, &text);
    }
    SetControlText(Handle(), IDC_HDD_PARENT_HINT, text);
  }

  std::wstring diskPath_;
  std::wstring hint_;
  // Replaced in OnInitDialog from the starting hint.
  HintPathMode mode_ = HintPathMode::kRelative;
};

}  // namespace

bool ShowHardDiskImagePropertyDialog(HWND owner, const std::wstring& diskPath,
                                     std::wstring* hint) {
  CHardDiskImagePropertyDialog dialog(diskPath, *hint);
  if (dialog.DoModal(owner) != IDOK) return false;
  *hint = dialog.Hint();
  return true;
}

}  // namespace qvt::win32
