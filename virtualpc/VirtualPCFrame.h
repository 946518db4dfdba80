// CVirtualPCFrame: the document frame of "VirtualPC" documents: Virtual PC
// machines (a .vmc configuration and VHD disks) behind the frame's commands.
#ifndef QVT_VIRTUALPC_VIRTUALPCFRAME_H
#define QVT_VIRTUALPC_VIRTUALPCFRAME_H

#include <string>
#include <vector>

#include "QVTFrame.h"

namespace qvt {

class CVirtualPCFrame : public CQVTFrame {
 public:
  CVirtualPCFrame(IQVTMainFrame& mainFrame, ITreeView& tree, IFrameUi& ui);

  const wchar_t* TypeWord() const override;
  // Delete for the root with one child or any other node; Run for a leaf,
  // whatever player is set (the shell starts Virtual PC); reloading and the
  // second program do not apply to Virtual PC machines.
  CommandStates UpdateCommandStates() const override;

  void ShowSelectedExplanation() override;
  void RefreshScreenshot() override;
  void ReadPowerStates() override;
  // A child machine over the selected one (VpcChildCreation.cpp).
  void CreateChild(bool shiftHeld) override;
  // Delete a node, its data folded into the children's disks first
  // (VpcNodeDelete.cpp).
  void DeleteRootIntoChild(TreeItem item) override;
  void DeleteMiddle(TreeItem item) override;
  void DeleteLeaf(TreeItem item) override;
  void MergeIntoParent(TreeItem item) override;
  bool Save() override;
  void ChangeSettings(CQVTNode& node) override;
  // Opens the node's configuration with the shell: Virtual PC is whatever
  // the .vmc association starts.
  void Run(CQVTNode& node) override;
  void SecondRun(CQVTNode& node) override;
  void ReloadConfiguration(CQVTNode& node) override;
  void CheckDisks(CQVTNode& node) override;
  void WriteDisplayName(CQVTNode& node) override;
  void IndependentCopy(CQVTNode& node, bool shiftHeld) override;
};

// The full path of the node's configuration, canonical when it can be made
// so.
std::wstring VmcPathOf(const CQVTNode& node);
// The full, canonical path of each hardDiskList entry against the node's
// folder, in order; an entry that names no path stays as joined.
std::vector<std::wstring> VpcDiskPaths(const CQVTNode& node);

}  // namespace qvt

#endif
