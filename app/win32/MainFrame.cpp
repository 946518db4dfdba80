#include "MainFrame.h"

#include "../../resources/resource.h"
#include "AboutDialog.h"
#include "OptionDialogs.h"

#include <utility>

namespace qvt::win32 {
namespace {

// Enables, greys, checks and unchecks the items of the menu and of its
// popups from the command table.
void ApplyCommandStates(HMENU menu, const MainFrameView& view) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU popup = GetSubMenu(menu, i)) {
      ApplyCommandStates(popup, view);
      continue;
    }
    const UINT id = GetMenuItemID(menu, i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;  // separator
    const CommandState state = MainFrameCommandState(id, view);
    const UINT position = static_cast<UINT>(i);
    EnableMenuItem(menu, position, MF_BYPOSITION | (state.enabled ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(menu, position, MF_BYPOSITION | (state.checked ? MF_CHECKED : MF_UNCHECKED));
  }
}

}  // namespace

bool CMainFrame::Create(HINSTANCE instance) {
  instance_ = instance;
  HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
  if (!RegisterClassOnce(instance, kMainFrameClassName, icon)) return false;
  HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
  if (menu == nullptr) return false;
  // Made hidden: the stored placement is applied before the window is
  // first shown, so that it never flashes at a default position. The menu
  // is the command bar's, not the window's.
  if (CreateTopLevel(instance, kMainFrameClassName, L"QVT", nullptr) == nullptr) {
    DestroyMenu(menu);
    return false;
  }
  launcher_.SetOwner(Handle());
  accelerators_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
  if (!CreateBars(menu) || !CreateTabView() || screenshot_.Create(Handle()) == nullptr) {
    DestroyWindow(Handle());
    return false;
  }
  UpdateMenuStates();
  LoadSettings();
  return true;
}

int CMainFrame::FirstShowCommand(int startupShowCommand) const {
  return placementRead_ ? static_cast<int>(storedShowCommand_) : startupShowCommand;
}

bool CMainFrame::PreTranslateMessage(MSG* msg) {
  const HWND frame = Handle();
  if (frame == nullptr) return false;
  if (msg->hwnd != frame && !IsChild(frame, msg->hwnd)) return false;
  // The menu bar hears the keys first, as the system's menu bar would.
  if (commandBar_.PreTranslateMessage(msg)) return true;
  return accelerators_ != nullptr && TranslateAcceleratorW(frame, accelerators_, msg) != 0;
}

void CMainFrame::OnIdle() { UpdateToolbarStates(); }

void CMainFrame::Launch(const std::wstring& executable, const std::wstring& argument,
                        const CQVTNode* node) {
  qvt::Launch(settings_, launcher_, executable, argument, node);
}
void CMainFrame::LaunchPlayerAlone(const CQVTNode& node) {
  qvt::LaunchPlayerAlone(settings_, launcher_, node);
}
void CMainFrame::RunPlayer(const CQVTNode& node) { qvt::RunPlayer(settings_, launcher_, node); }
void CMainFrame::RunSecond(const CQVTNode& node) { qvt::RunSecond(settings_, launcher_, node); }
void CMainFrame::ShowScreenshot(std::unique_ptr<Picture> picture) {
  screenshot_.ShowPicture(std::move(picture));
}

void CMainFrame::OpenWithShell(const std::wstring& path) {
  qvt::OpenWithShell(launcher_, path);
}

void CMainFrame::ShowScreenshotWindow() {
  ShowScreenshotCommand([this] { screenshot_.Show(); }, FrameOfTab(tabView_.Selected()));
}

void CMainFrame::SetStatusText(const std::wstring& text) {
  if (statusBar_ == nullptr) return;
  SendMessageW(statusBar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

MainFrameView CMainFrame::View() const { return MainFrameView{toolbarVisible_, statusBarVisible_}; }

LRESULT CMainFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_INITMENUPOPUP:
      if (HIWORD(lParam) == 0) OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_SIZE:
      LayoutBars();
      return 0;
    case kOpenStartListMessage:
      OpenStartListDocuments();
      return 0;
    case kLaunchFailedMessage:
      launcher_.ShowError(static_cast<int>(wParam));
      return 0;
    case WM_KEYDOWN:
      SendMessageW(tabView_.Handle(), WM_KEYDOWN, wParam, lParam);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) commandBar_.Cancel();
      return Default(message, wParam, lParam);
    case WM_ACTIVATEAPP:
      if (wParam == FALSE) commandBar_.Cancel();
      return Default(message, wParam, lParam);
    case WM_SETFOCUS:
      // The keyboard goes to the document in front; without one it stays
      // here and key-downs reach the tab view through the case above.
      if (tabView_.Selected() >= 0) SetFocus(tabView_.Handle());
      return 0;
    case WM_CLOSE:
      screenshot_.Destroy();
      return Default(message, wParam, lParam);
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_NCDESTROY:
      // The trees and the toolbar are gone with the child windows by now.
      if (toolbarImages_ != nullptr) ImageList_Destroy(toolbarImages_);
      toolbarImages_ = nullptr;
      if (treeImages_ != nullptr) ImageList_Destroy(treeImages_);
      treeImages_ = nullptr;
      if (popupMenus_ != nullptr) DestroyMenu(popupMenus_);
      popupMenus_ = nullptr;
      tabPopup_ = nullptr;
      return Default(message, wParam, lParam);
    default:
      return Default(message, wParam, lParam);
  }
}

void CMainFrame::OnCommand(WORD id) {
  // Accelerators reach here for disabled commands too.
  if (!MainFrameCommandState(id, View()).enabled) return;
  switch (id) {
    case ID_FILE_NEW:
      NewDocumentCommand();
      break;
    case ID_FILE_OPEN:
      OpenDocumentCommand();
      break;
    case ID_APP_EXIT:
      PostMessageW(Handle(), WM_CLOSE, 0, 0);
      break;
    case ID_TAB_CLOSE:
    case ID_TAB_EDIT:
    case ID_TAB_COPY_PATH:
      OnTabCommand(id);
      break;
    case ID_OPTION_OPTIONS:
      RunOptionDialog(Handle(), &settings_);
      break;
    case ID_OPTION_PATH_KIND:
      RunOption2Dialog(Handle(), &settings_);
      break;
    case ID_OPTION_HARD_DISK_EXECUTE:
      RunHardDiskExecuteDialog(Handle(), &hardDisk_);
      break;
    case ID_OPTION_SHOW_SCREENSHOT:
      ShowScreenshotWindow();
      break;
    case ID_OPTION_READ_POWER_STATE:
      ReadPowerStateCommand(FrameOfTab(tabView_.Selected()));
      break;
    case ID_VIEW_TOOLBAR:
      ToggleToolbar();
      UpdateMenuStates();
      break;
    case ID_VIEW_STATUS_BAR:
      ToggleStatusBar();
      UpdateMenuStates();
      break;
    case ID_APP_ABOUT: {
      CAboutDialog about;
      about.DoModal(Handle());
      break;
    }
    default:
      break;
  }
}

void CMainFrame::OnInitMenuPopup(HMENU popup) { ApplyCommandStates(popup, View()); }

// The menu bar's items carry their states also while no popup is open, so
// that what the menu says can be read at any time.
void CMainFrame::UpdateMenuStates() {
  if (HMENU menu = commandBar_.Menu()) ApplyCommandStates(menu, View());
}

LRESULT CMainFrame::OnNotify(NMHDR* header) {
  if (header->code == TTN_GETDISPINFOW) {
    SetToolTip(reinterpret_cast<NMTTDISPINFOW*>(header));
    return 0;
  }
  if (header->idFrom == IDC_TAB_VIEW && header->hwndFrom == tabView_.Handle()) {
    return OnTabViewNotify(header);
  }
  if (header->code == RBN_HEIGHTCHANGE && header->hwndFrom == rebar_) {
    LayoutBars();
    return 0;
  }
  return 0;
}

void CMainFrame::OnDestroy() {
  SaveSettings();
  // The document windows go after this one; nothing may reach them now.
  frames_.clear();
  // The bars go with the window; idle passes until the loop ends must not
  // reach them.
  toolbar_ = nullptr;
  rebar_ = nullptr;
  statusBar_ = nullptr;
  accelerators_ = nullptr;  // loaded from the resource: freed with the module
  PostQuitMessage(0);
}

}  // namespace qvt::win32
