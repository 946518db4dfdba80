#include "VirtualPCFrame.h"

#include "PathRules.h"
#include "QvtDocument.h"
#include "StringTable.h"
#include "resource.h"

namespace qvt {

std::wstring VmcPathOf(const CQVTNode& node) {
  const std::wstring joined = node.directory + L'\\' + node.vmxFile;
  std::wstring canonical;
  return NormalizePath(joined, &canonical) ? canonical : joined;
}

std::vector<std::wstring> VpcDiskPaths(const CQVTNode& node) {
  std::vector<std::wstring> paths;
  for (const std::wstring& entry : node.hardDiskList) {
    std::wstring full;
    if (!MakeAbsolutePath(entry, node.directory, &full)) full = node.directory + L'\\' + entry;
    std::wstring canonical;
    paths.push_back(NormalizePath(full, &canonical) ? canonical : full);
  }
  return paths;
}

CVirtualPCFrame::CVirtualPCFrame(IQVTMainFrame& mainFrame, ITreeView& tree, IFrameUi& ui)
    : CQVTFrame(mainFrame, tree, ui) {}

const wchar_t* CVirtualPCFrame::TypeWord() const { return kTypeVirtualPC; }

CommandStates CVirtualPCFrame::UpdateCommandStates() const {
  CommandStates states = CQVTFrame::UpdateCommandStates();
  const CQVTNode* node = Root() ? NodeOf(SelectedItem()) : nullptr;
  const bool has = node != nullptr;
  const bool isRoot = has && node->parent == nullptr;
  states.Set(ID_NODE_DELETE, has && (!isRoot || node->children.size() == 1));
  states.Set(ID_NODE_RUN, has && node->IsLeaf());
  states.Set(ID_NODE_RELOAD_CONFIGURATION, false);
  states.Set(ID_NODE_SECOND_RUN, false);
  // Merging is answered with a message and settings do nothing; both stay
  // offered as they always were.
  states.Set(ID_NODE_MERGE_INTO_PARENT, true);
  states.Set(ID_NODE_CHANGE_SETTINGS, true);
  return states;
}

// Virtual PC machines have no explanation of their own to show, no state
// file the program reads and no screenshot.
void CVirtualPCFrame::ShowSelectedExplanation() {}

void CVirtualPCFrame::RefreshScreenshot() {
  // A picture left from a VMware tab would pass for this machine's.
  if (MainFrame().IsScreenshotVisible()) MainFrame().ShowScreenshot(nullptr);
}

void CVirtualPCFrame::ReadPowerStates() {}

void CVirtualPCFrame::MergeIntoParent(TreeItem) {
  ShowMessage(IDS_CAPTION_ERROR, IDS_NOT_IMPLEMENTED, MessageKind::kError);
}

bool CVirtualPCFrame::Save() {
  if (Root() == nullptr) return false;
  if (SaveDocument(DocumentPath(), TypeWord(), *Root())) return true;
  ShowMessage(IDS_CAPTION_ERROR, IDS_QVT_SAVE_FAILED, MessageKind::kError);
  return false;
}

void CVirtualPCFrame::ChangeSettings(CQVTNode&) {}

void CVirtualPCFrame::Run(CQVTNode& node) { MainFrame().OpenWithShell(VmcPathOf(node)); }

void CVirtualPCFrame::SecondRun(CQVTNode&) {}
void CVirtualPCFrame::ReloadConfiguration(CQVTNode&) {}
void CVirtualPCFrame::CheckDisks(CQVTNode&) {}
void CVirtualPCFrame::WriteDisplayName(CQVTNode&) {}
void CVirtualPCFrame::IndependentCopy(CQVTNode&, bool) {}

}  // namespace qvt
