// The frame's document, its tree services and the plain notifications of
// the tree (selection, double click, images, info tips).
#include "QVTFrame.h"

#include <utility>

#include "resource.h"

namespace qvt {

CQVTFrame::CQVTFrame(IQVTMainFrame& mainFrame, ITreeView& tree, IFrameUi& ui)
    : mainFrame_(mainFrame), tree_(tree), ui_(ui) {}

// The window calls ReleaseTree while its tree control still exists; by the
// time the object goes the control may be gone, so it is not asked again.
CQVTFrame::~CQVTFrame() = default;

void CQVTFrame::Attach(std::shared_ptr<CQVTNode> root, const std::wstring& documentPath,
                       bool datPathAbsolute) {
  root_ = std::move(root);
  documentPath_ = documentPath;
  datPathAbsolute_ = datPathAbsolute;
}

void CQVTFrame::ReleaseTree() {
  // With nothing selected the control has no selection to hand on while the
  // items go, so a closing document does not put its text in the status bar
  // over that of the document now in front (a null selection shows nothing).
  tree_.Select(kNoItem);
  // Items hold plain pointers to the nodes: they go before the nodes can.
  for (TreeItem item = tree_.GetRoot(); item != kNoItem; item = tree_.GetRoot()) {
    if (!tree_.DeleteItem(item)) return;  // keep the nodes rather than leave items dangling
  }
  root_.reset();
}

bool CQVTFrame::IsCommandBuilt(int) const { return true; }

TreeItem CQVTFrame::SelectedItem() const { return tree_.GetSelection(); }

CQVTNode* CQVTFrame::NodeOf(TreeItem item) const {
  if (item == kNoItem) return nullptr;
  return tree_.GetNode(item);
}

TreeItem CQVTFrame::InsertItem(TreeItem parent, CQVTNode& node) {
  return tree_.InsertItem(parent, kInsertLast, node.title, &node, 0);
}

TreeItem CQVTFrame::InsertSubtree(TreeItem parent, CQVTNode& node) {
  const TreeItem item = InsertItem(parent, node);
  if (item == kNoItem) return kNoItem;
  for (const std::shared_ptr<CQVTNode>& child : node.children) {
    // A half-built subtree would show a tree the document does not hold.
    if (child == nullptr || InsertSubtree(item, *child) == kNoItem) {
      tree_.DeleteItem(item);
      return kNoItem;
    }
  }
  if (parent != kNoItem) tree_.Expand(parent);
  return item;
}

TreeItem CQVTFrame::CopyItemSubtree(TreeItem item, TreeItem newParent, TreeItem after) {
  // The whole text and the power-state overlay travel with the item: a
  // moved node must look as it did.
  const TreeItem copy = tree_.InsertItem(newParent, after, tree_.GetText(item), tree_.GetNode(item),
                                         tree_.GetOverlay(item));
  if (copy == kNoItem) return kNoItem;
  if (newParent != kNoItem) tree_.Expand(newParent);
  for (TreeItem child = tree_.GetChild(item); child != kNoItem;
       child = tree_.GetNextSibling(child)) {
    if (CopyItemSubtree(child, copy, kInsertLast) == kNoItem) {
      tree_.DeleteItem(copy);
      return kNoItem;
    }
  }
  return copy;
}

bool CQVTFrame::SetItemOverlay(TreeItem item, int overlay) {
  if (item == kNoItem || overlay < 0 || overlay > 3) return false;
  return tree_.SetOverlay(item, overlay);
}

int CQVTFrame::ShowMessage(int captionId, int textId, MessageKind kind,
                           const std::wstring& insert) {
  return ui_.ShowMessage(captionId, textId, kind, insert);
}

int CQVTFrame::RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                               const std::wstring* line2) {
  return ui_.RunWithProgress(worker, line1, line2);
}

bool CQVTFrame::BrowseForFolder(int titleId, const std::wstring& start, std::wstring* chosen) {
  return ui_.BrowseForFolder(titleId, start, chosen);
}

bool CQVTFrame::AskNewName(const std::wstring& source, std::wstring* name) {
  return ui_.AskNewName(source, name);
}

int CQVTFrame::DisplayImage(const CQVTNode& node) const {
  if (node.IsLeaf()) return 2;
  return node.parent == nullptr ? 0 : 1;
}

bool CQVTFrame::InfoTip(TreeItem item, std::size_t bufferChars, std::wstring* tip) const {
  const CQVTNode* node = NodeOf(item);
  // A tip cut short would read as the whole explanation; none is better.
  if (node == nullptr || node->explanation.size() >= bufferChars) return false;
  *tip = node->explanation;
  return true;
}

void CQVTFrame::OnSelectionChanged() {
  const CQVTNode* node = NodeOf(SelectedItem());
  if (node == nullptr) return;
  mainFrame_.SetStatusText(node->explanation);
  RefreshScreenshot();
}

void CQVTFrame::OnDoubleClick(TreePoint client) {
  CQVTNode* node = NodeOf(tree_.HitTest(client));
  // A double click is the Run command on a leaf: the backend decides how its
  // machines start, and a backend that cannot start them yet starts nothing.
  if (node == nullptr || !node->IsLeaf() || !IsCommandBuilt(ID_NODE_RUN)) return;
  Run(*node);
}

}  // namespace qvt
