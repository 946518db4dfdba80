// The frame's user interface with real windows in this process: the node
// popup as a plan makes it, and message boxes with their answers. The test
// looks at the open menu or box from a timer, which the menu's and the box's
// own message loops run, and then closes it as a user would.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Win32FrameUi.h"
#include "resource.h"

namespace qvt::win32 {
namespace {

const wchar_t kHostClass[] = L"QvtFrameUiTestHost";

struct MenuItem {
  UINT id = 0;
  std::wstring text;
  bool grayed = false;
  bool separator = false;
  std::vector<MenuItem> items;  // of a submenu
};

std::vector<MenuItem> ReadMenu(HMENU menu) {
  std::vector<MenuItem> items;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    MenuItem item;
    item.id = info.wID;
    item.text = text;
    item.grayed = (info.fState & MFS_GRAYED) != 0;
    item.separator = (info.fType & MFT_SEPARATOR) != 0;
    if (info.hSubMenu != nullptr) item.items = ReadMenu(info.hSubMenu);
    items.push_back(item);
  }
  return items;
}

const MenuItem* FindItem(const std::vector<MenuItem>& items, UINT id) {
  for (const MenuItem& item : items) {
    if (item.id == id && item.items.empty()) return &item;
    if (const MenuItem* inner = FindItem(item.items, id)) return inner;
  }
  return nullptr;
}

// The window of this thread with that class, or null.
HWND ThreadWindow(const wchar_t* className) {
  struct Search {
    const wchar_t* className;
    HWND found;
  } search{className, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (IsWindowVisible(window) && std::wstring(name) == s->className) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// What the timer saw and what it does to the open window.
struct Look {
  bool seen = false;
  std::vector<MenuItem> menu;
  std::wstring caption;
  std::wstring text;
  // A menu: the character typed (0 closes the menu). A box: the button.
  WPARAM action = 0;
};
Look g_look;

void CALLBACK LookAtMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND window = ThreadWindow(L"#32768");
  if (window == nullptr || g_look.seen) return;
  KillTimer(nullptr, timer);
  g_look.seen = true;
  g_look.menu = ReadMenu(reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0)));
  if (g_look.action == 0) {
    EndMenu();
  } else {
    PostMessageW(window, WM_CHAR, g_look.action, 0);
  }
}

void CALLBACK LookAtBox(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND box = ThreadWindow(L"#32770");
  if (box == nullptr || g_look.seen) return;
  KillTimer(nullptr, timer);
  g_look.seen = true;
  wchar_t text[512] = {};
  GetWindowTextW(box, text, 512);
  g_look.caption = text;
  // The message box's text is its static control 0xFFFF.
  GetDlgItemTextW(box, 0xFFFF, text, 512);
  g_look.text = text;
  PostMessageW(box, WM_COMMAND, g_look.action, 0);
}

// The folder chooser fills its tree after it opens (under Wine the drives
// are read then, slowly on a loaded machine), so OK is pressed only once the
// selected item is the expected folder. Under a loaded Wine the chooser has
// been seen to stay on the profile folder for good, with the same start
// folder it reaches at once otherwise; after about fifteen seconds the
// chooser is cancelled, and the test opens it again, as a user would. A
// chooser that misses the folder twice fails the test.
std::wstring g_chooserLeaf;
int g_chooserTicks = 0;
bool g_chooserGaveUp = false;

std::wstring SelectedTreeText(HWND box) {
  HWND tree = FindWindowExW(box, nullptr, WC_TREEVIEWW, nullptr);
  for (HWND child = FindWindowExW(box, nullptr, nullptr, nullptr); tree == nullptr && child;
       child = FindWindowExW(box, child, nullptr, nullptr)) {
    tree = FindWindowExW(child, nullptr, WC_TREEVIEWW, nullptr);
  }
  if (tree == nullptr) return std::wstring();
  TVITEMW item{};
  wchar_t text[MAX_PATH] = {};
  item.mask = TVIF_TEXT;
  item.hItem = TreeView_GetSelection(tree);
  item.pszText = text;
  item.cchTextMax = MAX_PATH;
  if (item.hItem == nullptr || !TreeView_GetItem(tree, &item)) return std::wstring();
  return text;
}

void CALLBACK LookAtChooser(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND box = ThreadWindow(L"#32770");
  if (box == nullptr || g_look.seen) return;
  const bool there = SelectedTreeText(box) == g_chooserLeaf;
  if (!there && ++g_chooserTicks < 750) return;
  KillTimer(nullptr, timer);
  g_look.seen = true;
  g_chooserGaveUp = !there;
  PostMessageW(box, WM_COMMAND, there ? IDOK : IDCANCEL, 0);
}

class Win32FrameUiTest : public testing::Test {
 protected:
  void SetUp() override {
    g_look = Look{};
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassExW(&wc);
    host_ = CreateWindowExW(0, kHostClass, L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    if (host_ == nullptr) GTEST_SKIP() << "no window can be made here (no display?)";
    ShowWindow(host_, SW_SHOW);
    ui_.Attach(host_);
  }
  void TearDown() override {
    if (host_ != nullptr) DestroyWindow(host_);
  }

  int ShowMenu(const NodeMenuPlan& plan) {
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &LookAtMenu);
    const int chosen = ui_.ShowNodeMenu(plan, TreePoint{50, 50});
    KillTimer(nullptr, timer);
    return chosen;
  }

  int ShowBox(int captionId, int textId, MessageKind kind, const std::wstring& insert,
              WPARAM button) {
    g_look = Look{};
    g_look.action = button;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &LookAtBox);
    const int answer = ui_.ShowMessage(captionId, textId, kind, insert);
    KillTimer(nullptr, timer);
    return answer;
  }

  HWND host_ = nullptr;
  Win32FrameUi ui_;
};

NodeMenuPlan PlanWithTwoDisks() {
  NodeMenuPlan plan;
  plan.states.Set(ID_NODE_DELETE, false);
  plan.states.Set(ID_NODE_MERGE_INTO_PARENT, false);
  plan.states.Set(ID_NODE_RUN, true);
  plan.secondRunText = L"別の実行(&S)";
  plan.hardDiskTitle = L"ハードディスク(&H)";
  plan.hardDisks = {
      {L"a.vmdk(&A)", {{41000, L"一つ目", true}, {41001, L"二つ目", false}}},
      {L"b.vmdk(&B)", {{41002, L"一つ目", true}, {41003, L"二つ目", false}}},
  };
  return plan;
}

TEST_F(Win32FrameUiTest, NodeMenuShowsThePlan) {
  EXPECT_EQ(ShowMenu(PlanWithTwoDisks()), 0);
  ASSERT_TRUE(g_look.seen) << "the menu did not open";
  const std::vector<MenuItem>& menu = g_look.menu;

  const MenuItem* del = FindItem(menu, ID_NODE_DELETE);
  const MenuItem* merge = FindItem(menu, ID_NODE_MERGE_INTO_PARENT);
  const MenuItem* run = FindItem(menu, ID_NODE_RUN);
  const MenuItem* second = FindItem(menu, ID_NODE_SECOND_RUN);
  const MenuItem* moveUp = FindItem(menu, ID_NODE_MOVE_UP);
  ASSERT_TRUE(del && merge && run && second && moveUp);
  EXPECT_TRUE(del->grayed);
  EXPECT_TRUE(merge->grayed);
  EXPECT_FALSE(run->grayed);
  EXPECT_EQ(second->text, L"別の実行(&S)");
  EXPECT_FALSE(moveUp->grayed);

  // The resource's items, then a separator and the hard-disk submenu.
  ASSERT_GE(menu.size(), 3u);
  EXPECT_EQ(menu[menu.size() - 3].text, L"移動(&M)");
  EXPECT_TRUE(menu[menu.size() - 2].separator);
  const MenuItem& disks = menu.back();
  EXPECT_EQ(disks.text, L"ハードディスク(&H)");
  ASSERT_EQ(disks.items.size(), 2u);
  EXPECT_EQ(disks.items[0].text, L"a.vmdk(&A)");
  EXPECT_EQ(disks.items[1].text, L"b.vmdk(&B)");
  for (const MenuItem& disk : disks.items) {
    ASSERT_EQ(disk.items.size(), 2u);
    EXPECT_EQ(disk.items[0].text, L"一つ目");
    EXPECT_FALSE(disk.items[0].grayed);
    EXPECT_EQ(disk.items[1].text, L"二つ目");
    EXPECT_TRUE(disk.items[1].grayed);
  }
  EXPECT_EQ(disks.items[1].items[1].id, 41003u);
}

TEST_F(Win32FrameUiTest, NodeMenuWithoutDisksEndsWithTheResourcesItems) {
  NodeMenuPlan plan;
  plan.secondRunText = L"第二実行(&S)";
  EXPECT_EQ(ShowMenu(plan), 0);
  ASSERT_TRUE(g_look.seen) << "the menu did not open";
  ASSERT_FALSE(g_look.menu.empty());
  EXPECT_EQ(g_look.menu.back().text, L"移動(&M)");
  EXPECT_FALSE(g_look.menu.back().separator);
}

TEST_F(Win32FrameUiTest, NodeMenuReturnsTheChosenCommand) {
  g_look.action = L'p';  // プロパティ(&P)
  EXPECT_EQ(ShowMenu(PlanWithTwoDisks()), ID_NODE_PROPERTY);
}

TEST_F(Win32FrameUiTest, MessageBoxesAnswerByKind) {
  struct Case {
    MessageKind kind;
    WPARAM button;
    int answer;
  } cases[] = {
      {MessageKind::kOk, IDOK, 0},
      {MessageKind::kError, IDOK, 0},
      {MessageKind::kYesNo, IDYES, 0},
      {MessageKind::kYesNo, IDNO, 1},
      {MessageKind::kOkCancel, IDOK, 0},
      {MessageKind::kOkCancel, IDCANCEL, 2},
      {MessageKind::kYesNoCancel, IDYES, 0},
      {MessageKind::kYesNoCancel, IDNO, 1},
      {MessageKind::kYesNoCancel, IDCANCEL, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << static_cast<int>(c.kind) << " button " << c.button);
    EXPECT_EQ(ShowBox(132, 1000, c.kind, L"C:\\文書\\tree.qvt", c.button), c.answer);
    EXPECT_TRUE(g_look.seen) << "no box opened";
  }
}

TEST_F(Win32FrameUiTest, MessageBoxShowsTheStringTableTextsWithTheInsert) {
  ShowBox(132, 1000, MessageKind::kError, L"C:\\文書\\tree.qvt", IDOK);
  ASSERT_TRUE(g_look.seen) << "no box opened";
  EXPECT_EQ(g_look.caption, L"エラー");
  EXPECT_EQ(g_look.text, L"QVTファイルが開けませんでした。\nC:\\文書\\tree.qvt");
}

// The folder chooser starts at the folder it is given; OK gives it back.
TEST_F(Win32FrameUiTest, FolderChooserStartsAtTheGivenFolder) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  g_chooserLeaf = L"qvt-chooser-開始";
  std::wstring start = std::wstring(temp) + g_chooserLeaf;
  ASSERT_TRUE(CreateDirectoryW(start.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  std::wstring chosen;
  bool ok = false;
  g_chooserGaveUp = true;
  for (int attempt = 0; attempt < 2 && g_chooserGaveUp; ++attempt) {
    g_chooserTicks = 0;
    g_chooserGaveUp = false;
    g_look = Look{};
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &LookAtChooser);
    ok = ui_.BrowseForFolder(152, start, &chosen);
    KillTimer(nullptr, timer);
    ASSERT_TRUE(g_look.seen) << "the chooser did not open";
  }
  RemoveDirectoryW(start.c_str());
  EXPECT_FALSE(g_chooserGaveUp) << "the chooser never selected the start folder";
  EXPECT_TRUE(ok);
  EXPECT_EQ(chosen, start);
}

}  // namespace
}  // namespace qvt::win32
