// The node property dialog (202) and the commands of its disk list.
#include <utility>

#include "Clipboard.h"
#include "Dialog.h"
#include "DialogControls.h"
#include "HardDiskImageDialog.h"
#include "HardDiskProperty.h"
#include "NodeDialogRules.h"
#include "NodeDialogs.h"
#include "resource.h"

namespace qvt::win32 {
namespace {

// The hard disk property command's questions, owned by the property dialog.
class CDialogDiskUi : public IHardDiskPropertyUi {
 public:
  // Forwards the hard disk property command's messages and hint editing to Windows dialogs owned
  // by the property dialog, so each stays modal over it.
  explicit CDialogDiskUi(HWND owner) : owner_(owner) {}
  int ShowMessage(int captionId, int textId, MessageKind kind,
                  const std::wstring& insert) override {
    return ShowStringTableMessage(owner_, captionId, textId, kind, insert);
  }
  bool EditParentHint(const std::wstring& diskPath, std::wstring* hint) override {
    return ShowHardDiskImagePropertyDialog(owner_, diskPath, hint);
  }

 private:
  HWND owner_;
};

// fields_ is a copy of the caller's fields; it reaches the caller only when OK is accepted.
class CPropertyDialog : public CModalDialog {
 public:
  explicit CPropertyDialog(PropertyFields fields)
      : CModalDialog(IDD_PROPERTY), fields_(std::move(fields)) {}

  const PropertyFields& Fields() const { return fields_; }

 protected:
  void OnInitDialog() override;
  bool OnCommand(WORD id, WORD code) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  void EnablePositionEdits();
  void AcceptOrRefuse();
  void ShowDiskMenu(HWND list, LPARAM screenPoint);
  // The selected entry of the disk list; -1 for none.
  int SelectedDisk() const;

  PropertyFields fields_;
};

void CPropertyDialog::OnInitDialog() {
  CenterWindowOnOwner(Handle());
  SetControlText(Handle(), IDC_PROPERTY_TITLE, fields_.title);
  SetControlText(Handle(), IDC_PROPERTY_VMX_FILE, fields_.vmxFile);
  // The list's indices are later passed to DiskListFullPath and compared with hardDiskList.size(),
  // so the code treats entry i as hardDiskList[i].
  for (const std::wstring& disk : fields_.hardDiskList) {
    SendDlgItemMessageW(Handle(), IDC_PROPERTY_DISK_LIST, LB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(disk.c_str()));
  }
  SetControlText(Handle(), IDC_PROPERTY_EXPLANATION, fields_.explanation);
  CheckDlgButton(Handle(), IDC_PROPERTY_WINDOW_POSITION,
                 fields_.hasWindowPos ? BST_CHECKED : BST_UNCHECKED);
  SetControlText(Handle(), IDC_PROPERTY_WINDOW_X, WindowXText(fields_));
  SetControlText(Handle(), IDC_PROPERTY_WINDOW_Y, WindowYText(fields_));
  // The position edits follow the checkbox from the start, not only after a click.
  EnablePositionEdits();
}

void CPropertyDialog::EnablePositionEdits() {
  const bool on = IsDlgButtonChecked(Handle(), IDC_PROPERTY_WINDOW_POSITION) == BST_CHECKED;
  EnableControl(Handle(), IDC_PROPERTY_WINDOW_X, on);
  EnableControl(Handle(), IDC_PROPERTY_WINDOW_Y, on);
}

// Reads every control into a PropertyInput and lets ApplyPropertyInput judge it and update
// fields_; a bad X or Y keeps the dialog open with that edit focused and beeps.
void CPropertyDialog::AcceptOrRefuse() {
  PropertyInput input;
  input.title = ControlText(Handle(), IDC_PROPERTY_TITLE);
  input.explanation = ControlText(Handle(), IDC_PROPERTY_EXPLANATION);
  input.positionChecked =
      IsDlgButtonChecked(Handle(), IDC_PROPERTY_WINDOW_POSITION) == BST_CHECKED;
  input.xText = ControlText(Handle(), IDC_PROPERTY_WINDOW_X);
  input.yText = ControlText(Handle(), IDC_PROPERTY_WINDOW_Y);
  switch (ApplyPropertyInput(input, &fields_)) {
    case PropertyVerdict::kBadX:
      RefuseAt(Handle(), IDC_PROPERTY_WINDOW_X, true);
      return;
    case PropertyVerdict::kBadY:
      RefuseAt(Handle(), IDC_PROPERTY_WINDOW_Y, true);
      return;
    case PropertyVerdict::kAccept:
      EndDialog(Handle(), IDOK);
      return;
  }
}

int CPropertyDialog::SelectedDisk() const {
  const LRESULT index = SendDlgItemMessageW(Handle(), IDC_PROPERTY_DISK_LIST, LB_GETCURSEL, 0, 0);
  return index == LB_ERR ? -1 : static_cast<int>(index);
}

bool CPropertyDialog::OnCommand(WORD id, WORD code) {
  switch (id) {
    case IDOK:
      AcceptOrRefuse();
      return true;
    case IDC_PROPERTY_WINDOW_POSITION:
      if (code == BN_CLICKED) EnablePositionEdits();
      return true;
    // Reached from the popup through ShowDiskMenu or by any WM_COMMAND with this id; with no
    // selection or an empty full path nothing is copied, and a failed clipboard write is ignored.
    case ID_HARDDISKIMAGE_COPY_PATH: {
      const int disk = SelectedDisk();
      if (disk < 0) return true;
      const std::wstring path = DiskListFullPath(fields_, static_cast<std::size_t>(disk));
      if (!path.empty()) SetClipboardUnicodeText(Handle(), path);
      return true;
    }
    case ID_HARDDISKIMAGE_PROPERTY: {
      const int disk = SelectedDisk();
      if (disk < 0) return true;
      const std::wstring path = DiskListFullPath(fields_, static_cast<std::size_t>(disk));
      if (path.empty()) return true;
      // The UI object lives only for this command; RunHardDiskProperty's result is not used.
      CDialogDiskUi ui(Handle());
      RunHardDiskProperty(path, ui);
      return true;
    }
    default:
      return CModalDialog::OnCommand(id, code);
  }
}

bool CPropertyDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  // Only a context menu on the disk list is handled here; any other message returns false.
  if (message != WM_CONTEXTMENU) return false;
  HWND list = GetDlgItem(Handle(), IDC_PROPERTY_DISK_LIST);
  if (reinterpret_cast<HWND>(wParam) != list) return false;
  ShowDiskMenu(list, lParam);
  *result = 0;
  return true;
}

void CPropertyDialog::ShowDiskMenu(HWND list, LPARAM screenPoint) {
  // The words are read as signed, so a point left of or above the primary monitor stays negative;
  // -1,-1 marks a request from the keyboard.
  POINT screen{static_cast<short>(LOWORD(screenPoint)), static_cast<short>(HIWORD(screenPoint))};
  int index = -1;
  if (screen.x == -1 && screen.y == -1) {
    // From the keyboard: at the selected entry, if there is one.
    index = SelectedDisk();
    RECT item{};
    if (index < 0 || SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index),
                                  reinterpret_cast<LPARAM>(&item)) == LB_ERR) {
      return;
    }
    // The menu opens at the centre of the selected entry: an entry spanning 0 to 200 across and 16
    // to 32 down gives 100,24 in list coordinates before conversion to the screen.
    screen = POINT{item.left + (item.right - item.left) / 2, item.top + (item.bottom - item.top) / 2};
    ClientToScreen(list, &screen);
  } else {
    POINT client = screen;
    ScreenToClient(list, &client);
    // LB_ITEMFROMPOINT takes list client coordinates, hence the conversion above.
    const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(client.x, client.y));
    // The high word says the point lies outside every entry.
    if (HIWORD(hit) != 0) return;
    index = LOWORD(hit);
    // An index beyond the disks is ignored, so DiskListFullPath is never asked about it.
    if (index >= static_cast<int>(fields_.hardDiskList.size())) return;
    // A right-click selects the entry under it and focuses the list, so the command that follows
    // acts on that entry through SelectedDisk.
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SetFocus(list);
  }

  HMENU menus = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_POPUP_MENUS));
  if (menus == nullptr) return;
  HMENU popup = GetSubMenu(menus, IDR_POPUP_HARDDISKIMAGE_INDEX);
  // TPM_RETURNCMD makes TrackPopupMenu return the chosen id instead of posting WM_COMMAND; 0 means
  // dismissed, and is also used when the submenu is missing.
  const int chosen =
      popup == nullptr ? 0
                       : static_cast<int>(TrackPopupMenu(
                             popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x,
                             screen.y, 0, Handle(), nullptr));
  // Destroying the loaded menu also frees its submenus, so it comes after tracking and before the
  // command runs.
  DestroyMenu(menus);
  // The choice is dispatched straight to OnCommand with code 0, which the disk commands do not
  // look at.
  if (chosen != 0) OnCommand(static_cast<WORD>(chosen), 0);
}

}  // namespace

// Fields are copied in and written back only on IDOK.
bool ShowPropertyDialog(HWND owner, PropertyFields* fields) {
  CPropertyDialog dialog(*fields);
  if (dialog.DoModal(owner) != IDOK) return false;
  *fields = dialog.Fields();
  return true;
}

}  // namespace qvt::win32
