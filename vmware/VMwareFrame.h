// CVMwareFrame: the document frame of "VMware" documents: the VMware
// Player machines' backend operations behind the frame's commands.
#ifndef QVT_VMWARE_VMWAREFRAME_H
#define QVT_VMWARE_VMWAREFRAME_H

#include "QVTFrame.h"
#include "resource.h"

namespace qvt {

// The node commands whose backend operation this frame does not have yet:
// they stay disabled and a command that arrives anyway does nothing. Each
// entry goes when its operation is built.
inline constexpr int kVMwareCommandsNotBuilt[] = {
    ID_NODE_INDEPENDENT_COPY,
};

class CVMwareFrame : public CQVTFrame {
 public:
  CVMwareFrame(IQVTMainFrame& mainFrame, ITreeView& tree, IFrameUi& ui);

  const wchar_t* TypeWord() const override;
  CommandStates UpdateCommandStates() const override;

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
  void IndependentCopy(CQVTNode& node, bool shiftHeld) override;

 protected:
  bool IsCommandBuilt(int id) const override;
};

}  // namespace qvt

#endif
