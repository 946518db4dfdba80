// The main frame's bars: the menu bar and the toolbar (buttons from the
// toolbar resource, images scaled for the screen) as the two bands of the
// rebar, and the status bar.
#include <windows.h>
#include <commctrl.h>

#include "../../resources/resource.h"
#include "Dpi.h"
#include "MainFrame.h"
#include "ResourceText.h"
#include "ToolbarImages.h"

namespace qvt::win32 {
namespace {

// RT_TOOLBAR, which windows.h does not name.
const wchar_t* const kToolbarResourceType = MAKEINTRESOURCEW(241);

// The toolbar resource; without buttons when it is missing or damaged.
ToolbarResource LoadToolbarResource(HINSTANCE instance) {
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), kToolbarResourceType);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(instance, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  ToolbarResource toolbar;
  if (!ParseToolbarResource(data, SizeofResource(instance, found), &toolbar)) return {};
  return toolbar;
}

COLORREF TopLeftColour(HBITMAP bitmap) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return RGB(192, 192, 192);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const COLORREF colour = GetPixel(dc, 0, 0);
  SelectObject(dc, old);
  DeleteDC(dc);
  return colour;
}

// The toolbar bitmap chosen for the screen, stretched to the scaled image
// size, with its top-left colour as the transparent one; null when the
// bitmap is missing (the buttons then show without images).
HIMAGELIST CreateToolbarImages(HINSTANCE instance, const ToolbarImages& choice) {
  HBITMAP drawn = static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(choice.bitmapId),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (drawn == nullptr) return nullptr;
  BITMAP info{};
  const int count =
      GetObjectW(drawn, sizeof(info), &info) != 0 ? info.bmWidth / choice.bitmapImageWidth : 0;
  if (count <= 0) {
    DeleteObject(drawn);
    return nullptr;
  }
  // The copy at the screen's size takes the place of the loaded one.
  HBITMAP bitmap =
      static_cast<HBITMAP>(CopyImage(drawn, IMAGE_BITMAP, choice.width * count, choice.height,
                                     LR_CREATEDIBSECTION | LR_COPYDELETEORG));
  if (bitmap == nullptr) {
    DeleteObject(drawn);
    return nullptr;
  }
  HIMAGELIST list = ImageList_Create(choice.width, choice.height, ILC_COLOR24 | ILC_MASK, count, 0);
  if (list != nullptr && ImageList_AddMasked(list, bitmap, TopLeftColour(bitmap)) < 0) {
    ImageList_Destroy(list);
    list = nullptr;
  }
  DeleteObject(bitmap);
  return list;
}

REBARBANDINFOW BandInfo(UINT mask) {
  REBARBANDINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = mask;
  return info;
}

}  // namespace

// The menu bar shares the toolbar's images, so the toolbar comes first; the
// menu is the command bar's from here on, whatever fails.
bool CMainFrame::CreateBars(HMENU menu) {
  const ToolbarResource toolbar = LoadToolbarResource(instance_);
  if (!CreateToolbar(toolbar) || !CreateRebar()) {
    DestroyMenu(menu);
    return false;
  }
  return commandBar_.Create(rebar_, Handle(), IDW_COMMAND_BAR, menu, toolbarImages_, toolbar) &&
         InsertBand(commandBar_.Handle(), IDW_COMMAND_BAR, commandBar_.IdealSize(),
                    commandBar_.IdealSize(), false) &&
         InsertToolbarBand() && CreateStatusBar();
}

bool CMainFrame::CreateToolbar(const ToolbarResource& toolbar) {
  toolbar_ = CreateWindowExW(
      0, TOOLBARCLASSNAMEW, nullptr,
      WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
          CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN,
      0, 0, 0, 0, Handle(), reinterpret_cast<HMENU>(IDW_TOOLBAR), instance_, nullptr);
  if (toolbar_ == nullptr) return false;
  SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);

  const ScreenDpi dpi = GetScreenDpi();
  const ToolbarImages choice = ChooseToolbarImages(dpi.x, dpi.y);
  SendMessageW(toolbar_, TB_SETBITMAPSIZE, 0, MAKELPARAM(choice.width, choice.height));
  toolbarImages_ = CreateToolbarImages(instance_, choice);
  if (toolbarImages_ != nullptr) {
    SendMessageW(toolbar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(toolbarImages_));
  }

  std::vector<TBBUTTON> buttons;
  int image = 0;
  for (std::uint16_t id : toolbar.items) {
    TBBUTTON button{};
    if (id == 0) {
      button.fsStyle = BTNS_SEP;
    } else {
      button.iBitmap = image++;
      button.idCommand = id;
      button.fsStyle = BTNS_BUTTON;
      button.fsState = MainFrameCommandState(id, View()).enabled ? TBSTATE_ENABLED : 0;
    }
    buttons.push_back(button);
  }
  if (!buttons.empty()) {
    SendMessageW(toolbar_, TB_ADDBUTTONSW, buttons.size(),
                 reinterpret_cast<LPARAM>(buttons.data()));
  }
  SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);
  return true;
}

bool CMainFrame::CreateRebar() {
  rebar_ =
      CreateWindowExW(WS_EX_TOOLWINDOW, REBARCLASSNAMEW, nullptr,
                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT |
                          RBS_BANDBORDERS | RBS_AUTOSIZE | CCS_NODIVIDER | CCS_TOP,
                      0, 0, 0, 0, Handle(), reinterpret_cast<HMENU>(IDW_REBAR), instance_, nullptr);
  if (rebar_ == nullptr) return false;
  REBARINFO bar{};
  bar.cbSize = sizeof(bar);
  SendMessageW(rebar_, RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&bar));
  return true;
}

// The toolbar's band starts a row of its own below the menu bar.
bool CMainFrame::InsertToolbarBand() {
  SIZE ideal{};
  SendMessageW(toolbar_, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&ideal));
  const DWORD buttonSize = static_cast<DWORD>(SendMessageW(toolbar_, TB_GETBUTTONSIZE, 0, 0));
  return InsertBand(toolbar_, IDW_TOOLBAR, SIZE{0, HIWORD(buttonSize)}, ideal, true);
}

bool CMainFrame::InsertBand(HWND child, UINT id, SIZE minimum, SIZE ideal, bool newRow) {
  REBARBANDINFOW band = BandInfo(RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE |
                                 RBBIM_ID | RBBIM_IDEALSIZE);
  band.fStyle = RBBS_GRIPPERALWAYS | RBBS_CHILDEDGE | (newRow ? RBBS_BREAK : 0);
  band.hwndChild = child;
  band.cxMinChild = static_cast<UINT>(minimum.cx);
  band.cyMinChild = static_cast<UINT>(minimum.cy);
  band.cx = static_cast<UINT>(ideal.cx);
  band.cxIdeal = static_cast<UINT>(ideal.cx);
  band.wID = id;
  return SendMessageW(rebar_, RB_INSERTBANDW, static_cast<WPARAM>(-1),
                      reinterpret_cast<LPARAM>(&band)) != 0;
}

bool CMainFrame::CreateStatusBar() {
  statusBar_ = CreateWindowExW(
      0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBARS_SIZEGRIP, 0, 0,
      0, 0, Handle(), reinterpret_cast<HMENU>(IDW_STATUS_BAR), instance_, nullptr);
  return statusBar_ != nullptr;
}

// Both bars place themselves along their edge when told the frame's size.
// The tab view then takes the room between them.
void CMainFrame::LayoutBars() {
  if (rebar_ != nullptr) SendMessageW(rebar_, WM_SIZE, 0, 0);
  if (statusBar_ != nullptr && statusBarVisible_) SendMessageW(statusBar_, WM_SIZE, 0, 0);
  LayoutTabView();
}

void CMainFrame::ToggleToolbar() {
  const LRESULT index = SendMessageW(rebar_, RB_IDTOINDEX, IDW_TOOLBAR, 0);
  if (index < 0) return;
  toolbarVisible_ = !toolbarVisible_;
  SendMessageW(rebar_, RB_SHOWBAND, static_cast<WPARAM>(index), toolbarVisible_);
  LayoutBars();
}

void CMainFrame::ToggleStatusBar() {
  statusBarVisible_ = !statusBarVisible_;
  ShowWindow(statusBar_, statusBarVisible_ ? SW_SHOWNOACTIVATE : SW_HIDE);
  LayoutBars();
}

void CMainFrame::UpdateToolbarStates() {
  if (toolbar_ == nullptr) return;
  const MainFrameView view = View();
  const int count = static_cast<int>(SendMessageW(toolbar_, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (SendMessageW(toolbar_, TB_GETBUTTON, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&button)) == 0 ||
        (button.fsStyle & BTNS_SEP) != 0) {
      continue;
    }
    const bool enabled =
        MainFrameCommandState(static_cast<std::uint32_t>(button.idCommand), view).enabled;
    // Only changes are sent: an unchanged state set again repaints the button.
    if (((button.fsState & TBSTATE_ENABLED) != 0) != enabled) {
      SendMessageW(toolbar_, TB_ENABLEBUTTON, static_cast<WPARAM>(button.idCommand),
                   MAKELPARAM(enabled ? TRUE : FALSE, 0));
    }
  }
}

// The command's string holds "status prompt\ntooltip"; the tooltip is the
// part after the line break.
void CMainFrame::SetToolTip(NMTTDISPINFOW* info) {
  if ((info->uFlags & TTF_IDISHWND) != 0) return;
  const std::wstring text = LoadResourceText(static_cast<int>(info->hdr.idFrom));
  const std::size_t cut = text.find(L'\n');
  toolTip_ = cut == std::wstring::npos ? std::wstring() : text.substr(cut + 1);
  info->lpszText = toolTip_.data();
  info->hinst = nullptr;
}

void CMainFrame::ApplyBands(const std::vector<BandRecord>& bands) {
  const LRESULT bandCount = SendMessageW(rebar_, RB_GETBANDCOUNT, 0, 0);
  for (std::size_t position = 0; position < bands.size(); ++position) {
    const BandRecord& stored = bands[position];
    const LRESULT index = SendMessageW(rebar_, RB_IDTOINDEX, stored.id, 0);
    // Bands of another version of the program, and positions past the
    // bands there are, are passed over.
    if (index < 0 || static_cast<LRESULT>(position) >= bandCount) continue;
    SendMessageW(rebar_, RB_MOVEBAND, static_cast<WPARAM>(index), position);
    REBARBANDINFOW band = BandInfo(RBBIM_STYLE);
    if (SendMessageW(rebar_, RB_GETBANDINFOW, position, reinterpret_cast<LPARAM>(&band)) == 0) {
      continue;
    }
    band.fMask = RBBIM_STYLE | RBBIM_SIZE;
    band.fStyle = stored.newRow ? (band.fStyle | RBBS_BREAK) : (band.fStyle & ~RBBS_BREAK);
    band.cx = stored.cx;
    SendMessageW(rebar_, RB_SETBANDINFOW, position, reinterpret_cast<LPARAM>(&band));
  }
}

std::vector<BandRecord> CMainFrame::CurrentBands() const {
  std::vector<BandRecord> bands;
  if (rebar_ == nullptr) return bands;
  const LRESULT count = SendMessageW(rebar_, RB_GETBANDCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    REBARBANDINFOW band = BandInfo(RBBIM_ID | RBBIM_SIZE | RBBIM_STYLE);
    if (SendMessageW(rebar_, RB_GETBANDINFOW, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&band)) == 0) {
      continue;
    }
    bands.push_back(BandRecord{band.wID, band.cx, (band.fStyle & RBBS_BREAK) != 0});
  }
  return bands;
}

}  // namespace qvt::win32
