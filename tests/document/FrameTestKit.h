// Stand-ins for what a document frame talks to, for tests that run a frame
// without windows: a tree that behaves like the tree-view control, a user
// who answers from a script, and a main frame that records what it is asked.
#ifndef QVT_TESTS_DOCUMENT_FRAMETESTKIT_H
#define QVT_TESTS_DOCUMENT_FRAMETESTKIT_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FrameUi.h"
#include "QVTFrame.h"
#include "QVTMainFrame.h"
#include "QvtNode.h"
#include "TreeView.h"

namespace qvt::test {

// The tree-view control in memory. Items keep their order, text, node and
// overlay; children of a collapsed item are hidden. Rows are laid out top
// to bottom, kRowHeight each, over the visible items; an item's text starts
// at kIndent * (depth + 1) + kIconWidth and is kCharWidth per character
// wide. A point hits an item from its icon to the end of its text. Select
// reports a change of selection through `onSelectionChanged`, as the
// control reports it; deleting the selected item (or one above it) moves the
// selection as the control does, to the next sibling, else the parent, else
// the previous sibling, else nowhere, and reports that too. Client coordinates sit at `screenOrigin` on the screen.
class FakeTreeView : public ITreeView {
 public:
  static constexpr std::int32_t kRowHeight = 16;
  static constexpr std::int32_t kIndent = 19;
  static constexpr std::int32_t kIconWidth = 18;
  static constexpr std::int32_t kCharWidth = 7;

  virtual ~FakeTreeView() = default;

  std::function<void()> onSelectionChanged;
  TreePoint screenOrigin{300, 200};
  // InsertItem fails once this many items were inserted in all (-1: never),
  // calling `onInsertRefused` (when set) as it refuses.
  int failInsertAfter = -1;
  std::function<void()> onInsertRefused;

  TreeItem InsertItem(TreeItem parent, TreeItem after, const std::wstring& text, CQVTNode* node,
                      int overlay) override;
  bool DeleteItem(TreeItem item) override;
  TreeItem GetRoot() const override;
  TreeItem GetParent(TreeItem item) const override;
  TreeItem GetChild(TreeItem item) const override;
  TreeItem GetNextSibling(TreeItem item) const override;
  TreeItem GetSelection() const override { return selection_; }
  bool Select(TreeItem item) override;
  bool Expand(TreeItem item) override;
  std::wstring GetText(TreeItem item) const override;
  bool SetText(TreeItem item, const std::wstring& text) override;
  CQVTNode* GetNode(TreeItem item) const override;
  int GetOverlay(TreeItem item) const override;
  bool SetOverlay(TreeItem item, int overlay) override;
  bool SortChildrenBySortKey(TreeItem parent) override;
  TreeItem HitTest(TreePoint client) const override;
  bool GetItemTextRect(TreeItem item, TreeRect* rect) const override;
  TreePoint ClientToScreen(TreePoint client) const override;
  TreePoint ScreenToClient(TreePoint screen) const override;
  void SetRedraw(bool on) override;

  // --- For the test ---
  bool Exists(TreeItem item) const { return items_.count(item) != 0; }
  bool IsExpanded(TreeItem item) const;
  std::size_t ItemCount() const { return items_.size(); }
  // The children of `parent` (kNoItem: the top level), in order.
  std::vector<TreeItem> Children(TreeItem parent) const;
  // The tree as text: one line per item in display order, indented by two
  // spaces per level: "title" or "title [overlay n]".
  std::string Outline() const;
  // The first item (display order) holding `node`; kNoItem when none does.
  TreeItem ItemOf(const CQVTNode* node) const;
  // The centre of an item's text, in client coordinates.
  TreePoint CentreOf(TreeItem item) const;
  bool RedrawOn() const { return redraw_; }
  // Items inserted while drawing was off, and how often it was switched.
  int insertsWhileRedrawOff = 0;
  std::vector<bool> redrawCalls;
  int sortCalls = 0;

 private:
  struct Item {
    TreeItem parent = kNoItem;
    std::vector<TreeItem> children;
    std::wstring text;
    CQVTNode* node = nullptr;
    int overlay = 0;
    bool expanded = false;
  };
  std::vector<TreeItem>& SiblingsOf(TreeItem parent);
  const std::vector<TreeItem>& SiblingsOf(TreeItem parent) const;
  void Erase(TreeItem item);
  void VisibleRows(TreeItem parent, int depth,
                   std::vector<std::pair<TreeItem, int>>* rows) const;
  bool Report(TreeItem newSelection);

  std::map<TreeItem, Item> items_;
  std::vector<TreeItem> top_;
  TreeItem next_ = 1;
  TreeItem selection_ = kNoItem;
  bool redraw_ = true;
  int inserts_ = 0;
};

// The user, answering from a script. Each kind of question has its own
// queue; a question whose queue is empty is recorded in `unscripted` and
// answered as a cancel (No for yes/no). OK and error boxes need no answer.
class ScriptedFrameUi : public IFrameUi {
 public:
  struct Message {
    int captionId;
    int textId;
    MessageKind kind;
    std::wstring insert;
  };
  struct Browse {
    int titleId;
    std::wstring start;
  };
  struct NameQuestion {
    std::wstring source;
    std::wstring proposal;
  };
  struct Progress {
    bool hasLine1;
    bool hasLine2;
    std::wstring line1;
    std::wstring line2;
    int result;
  };
  struct MenuShown {
    NodeMenuPlan plan;
    TreePoint screen;
  };

  virtual ~ScriptedFrameUi() = default;

  // Answers.
  std::deque<int> messageAnswers;
  std::deque<std::optional<std::wstring>> folders;  // nullopt: cancel
  std::deque<std::optional<std::wstring>> names;    // nullopt: cancel
  // A dialog edits the fields and returns whether OK was pressed.
  std::deque<std::function<bool(PropertyFields*)>> propertyDialogs;
  std::deque<std::function<bool(PathTypeFields*)>> folderInfoDialogs;
  std::deque<int> menuChoices;  // 0: the menu was dismissed
  bool progressGoesOn = true;
  bool clipboardWorks = true;
  bool shiftHeld = false;

  // What was asked.
  std::vector<Message> messages;
  std::vector<Browse> browses;
  std::vector<NameQuestion> nameQuestions;
  std::vector<Progress> progressRuns;
  std::vector<std::wstring> clipboard;
  std::vector<PropertyFields> propertyShown;
  std::vector<PathTypeFields> folderInfoShown;
  std::vector<MenuShown> menus;
  std::vector<std::string> unscripted;

  int ShowMessage(int captionId, int textId, MessageKind kind,
                  const std::wstring& insert = std::wstring()) override;
  bool BrowseForFolder(int titleId, const std::wstring& start, std::wstring* chosen) override;
  bool AskNewName(const std::wstring& source, std::wstring* name) override;
  int RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                      const std::wstring* line2) override;
  bool SetClipboardText(const std::wstring& text) override;
  bool ShowPropertyDialog(PropertyFields* fields) override;
  bool ShowFolderInfoDialog(PathTypeFields* fields) override;
  int ShowNodeMenu(const NodeMenuPlan& plan, TreePoint screen) override;
  bool IsShiftHeld() const override { return shiftHeld; }

  // The text ids of the messages shown, in order.
  std::vector<int> MessageTexts() const;
};

// The main window: live settings records the test may change, and a record
// of every request.
class FakeMainFrame : public IQVTMainFrame {
 public:
  struct Launched {
    std::wstring executable;
    std::wstring argument;
    const CQVTNode* node;
  };

  virtual ~FakeMainFrame() = default;

  Settings settings;
  HardDiskExecuteSettings hardDisk;
  bool screenshotVisible = false;

  std::vector<Launched> launches;
  std::vector<const CQVTNode*> playerAlone;
  std::vector<const CQVTNode*> playerRuns;
  std::vector<const CQVTNode*> secondRuns;
  std::vector<std::wstring> statusTexts;
  // One entry per ShowScreenshot: whether a picture came with it, and the
  // picture itself (null for none), kept so tests can look at its pixels.
  std::vector<bool> screenshots;
  std::vector<std::shared_ptr<const Picture>> pictures;
  // The paths opened with the shell, in order.
  std::vector<std::wstring> shellOpens;

  void Launch(const std::wstring& executable, const std::wstring& argument,
              const CQVTNode* node) override;
  void LaunchPlayerAlone(const CQVTNode& node) override { playerAlone.push_back(&node); }
  void RunPlayer(const CQVTNode& node) override { playerRuns.push_back(&node); }
  void RunSecond(const CQVTNode& node) override { secondRuns.push_back(&node); }
  void SetStatusText(const std::wstring& text) override { statusTexts.push_back(text); }
  const Settings& GetSettings() const override { return settings; }
  const HardDiskExecuteSettings& GetHardDiskExecuteSettings() const override { return hardDisk; }
  bool IsScreenshotVisible() const override { return screenshotVisible; }
  void ShowScreenshot(std::unique_ptr<Picture> picture) override {
    screenshots.push_back(picture != nullptr);
    pictures.push_back(std::move(picture));
  }
  void OpenWithShell(const std::wstring& path) override { shellOpens.push_back(path); }
};

// The three stand-ins wired together: the tree reports selection changes to
// whichever frame the test attaches with Wire().
struct FrameParts {
  FakeMainFrame main;
  FakeTreeView tree;
  ScriptedFrameUi ui;

  template <typename Frame>
  void Wire(Frame& frame) {
    tree.onSelectionChanged = [&frame] { frame.OnSelectionChanged(); };
  }
};

// A frame whose backend records each operation it is asked for ("Run t",
// "DeleteLeaf t", "CreateChild shift", ... with t the node's title) and
// saves the document for real (SaveDocument with "VMware") when it has a
// path, counting the saves. Commands in `notBuilt` count as not built.
class RecordingFrame : public CQVTFrame {
 public:
  RecordingFrame(IQVTMainFrame& main, ITreeView& tree, IFrameUi& ui) : CQVTFrame(main, tree, ui) {}

  std::vector<std::string> calls;
  int saves = 0;
  std::vector<int> notBuilt;

  const wchar_t* TypeWord() const override { return L"VMware"; }
  void ShowSelectedExplanation() override { calls.push_back("ShowSelectedExplanation"); }
  void RefreshScreenshot() override { calls.push_back("RefreshScreenshot"); }
  void ReadPowerStates() override { calls.push_back("ReadPowerStates"); }
  void CreateChild(bool shiftHeld) override;
  void DeleteRootIntoChild(TreeItem item) override { Record("DeleteRootIntoChild", item); }
  void DeleteMiddle(TreeItem item) override { Record("DeleteMiddle", item); }
  void DeleteLeaf(TreeItem item) override { Record("DeleteLeaf", item); }
  void MergeIntoParent(TreeItem item) override { Record("MergeIntoParent", item); }
  bool Save() override;
  void ChangeSettings(CQVTNode& node) override { Record("ChangeSettings", node); }
  void Run(CQVTNode& node) override { Record("Run", node); }
  void SecondRun(CQVTNode& node) override { Record("SecondRun", node); }
  void ReloadConfiguration(CQVTNode& node) override;
  void CheckDisks(CQVTNode& node) override { Record("CheckDisks", node); }
  void WriteDisplayName(CQVTNode& node) override { Record("WriteDisplayName", node); }
  void IndependentCopy(CQVTNode& node, bool shiftHeld) override;

  // What ReloadConfiguration does to the node besides being recorded.
  std::function<void(CQVTNode&)> onReload;
  // The backend calls only, without the selection's RefreshScreenshot.
  std::vector<std::string> Operations() const;

 protected:
  bool IsCommandBuilt(int id) const override;

 private:
  void Record(const char* what, TreeItem item);
  void Record(const char* what, const CQVTNode& node);
};

// A node with the fields the frame shows; `directory` absolute.
std::shared_ptr<CQVTNode> FrameNode(const std::wstring& title, const std::wstring& directory);
// Appends a child titled `title` in `directory` to `parent`; the child.
CQVTNode& AddChild(CQVTNode& parent, const std::wstring& title, const std::wstring& directory);

// The tree most frame tests use, every node in its own folder under
// `folder`:
//   base
//     middle
//       leaf        (has a sibling)
//       branch
//         only      (its parent's only child)
std::shared_ptr<CQVTNode> SampleTree(const std::wstring& folder);
// The node titled `title` in the tree below `root`; null when none is.
CQVTNode* FindNode(CQVTNode& root, const std::wstring& title);

}  // namespace qvt::test

#endif
