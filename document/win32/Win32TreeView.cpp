/*
 * Turns each ITreeView call into one message to the attached tree-view control. TreeItem values
 * are cast to and from HTREEITEM, so an item value is the control's own handle. Every method first
 * checks that a control is attached and returns an empty or failing result without one. Nodes
 * travel as item data: InsertItem stores the CQVTNode pointer, GetNode reads it back, and
 * CompareSortKeys reads it while sorting. Images are left to the control's callback, which the
 * frame window answers in OnDisplayInfo.
 */
#include "Win32TreeView.h"

#include <commctrl.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "QvtNode.h"

namespace qvt::win32 {
namespace {

// A plain cast in both directions: the item value is the handle, and kNoItem becomes the null
// handle.
HTREEITEM ItemHandle(TreeItem item) { return reinterpret_cast<HTREEITEM>(item); }
TreeItem Item(HTREEITEM handle) { return reinterpret_cast<TreeItem>(handle); }

// Parent kNoItem means the top level, which the control names TVI_ROOT.
HTREEITEM InsertParent(TreeItem parent) {
  return parent == kNoItem ? TVI_ROOT : ItemHandle(parent);
}

// The two insert markers map to the control's first and last places; any other value is the
// sibling to insert after.
HTREEITEM InsertAfter(TreeItem after) {
  if (after == kInsertFirst) return TVI_FIRST;
  if (after == kInsertLast) return TVI_LAST;
  return ItemHandle(after);
}

// Siblings in sortKey order; the keys are compared rather than subtracted,
// so that keys far apart cannot overflow into the wrong sign.
int CALLBACK CompareSortKeys(LPARAM first, LPARAM second, LPARAM) {
  // The control hands over each item's lParam, which InsertItem filled with the node pointer.
  const auto* a = reinterpret_cast<const CQVTNode*>(first);
  const auto* b = reinterpret_cast<const CQVTNode*>(second);
  // An item without a node compares equal to everything and keeps its place relative to the
  // others.
  if (a == nullptr || b == nullptr) return 0;
  if (a->sortKey < b->sortKey) return -1;
  return a->sortKey > b->sortKey ? 1 : 0;
}

// Titles are short in practice; the cap only keeps a damaged control from
// making the read grow without end.
constexpr std::size_t kFirstTextChars = 256;
// Starting at 256 and doubling, the read reaches this cap of 1048576 characters after 12 doublings
// and stops growing there.
constexpr std::size_t kMostTextChars = std::size_t{1} << 20;

}  // namespace

// Overlays outside 0 to 3 are refused before anything reaches the control.
TreeItem Win32TreeView::InsertItem(TreeItem parent, TreeItem after, const std::wstring& text,
                                   CQVTNode* node, int overlay) {
  if (tree_ == nullptr || overlay < 0 || overlay > 3) return kNoItem;
  TVINSERTSTRUCTW insert{};
  insert.hParent = InsertParent(parent);
  insert.hInsertAfter = InsertAfter(after);
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
  insert.item.pszText = const_cast<wchar_t*>(text.c_str());
  insert.item.lParam = reinterpret_cast<LPARAM>(node);
  // I_IMAGECALLBACK makes the control ask for both pictures through TVN_GETDISPINFO whenever it
  // draws the item.
  insert.item.iImage = I_IMAGECALLBACK;
  insert.item.iSelectedImage = I_IMAGECALLBACK;
  // INDEXTOOVERLAYMASK moves the overlay index into the state's overlay bits; stateMask limits the
  // change to those bits.
  insert.item.state = INDEXTOOVERLAYMASK(overlay);
  insert.item.stateMask = TVIS_OVERLAYMASK;
  return Item(reinterpret_cast<HTREEITEM>(
      SendMessageW(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert))));
}

bool Win32TreeView::DeleteItem(TreeItem item) {
  // A null handle would mean "every item" to the control.
  if (tree_ == nullptr || item == kNoItem) return false;
  return SendMessageW(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(ItemHandle(item))) != 0;
}

// A kNoItem argument reaches the control as a null handle, which TVGN_ROOT and TVGN_CARET need.
TreeItem Win32TreeView::NextItem(TreeItem item, UINT relation) const {
  if (tree_ == nullptr) return kNoItem;
  return Item(reinterpret_cast<HTREEITEM>(
      SendMessageW(tree_, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(ItemHandle(item)))));
}

TreeItem Win32TreeView::GetRoot() const { return NextItem(kNoItem, TVGN_ROOT); }

TreeItem Win32TreeView::GetParent(TreeItem item) const {
  return item == kNoItem ? kNoItem : NextItem(item, TVGN_PARENT);
}

TreeItem Win32TreeView::GetChild(TreeItem item) const {
  // The children of "no item" are the top-level items, as for insertion.
  return item == kNoItem ? GetRoot() : NextItem(item, TVGN_CHILD);
}

TreeItem Win32TreeView::GetNextSibling(TreeItem item) const {
  return item == kNoItem ? kNoItem : NextItem(item, TVGN_NEXT);
}

// TVGN_CARET is the selected item; with no selection the result is the null handle, that is
// kNoItem.
TreeItem Win32TreeView::GetSelection() const { return NextItem(kNoItem, TVGN_CARET); }

// Unlike DeleteItem, kNoItem is passed on here; the control takes a null item as clearing the
// selection.
bool Win32TreeView::Select(TreeItem item) {
  if (tree_ == nullptr) return false;
  return SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET,
                      reinterpret_cast<LPARAM>(ItemHandle(item))) != 0;
}

bool Win32TreeView::Expand(TreeItem item) {
  if (tree_ == nullptr || item == kNoItem) return false;
  return SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(ItemHandle(item))) !=
         0;
}

// Text longer than the buffer needs several round trips, each with a buffer twice as large.
std::wstring Win32TreeView::GetText(TreeItem item) const {
  if (tree_ == nullptr || item == kNoItem) return std::wstring();
  std::vector<wchar_t> buffer(kFirstTextChars);
  for (;;) {
    TVITEMW request{};
    request.mask = TVIF_TEXT;
    request.hItem = ItemHandle(item);
    request.pszText = buffer.data();
    request.cchTextMax = static_cast<int>(buffer.size());
    // Keeps the text empty if the control returns success without writing anything.
    buffer[0] = L'\0';
    if (SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&request)) == 0) {
      return std::wstring();
    }
    // The control copies into the buffer, cutting what does not fit; a text
    // that fills the buffer to the last place may have been cut, so read
    // again with more room.
    const wchar_t* text = request.pszText != nullptr ? request.pszText : buffer.data();
    // The length is bounded by the buffer, so a text without a terminator cannot be read past its
    // end.
    const std::size_t length = wcsnlen(text, buffer.size());
    // Example: with 256 places, a 255-character text leaves no spare place (255 + 1 == 256), so it
    // is read again with 512. A text of 254 characters is returned at once. A pointer the control
    // set to its own storage is taken as it is.
    if (text != buffer.data() || length + 1 < buffer.size() || buffer.size() >= kMostTextChars) {
      return std::wstring(text, length);
    }
    buffer.assign(buffer.size() * 2, L'\0');
  }
}

bool Win32TreeView::SetText(TreeItem item, const std::wstring& text) {
  if (tree_ == nullptr || item == kNoItem) return false;
  TVITEMW change{};
  change.mask = TVIF_TEXT;
  change.hItem = ItemHandle(item);
  change.pszText = const_cast<wchar_t*>(text.c_str());
  return SendMessageW(tree_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change)) != 0;
}

CQVTNode* Win32TreeView::GetNode(TreeItem item) const {
  if (tree_ == nullptr || item == kNoItem) return nullptr;
  TVITEMW request{};
  request.mask = TVIF_PARAM;
  request.hItem = ItemHandle(item);
  if (SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&request)) == 0) {
    return nullptr;
  }
  return reinterpret_cast<CQVTNode*>(request.lParam);
}

// A missing control, kNoItem or a failed request all give overlay 0.
int Win32TreeView::GetOverlay(TreeItem item) const {
  if (tree_ == nullptr || item == kNoItem) return 0;
  TVITEMW request{};
  request.mask = TVIF_STATE;
  request.hItem = ItemHandle(item);
  request.stateMask = TVIS_OVERLAYMASK;
  if (SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&request)) == 0) return 0;
  // The inverse of INDEXTOOVERLAYMASK: overlay 2 is stored as 0x200 and shifts back to 2.
  return static_cast<int>((request.state & TVIS_OVERLAYMASK) >> 8);
}

bool Win32TreeView::SetOverlay(TreeItem item, int overlay) {
  if (tree_ == nullptr || item == kNoItem || overlay < 0 || overlay > 3) return false;
  TVITEMW change{};
  change.mask = TVIF_STATE;
  change.hItem = ItemHandle(item);
  change.state = INDEXTOOVERLAYMASK(overlay);
  change.stateMask = TVIS_OVERLAYMASK;
  return SendMessageW(tree_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change)) != 0;
}

// Parent kNoItem sorts the top-level items, as InsertParent maps it to TVI_ROOT; only the direct
// children are ordered.
bool Win32TreeView::SortChildrenBySortKey(TreeItem parent) {
  if (tree_ == nullptr) return false;
  TVSORTCB sort{};
  sort.hParent = InsertParent(parent);
  sort.lpfnCompare = &CompareSortKeys;
  sort.lParam = 0;
  return SendMessageW(tree_, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)) != 0;
}

TreeItem Win32TreeView::HitTest(TreePoint client) const {
  if (tree_ == nullptr) return kNoItem;
  TVHITTESTINFO hit{};
  hit.pt.x = client.x;
  hit.pt.y = client.y;
  const auto item = reinterpret_cast<HTREEITEM>(
      SendMessageW(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // Only the item's own picture and label count: the blank rest of its row
  // and the indent are empty space to the user.
  if ((hit.flags & TVHT_ONITEM) == 0) return kNoItem;
  return Item(item);
}

// TRUE asks for the rectangle around the label only, not the whole row.
bool Win32TreeView::GetItemTextRect(TreeItem item, TreeRect* rect) const {
  if (tree_ == nullptr || item == kNoItem) return false;
  RECT bounds{};
  // The request takes the item in the rectangle's place.
  const HTREEITEM handle = ItemHandle(item);
  std::memcpy(&bounds, &handle, sizeof(handle));
  if (SendMessageW(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&bounds)) == 0) {
    return false;
  }
  // Copied field by field, since TreeRect is not RECT.
  rect->left = bounds.left;
  rect->top = bounds.top;
  rect->right = bounds.right;
  rect->bottom = bounds.bottom;
  return true;
}

// Without a control the point is returned unchanged.
TreePoint Win32TreeView::ClientToScreen(TreePoint client) const {
  POINT point{client.x, client.y};
  if (tree_ != nullptr) ::ClientToScreen(tree_, &point);
  return TreePoint{point.x, point.y};
}

TreePoint Win32TreeView::ScreenToClient(TreePoint screen) const {
  POINT point{screen.x, screen.y};
  if (tree_ != nullptr) ::ScreenToClient(tree_, &point);
  return TreePoint{point.x, point.y};
}

void Win32TreeView::SetRedraw(bool on) {
  if (tree_ == nullptr) return;
  SendMessageW(tree_, WM_SETREDRAW, on ? TRUE : FALSE, 0);
  // Switching drawing on again does not paint what changed meanwhile.
  if (on) InvalidateRect(tree_, nullptr, TRUE);
}

}  // namespace qvt::win32
