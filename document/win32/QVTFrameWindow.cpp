#include "QVTFrameWindow.h"

#include <windowsx.h>

#include <cwchar>

#include "../../resources/resource.h"
#include "QvtNode.h"

namespace qvt::win32 {
namespace {

constexpr UINT_PTR kViewSubclassId = 1;

// CQVTView: the system tree view, except that its context-menu message and
// Ctrl+Tab go to the frame window, which knows the document and the tabs.
LRESULT CALLBACK ViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
  switch (message) {
    case WM_CONTEXTMENU:
      SendMessageW(GetParent(view), WM_CONTEXTMENU, wParam, lParam);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_TAB && GetKeyState(VK_CONTROL) < 0) {
        SendMessageW(GetParent(view), WM_KEYDOWN, wParam, lParam);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(view, &ViewProc, kViewSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(view, message, wParam, lParam);
}

TreePoint PointOf(LPARAM packed) { return TreePoint{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)}; }

}  // namespace

CQVTFrameWindow* CQVTFrameWindow::Create(HWND parent, IQVTMainFrame& main, HIMAGELIST treeImages,
                                         const FrameFactory& make) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (parent == nullptr || !make) return nullptr;
  if (!RegisterClassOnce(instance, kFrameWindowClassName, nullptr)) return nullptr;
  std::unique_ptr<CQVTFrameWindow> window(new CQVTFrameWindow(treeImages));
  window->frame_ = make(main, window->tree_, window->ui_);
  if (!window->frame_) return nullptr;
  // A window that fails half-way through creation is gone again when the
  // call returns; the object is still ours then and goes with `window`.
  HWND handle = CreateWindowExW(0, kFrameWindowClassName, L"",
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0,
                                0, parent, nullptr, instance, window.get());
  if (handle == nullptr) return nullptr;
  window->ownsItself_ = true;
  return window.release();
}

LRESULT CQVTFrameWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate() ? 0 : -1;
    case WM_SIZE:
      LayoutTree();
      return 0;
    case WM_SETFOCUS:
      if (tree_.Handle() != nullptr) SetFocus(tree_.Handle());
      return 0;
    case WM_KEYDOWN:
      // The tab container decides what keys mean between documents.
      if (HWND parent = GetParent(Handle())) return SendMessageW(parent, message, wParam, lParam);
      return 0;
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) != tree_.Handle()) break;
      frame_->OnContextMenu(PointOf(lParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
      // Menus and accelerators only; the tree sends no commands.
      if (lParam != 0) break;
      frame_->OnCommand(LOWORD(wParam), ui_.IsShiftHeld());
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      break;
  }
  return Default(message, wParam, lParam);
}

bool CQVTFrameWindow::OnCreate() {
  HWND view = CreateWindowExW(0, WC_TREEVIEWW, L"",
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                                  TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS | TVS_INFOTIP,
                              0, 0, 0, 0, Handle(),
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TREE_VIEW)),
                              GetModuleHandleW(nullptr), nullptr);
  if (view == nullptr) return false;
  if (!SetWindowSubclass(view, &ViewProc, kViewSubclassId, 0)) {
    DestroyWindow(view);
    return false;
  }
  tree_.Attach(view);
  ui_.Attach(Handle());
  if (treeImages_ != nullptr) {
    SendMessageW(view, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(treeImages_));
  }
  LayoutTree();
  return true;
}

void CQVTFrameWindow::OnDestroy() {
  // The items go while the control is still there, before the nodes they
  // point at.
  frame_->ReleaseTree();
}

void CQVTFrameWindow::OnFinalMessage() {
  // The control is gone: whatever the frame still asks of it fails quietly.
  tree_.Attach(nullptr);
  ui_.Attach(nullptr);
  if (ownsItself_) delete this;
}

LRESULT CQVTFrameWindow::OnNotify(const NMHDR* header) {
  if (header == nullptr || header->hwndFrom != tree_.Handle() || tree_.Handle() == nullptr) {
    return 0;
  }
  switch (header->code) {
    case NM_DBLCLK: {
      const DWORD position = GetMessagePos();
      frame_->OnDoubleClick(tree_.ScreenToClient(PointOf(static_cast<LPARAM>(position))));
      // Left to the control as well, which opens or closes the item.
      return 0;
    }
    case TVN_SELCHANGEDW:
      frame_->OnSelectionChanged();
      return 0;
    case TVN_GETDISPINFOW:
      OnDisplayInfo(reinterpret_cast<NMTVDISPINFOW*>(const_cast<NMHDR*>(header)));
      return 0;
    case TVN_GETINFOTIPW:
      OnInfoTip(reinterpret_cast<NMTVGETINFOTIPW*>(const_cast<NMHDR*>(header)));
      return 0;
    default:
      return 0;
  }
}

void CQVTFrameWindow::OnDisplayInfo(NMTVDISPINFOW* info) const {
  TVITEMW& item = info->item;
  if ((item.mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE)) == 0) return;
  const auto* node = reinterpret_cast<const CQVTNode*>(item.lParam);
  if (node == nullptr) return;
  const int image = frame_->DisplayImage(*node);
  if ((item.mask & TVIF_IMAGE) != 0) item.iImage = image;
  if ((item.mask & TVIF_SELECTEDIMAGE) != 0) item.iSelectedImage = image;
}

void CQVTFrameWindow::OnInfoTip(NMTVGETINFOTIPW* tip) const {
  if (tip->pszText == nullptr || tip->cchTextMax <= 0) return;
  const auto room = static_cast<std::size_t>(tip->cchTextMax);
  std::wstring text;
  if (!frame_->InfoTip(reinterpret_cast<TreeItem>(tip->hItem), room, &text)) return;
  // The frame measured against the same room; the copy checks once more so
  // that it can never run past the control's buffer.
  if (text.size() >= room) return;
  wmemcpy(tip->pszText, text.c_str(), text.size() + 1);
}

void CQVTFrameWindow::LayoutTree() {
  if (tree_.Handle() == nullptr) return;
  RECT client{};
  GetClientRect(Handle(), &client);
  MoveWindow(tree_.Handle(), 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
}

}  // namespace qvt::win32
