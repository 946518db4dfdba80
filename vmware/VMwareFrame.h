// CVMwareFrame: the document frame of "VMware" documents: the VMware
// Player machines' backend operations behind the frame's commands.
#ifndef QVT_VMWARE_VMWAREFRAME_H
#define QVT_VMWARE_VMWAREFRAME_H

#include "QVTFrame.h"
#include "resource.h"

namespace qvt {

class CVMwareFrame : public CQVTFrame {
 public:
  CVMwareFrame(IQVTMainFrame& mainFrame, ITreeView& tree, IFrameUi& ui);

  const wchar_t* TypeWord() const override;

  void ShowSelectedExplanation() override;
  void RefreshScreenshot() override;
  void ReadPowerStates() override;
  // Builds the child machine of the selected node (ChildCreation.cpp).
  void CreateChild(bool shiftHeld) override;
  // Delete a node, its data folded into the nodes that still read it
  // (NodeDelete.cpp), or merge a node into its parent (NodeMerge.cpp).
  void DeleteRootIntoChild(TreeItem item) override;
  void DeleteMiddle(TreeItem item) override;
  void DeleteLeaf(TreeItem item) override;
  void MergeIntoParent(TreeItem item) override;
  bool Save() override;
  void ChangeSettings(CQVTNode& node) override;
  void Run(CQVTNode& node) override;
  void SecondRun(CQVTNode& node) override;
  void ReloadConfiguration(CQVTNode& node) override;
  void CheckDisks(CQVTNode& node) override;
  void WriteDisplayName(CQVTNode& node) override;
  // Writes a standalone copy of the node's machine (IndependentCopy.cpp).
  void IndependentCopy(CQVTNode& node, bool shiftHeld) override;
};

}  // namespace qvt

#endif
