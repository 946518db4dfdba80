#include "FrameTestKit.h"

#include <algorithm>

#include "QvtDocument.h"
#include "TextForms.h"

namespace qvt::test {

// --- FakeTreeView ----------------------------------------------------------

std::vector<TreeItem>& FakeTreeView::SiblingsOf(TreeItem parent) {
  // kNoItem selects the top-level list; std::map::at throws for an unknown handle, so callers
  // check Exists first.
  return parent == kNoItem ? top_ : items_.at(parent).children;
}

const std::vector<TreeItem>& FakeTreeView::SiblingsOf(TreeItem parent) const {
  return parent == kNoItem ? top_ : items_.at(parent).children;
}

TreeItem FakeTreeView::InsertItem(TreeItem parent, TreeItem after, const std::wstring& text,
                                  CQVTNode* node, int overlay) {
  // Refusals come in this order: unknown parent, overlay outside 0 to 3, then the scripted
  // failure.
  if (parent != kNoItem && !Exists(parent)) return kNoItem;
  if (overlay < 0 || overlay > 3) return kNoItem;
  // With failInsertAfter 2, the first two inserts succeed and every later one is refused, calling
  // onInsertRefused each time; refused inserts do not advance inserts_.
  if (failInsertAfter >= 0 && inserts_ >= failInsertAfter) {
    if (onInsertRefused) onInsertRefused();
    return kNoItem;
  }
  std::vector<TreeItem>& siblings = SiblingsOf(parent);
  std::vector<TreeItem>::iterator at;
  if (after == kInsertLast) {
    at = siblings.end();
  } else if (after == kInsertFirst) {
    at = siblings.begin();
  } else {
    // `after` must already be a child of `parent`; the new item goes directly behind it, otherwise
    // the insert fails.
    at = std::find(siblings.begin(), siblings.end(), after);
    if (at == siblings.end()) return kNoItem;
    ++at;
  }
  // Handles count up from 1 and are never reused, so a deleted handle stays invalid.
  const TreeItem item = next_++;
  Item record;
  record.parent = parent;
  record.text = text;
  record.node = node;
  record.overlay = overlay;
  siblings.insert(at, item);
  items_.emplace(item, std::move(record));
  ++inserts_;
  if (!redraw_) ++insertsWhileRedrawOff;
  return item;
}

void FakeTreeView::Erase(TreeItem item) {
  // Removes the item and all its descendants from the map depth-first; unlinking from the parent's
  // child list is left to DeleteItem.
  const std::vector<TreeItem> children = items_.at(item).children;
  for (TreeItem child : children) Erase(child);
  items_.erase(item);
}

bool FakeTreeView::DeleteItem(TreeItem item) {
  if (!Exists(item)) return false;
  // Is the selection the item or below it?
  bool selectionGoes = false;
  // Climbs from the selection through its parents; reaching `item` means the selection is the item
  // or lies below it.
  for (TreeItem walk = selection_; walk != kNoItem; walk = items_.at(walk).parent) {
    if (walk == item) {
      selectionGoes = true;
      break;
    }
  }
  const TreeItem parent = items_.at(item).parent;
  std::vector<TreeItem>& siblings = SiblingsOf(parent);
  const auto at = std::find(siblings.begin(), siblings.end(), item);
  TreeItem newSelection = kNoItem;
  // The replacement follows the control's order: next sibling, else parent, else previous sibling.
  // Deleting a selected d under base picks base, since d has no next sibling.
  if (selectionGoes) {
    if (at + 1 != siblings.end()) {
      newSelection = *(at + 1);
    } else if (parent != kNoItem) {
      newSelection = parent;
    } else if (at != siblings.begin()) {
      newSelection = *(at - 1);
    }
  }
  // The replacement is chosen while the sibling list is still intact; the report comes after
  // erasing, so the handler sees the item already gone.
  siblings.erase(at);
  Erase(item);
  if (selectionGoes) Report(newSelection);
  return true;
}

// The root is taken to be the first top-level item.
TreeItem FakeTreeView::GetRoot() const { return top_.empty() ? kNoItem : top_.front(); }

TreeItem FakeTreeView::GetParent(TreeItem item) const {
  return Exists(item) ? items_.at(item).parent : kNoItem;
}

TreeItem FakeTreeView::GetChild(TreeItem item) const {
  if (!Exists(item) || items_.at(item).children.empty()) return kNoItem;
  return items_.at(item).children.front();
}

TreeItem FakeTreeView::GetNextSibling(TreeItem item) const {
  if (!Exists(item)) return kNoItem;
  const std::vector<TreeItem>& siblings = SiblingsOf(items_.at(item).parent);
  const auto at = std::find(siblings.begin(), siblings.end(), item);
  return at + 1 == siblings.end() ? kNoItem : *(at + 1);
}

bool FakeTreeView::Report(TreeItem newSelection) {
  // Only a real change fires onSelectionChanged, so selecting the current item again stays silent.
  if (newSelection == selection_) return true;
  selection_ = newSelection;
  if (onSelectionChanged) onSelectionChanged();
  return true;
}

bool FakeTreeView::Select(TreeItem item) {
  // Select(kNoItem) is allowed and clears the selection.
  if (item != kNoItem && !Exists(item)) return false;
  return Report(item);
}

bool FakeTreeView::Expand(TreeItem item) {
  if (!Exists(item)) return false;
  items_.at(item).expanded = true;
  return true;
}

bool FakeTreeView::IsExpanded(TreeItem item) const {
  return Exists(item) && items_.at(item).expanded;
}

std::wstring FakeTreeView::GetText(TreeItem item) const {
  return Exists(item) ? items_.at(item).text : std::wstring();
}

bool FakeTreeView::SetText(TreeItem item, const std::wstring& text) {
  if (!Exists(item)) return false;
  items_.at(item).text = text;
  return true;
}

CQVTNode* FakeTreeView::GetNode(TreeItem item) const {
  return Exists(item) ? items_.at(item).node : nullptr;
}

int FakeTreeView::GetOverlay(TreeItem item) const {
  return Exists(item) ? items_.at(item).overlay : 0;
}

bool FakeTreeView::SetOverlay(TreeItem item, int overlay) {
  if (!Exists(item) || overlay < 0 || overlay > 3) return false;
  items_.at(item).overlay = overlay;
  return true;
}

bool FakeTreeView::SortChildrenBySortKey(TreeItem parent) {
  if (!Exists(parent)) return false;
  std::vector<TreeItem>& children = items_.at(parent).children;
  // If any child lacks a node, nothing is sorted and sortCalls stays unchanged.
  for (TreeItem child : children) {
    if (items_.at(child).node == nullptr) return false;
  }
  // stable_sort keeps children with equal keys in their current order.
  std::stable_sort(children.begin(), children.end(), [this](TreeItem a, TreeItem b) {
    return items_.at(a).node->sortKey < items_.at(b).node->sortKey;
  });
  ++sortCalls;
  return true;
}

void FakeTreeView::VisibleRows(TreeItem parent, int depth,
                               std::vector<std::pair<TreeItem, int>>* rows) const {
  // Lists visible items with their depth in display order; children of an item that is not
  // expanded are skipped.
  for (TreeItem item : SiblingsOf(parent)) {
    rows->emplace_back(item, depth);
    if (items_.at(item).expanded) VisibleRows(item, depth + 1, rows);
  }
}

bool FakeTreeView::GetItemTextRect(TreeItem item, TreeRect* rect) const {
  std::vector<std::pair<TreeItem, int>> rows;
  VisibleRows(kNoItem, 0, &rows);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (rows[row].first != item) continue;
    // For example, "abc" at depth 1 in row 2 gives left 19*2+18 = 56, right 56+21 = 77, top 32 and
    // bottom 48.
    rect->left = kIndent * (rows[row].second + 1) + kIconWidth;
    rect->right = rect->left + kCharWidth * static_cast<std::int32_t>(items_.at(item).text.size());
    rect->top = static_cast<std::int32_t>(row) * kRowHeight;
    rect->bottom = rect->top + kRowHeight;
    return true;
  }
  return false;
}

TreeItem FakeTreeView::HitTest(TreePoint client) const {
  if (client.y < 0) return kNoItem;
  std::vector<std::pair<TreeItem, int>> rows;
  VisibleRows(kNoItem, 0, &rows);
  // Integer division picks the row, so y = 40 gives row 2.
  const std::size_t row = static_cast<std::size_t>(client.y / kRowHeight);
  if (row >= rows.size()) return kNoItem;
  TreeRect rect;
  GetItemTextRect(rows[row].first, &rect);
  // The hit span runs from the icon's left edge up to, but not including, the text's right edge;
  // for the item above, x from 38 to 76.
  if (client.x < rect.left - kIconWidth || client.x >= rect.right) return kNoItem;
  return rows[row].first;
}

TreePoint FakeTreeView::ClientToScreen(TreePoint client) const {
  return {client.x + screenOrigin.x, client.y + screenOrigin.y};
}

TreePoint FakeTreeView::ScreenToClient(TreePoint screen) const {
  return {screen.x - screenOrigin.x, screen.y - screenOrigin.y};
}

void FakeTreeView::SetRedraw(bool on) {
  redraw_ = on;
  redrawCalls.push_back(on);
}

std::vector<TreeItem> FakeTreeView::Children(TreeItem parent) const {
  if (parent != kNoItem && !Exists(parent)) return {};
  // Returns a copy, so tests may keep it while the tree changes.
  return SiblingsOf(parent);
}

std::string FakeTreeView::Outline() const {
  std::string out;
  // std::function lets the lambda recurse; unlike VisibleRows, this walk includes collapsed
  // children.
  std::function<void(TreeItem, int)> walk = [&](TreeItem parent, int depth) {
    for (TreeItem item : SiblingsOf(parent)) {
      const Item& record = items_.at(item);
      out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + WideToUtf8(record.text);
      if (record.overlay != 0) out += " [overlay " + std::to_string(record.overlay) + "]";
      out += "\n";
      walk(item, depth + 1);
    }
  };
  walk(kNoItem, 0);
  return out;
}

TreeItem FakeTreeView::ItemOf(const CQVTNode* node) const {
  // Searches depth-first in display order and returns the first match.
  std::function<TreeItem(TreeItem)> walk = [&](TreeItem parent) -> TreeItem {
    for (TreeItem item : SiblingsOf(parent)) {
      if (items_.at(item).node == node) return item;
      const TreeItem found = walk(item);
      if (found != kNoItem) return found;
    }
    return kNoItem;
  };
  return walk(kNoItem);
}

TreePoint FakeTreeView::CentreOf(TreeItem item) const {
  TreeRect rect;
  // A hidden item yields a point at negative y, which HitTest always answers with kNoItem.
  if (!GetItemTextRect(item, &rect)) return {-1000, -1000};
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// --- ScriptedFrameUi -------------------------------------------------------

int ScriptedFrameUi::ShowMessage(int captionId, int textId, MessageKind kind,
                                 const std::wstring& insert) {
  messages.push_back({captionId, textId, kind, insert});
  // OK and error boxes return 0 without consuming a scripted answer.
  if (kind == MessageKind::kOk || kind == MessageKind::kError) return 0;
  if (messageAnswers.empty()) {
    unscripted.push_back("message " + std::to_string(textId));
    // An unanswered question is logged, and the fallback is returned without touching the queue.
    return kind == MessageKind::kYesNo ? 1 : 2;
  }
  const int answer = messageAnswers.front();
  messageAnswers.pop_front();
  return answer;
}

bool ScriptedFrameUi::BrowseForFolder(int titleId, const std::wstring& start,
                                      std::wstring* chosen) {
  browses.push_back({titleId, start});
  if (folders.empty()) {
    unscripted.push_back("folder " + std::to_string(titleId));
    return false;
  }
  const std::optional<std::wstring> answer = folders.front();
  folders.pop_front();
  // A scripted cancel leaves `chosen` untouched.
  if (!answer) return false;
  *chosen = *answer;
  return true;
}

bool ScriptedFrameUi::AskNewName(const std::wstring& source, std::wstring* name) {
  // The proposal is recorded before the answer overwrites *name.
  nameQuestions.push_back({source, *name});
  if (names.empty()) {
    unscripted.push_back("name for " + WideToUtf8(source));
    return false;
  }
  const std::optional<std::wstring> answer = names.front();
  names.pop_front();
  if (!answer) return false;
  *name = *answer;
  return true;
}

namespace {
// `context` points at progressGoesOn, so every progress callback returns that flag whatever the
// counts are.
bool AnswerProgress(std::uint32_t, std::uint32_t, void* context) {
  return *static_cast<const bool*>(context);
}
}  // namespace

int ScriptedFrameUi::RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                                     const std::wstring* line2) {
  // The flags tell a missing line apart from an empty one.
  Progress run{line1 != nullptr, line2 != nullptr, line1 ? *line1 : std::wstring(),
               line2 ? *line2 : std::wstring(), 0};
  // The worker runs at once on the calling thread, and its result becomes the return value.
  run.result = worker(&AnswerProgress, &progressGoesOn);
  progressRuns.push_back(run);
  return run.result;
}

bool ScriptedFrameUi::SetClipboardText(const std::wstring& text) {
  if (!clipboardWorks) return false;
  clipboard.push_back(text);
  return true;
}

bool ScriptedFrameUi::ShowPropertyDialog(PropertyFields* fields) {
  // Stores the fields as shown, before the scripted dialog edits them.
  propertyShown.push_back(*fields);
  if (propertyDialogs.empty()) {
    unscripted.push_back("property dialog");
    return false;
  }
  const auto dialog = propertyDialogs.front();
  propertyDialogs.pop_front();
  // The scripted function edits the fields in place, and its return value stands for OK or cancel.
  return dialog(fields);
}

bool ScriptedFrameUi::ShowFolderInfoDialog(PathTypeFields* fields) {
  folderInfoShown.push_back(*fields);
  if (folderInfoDialogs.empty()) {
    unscripted.push_back("folder info dialog");
    return false;
  }
  const auto dialog = folderInfoDialogs.front();
  folderInfoDialogs.pop_front();
  return dialog(fields);
}

int ScriptedFrameUi::ShowNodeMenu(const NodeMenuPlan& plan, TreePoint screen) {
  menus.push_back({plan, screen});
  if (menuChoices.empty()) {
    unscripted.push_back("node menu");
    // 0 reports a dismissed menu.
    return 0;
  }
  const int choice = menuChoices.front();
  menuChoices.pop_front();
  return choice;
}

std::vector<int> ScriptedFrameUi::MessageTexts() const {
  std::vector<int> ids;
  for (const Message& message : messages) ids.push_back(message.textId);
  return ids;
}

// --- FakeMainFrame ---------------------------------------------------------

void FakeMainFrame::Launch(const std::wstring& executable, const std::wstring& argument,
                           const CQVTNode* node) {
  launches.push_back({executable, argument, node});
}

// --- RecordingFrame --------------------------------------------------------

void RecordingFrame::Record(const char* what, TreeItem item) {
  const CQVTNode* node = NodeOf(item);
  calls.push_back(std::string(what) + " " + (node ? WideToUtf8(node->title) : "<none>"));
}

void RecordingFrame::Record(const char* what, const CQVTNode& node) {
  calls.push_back(std::string(what) + " " + WideToUtf8(node.title));
}

void RecordingFrame::CreateChild(bool shiftHeld) {
  calls.push_back(std::string("CreateChild ") + (shiftHeld ? "shift" : "plain"));
}

void RecordingFrame::IndependentCopy(CQVTNode& node, bool shiftHeld) {
  calls.push_back("IndependentCopy " + WideToUtf8(node.title) + (shiftHeld ? " shift" : " plain"));
}

void RecordingFrame::ReloadConfiguration(CQVTNode& node) {
  Record("ReloadConfiguration", node);
  if (onReload) onReload(node);
}

bool RecordingFrame::Save() {
  ++saves;
  calls.push_back("Save");
  // Without a path or a root, Save still counts and reports success but writes nothing.
  if (DocumentPath().empty() || Root() == nullptr) return true;
  return SaveDocument(DocumentPath(), TypeWord(), *Root());
}

bool RecordingFrame::IsCommandBuilt(int id) const {
  return std::find(notBuilt.begin(), notBuilt.end(), id) == notBuilt.end();
}

std::vector<std::string> RecordingFrame::Operations() const {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    // Filters out RefreshScreenshot so that tests see only backend operations.
    if (call != "RefreshScreenshot") out.push_back(call);
  }
  return out;
}

// --- Nodes -----------------------------------------------------------------

std::shared_ptr<CQVTNode> FrameNode(const std::wstring& title, const std::wstring& directory) {
  auto node = std::make_shared<CQVTNode>();
  node->title = title;
  node->directory = directory;
  node->vmxFile = title + L".vmx";
  node->hardDiskList = {title + L".vmdk"};
  node->explanation = L"about " + title;
  return node;
}

CQVTNode& AddChild(CQVTNode& parent, const std::wstring& title, const std::wstring& directory) {
  auto child = FrameNode(title, directory);
  // The reference is taken before the move, because the moved-from shared_ptr is null afterwards.
  CQVTNode& ref = *child;
  parent.AppendChild(std::move(child));
  return ref;
}

std::shared_ptr<CQVTNode> SampleTree(const std::wstring& folder) {
  // Each node gets its own folder directly under `folder`, joined with a backslash.
  auto base = FrameNode(L"base", folder + L"\\base");
  CQVTNode& middle = AddChild(*base, L"middle", folder + L"\\middle");
  AddChild(middle, L"leaf", folder + L"\\leaf");
  CQVTNode& branch = AddChild(middle, L"branch", folder + L"\\branch");
  AddChild(branch, L"only", folder + L"\\only");
  return base;
}

CQVTNode* FindNode(CQVTNode& root, const std::wstring& title) {
  // Searches depth-first, including `root` itself, and returns the first node with a matching
  // title.
  if (root.title == title) return &root;
  for (const auto& child : root.children) {
    if (CQVTNode* found = FindNode(*child, title)) return found;
  }
  return nullptr;
}

}  // namespace qvt::test
