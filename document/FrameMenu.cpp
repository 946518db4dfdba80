// Which node commands are enabled, the node popup as it is to be shown, the
// context menu, and the hard-disk submenu's items.
#include "QVTFrame.h"

#include <algorithm>

#include "MessageText.h"
#include "PathRules.h"
#include "Settings.h"
#include "StringTable.h"
#include "resource.h"

namespace qvt {
namespace {

// One configured hard-disk executable, in submenu order.
struct HardDiskProgram {
  const std::wstring* path;
  const std::wstring* name;
  bool leafOnly;
};

int ConfiguredPrograms(const HardDiskExecuteSettings& settings, HardDiskProgram programs[2]) {
  int count = 0;
  if (!settings.hardDiskExecute1Path.empty()) {
    programs[count++] = {&settings.hardDiskExecute1Path, &settings.hardDiskExecute1Name,
                         settings.hardDiskExecute1LeafNodeOnly};
  }
  if (!settings.hardDiskExecute2Path.empty()) {
    programs[count++] = {&settings.hardDiskExecute2Path, &settings.hardDiskExecute2Name,
                         settings.hardDiskExecute2LeafNodeOnly};
  }
  return count;
}

constexpr int kHardDiskIdCount = ID_HARD_DISK_LAST - ID_HARD_DISK_FIRST + 1;
// Disks past 'Z' get no mnemonic rather than the punctuation after it.
constexpr std::size_t kLetteredDisks = 26;

// A file name is shown as it is: its "&" would otherwise underline the next
// character.
std::wstring MenuLiteral(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

std::wstring DiskPopupTitle(const std::wstring& entry, std::size_t index) {
  std::wstring title = MenuLiteral(entry);
  if (index < kLetteredDisks) {
    title += L"(&";
    title += static_cast<wchar_t>(L'A' + index);
    title += L')';
  }
  return title;
}

}  // namespace

CommandStates CQVTFrame::UpdateCommandStates() const {
  const Settings& settings = mainFrame_.GetSettings();
  const CQVTNode* node = root_ ? NodeOf(SelectedItem()) : nullptr;
  const bool has = node != nullptr;
  const bool leaf = has && node->IsLeaf();
  const bool isRoot = has && node->parent == nullptr;
  const bool parentHasOne = has && !isRoot && node->parent->children.size() == 1;

  CommandStates states;
  states.Set(ID_NODE_DELETE, has && (!isRoot || node->children.size() == 1));
  states.Set(ID_NODE_MERGE_INTO_PARENT, has && !isRoot && leaf && parentHasOne);
  states.Set(ID_NODE_RUN, has && !settings.VMwarePlayer.empty() && leaf);
  states.Set(ID_NODE_RELOAD_CONFIGURATION, has && leaf);
  states.Set(ID_NODE_SECOND_RUN, has && !settings.secondExecute.empty() &&
                                     (!settings.secondExecuteLeafNodeOnly || leaf));
  states.Set(ID_NODE_CHANGE_SETTINGS, has && !settings.preferencesIni.empty() && leaf);
  return states;
}

NodeMenuPlan CQVTFrame::NodeMenu() const {
  NodeMenuPlan plan;
  plan.states = UpdateCommandStates();
  // An empty name shows the item's text from the menu resource rather than
  // a blank item.
  const std::wstring& secondName = mainFrame_.GetSettings().secondExecuteName;
  plan.secondRunText = secondName.empty() ? std::wstring(kDefaultSecondExecuteName) : secondName;
  plan.hardDiskTitle = StringTextWide(IDS_MENU_HARD_DISK);

  const CQVTNode* node = root_ ? NodeOf(SelectedItem()) : nullptr;
  HardDiskProgram programs[2];
  const int count = ConfiguredPrograms(mainFrame_.GetHardDiskExecuteSettings(), programs);
  // The submenu stands or falls as one command, known by its first id.
  if (node == nullptr || count == 0 || !IsCommandBuilt(ID_HARD_DISK_FIRST)) return plan;

  // Ids beyond the last one cannot be told apart: the disks whose items do
  // not all fit are left out of the submenu.
  const std::size_t disks =
      std::min(node->hardDiskList.size(), static_cast<std::size_t>(kHardDiskIdCount / count));
  int id = ID_HARD_DISK_FIRST;
  for (std::size_t i = 0; i < disks; ++i) {
    HardDiskMenuPopup popup;
    popup.title = DiskPopupTitle(node->hardDiskList[i], i);
    for (int p = 0; p < count; ++p) {
      popup.items.push_back({id++, *programs[p].name, !(programs[p].leafOnly && !node->IsLeaf())});
    }
    plan.hardDisks.push_back(std::move(popup));
  }
  return plan;
}

void CQVTFrame::OnContextMenu(TreePoint screen) {
  if (screen.x == -1 && screen.y == -1) {
    const TreeItem selected = SelectedItem();
    TreeRect rect;
    if (selected == kNoItem || !tree_.GetItemTextRect(selected, &rect)) return;
    const TreePoint centre{rect.left + (rect.right - rect.left) / 2,
                           rect.top + (rect.bottom - rect.top) / 2};
    screen = tree_.ClientToScreen(centre);
  }
  const TreeItem item = tree_.HitTest(tree_.ScreenToClient(screen));
  if (item == kNoItem) return;
  tree_.Select(item);
  const int chosen = ui_.ShowNodeMenu(NodeMenu(), screen);
  if (chosen != 0) OnCommand(chosen, ui_.IsShiftHeld());
}

void CQVTFrame::RunHardDiskItem(int id, const CQVTNode& node) {
  if (!IsCommandBuilt(ID_HARD_DISK_FIRST)) return;
  HardDiskProgram programs[2];
  const int count = ConfiguredPrograms(mainFrame_.GetHardDiskExecuteSettings(), programs);
  if (count == 0) return;
  const std::size_t k = static_cast<std::size_t>(id - ID_HARD_DISK_FIRST);
  const std::size_t disk = k / static_cast<std::size_t>(count);
  if (disk >= node.hardDiskList.size()) return;
  const HardDiskProgram& program = programs[k % static_cast<std::size_t>(count)];
  // The menu greys this item; a command that arrives anyway is refused too.
  if (program.leafOnly && !node.IsLeaf()) return;
  const std::wstring& entry = node.hardDiskList[disk];
  // A configuration may name a disk by its absolute path; joining that to the
  // folder would name no file at all.
  const std::wstring argument = IsAbsolutePath(entry) ? entry : node.directory + L'\\' + entry;
  mainFrame_.Launch(*program.path, argument, nullptr);
}

}  // namespace qvt
