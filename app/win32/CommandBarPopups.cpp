// The popups of the command bar: opened under their item by the system's
// popup-menu loop, one after another while the user moves along the bar,
// with the toolbar's images drawn beside the commands that have a button.
#include "CommandBar.h"

namespace qvt::win32 {
namespace {

// The bar whose popup is open: the menu loop's message hook has no other
// way to find it, and only one popup is ever open in a thread.
CDpiAwareCommandBarCtrl* g_openBar = nullptr;

}  // namespace

// Popup items whose command has a toolbar button carry its image, drawn by
// the bar when the menu asks (so that it follows the screen's DPI and greys
// with the item).
void CDpiAwareCommandBarCtrl::SetUpItemImages() {
  if (images_ == nullptr) return;
  const int count = GetMenuItemCount(menu_);
  for (int i = 0; i < count; ++i) {
    HMENU popup = GetSubMenu(menu_, i);
    if (popup == nullptr) continue;
    const int items = GetMenuItemCount(popup);
    for (int j = 0; j < items; ++j) {
      const UINT id = GetMenuItemID(popup, j);
      if (id == 0 || id == static_cast<UINT>(-1)) continue;
      if (CommandBarImageOf(toolbar_, id) == kNoCommandBarImage) continue;
      MENUITEMINFOW info{};
      info.cbSize = sizeof(info);
      info.fMask = MIIM_BITMAP;
      info.hbmpItem = HBMMENU_CALLBACK;
      SetMenuItemInfoW(popup, static_cast<UINT>(j), TRUE, &info);
    }
  }
}

void CDpiAwareCommandBarCtrl::OnMeasureItem(MEASUREITEMSTRUCT* measure) const {
  if (measure->CtlType != ODT_MENU) return;
  measure->itemWidth = static_cast<UINT>(layout_.imageCellWidth);
  measure->itemHeight = static_cast<UINT>(layout_.images.height);
}

void CDpiAwareCommandBarCtrl::OnDrawItem(const DRAWITEMSTRUCT* draw) const {
  if (draw->CtlType != ODT_MENU || images_ == nullptr) return;
  const int image = CommandBarImageOf(toolbar_, draw->itemID);
  if (image == kNoCommandBarImage) return;
  const int x = draw->rcItem.left +
                (draw->rcItem.right - draw->rcItem.left - layout_.images.width) / 2;
  const int y = draw->rcItem.top +
                (draw->rcItem.bottom - draw->rcItem.top - layout_.images.height) / 2;
  if ((draw->itemState & (ODS_GRAYED | ODS_DISABLED)) == 0) {
    ImageList_Draw(images_, image, draw->hDC, x, y, ILD_TRANSPARENT);
    return;
  }
  HICON icon = ImageList_GetIcon(images_, image, ILD_TRANSPARENT);
  if (icon == nullptr) return;
  DrawStateW(draw->hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, y,
             layout_.images.width, layout_.images.height, DST_ICON | DSS_DISABLED);
  DestroyIcon(icon);
}

// Opens `item`'s popup under it and, when it closes, whatever the bar's
// state asks for next: the neighbour's popup after an arrow or a move of
// the pointer, nothing after a command or a click elsewhere. The command
// reaches the frame as a menu's does, after the popup is gone.
void CDpiAwareCommandBarCtrl::TrackPopups(int item, WPARAM selectionKey) {
  while (item >= 0 && item < static_cast<int>(layout_.items.size())) {
    HMENU popup = GetSubMenu(menu_, item);
    UINT command = 0;
    if (popup != nullptr) {
      RECT exclude = ItemRect(item);
      MapWindowPoints(Handle(), nullptr, reinterpret_cast<POINT*>(&exclude), 2);
      TPMPARAMS params{};
      params.cbSize = sizeof(params);
      params.rcExclude = exclude;
      // The popup's loop takes this Down (or Up) as its first key: the
      // first (or last) command is selected, as in a menu opened from the
      // keyboard.
      if (selectionKey != 0) PostMessageW(Handle(), WM_KEYDOWN, selectionKey, 0);
      g_openBar = this;
      inMenuLoop_ = true;
      HHOOK hook = SetWindowsHookExW(WH_MSGFILTER, &MenuLoopHook, nullptr, GetCurrentThreadId());
      command = static_cast<UINT>(TrackPopupMenuEx(
          popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_LEFTBUTTON | TPM_RETURNCMD,
          exclude.left, exclude.bottom, Handle(), &params));
      if (hook != nullptr) UnhookWindowsHookEx(hook);
      inMenuLoop_ = false;
      g_openBar = nullptr;
      if (Handle() == nullptr) return;  // the window went while the popup was open
    }
    CommandBarEvent ended;
    ended.kind = CommandBarEventKind::kPopupEnded;
    ended.item = item;
    ended.commandChosen = command != 0;
    const CommandBarStep step = keys_->Step(ended);
    Refresh();
    if (command != 0) PostMessageW(commandTarget_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    if (step.action.kind != CommandBarActionKind::kOpenPopup) return;
    item = step.action.item;
    selectionKey = step.action.selectLast ? VK_UP : step.action.selectFirst ? VK_DOWN : 0;
  }
}

LRESULT CALLBACK CDpiAwareCommandBarCtrl::MenuLoopHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == MSGF_MENU && g_openBar != nullptr &&
      g_openBar->OnMenuLoopMessage(reinterpret_cast<MSG*>(lParam))) {
    return TRUE;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A message inside the popup's loop. Whatever the bar acts on (an arrow to
// the next item, Escape, the pointer over another item, a click on the
// bar) closes the popup and is kept from it; TrackPopups then carries out
// what the bar's state says. The popups have no submenus of their own, so
// Left and Right always mean the bar's neighbours.
bool CDpiAwareCommandBarCtrl::OnMenuLoopMessage(MSG* msg) {
  CommandBarEvent event;
  CommandBarStep step;
  switch (msg->message) {
    case WM_MOUSEMOVE:
      if (!IsNewPointerPosition(msg->pt)) return false;
      event.kind = CommandBarEventKind::kHover;
      event.item = ItemAtScreenPoint(msg->pt);
      step = keys_->Step(event);
      break;
    case WM_LBUTTONDOWN:
      event.kind = CommandBarEventKind::kClick;
      event.item = ItemAtScreenPoint(msg->pt);
      if (event.item < 0) return false;  // the popup's, or a click outside
      step = keys_->Step(event);
      break;
    default: {
      CommandBarKeyMessage key;
      if (!ReadCommandBarKey(*msg, &key)) return false;
      step = FeedCommandBarKey(*keys_, key).step;
      break;
    }
  }
  if (step.action.kind == CommandBarActionKind::kNone) return false;
  Refresh();
  EndMenu();
  return true;
}

}  // namespace qvt::win32
