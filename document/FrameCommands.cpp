// What each command of the node popup (and the main frame's 57600 and
// 57601) does to the tree and the document.
#include "QVTFrame.h"

#include "PathRules.h"
#include "StoredPath.h"
#include "resource.h"

namespace qvt {

void CQVTFrame::OnCommand(int id, bool shiftHeld) {
  if (id == ID_FILE_NEW || id == ID_FILE_OPEN) {
    // Only an empty tree is filled: any window may send these again, and a
    // second fill would give every node a second item.
    if (id == ID_FILE_OPEN) {
      if (root_ == nullptr || tree_.GetRoot() != kNoItem) return;
      tree_.SetRedraw(false);
      FillTree();
      tree_.SetRedraw(true);
    } else {
      StartNewDocument();
    }
    return;
  }

  const TreeItem item = SelectedItem();
  CQVTNode* node = root_ ? NodeOf(item) : nullptr;
  if (node == nullptr || !IsCommandBuilt(id)) return;

  if (id >= ID_HARD_DISK_FIRST && id <= ID_HARD_DISK_LAST) {
    RunHardDiskItem(id, *node);
    return;
  }
  switch (id) {
    case ID_NODE_CREATE_CHILD: CreateChild(shiftHeld); break;
    case ID_NODE_DELETE: DeleteSelected(item, *node); break;
    case ID_NODE_MERGE_INTO_PARENT: MergeSelected(item, *node); break;
    case ID_NODE_CHANGE_SETTINGS: ChangeSettings(*node); break;
    case ID_NODE_RUN: Run(*node); break;
    case ID_NODE_SECOND_RUN: SecondRun(*node); break;
    case ID_NODE_PROPERTY: EditProperties(item, *node); break;
    case ID_NODE_FOLDER_INFO: EditFolderInfo(*node); break;
    case ID_NODE_COPY_PATH: CopyConfigurationPath(*node); break;
    case ID_NODE_RELOAD_CONFIGURATION: ReloadSelected(item, *node); break;
    case ID_NODE_INDEPENDENT_COPY: IndependentCopy(*node, shiftHeld); break;
    case ID_NODE_CHECK_DISKS: CheckDisks(*node); break;
    case ID_NODE_MOVE_UP:
    case ID_NODE_MOVE_DOWN:
    case ID_NODE_MOVE_TOP:
    case ID_NODE_MOVE_BOTTOM: MoveSelected(id, item, *node); break;
    default: break;
  }
}

NewDocumentStart CQVTFrame::StartNewDocument() {
  if (root_ == nullptr || tree_.GetRoot() != kNoItem) return NewDocumentStart::kNotFilled;
  // A document the tree cannot show is not written: the file would hold a
  // document no tab shows, perhaps in place of one the user had.
  if (!FillTree()) return NewDocumentStart::kNotFilled;
  return Save() ? NewDocumentStart::kStarted : NewDocumentStart::kNotSaved;
}

bool CQVTFrame::FillTree() {
  const TreeItem top = InsertSubtree(kNoItem, *root_);
  if (top == kNoItem) return false;
  tree_.Select(top);
  return true;
}

void CQVTFrame::DeleteSelected(TreeItem item, CQVTNode& node) {
  if (node.parent == nullptr) {
    // The root goes only into its one child: a root alone is the whole
    // document, and with two children neither could take its place.
    if (node.children.size() == 1) DeleteRootIntoChild(item);
    return;
  }
  if (node.IsLeaf()) {
    DeleteLeaf(item);
  } else {
    DeleteMiddle(item);
  }
}

void CQVTFrame::MergeSelected(TreeItem item, CQVTNode& node) {
  // Only a leaf has nothing below it that still reads the disks it gives up.
  if (node.parent == nullptr || !node.IsLeaf() || node.parent->children.size() != 1) return;
  MergeIntoParent(item);
}

void CQVTFrame::EditProperties(TreeItem item, CQVTNode& node) {
  PropertyFields fields;
  fields.title = node.title;
  fields.directory = node.directory;
  fields.vmxFile = node.vmxFile;
  fields.hardDiskList = node.hardDiskList;
  fields.explanation = node.explanation;
  fields.hasWindowPos = node.hasWindowPos;
  fields.windowPos = node.windowPos;
  if (!ui_.ShowPropertyDialog(&fields)) return;

  const bool titleChanged = fields.title != node.title;
  node.title = fields.title;
  node.explanation = fields.explanation;
  node.hasWindowPos = fields.hasWindowPos;
  node.windowPos = fields.windowPos;
  tree_.SetText(item, node.title);
  mainFrame_.SetStatusText(node.explanation);
  Save();
  if (titleChanged) WriteDisplayName(node);
}

void CQVTFrame::EditFolderInfo(CQVTNode& node) {
  PathTypeFields fields;
  fields.absolutePath = node.directory;
  // The form the document would store: one that leads back to the folder.
  fields.relativeExists =
      RelativeFormLeadingBack(documentPath_, node.directory + L'\\', &fields.relativePath);
  if (!fields.relativeExists) fields.relativePath.clear();
  fields.storeAbsolute = node.directoryAbsolute;
  if (!ui_.ShowFolderInfoDialog(&fields)) return;
  // A folder without a relative form can never be marked relative.
  if (fields.relativeExists) node.directoryAbsolute = fields.storeAbsolute;
  Save();
}

void CQVTFrame::CopyConfigurationPath(const CQVTNode& node) {
  std::wstring path;
  if (!MakeAbsolutePath(node.vmxFile, node.directory, &path)) return;
  ui_.SetClipboardText(path);
}

void CQVTFrame::ReloadSelected(TreeItem item, CQVTNode& node) {
  ReloadConfiguration(node);
  if (mainFrame_.GetSettings().setDisplayName) tree_.SetText(item, node.title);
}

}  // namespace qvt
