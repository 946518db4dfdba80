// The document frame's window in this process: a real tree-view control
// under CQVTFrameWindow, with a frame that records its backend calls. What
// the control shows and what its messages do to the frame are checked
// through the control itself.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestKit.h"
#include "QVTFrameWindow.h"
#include "Win32TreeView.h"
#include "resource.h"

namespace qvt::win32 {
namespace {

// The class is registered in every SetUp and the return value is not checked, so a registration
// left by an earlier test is simply reused.
const wchar_t kHostClass[] = L"QvtFrameWindowTestHost";

// Key-down messages that reached the host, i.e. the frame window's parent.
std::vector<WPARAM> g_hostKeys;

// Swallows each WM_KEYDOWN after recording its key. SetUp clears g_hostKeys, so each test sees
// only the keys it caused itself.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN) {
    g_hostKeys.push_back(wParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A recording frame that says when it is gone.
class ObservedFrame final : public test::RecordingFrame {
 public:
  ObservedFrame(IQVTMainFrame& main, ITreeView& tree, IFrameUi& ui, bool* destroyed)
      : RecordingFrame(main, tree, ui), destroyed_(destroyed) {}
  // Sets the fixture's flag, which lets a test see that destroying the window deleted the frame.
  // The flag must outlive the frame.
  ~ObservedFrame() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

// Directory and vmx file are built from the title, e.g. "last" gives "C:\vm\last" and "last.vmx".
std::shared_ptr<CQVTNode> Node(const std::wstring& title, const std::wstring& explanation) {
  auto node = std::make_shared<CQVTNode>();
  node->title = title;
  node->directory = L"C:\\vm\\" + title;
  node->vmxFile = title + L".vmx";
  node->explanation = explanation;
  return node;
}

// root ─┬─ middle ── leaf
//       └─ last
struct Document {
  std::shared_ptr<CQVTNode> root = Node(L"root", L"根の説明");
  std::shared_ptr<CQVTNode> middle = Node(L"middle", L"中");
  std::shared_ptr<CQVTNode> leaf = Node(L"leaf", L"");
  std::shared_ptr<CQVTNode> last = Node(L"last", L"最後");
  // The order of the appends is the order the control must show: middle, then last.
  Document() {
    middle->AppendChild(leaf);
    root->AppendChild(middle);
    root->AppendChild(last);
  }
};

class FrameWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    g_hostKeys.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassExW(&wc);
    host_ = CreateWindowExW(0, kHostClass, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                            400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (host_ == nullptr) GTEST_SKIP() << "no window can be made here (no display?)";
    // The factory keeps a raw pointer to the frame it makes; the window owns the frame through the
    // returned unique_ptr, so frame_ is only valid until the window is destroyed.
    window_ = CQVTFrameWindow::Create(
        host_, main_, nullptr,
        [this](IQVTMainFrame& main, ITreeView& tree, IFrameUi& ui) -> std::unique_ptr<CQVTFrame> {
          auto frame = std::make_unique<ObservedFrame>(main, tree, ui, &frameDestroyed_);
          frame_ = frame.get();
          return frame;
        });
    ASSERT_NE(window_, nullptr);
    // At 200 pixels high, y 190 in HitTestAndTextRectangleAgree lies below every row.
    MoveWindow(window_->Handle(), 0, 0, 300, 200, TRUE);
    tree_ = GetDlgItem(window_->Handle(), IDC_TREE_VIEW);
    ASSERT_NE(tree_, nullptr);
    // Attach comes before ID_FILE_OPEN. After SetUp, the tests expect the control to hold the
    // document and the root to be selected.
    frame_->Attach(document_.root, L"C:\\vm\\doc.qvt", true);
    SendMessageW(window_->Handle(), WM_COMMAND, ID_FILE_OPEN, 0);
  }

  void TearDown() override {
    // Destroying the host also destroys its child frame window. The destruction test destroys the
    // host itself and sets host_ to null so this does not run a second time.
    if (host_ != nullptr) DestroyWindow(host_);
  }

  // Returns null when there is no item in that relation. A null item with TVGN_ROOT gives the
  // first top-level item.
  HTREEITEM Next(HTREEITEM item, UINT relation) const {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree_, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM Root() const { return Next(nullptr, TVGN_ROOT); }
  // Walks the first child and then its siblings, so the items come in display order.
  std::vector<HTREEITEM> Children(HTREEITEM parent) const {
    std::vector<HTREEITEM> items;
    for (HTREEITEM item = Next(parent, TVGN_CHILD); item != nullptr; item = Next(item, TVGN_NEXT)) {
      items.push_back(item);
    }
    return items;
  }
  // An all-ones stateMask asks for every state bit. EXPECT_NE reports a failed read without ending
  // the test.
  TVITEMW Read(HTREEITEM item, UINT mask, wchar_t* text = nullptr, int chars = 0) const {
    TVITEMW request{};
    request.mask = mask;
    request.hItem = item;
    request.stateMask = static_cast<UINT>(-1);
    request.pszText = text;
    request.cchTextMax = chars;
    EXPECT_NE(SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&request)), 0);
    return request;
  }
  // Texts longer than 255 characters would be cut here, so the long-title test reads through
  // Win32TreeView instead.
  std::wstring Text(HTREEITEM item) const {
    wchar_t text[256] = {};
    Read(item, TVIF_TEXT, text, 256);
    return text;
  }
  std::vector<std::wstring> ChildTexts(HTREEITEM parent) const {
    std::vector<std::wstring> texts;
    for (HTREEITEM item : Children(parent)) texts.push_back(Text(item));
    return texts;
  }
  // Selecting through the control makes it send its own selection notification to the frame
  // window.
  void Select(HTREEITEM item) {
    ASSERT_NE(SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)), 0);
  }
  // Dispatches everything already queued for this thread and returns without waiting.
  static void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Asks the frame window for an item's info tip in a buffer of `chars`.
  std::wstring InfoTip(HTREEITEM item, int chars) {
    std::vector<wchar_t> buffer(static_cast<std::size_t>(chars), L'\0');
    // The marker stands for whatever the control put in the buffer; it reads back unchanged when
    // the frame writes no tip.
    const std::wstring untouched = L"(control's tip)";
    untouched.copy(buffer.data(), untouched.size());
    NMTVGETINFOTIPW tip{};
    tip.hdr.hwndFrom = tree_;
    tip.hdr.idFrom = IDC_TREE_VIEW;
    tip.hdr.code = TVN_GETINFOTIPW;
    tip.pszText = buffer.data();
    tip.cchTextMax = chars;
    tip.hItem = item;
    // Sent straight to the frame window, as the control sends notifications to its parent.
    SendMessageW(window_->Handle(), WM_NOTIFY, IDC_TREE_VIEW, reinterpret_cast<LPARAM>(&tip));
    return buffer.data();
  }

  test::FakeMainFrame main_;
  Document document_;
  HWND host_ = nullptr;
  CQVTFrameWindow* window_ = nullptr;
  // Owned by the window, not by the fixture.
  ObservedFrame* frame_ = nullptr;
  bool frameDestroyed_ = false;
  HWND tree_ = nullptr;
};

TEST_F(FrameWindowTest, ControlShowsTheDocumentWithImagesOnDemand) {
  const HTREEITEM root = Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Next(root, TVGN_NEXT), nullptr);
  EXPECT_EQ(Text(root), L"root");
  ASSERT_EQ(ChildTexts(root), (std::vector<std::wstring>{L"middle", L"last"}));
  const std::vector<HTREEITEM> children = Children(root);
  const HTREEITEM leaf = Children(children[0]).at(0);
  EXPECT_EQ(Text(leaf), L"leaf");

  struct Case {
    HTREEITEM item;
    const CQVTNode* node;
    int image;
  } cases[] = {{root, document_.root.get(), 0},
               {children[0], document_.middle.get(), 1},
               {leaf, document_.leaf.get(), 2},
               {children[1], document_.last.get(), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.image);
    // Images are 0 for the root, 1 for a node with children, and 2 for a childless one, so "last"
    // gets 2 like the leaf. lParam carries the node pointer, and no item has an overlay.
    const TVITEMW item = Read(c.item, TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE);
    EXPECT_EQ(item.iImage, c.image);
    EXPECT_EQ(item.iSelectedImage, c.image);
    EXPECT_EQ(reinterpret_cast<const CQVTNode*>(item.lParam), c.node);
    EXPECT_EQ(item.state & TVIS_OVERLAYMASK, 0u);
  }
  EXPECT_NE(Read(root, TVIF_STATE).state & TVIS_EXPANDED, 0u);
  EXPECT_NE(Read(children[0], TVIF_STATE).state & TVIS_EXPANDED, 0u);
  // The root was selected and reported through the control.
  EXPECT_EQ(Next(nullptr, TVGN_CARET), root);
  ASSERT_FALSE(main_.statusTexts.empty());
  EXPECT_EQ(main_.statusTexts.back(), L"根の説明");
}

TEST_F(FrameWindowTest, ImagesFollowTheNodeWhenItGainsChildren) {
  const HTREEITEM last = Children(Root()).at(1);
  // Nothing is sent to the frame between the two reads, yet the second read already shows the
  // image of a node with children.
  EXPECT_EQ(Read(last, TVIF_IMAGE).iImage, 2);
  document_.last->AppendChild(Node(L"new", L""));
  EXPECT_EQ(Read(last, TVIF_IMAGE).iImage, 1);
}

TEST_F(FrameWindowTest, SelectionInTheControlReachesTheFrame) {
  const HTREEITEM last = Children(Root()).at(1);
  main_.statusTexts.clear();
  Select(last);
  // A single selection produces exactly one status text, the explanation of the selected node.
  ASSERT_EQ(main_.statusTexts.size(), 1u);
  EXPECT_EQ(main_.statusTexts[0], L"最後");
}

TEST_F(FrameWindowTest, MoveCommandReordersTheControlsItems) {
  Select(Children(Root()).at(1));
  const int savesBefore = frame_->saves;
  // "last" was selected, so moving it up puts it first, both in the control and in the document's
  // children, with one save.
  SendMessageW(window_->Handle(), WM_COMMAND, ID_NODE_MOVE_UP, 0);
  EXPECT_EQ(ChildTexts(Root()), (std::vector<std::wstring>{L"last", L"middle"}));
  EXPECT_EQ(document_.root->children.at(0), document_.last);
  // The middle node kept its subtree through the sort.
  EXPECT_EQ(ChildTexts(Children(Root()).at(1)), std::vector<std::wstring>{L"leaf"});
  EXPECT_EQ(frame_->saves, savesBefore + 1);
}

TEST_F(FrameWindowTest, InfoTipIsTheWholeExplanationOrNothing) {
  const HTREEITEM root = Root();
  // "根の説明" is four characters: it fits five, not four.
  EXPECT_EQ(InfoTip(root, 5), L"根の説明");
  EXPECT_EQ(InfoTip(root, 4), L"(control's tip)");
}

TEST_F(FrameWindowTest, CtrlTabAndOtherKeysOfTheTree) {
  BYTE keys[256] = {};
  ASSERT_TRUE(GetKeyboardState(keys));
  BYTE held[256];
  std::copy(std::begin(keys), std::end(keys), std::begin(held));
  // The high bit marks Ctrl as held for anything that reads the thread's keyboard state.
  held[VK_CONTROL] = 0x80;
  ASSERT_TRUE(SetKeyboardState(held));
  SendMessageW(tree_, WM_KEYDOWN, VK_TAB, 0);
  held[VK_CONTROL] = 0;
  ASSERT_TRUE(SetKeyboardState(held));
  // Tab alone stays with the control.
  SendMessageW(tree_, WM_KEYDOWN, VK_TAB, 0);
  // The real keyboard state is restored before any expectation, so Ctrl is never left held.
  SetKeyboardState(keys);
  EXPECT_EQ(g_hostKeys, std::vector<WPARAM>{VK_TAB});
  // The frame window hands every key it gets to its parent.
  SendMessageW(window_->Handle(), WM_KEYDOWN, VK_F5, 0);
  EXPECT_EQ(g_hostKeys, (std::vector<WPARAM>{VK_TAB, VK_F5}));
}

TEST_F(FrameWindowTest, LongTextsAndOverlaysSurviveTheControl) {
  Win32TreeView tree;
  tree.Attach(tree_);
  const std::wstring longTitle(3000, L'長');
  // A top-level item added last, with a 3000-character title and overlay 3.
  const TreeItem item = tree.InsertItem(kNoItem, kInsertLast, longTitle, document_.last.get(), 3);
  ASSERT_NE(item, kNoItem);
  const std::wstring read = tree.GetText(item);
  EXPECT_EQ(read.size(), longTitle.size());
  EXPECT_TRUE(read == longTitle);
  EXPECT_EQ(tree.GetOverlay(item), 3);
  EXPECT_TRUE(tree.SetOverlay(item, 1));
  // Overlay 1 is kept in the state bits in the INDEXTOOVERLAYMASK form.
  EXPECT_EQ(Read(reinterpret_cast<HTREEITEM>(item), TVIF_STATE).state & TVIS_OVERLAYMASK,
            static_cast<UINT>(INDEXTOOVERLAYMASK(1)));
  // Overlay 4 is refused, and the item keeps overlay 1.
  EXPECT_FALSE(tree.SetOverlay(item, 4));
  EXPECT_EQ(tree.GetOverlay(item), 1);
  EXPECT_EQ(tree.GetNode(item), document_.last.get());
  EXPECT_TRUE(tree.DeleteItem(item));
  // No item is not every item.
  EXPECT_FALSE(tree.DeleteItem(kNoItem));
  EXPECT_NE(Root(), nullptr);
}

TEST_F(FrameWindowTest, SortFollowsSortKeys) {
  Win32TreeView tree;
  tree.Attach(tree_);
  const TreeItem root = tree.GetRoot();
  document_.middle->sortKey = 7;
  document_.last->sortKey = -3;
  // Sorting is ascending by sortKey, so -3 ("last") comes before 7 ("middle").
  ASSERT_TRUE(tree.SortChildrenBySortKey(root));
  EXPECT_EQ(ChildTexts(Root()), (std::vector<std::wstring>{L"last", L"middle"}));
}

TEST_F(FrameWindowTest, HitTestAndTextRectangleAgree) {
  Win32TreeView tree;
  tree.Attach(tree_);
  const TreeItem last = reinterpret_cast<TreeItem>(Children(Root()).at(1));
  TreeRect rect;
  ASSERT_TRUE(tree.GetItemTextRect(last, &rect));
  // The centre of the text rectangle must hit its own item, and converting it to screen
  // coordinates and back must give the same point.
  const TreePoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  EXPECT_EQ(tree.HitTest(centre), last);
  // Far right of the row and below every row is empty space.
  EXPECT_EQ(tree.HitTest(TreePoint{rect.right + 60, centre.y}), kNoItem);
  EXPECT_EQ(tree.HitTest(TreePoint{centre.x, 190}), kNoItem);
  const TreePoint screen = tree.ClientToScreen(centre);
  const TreePoint back = tree.ScreenToClient(screen);
  EXPECT_EQ(back.x, centre.x);
  EXPECT_EQ(back.y, centre.y);
}

// The control's double click as the mouse makes it: the message carries
// the cursor's place, which is where the frame looks.
TEST_F(FrameWindowTest, DoubleClickRunsALeafOnly) {
  // This test moves the real cursor over the items, so the host must be on screen.
  ShowWindow(host_, SW_SHOWNOACTIVATE);
  Win32TreeView tree;
  tree.Attach(tree_);
  const std::vector<HTREEITEM> children = Children(Root());
  for (HTREEITEM item : {children.at(0), children.at(1)}) {
    TreeRect rect;
    ASSERT_TRUE(tree.GetItemTextRect(reinterpret_cast<TreeItem>(item), &rect));
    const TreePoint client{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    const TreePoint screen = tree.ClientToScreen(client);
    if (!SetCursorPos(screen.x, screen.y)) GTEST_SKIP() << "the cursor cannot be moved here";
    // The pointer's own move is handled first, so that nothing but the
    // double click below reaches the control afterwards.
    PumpMessages();
    // Posted rather than sent, so the double click and the button-up arrive through the queue
    // after the cursor move, as the mouse would deliver them.
    PostMessageW(tree_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(client.x, client.y));
    PostMessageW(tree_, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    PumpMessages();
  }
  // "middle" has a child: nothing starts for it. (The clicks also select,
  // which refreshes the screenshot.)
  std::vector<std::string> runs;
  for (const std::string& call : frame_->calls) {
    // rfind from position 0 is a prefix test, so only calls beginning "Run " are kept.
    if (call.rfind("Run ", 0) == 0) runs.push_back(call);
  }
  EXPECT_EQ(runs, std::vector<std::string>{"Run last"});
}

TEST_F(FrameWindowTest, DestroyingTheWindowReleasesTheTreeAndDeletesTheFrame) {
  std::weak_ptr<CQVTNode> root = document_.root;
  // After this, only the frame holds the old tree, so the weak pointer expires only when the frame
  // goes.
  document_ = Document();  // the test's own references go; the frame holds the tree
  ASSERT_FALSE(root.expired());
  DestroyWindow(host_);
  host_ = nullptr;
  EXPECT_TRUE(frameDestroyed_);
  EXPECT_TRUE(root.expired());
}

}  // namespace
}  // namespace qvt::win32
