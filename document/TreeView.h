// ITreeView: what the document frame asks of its tree control. The Windows
// frame maps it onto a tree-view control one request at a time; tests use an
// in-memory tree that behaves like the control (items, selection, order).
#ifndef QVT_DOCUMENT_TREEVIEW_H
#define QVT_DOCUMENT_TREEVIEW_H

#include <cstdint>
#include <string>

namespace qvt {

class CQVTNode;

// An item handle; kNoItem is none. Handles stay valid until their item is
// deleted.
using TreeItem = std::uintptr_t;
inline constexpr TreeItem kNoItem = 0;
// Insert positions besides "after this sibling".
inline constexpr TreeItem kInsertFirst = ~static_cast<TreeItem>(0) - 1;
inline constexpr TreeItem kInsertLast = ~static_cast<TreeItem>(0);

struct TreePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct TreeRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

class ITreeView {
 public:
  // A new item under `parent` (kNoItem: top level) after `after` (a sibling,
  // kInsertFirst or kInsertLast), holding `node` as its data, with its
  // images asked for on demand and `overlay` (0 to 3) in its overlay bits.
  // kNoItem when the control refuses.
  virtual TreeItem InsertItem(TreeItem parent, TreeItem after, const std::wstring& text,
                              CQVTNode* node, int overlay) = 0;
  // Deletes the item with its subtree.
  virtual bool DeleteItem(TreeItem item) = 0;

  virtual TreeItem GetRoot() const = 0;
  virtual TreeItem GetParent(TreeItem item) const = 0;
  virtual TreeItem GetChild(TreeItem item) const = 0;
  virtual TreeItem GetNextSibling(TreeItem item) const = 0;
  virtual TreeItem GetSelection() const = 0;

  // Selects the item (kNoItem clears the selection); the control then
  // reports the change as it reports a user's selection.
  virtual bool Select(TreeItem item) = 0;
  virtual bool Expand(TreeItem item) = 0;

  // The item's whole text, however long.
  virtual std::wstring GetText(TreeItem item) const = 0;
  virtual bool SetText(TreeItem item, const std::wstring& text) = 0;
  // The node held as item data; null when the request fails.
  virtual CQVTNode* GetNode(TreeItem item) const = 0;
  // Overlay index 0 (none) to 3.
  virtual int GetOverlay(TreeItem item) const = 0;
  virtual bool SetOverlay(TreeItem item, int overlay) = 0;

  // Reorders the child items of `parent` by their nodes' sortKey.
  virtual bool SortChildrenBySortKey(TreeItem parent) = 0;

  // The item at a point in the control's client coordinates, or kNoItem.
  virtual TreeItem HitTest(TreePoint client) const = 0;
  // The item's text rectangle in client coordinates; false when hidden.
  virtual bool GetItemTextRect(TreeItem item, TreeRect* rect) const = 0;
  virtual TreePoint ClientToScreen(TreePoint client) const = 0;
  virtual TreePoint ScreenToClient(TreePoint screen) const = 0;

  // Drawing off while a whole tree is filled.
  virtual void SetRedraw(bool on) = 0;

 protected:
  ~ITreeView() = default;
};

}  // namespace qvt

#endif
