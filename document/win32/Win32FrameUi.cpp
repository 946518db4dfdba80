#include "Win32FrameUi.h"

#include <shlobj.h>

#include <vector>

#include "../../resources/resource.h"
#include "Clipboard.h"
#include "DialogControls.h"
#include "MessageText.h"
#include "NodeDialogs.h"
#include "ProgressDialog.h"

namespace qvt::win32 {
namespace {

// Starts the chooser at the folder given through `data`.
int CALLBACK BrowseCallback(HWND chooser, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data != 0) {
    SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, data);
  }
  return 0;
}

// Applies the plan to the node popup; the hard-disk submenu is appended
// when it has entries. False when a menu could not be made.
bool ApplyPlan(HMENU popup, const NodeMenuPlan& plan) {
  for (const auto& [id, enabled] : plan.states.states) {
    EnableMenuItem(popup, static_cast<UINT>(id), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  }
  MENUITEMINFOW text{};
  text.cbSize = sizeof(text);
  text.fMask = MIIM_STRING;
  text.dwTypeData = const_cast<wchar_t*>(plan.secondRunText.c_str());
  SetMenuItemInfoW(popup, ID_NODE_SECOND_RUN, FALSE, &text);
  if (plan.hardDisks.empty()) return true;

  HMENU disks = CreatePopupMenu();
  if (disks == nullptr) return false;
  for (const HardDiskMenuPopup& disk : plan.hardDisks) {
    HMENU executables = CreatePopupMenu();
    if (executables == nullptr) {
      DestroyMenu(disks);
      return false;
    }
    bool filled = true;
    for (const MenuEntry& entry : disk.items) {
      filled =
          filled && AppendMenuW(executables, MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED),
                                static_cast<UINT_PTR>(entry.id), entry.text.c_str());
    }
    if (!filled || !AppendMenuW(disks, MF_POPUP, reinterpret_cast<UINT_PTR>(executables),
                                disk.title.c_str())) {
      DestroyMenu(executables);
      DestroyMenu(disks);
      return false;
    }
  }
  AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  if (!AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(disks),
                   plan.hardDiskTitle.c_str())) {
    DestroyMenu(disks);
    return false;
  }
  return true;
}

}  // namespace

HWND Win32FrameUi::DialogOwner() const {
  if (frameWindow_ == nullptr) return nullptr;
  HWND top = GetAncestor(frameWindow_, GA_ROOT);
  return top != nullptr ? top : frameWindow_;
}

int Win32FrameUi::ShowMessage(int captionId, int textId, MessageKind kind,
                              const std::wstring& insert) {
  return ShowStringTableMessage(DialogOwner(), captionId, textId, kind, insert);
}

bool Win32FrameUi::BrowseForFolder(int titleId, const std::wstring& start, std::wstring* chosen) {
  const std::wstring title = MessageText(titleId, std::wstring());
  BROWSEINFOW browse{};
  // The chooser belongs to whatever window is active, which may be a
  // dialog of the backend rather than the main window.
  browse.hwndOwner = GetActiveWindow();
  if (browse.hwndOwner == nullptr) browse.hwndOwner = DialogOwner();
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = &BrowseCallback;
  browse.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE folder = SHBrowseForFolderW(&browse);
  if (folder == nullptr) return false;
  // Long paths come back whole: the buffer is the system's longest path.
  std::vector<wchar_t> path(32768, L'\0');
  const bool named = SHGetPathFromIDListEx(folder, path.data(), static_cast<DWORD>(path.size()),
                                           GPFIDL_DEFAULT) != FALSE;
  CoTaskMemFree(folder);
  if (!named || path[0] == L'\0') return false;
  *chosen = path.data();
  return true;
}

bool Win32FrameUi::AskNewName(const std::wstring& source, std::wstring* name) {
  return ShowInputNewNameDialog(DialogOwner(), source, name);
}

int Win32FrameUi::RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                                  const std::wstring* line2) {
  // The dialog belongs to whatever window is active, which may be a dialog
  // of the backend rather than the main window.
  HWND owner = GetActiveWindow();
  if (owner == nullptr) owner = DialogOwner();
  return RunWithProgressDialog(owner, worker, line1, line2);
}

bool Win32FrameUi::SetClipboardText(const std::wstring& text) {
  return SetClipboardUnicodeText(DialogOwner(), text);
}

bool Win32FrameUi::ShowPropertyDialog(PropertyFields* fields) {
  return ::qvt::win32::ShowPropertyDialog(DialogOwner(), fields);
}

bool Win32FrameUi::ShowFolderInfoDialog(PathTypeFields* fields) {
  return ::qvt::win32::ShowFolderInfoDialog(DialogOwner(), fields);
}

int Win32FrameUi::ShowNodeMenu(const NodeMenuPlan& plan, TreePoint screen) {
  HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_POPUP_MENUS));
  if (menu == nullptr) return 0;
  int chosen = 0;
  HMENU popup = GetSubMenu(menu, IDR_POPUP_NODE_INDEX);
  if (popup != nullptr && ApplyPlan(popup, plan)) {
    chosen = static_cast<int>(TrackPopupMenu(popup, TPM_LEFTBUTTON | TPM_RETURNCMD, screen.x,
                                             screen.y, 0, frameWindow_, nullptr));
  }
  // Destroys the popups and the hard-disk submenu with it.
  DestroyMenu(menu);
  return chosen;
}

bool Win32FrameUi::IsShiftHeld() const { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace qvt::win32
