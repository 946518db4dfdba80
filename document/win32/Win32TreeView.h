// ITreeView over a tree-view control: one control request per call. Items
// keep their text in the control (no text callbacks), their node as item
// data, and ask their images on demand, so that an item's picture always
// follows its node's place in the tree.
#ifndef QVT_DOCUMENT_WIN32_WIN32TREEVIEW_H
#define QVT_DOCUMENT_WIN32_WIN32TREEVIEW_H

#include <windows.h>

#include <string>

#include "TreeView.h"

namespace qvt::win32 {

class Win32TreeView final : public ITreeView {
 public:
  Win32TreeView() = default;
  // The control every request goes to; null makes every request fail.
  void Attach(HWND tree) { tree_ = tree; }
  HWND Handle() const { return tree_; }

  TreeItem InsertItem(TreeItem parent, TreeItem after, const std::wstring& text, CQVTNode* node,
                      int overlay) override;
  bool DeleteItem(TreeItem item) override;

  TreeItem GetRoot() const override;
  TreeItem GetParent(TreeItem item) const override;
  TreeItem GetChild(TreeItem item) const override;
  TreeItem GetNextSibling(TreeItem item) const override;
  TreeItem GetSelection() const override;

  bool Select(TreeItem item) override;
  bool Expand(TreeItem item) override;

  std::wstring GetText(TreeItem item) const override;
  bool SetText(TreeItem item, const std::wstring& text) override;
  CQVTNode* GetNode(TreeItem item) const override;
  int GetOverlay(TreeItem item) const override;
  bool SetOverlay(TreeItem item, int overlay) override;

  bool SortChildrenBySortKey(TreeItem parent) override;

  TreeItem HitTest(TreePoint client) const override;
  bool GetItemTextRect(TreeItem item, TreeRect* rect) const override;
  TreePoint ClientToScreen(TreePoint client) const override;
  TreePoint ScreenToClient(TreePoint screen) const override;

  void SetRedraw(bool on) override;

 private:
  TreeItem NextItem(TreeItem item, UINT relation) const;

  HWND tree_ = nullptr;
};

}  // namespace qvt::win32

#endif
