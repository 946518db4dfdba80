// The child file name dialog (208).
#include "Dialog.h"
#include "DialogControls.h"
#include "NodeDialogRules.h"
#include "NodeDialogs.h"
#include "resource.h"

namespace qvt::win32 {
namespace {

class CInputNewNameDialog : public CModalDialog {
 public:
  CInputNewNameDialog(const std::wstring& source, const std::wstring& proposal)
      : CModalDialog(IDD_INPUT_NEW_NAME), source_(source), name_(proposal) {}

  const std::wstring& Name() const { return name_; }

 protected:
  void OnInitDialog() override {
    CenterWindowOnOwner(Handle());
    SetControlText(Handle(), IDC_NEW_NAME_SOURCE, source_);
    SetControlText(Handle(), IDC_NEW_NAME_EDIT, name_);
    // The name is what the user came to type; posted, so that it follows
    // the focus the dialog manager gives the first control.
    PostMessageW(Handle(), WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(GetDlgItem(Handle(), IDC_NEW_NAME_EDIT)), TRUE);
  }

  bool OnCommand(WORD id, WORD code) override {
    if (id != IDOK) return CModalDialog::OnCommand(id, code);
    std::wstring accepted;
    const NewNameVerdict verdict =
        JudgeNewName(source_, ControlText(Handle(), IDC_NEW_NAME_EDIT), &accepted);
    if (verdict != NewNameVerdict::kAccept) {
      // The source's own name only wants another look; a name no file can
      // carry is worth a sound.
      RefuseAt(Handle(), IDC_NEW_NAME_EDIT, verdict != NewNameVerdict::kSameAsSource);
      return true;
    }
    name_ = accepted;
    EndDialog(Handle(), IDOK);
    return true;
  }

 private:
  std::wstring source_;
  std::wstring name_;
};

}  // namespace

bool ShowInputNewNameDialog(HWND owner, const std::wstring& source, std::wstring* name) {
  CInputNewNameDialog dialog(source, *name);
  if (dialog.DoModal(owner) != IDOK) return false;
  *name = dialog.Name();
  return true;
}

}  // namespace qvt::win32
