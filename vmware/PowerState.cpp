// The power state of every node in the tree, and the screenshot of the
// selected one (CVMwareFrame::ReadPowerStates and RefreshScreenshot).
#include "PowerState.h"

#include <memory>
#include <string>
#include <vector>

#include "SuspendScreenshot.h"
#include "VMwareFrame.h"
#include "VmxStateFiles.h"

namespace qvt {
namespace {

std::wstring ConfigurationPath(const CQVTNode& node) {
  return node.directory + L'\\' + node.vmxFile;
}

}  // namespace

bool ReadNodePowerState(const CQVTNode& node, bool* suspended) {
  std::wstring suspend, nvram;
  if (!ReadVmxStateFiles(ConfigurationPath(node), &suspend, &nvram)) return false;
  *suspended = !suspend.empty();
  return true;
}

int PowerStateOverlay(const CQVTNode& node) {
  bool suspended = false;
  if (!ReadNodePowerState(node, &suspended)) return kOverlayPowerUnknown;
  return suspended ? kOverlaySuspended : kOverlayPoweredOff;
}

void CVMwareFrame::ReadPowerStates() {
  ITreeView& tree = Tree();
  // Depth-first from the root, children in their order; a stack of items
  // still to visit rather than recursion, so a deep tree cannot exhaust the
  // call stack.
  std::vector<TreeItem> pending;
  const TreeItem root = tree.GetRoot();
  if (root != kNoItem) pending.push_back(root);
  std::vector<TreeItem> children;
  while (!pending.empty()) {
    const TreeItem item = pending.back();
    pending.pop_back();
    const CQVTNode* node = NodeOf(item);
    SetItemOverlay(item, node != nullptr ? PowerStateOverlay(*node) : kOverlayPowerUnknown);
    children.clear();
    for (TreeItem child = tree.GetChild(item); child != kNoItem;
         child = tree.GetNextSibling(child)) {
      children.push_back(child);
    }
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void CVMwareFrame::RefreshScreenshot() {
  // A hidden window asks for nothing: selecting nodes reads no files.
  if (!MainFrame().IsScreenshotVisible()) return;
  const CQVTNode* node = NodeOf(SelectedItem());
  // With nothing selected no node is read, and the window is blanked rather
  // than left showing a machine that is no longer selected.
  if (node == nullptr) {
    MainFrame().ShowScreenshot(nullptr);
    return;
  }
  std::wstring suspend, nvram;
  if (!ReadVmxStateFiles(ConfigurationPath(*node), &suspend, &nvram) || suspend.empty()) {
    MainFrame().ShowScreenshot(nullptr);
    return;
  }
  MainFrame().ShowScreenshot(ReadScreenshot(node->directory + L'\\' + suspend));
}

}  // namespace qvt
