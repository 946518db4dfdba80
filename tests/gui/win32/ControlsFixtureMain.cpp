// qvt_gui_fixture: a window with one control of each kind the harness reads
// from another process (rebar with a toolbar band, status bar, tab strip,
// tree), holding known contents, so that the harness's reads are checked
// against a program whose answers are known.
#include <windows.h>
#include <commctrl.h>

#include "ControlsFixture.h"

namespace {

using namespace qvt::gui::fixture;

// Builds a toolbar whose parent is the rebar and inserts it as a band, so a reader reaches the
// toolbar through the band's child handle rather than through the main window's children.
void AddToolbar(HWND main, HWND rebar) {
  HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                                 WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NODIVIDER |
                                     CCS_NOPARENTALIGN | TBSTYLE_FLAT,
                                 0, 0, 0, 0, rebar, reinterpret_cast<HMENU>(kToolbarId), nullptr,
                                 nullptr);
  // TB_BUTTONSTRUCTSIZE has to come before TB_ADDBUTTONSW so the toolbar knows the size of the
  // TBBUTTON entries it is about to read.
  SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // Three entries in order: command 300 enabled, a separator with command 0, and command 301 with
  // no TBSTATE_ENABLED bit, which leaves it disabled; iString -1 gives both buttons no text.
  TBBUTTON buttons[3] = {};
  buttons[0].idCommand = kEnabledButton;
  buttons[0].fsState = TBSTATE_ENABLED;
  buttons[0].fsStyle = BTNS_BUTTON;
  buttons[0].iString = -1;
  buttons[1].fsStyle = BTNS_SEP;
  buttons[2].idCommand = kDisabledButton;
  buttons[2].fsState = 0;
  buttons[2].fsStyle = BTNS_BUTTON;
  buttons[2].iString = -1;
  SendMessageW(toolbar, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons));
  // Sizes the toolbar to its buttons after they are added, before the band reads its size.
  SendMessageW(toolbar, TB_AUTOSIZE, 0, 0);

  REBARBANDINFOW band{};
  band.cbSize = sizeof(band);
  // RBBIM_ID makes wID the band's id, so the band and its toolbar share id 12; the band starts 250
  // wide, and its child is at least 24 high.
  band.fMask = RBBIM_CHILD | RBBIM_ID | RBBIM_SIZE | RBBIM_STYLE | RBBIM_CHILDSIZE;
  band.fStyle = RBBS_BREAK | RBBS_CHILDEDGE;
  band.hwndChild = toolbar;
  band.wID = kToolbarId;
  band.cx = kBandWidth;
  band.cyMinChild = 24;
  // A wParam of -1 appends the band after any existing bands.
  SendMessageW(rebar, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band));
  (void)main;
}

void AddStatusBar(HWND main) {
  HWND status = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr,
                                WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, main,
                                reinterpret_cast<HMENU>(kStatusId), nullptr, nullptr);
  // Two panes: the first ends at x = 200, and -1 stretches the second to the bar's right edge.
  int parts[2] = {200, -1};
  SendMessageW(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
  SendMessageW(status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(kStatusPane0));
  SendMessageW(status, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(kStatusPane1));
}

void AddTabs(HWND main) {
  HWND tabs = CreateWindowExW(0, WC_TABCONTROLW, nullptr, WS_CHILD | WS_VISIBLE, 10, 60, 400, 40,
                              main, reinterpret_cast<HMENU>(kTabId), nullptr, nullptr);
  // Each tab is inserted at index i, so the strip reads "一つ目", "second", "三" in that order.
  for (int i = 0; i < kTabCount; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(kTabTexts[i]);
    SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  // Selecting index 1 only after all three items exist makes "second" the current tab.
  SendMessageW(tabs, TCM_SETCURSEL, kSelectedTab, 0);
}

// Appends one item as the last child of parent. The selected image is the image plus 10, so image
// 2 gives 12. INDEXTOOVERLAYMASK puts the overlay index into the state bits, and stateMask limits
// the change to those bits; overlay 0 sets no overlay. Returns the new item's handle.
HTREEITEM AddTreeItem(HWND tree, HTREEITEM parent, const wchar_t* text, int image, int overlay) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
  insert.item.pszText = const_cast<wchar_t*>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = image + 10;
  insert.item.state = INDEXTOOVERLAYMASK(overlay);
  insert.item.stateMask = TVIS_OVERLAYMASK;
  return reinterpret_cast<HTREEITEM>(
      SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void AddTree(HWND main) {
  HWND tree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, nullptr,
                              WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_SHOWSELALWAYS, 10, 110,
                              400, 200, main, reinterpret_cast<HMENU>(kTreeId), nullptr, nullptr);
  // Builds the shape described in the header; only root, second and leaf are kept, because they
  // are needed below.
  HTREEITEM root = AddTreeItem(tree, TVI_ROOT, kTreeRoot, 0, 0);
  AddTreeItem(tree, root, kTreeFirstChild, 2, 1);
  HTREEITEM second = AddTreeItem(tree, root, kTreeSecondChild, 1, 0);
  HTREEITEM leaf = AddTreeItem(tree, second, kTreeLeaf, 2, 3);
  // Both parents are expanded so all four items are visible. The leaf is then made the caret
  // selection, which TVS_SHOWSELALWAYS keeps drawn even when the tree lacks focus.
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(second));
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(leaf));
}

LRESULT CALLBACK FixtureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // The controls are built during WM_CREATE, so they all exist before wWinMain shows the
      // window.
      HWND rebar = CreateWindowExW(0, REBARCLASSNAMEW, nullptr,
                                   WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | RBS_VARHEIGHT |
                                       CCS_NODIVIDER,
                                   0, 0, 0, 0, window, reinterpret_cast<HMENU>(kRebarId), nullptr,
                                   nullptr);
      AddToolbar(window, rebar);
      AddStatusBar(window);
      AddTabs(window);
      AddTree(window);
      // Edit control with empty text and id 16, placed below the tree.
      CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10,
                      320, 400, 24, window, reinterpret_cast<HMENU>(kEditId), nullptr, nullptr);
      return 0;
    }
    case WM_SIZE:
      // Forwards the resize to the rebar and the status bar with zero arguments, so each one lays
      // itself out again against the parent's new size.
      SendMessageW(GetDlgItem(window, kRebarId), WM_SIZE, 0, 0);
      SendMessageW(GetDlgItem(window, kStatusId), WM_SIZE, 0, 0);
      return 0;
    // Posting WM_QUIT here is what ends the message loop in wWinMain.
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // The bar, cool, tab and tree-view classes must be registered before WM_CREATE creates those
  // controls.
  INITCOMMONCONTROLSEX init{sizeof(init), ICC_BAR_CLASSES | ICC_COOL_CLASSES | ICC_TAB_CLASSES |
                                              ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&init);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &FixtureProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour used as a class brush must be given as its index plus 1.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassW(&windowClass)) return 1;
  HWND window = CreateWindowExW(0, kWindowClass, L"harness fixture", WS_OVERLAPPEDWINDOW, 50, 50,
                                500, 400, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  MSG message;
  // Stops on WM_QUIT, where GetMessageW returns 0, and also on an error, where it returns -1.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
