// Reordering a node among its siblings: the children list, the sort keys
// and the tree items move together, then the document is saved.
#include "QVTFrame.h"

#include <utility>

#include "resource.h"

namespace qvt {

void CQVTFrame::MoveSelected(int id, TreeItem item, CQVTNode& node) {
  const TreeItem parentItem = tree_.GetParent(item);
  CQVTNode* parent = node.parent;
  if (parentItem == kNoItem || parent == nullptr) return;
  std::vector<std::shared_ptr<CQVTNode>>& children = parent->children;
  if (children.size() <= 1) return;

  std::size_t at = children.size();
  for (std::size_t i = 0; i < children.size(); ++i) {
    children[i]->sortKey = static_cast<std::int32_t>(i);
    if (children[i].get() == &node) at = i;
  }
  if (at == children.size()) return;  // the item's node is not its parent's child
  const std::size_t last = children.size() - 1;

  // Exchanging two places swaps the nodes and their keys, so that a key
  // always equals its node's place.
  auto exchange = [&children](std::size_t a, std::size_t b) {
    std::swap(children[a]->sortKey, children[b]->sortKey);
    std::swap(children[a], children[b]);
  };
  switch (id) {
    case ID_NODE_MOVE_UP:
      if (at == 0) return;
      exchange(at, at - 1);
      break;
    case ID_NODE_MOVE_DOWN:
      if (at == last) return;
      exchange(at, at + 1);
      break;
    case ID_NODE_MOVE_TOP:
      if (at == 0) return;
      for (std::size_t k = at; k >= 1; --k) exchange(k, k - 1);
      break;
    case ID_NODE_MOVE_BOTTOM:
      if (at == last) return;
      for (std::size_t k = at; k < last; ++k) exchange(k, k + 1);
      break;
    default:
      return;
  }
  tree_.SortChildrenBySortKey(parentItem);
  Save();
}

}  // namespace qvt
