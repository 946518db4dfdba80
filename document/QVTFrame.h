// CQVTFrame: one open document: its node tree, the decisions of its tree
// window (which commands are enabled, what a command, a click or a key does
// to the tree and the files), and the services its backend works through.
// The backend operations are virtual; CVMwareFrame implements them (and
// CVirtualPCFrame later). The Windows window (document/win32/) owns a frame
// and only maps control messages onto the entry points below.
#ifndef QVT_DOCUMENT_QVTFRAME_H
#define QVT_DOCUMENT_QVTFRAME_H

#include <memory>
#include <string>

#include "FrameUi.h"
#include "QVTMainFrame.h"
#include "QvtNode.h"
#include "TreeView.h"

namespace qvt {

// What became of StartNewDocument.
enum class NewDocumentStart { kStarted, kNotFilled, kNotSaved };

class CQVTFrame {
 public:
  CQVTFrame(IQVTMainFrame& mainFrame, ITreeView& tree, IFrameUi& ui);
  virtual ~CQVTFrame();
  CQVTFrame(const CQVTFrame&) = delete;
  CQVTFrame& operator=(const CQVTFrame&) = delete;

  // --- The document -----------------------------------------------------
  void Attach(std::shared_ptr<CQVTNode> root, const std::wstring& documentPath,
              bool datPathAbsolute);
  // Deletes every tree item first and only then lets the tree go, so that no
  // item outlives the node it points at.
  void ReleaseTree();
  const std::shared_ptr<CQVTNode>& Root() const { return root_; }
  const std::wstring& DocumentPath() const { return documentPath_; }
  bool DatPathAbsolute() const { return datPathAbsolute_; }
  void SetDatPathAbsolute(bool absolute) { datPathAbsolute_ = absolute; }
  // The type word this frame saves with ("VMware", "VirtualPC").
  virtual const wchar_t* TypeWord() const = 0;

  // --- Entry points of the window side ----------------------------------
  // Slot 4: the enable state of the managed node commands.
  virtual CommandStates UpdateCommandStates() const;
  // A command of the node popup, the hard-disk submenu, 57600 or 57601.
  // 57600 is StartNewDocument, 57601 fills the tree of a loaded document;
  // either only while the tree is empty.
  void OnCommand(int id, bool shiftHeld);
  // A document just attached and never saved: fills the tree, selects the
  // root and saves. kNotFilled when there is no document, the tree is
  // filled already or refused the root item (nothing is written then);
  // kNotSaved when Save failed, which has told the user.
  NewDocumentStart StartNewDocument();
  // The tree's context-menu message at a screen point ((-1, -1): keyboard).
  void OnContextMenu(TreePoint screen);
  // A double click at a point in the tree's client coordinates.
  void OnDoubleClick(TreePoint client);
  void OnSelectionChanged();
  // Image and selected image of an item's node: 0 root with children, 1
  // middle, 2 leaf.
  int DisplayImage(const CQVTNode& node) const;
  // The info tip of an item for a buffer of `bufferChars` characters
  // (terminator included); false leaves the control's tip as it is.
  bool InfoTip(TreeItem item, std::size_t bufferChars, std::wstring* tip) const;
  // The node popup for the selected item, as ShowNodeMenu is to show it.
  NodeMenuPlan NodeMenu() const;

  // --- Services for the backend -----------------------------------------
  IQVTMainFrame& MainFrame() const { return mainFrame_; }
  ITreeView& Tree() const { return tree_; }
  IFrameUi& Ui() const { return ui_; }
  TreeItem SelectedItem() const;
  CQVTNode* NodeOf(TreeItem item) const;
  TreeItem InsertItem(TreeItem parent, CQVTNode& node);
  TreeItem InsertSubtree(TreeItem parent, CQVTNode& node);
  TreeItem CopyItemSubtree(TreeItem item, TreeItem newParent, TreeItem after);
  bool SetItemOverlay(TreeItem item, int overlay);
  int ShowMessage(int captionId, int textId, MessageKind kind,
                  const std::wstring& insert = std::wstring());
  int RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                      const std::wstring* line2);
  bool BrowseForFolder(int titleId, const std::wstring& start, std::wstring* chosen);
  bool AskNewName(const std::wstring& source, std::wstring* name);

  // --- Backend operations (slots 5 to 20) -------------------------------
  virtual void ShowSelectedExplanation() = 0;
  virtual void RefreshScreenshot() = 0;
  virtual void ReadPowerStates() = 0;
  virtual void CreateChild(bool shiftHeld) = 0;
  virtual void DeleteRootIntoChild(TreeItem item) = 0;
  virtual void DeleteMiddle(TreeItem item) = 0;
  virtual void DeleteLeaf(TreeItem item) = 0;
  virtual void MergeIntoParent(TreeItem item) = 0;
  // Writes the document to its file; false when it could not, the user
  // told so.
  virtual bool Save() = 0;
  virtual void ChangeSettings(CQVTNode& node) = 0;
  virtual void Run(CQVTNode& node) = 0;
  virtual void SecondRun(CQVTNode& node) = 0;
  virtual void ReloadConfiguration(CQVTNode& node) = 0;
  virtual void CheckDisks(CQVTNode& node) = 0;
  virtual void WriteDisplayName(CQVTNode& node) = 0;
  virtual void IndependentCopy(CQVTNode& node, bool shiftHeld) = 0;

 protected:
  // Whether the backend has the operation behind a node command. A command
  // it lacks is neither offered nor run, however it arrives (a WM_COMMAND
  // sent by another program included); double click counts as 32778, and
  // the whole hard-disk submenu as its first id.
  virtual bool IsCommandBuilt(int id) const;

 private:
  // False when the tree refused an item: then none is shown.
  bool FillTree();
  void DeleteSelected(TreeItem item, CQVTNode& node);
  void MergeSelected(TreeItem item, CQVTNode& node);
  void EditProperties(TreeItem item, CQVTNode& node);
  void EditFolderInfo(CQVTNode& node);
  void CopyConfigurationPath(const CQVTNode& node);
  void ReloadSelected(TreeItem item, CQVTNode& node);
  void MoveSelected(int id, TreeItem item, CQVTNode& node);
  void RunHardDiskItem(int id, const CQVTNode& node);

  IQVTMainFrame& mainFrame_;
  ITreeView& tree_;
  IFrameUi& ui_;
  std::shared_ptr<CQVTNode> root_;
  std::wstring documentPath_;
  bool datPathAbsolute_ = true;
};

}  // namespace qvt

#endif
