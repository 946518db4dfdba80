// The document's tree window in a running QVT: a .qvt named by QVT.DAT's
// start list opens into a tab whose tree shows the machines; commands sent
// to the document's window change the tree and end in the saved file.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "Dialogs.h"
#include "RemoteControls.h"
#include "RunningQvt.h"
#include "SettingsText.h"
#include "resource.h"

namespace qvt::gui {
namespace {

const char kCrLf[] = "\r\n";
const wchar_t kDocument[] = L"tree.qvt";

// One machine of the test document. Every machine lives in the sandbox's
// own folder (which the sandbox removes file by file), so each one stores
// an empty relative directory.
struct Machine {
  std::wstring title;
  std::wstring vmxFile;
  std::wstring displayName;
  std::vector<std::wstring> disks;
  std::wstring explanation;  // CR LF line ends
  bool hasWindowPos = false;
  int x = 0;
  int y = 0;
  std::vector<Machine> children;
};

std::string Cdata(const std::string& name, const std::wstring& value) {
  return TextElement(name, value) + kCrLf;
}

void AppendNode(const Machine& machine, std::string* text) {
  *text += std::string("<VMwareNode>") + kCrLf;
  *text += Cdata("title", machine.title) + Cdata("directory", L"") +
           Cdata("vmxFile", machine.vmxFile) + "<hardDiskList>" + kCrLf;
  for (const std::wstring& disk : machine.disks) *text += Cdata("hardDisk", disk);
  *text += std::string("</hardDiskList>") + kCrLf + Cdata("explanation", machine.explanation);
  if (machine.hasWindowPos) {
    *text += std::string("<windowPos>") + kCrLf + "<x>" + std::to_string(machine.x) + "</x>" +
             kCrLf + "<y>" + std::to_string(machine.y) + "</y>" + kCrLf + "</windowPos>" + kCrLf;
  }
  *text += std::string("<VMwareNodeList>") + kCrLf;
  for (const Machine& child : machine.children) AppendNode(child, text);
  *text += std::string("</VMwareNodeList>") + kCrLf + "</VMwareNode>" + kCrLf;
}

// The document's bytes as the program writes them.
std::string DocumentText(const Machine& root) {
  std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") +
                     kCrLf + "<qvt>" + kCrLf + "<type>VMware</type>" + kCrLf;
  AppendNode(root, &text);
  return text + "</qvt>" + kCrLf;
}

// Configuration text is in the ANSI code page of the program, which runs
// in the same prefix as the test: the code page is this process's.
std::string Ansi(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
  }
  return bytes;
}

// Whether the ANSI code page holds the text unchanged.
bool AnsiHolds(const std::wstring& text) {
  BOOL lost = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(),
                                       static_cast<int>(text.size()), nullptr, 0, nullptr, &lost);
  return size > 0 && !lost;
}

std::string VmxText(const std::wstring& displayName, const std::vector<std::wstring>& disks) {
  std::string text = std::string("config.version = \"8\"") + kCrLf + "virtualHW.version = \"7\"" +
                     kCrLf + "scsi0.present = \"TRUE\"" + kCrLf;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const std::string slot = "scsi0:" + std::to_string(i);
    text += slot + ".present = \"TRUE\"" + kCrLf + slot + ".fileName = \"" + Ansi(disks[i]) + "\"" +
            kCrLf;
  }
  return text + "displayName = \"" + Ansi(displayName) + "\"" + kCrLf;
}

// The status bar has one line: where the control shows a line break as a
// space, so does the expected text.
std::wstring OneLine(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  return text;
}

// 基本マシン with 子 A (which has 孫) and child B.
Machine GivenTree() {
  Machine grandchild{L"孫", L"孫.vmx", L"孫", {L"孫.vmdk"}, L"", true, -5, 20, {}};
  Machine first{L"子 A", L"子A.vmx", L"子 A", {L"子A.vmdk"}, L"子の説明",
                false,   0,          0,       {grandchild}};
  Machine second{L"child B", L"childB.vmx", L"child B", {L"childB.vmdk"}, L"", false, 0, 0, {}};
  return Machine{
      L"基本マシン",  L"base.vmx", L"基本マシン", {L"base.vmdk"}, L"一行目\r\n二行目", false, 0, 0,
      {first, second}};
}

HWND FindDescendant(HWND parent, const wchar_t* className, int id) {
  struct Search {
    const wchar_t* className;
    int id;
    HWND found;
  } search{className, id, nullptr};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (ClassName(window) == s->className && (s->id < 0 || GetDlgCtrlID(window) == s->id)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The item reached from the root by child indexes ({} is the root).
HTREEITEM ItemAt(HWND tree, const std::vector<int>& path) {
  LRESULT item = 0;
  if (!SendBounded(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0, &item)) return nullptr;
  for (int index : path) {
    if (!SendBounded(tree, TVM_GETNEXTITEM, TVGN_CHILD, item, &item)) return nullptr;
    for (int i = 0; i < index && item != 0; ++i) {
      if (!SendBounded(tree, TVM_GETNEXTITEM, TVGN_NEXT, item, &item)) return nullptr;
    }
    if (item == 0) return nullptr;
  }
  return reinterpret_cast<HTREEITEM>(item);
}

bool SelectItem(HWND tree, const std::vector<int>& path) {
  HTREEITEM item = ItemAt(tree, path);
  LRESULT ok = 0;
  return item != nullptr &&
         SendBounded(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item), &ok) &&
         ok != 0;
}

std::vector<std::wstring> Texts(const std::vector<TreeItem>& items) {
  std::vector<std::wstring> texts;
  for (const TreeItem& item : items) texts.push_back(item.text);
  return texts;
}

void EmptyTheClipboard() {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  CloseClipboard();
}

// QVT.DAT whose start list opens the documents, `selected` selected.
std::string SettingsOpening(const std::vector<std::wstring>& paths, int selected) {
  std::string list =
      "<tabIndex>" + std::to_string(selected) + "</tabIndex>" + kCrLf + "<qvtList>" + kCrLf;
  for (const std::wstring& path : paths) {
    list += std::string("<qvt>") + kCrLf + Cdata("title", L"文書") + Cdata("path", path) +
            "</qvt>" + kCrLf;
  }
  list += std::string("</qvtList>") + kCrLf;
  std::string text = GivenSettings{}.Text();
  const std::string empty =
      std::string("<tabIndex>-1</tabIndex>") + kCrLf + "<qvtList>" + kCrLf + "</qvtList>" + kCrLf;
  const std::size_t at = text.find(empty);
  if (at == std::string::npos) return std::string();
  return text.replace(at, empty.size(), list);
}

class TreeWindowTest : public QvtSandboxTest {
 protected:
  void SetUp() override {
    QvtSandboxTest::SetUp();
    if (HasFatalFailure()) return;
    if (!AnsiHolds(L"基本マシン孫読み直した新しい追加")) {
      GTEST_SKIP() << "the ANSI code page holds no Japanese: the configurations' names "
                      "would not read back";
    }
    tree_ = GivenTree();
    ASSERT_NO_FATAL_FAILURE(WriteMachines(tree_));
    ASSERT_TRUE(sandbox_.WriteFile(kDocument, DocumentText(tree_)));
    ASSERT_TRUE(sandbox_.WriteSettings(SettingsOpening({sandbox_.PathOf(kDocument)}, 0)));
    main_ = StartSandboxQvt();
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
      treeView_ = FindDescendant(main_, WC_TREEVIEWW, IDC_TREE_VIEW);
      std::vector<TreeItem> roots;
      return treeView_ != nullptr && TreeItems(treeView_, &roots) && !roots.empty();
    })) << "no tree with items appeared";
    frame_ = GetParent(treeView_);
  }

  void WriteMachines(const Machine& machine) {
    ASSERT_TRUE(sandbox_.WriteFile(machine.vmxFile, VmxText(machine.displayName, machine.disks)));
    for (const Machine& child : machine.children) WriteMachines(child);
  }

  std::string SavedDocument() const {
    std::string bytes;
    sandbox_.ReadFile(kDocument, &bytes);
    return bytes;
  }

  // Waits until the document holds the bytes of `expected`.
  ::testing::AssertionResult DocumentBecomes(const Machine& expected) const {
    const std::string want = DocumentText(expected);
    if (WaitUntil([&] { return SavedDocument() == want; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saved document:\n"
                                         << SavedDocument() << "\nexpected:\n"
                                         << want;
  }

  std::vector<TreeItem> Items() const {
    std::vector<TreeItem> roots;
    EXPECT_TRUE(TreeItems(treeView_, &roots));
    return roots;
  }

  std::wstring StatusText() const {
    std::wstring text;
    HWND bar = FindDescendant(main_, STATUSCLASSNAMEW, -1);
    if (bar != nullptr) StatusBarText(bar, 0, &text);
    return OneLine(text);
  }

  Machine tree_;
  HWND main_ = nullptr;
  HWND treeView_ = nullptr;
  HWND frame_ = nullptr;
};

TEST_F(TreeWindowTest, ShowsTheDocumentExpandedWithItsImages) {
  const std::vector<TreeItem> roots = Items();
  ASSERT_EQ(roots.size(), 1u);
  const TreeItem& root = roots[0];
  EXPECT_EQ(root.text, L"基本マシン");
  ASSERT_EQ(Texts(root.children), (std::vector<std::wstring>{L"子 A", L"child B"}));
  ASSERT_EQ(Texts(root.children[0].children), std::vector<std::wstring>{L"孫"});

  // Root with children 0, middle node 1, leaves 2; no power state yet.
  struct Expected {
    const TreeItem* item;
    int image;
  } expected[] = {{&root, 0},
                  {&root.children[0], 1},
                  {&root.children[0].children[0], 2},
                  {&root.children[1], 2}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(Utf8(e.item->text));
    EXPECT_EQ(e.item->image, e.image);
    EXPECT_EQ(e.item->selectedImage, e.image);
    EXPECT_EQ(e.item->Overlay(), 0);
  }
  // A loaded tree is open all the way down, with the root selected and its
  // explanation in the status bar.
  EXPECT_NE(root.state & TVIS_EXPANDED, 0u);
  EXPECT_NE(root.children[0].state & TVIS_EXPANDED, 0u);
  EXPECT_TRUE(root.IsSelected());
  EXPECT_EQ(StatusText(), OneLine(L"一行目\r\n二行目"));
  // Opening saved nothing.
  EXPECT_EQ(SavedDocument(), DocumentText(tree_));

  std::wstring error;
  const std::wstring shot = ArtifactDirectory() + L"\\tree-window.png";
  EXPECT_TRUE(SaveWindowPng(main_, shot, &error)) << testing::PrintToString(error);
}

TEST_F(TreeWindowTest, SelectingANodeShowsItsExplanation) {
  ASSERT_TRUE(SelectItem(treeView_, {0}));
  EXPECT_TRUE(WaitUntil([&] { return StatusText() == L"子の説明"; })) << Utf8(StatusText());
}

TEST_F(TreeWindowTest, MovesAmongSiblingsEndInTheSavedOrder) {
  ASSERT_TRUE(SelectItem(treeView_, {1}));
  // Sent, not posted: a move opens no window, and the answer means done.
  ASSERT_TRUE(SendBounded(frame_, WM_COMMAND, ID_NODE_MOVE_UP, 0, nullptr));
  Machine moved = tree_;
  std::swap(moved.children[0], moved.children[1]);
  EXPECT_TRUE(DocumentBecomes(moved));
  std::vector<TreeItem> roots = Items();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(Texts(roots[0].children), (std::vector<std::wstring>{L"child B", L"子 A"}));
  // The moved item keeps its subtree and the selection.
  EXPECT_EQ(Texts(roots[0].children[1].children), std::vector<std::wstring>{L"孫"});
  EXPECT_TRUE(roots[0].children[0].IsSelected());

  // Already first: nothing changes. Then to the bottom again.
  ASSERT_TRUE(SendBounded(frame_, WM_COMMAND, ID_NODE_MOVE_UP, 0, nullptr));
  EXPECT_EQ(SavedDocument(), DocumentText(moved));
  ASSERT_TRUE(SendBounded(frame_, WM_COMMAND, ID_NODE_MOVE_BOTTOM, 0, nullptr));
  EXPECT_TRUE(DocumentBecomes(tree_));
  roots = Items();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(Texts(roots[0].children), (std::vector<std::wstring>{L"子 A", L"child B"}));
}

TEST_F(TreeWindowTest, PropertyDialogChangesTitleExplanationAndDisplayName) {
  ASSERT_TRUE(SelectItem(treeView_, {0, 0}));
  PostCommand(frame_, ID_NODE_PROPERTY);
  HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), L"プロパティ", nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ItemText(dialog, IDC_PROPERTY_TITLE), L"孫");
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_TITLE, L"新しい孫"));
  ASSERT_TRUE(SetItemText(dialog, IDC_PROPERTY_EXPLANATION, L"説明\r\n二行"));
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  ASSERT_TRUE(WaitForWindowGone(dialog));

  Machine changed = tree_;
  Machine& grandchild = changed.children[0].children[0];
  grandchild.title = L"新しい孫";
  grandchild.explanation = L"説明\r\n二行";
  EXPECT_TRUE(DocumentBecomes(changed));
  const std::vector<TreeItem> roots = Items();
  ASSERT_EQ(roots.size(), 1u);
  ASSERT_EQ(roots[0].children.size(), 2u);
  EXPECT_EQ(Texts(roots[0].children[0].children), std::vector<std::wstring>{L"新しい孫"});
  EXPECT_EQ(StatusText(), OneLine(L"説明\r\n二行"));
  // The new title went into the machine's configuration as its display name.
  std::string vmx;
  ASSERT_TRUE(sandbox_.ReadFile(L"孫.vmx", &vmx));
  EXPECT_NE(vmx.find("displayName = \"" + Ansi(L"新しい孫") + "\""), std::string::npos);
}

TEST_F(TreeWindowTest, KeyboardContextMenuRunsTheChosenCommand) {
  ASSERT_TRUE(SelectItem(treeView_, {1}));
  // The menu key's message: no point, so the selected item's place.
  ASSERT_TRUE(PostMessageW(treeView_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(treeView_),
                           MAKELPARAM(-1, -1)));
  HWND menu = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    menu = FindProcessWindow(sandbox_.Qvt().Id(), L"#32768", nullptr, nullptr);
    return menu != nullptr;
  })) << "the node menu did not open";
  // プロパティ(&P): the menu's own loop reads the character.
  ASSERT_TRUE(PostMessageW(menu, WM_CHAR, L'p', 0));
  HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), L"プロパティ", nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ItemText(dialog, IDC_PROPERTY_TITLE), L"child B");
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  ASSERT_TRUE(WaitForWindowGone(dialog));
  EXPECT_EQ(SavedDocument(), DocumentText(tree_));
}

TEST_F(TreeWindowTest, ReloadAsksThenTakesTheConfigurationsDisksAndName) {
  const std::vector<std::wstring> disks{L"childB.vmdk", L"追加.vmdk"};
  ASSERT_TRUE(sandbox_.WriteFile(L"childB.vmx", VmxText(L"読み直した B", disks)));
  ASSERT_TRUE(SelectItem(treeView_, {1}));
  PostCommand(frame_, ID_NODE_RELOAD_CONFIGURATION);
  HWND question = WaitForDialog(sandbox_.Qvt().Id(), L"確認", nullptr);
  ASSERT_NE(question, nullptr);
  ASSERT_TRUE(PostButtonClick(question, IDYES));
  ASSERT_TRUE(WaitForWindowGone(question));

  Machine reloaded = tree_;
  reloaded.children[1].title = L"読み直した B";
  reloaded.children[1].disks = disks;
  EXPECT_TRUE(DocumentBecomes(reloaded));
  const std::vector<TreeItem> roots = Items();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(Texts(roots[0].children), (std::vector<std::wstring>{L"子 A", L"読み直した B"}));
}

TEST_F(TreeWindowTest, CopyPathPutsTheConfigurationPathAsUnicodeText) {
  EmptyTheClipboard();
  ASSERT_TRUE(SelectItem(treeView_, {0}));
  PostCommand(frame_, ID_NODE_COPY_PATH);
  const std::wstring expected = sandbox_.PathOf(L"子A.vmx");
  EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == expected; }))
      << Utf8(ClipboardText()) << " instead of " << Utf8(expected);
}

}  // namespace
}  // namespace qvt::gui
