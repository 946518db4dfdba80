// The main frame's documents: the tab view and its pages, the tree image
// list they share, opening documents (File > Open and the start list), the
// tab popup, and the tab list QVT.DAT receives at exit; File > New.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "../../resources/resource.h"
#include "Clipboard.h"
#include "Dpi.h"
#include "DocumentFrames.h"
#include "FileDialogs.h"
#include "MainFrame.h"
#include "MessageText.h"
#include "NewDocument.h"
#include "NodeDialogs.h"
#include "QVTFrameWindow.h"
#include "ResourceText.h"
#include "StartList.h"
#include "StringTable.h"
#include "ToolbarImages.h"

namespace qvt::win32 {
namespace {

// The tree images in index order: 0 root, 1 middle node, 2 leaf, then the
// three power-state pictures that serve as overlays 1, 2 and 3.
constexpr int kTreeIcons[] = {IDI_NODE_ROOT,           IDI_NODE_MIDDLE,      IDI_NODE_LEAF,
                              IDI_OVERLAY_UNKNOWN, IDI_OVERLAY_POWERED_OFF, IDI_OVERLAY_SUSPENDED};
constexpr int kFirstOverlayImage = 3;
constexpr int kOverlayCount = 3;

// At the toolbar's image size for the screen. Null when an icon is missing:
// a list with a gap would give every later node the wrong picture.
HIMAGELIST CreateTreeImages(HINSTANCE instance) {
  const ScreenDpi dpi = GetScreenDpi();
  const ToolbarImages size = ChooseToolbarImages(dpi.x, dpi.y);
  HIMAGELIST list = ImageList_Create(size.width, size.height, ILC_COLOR8 | ILC_MASK,
                                     static_cast<int>(std::size(kTreeIcons)), 0);
  if (list == nullptr) return nullptr;
  for (const int id : kTreeIcons) {
    HICON icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                               size.width, size.height, LR_DEFAULTCOLOR));
    const int added = icon != nullptr ? ImageList_AddIcon(list, icon) : -1;
    if (icon != nullptr) DestroyIcon(icon);
    if (added < 0) {
      ImageList_Destroy(list);
      return nullptr;
    }
  }
  for (int overlay = 1; overlay <= kOverlayCount; ++overlay) {
    ImageList_SetOverlayImage(list, kFirstOverlayImage + overlay - 1, overlay);
  }
  return list;
}

}  // namespace

bool CMainFrame::CreateTabView() {
  popupMenus_ = LoadMenuW(instance_, MAKEINTRESOURCEW(IDR_POPUP_MENUS));
  if (popupMenus_ != nullptr) tabPopup_ = GetSubMenu(popupMenus_, IDR_POPUP_TAB_INDEX);
  if (!tabView_.Create(instance_, Handle())) return false;
  treeImages_ = CreateTreeImages(instance_);
  LayoutTabView();
  return true;
}

// The tab view fills the client area between the rebar and the status bar.
void CMainFrame::LayoutTabView() {
  if (tabView_.Handle() == nullptr) return;
  RECT client{};
  GetClientRect(Handle(), &client);
  LONG top = 0;
  LONG bottom = client.bottom;
  RECT bar{};
  if (rebar_ != nullptr && GetWindowRect(rebar_, &bar)) top = bar.bottom - bar.top;
  if (statusBar_ != nullptr && statusBarVisible_ && GetWindowRect(statusBar_, &bar)) {
    bottom -= bar.bottom - bar.top;
  }
  MoveWindow(tabView_.Handle(), 0, top, client.right, std::max<LONG>(0, bottom - top), TRUE);
}

// The tab strip's half of putting a document in a new tab: a tab whose page
// is a frame window, and taking that tab back. `path` is the tab's tooltip.
DocumentTabSteps CMainFrame::TabSteps(const std::wstring& path, const std::wstring& title,
                                      AddedTab* added) {
  DocumentTabSteps steps;
  steps.addTab = [this, path, title, added](const DocumentFrameMaker& make) -> CQVTFrame* {
    CQVTFrameWindow* window = CQVTFrameWindow::Create(tabView_.Handle(), *this, treeImages_, make);
    if (window == nullptr) return nullptr;
    added->selectedBefore = tabView_.Selected();
    if (tabView_.Add(title, path, window->Handle()) < 0) {
      DestroyWindow(window->Handle());  // the window deletes itself and its frame
      return nullptr;
    }
    added->page = window->Handle();
    frames_[added->page] = window;
    return &window->Frame();
  };
  steps.removeTab = [this, added] {
    // Back to the strip as it was: the tab selected before is selected again
    // first, so that the removal moves no selection and tells nobody.
    tabView_.Select(added->selectedBefore);
    frames_.erase(added->page);
    tabView_.Remove(tabView_.IndexOfPage(added->page));
    DestroyWindow(added->page);  // the window releases the tree and deletes its frame
    // The removed frame's fill wrote its root's explanation into the status
    // bar: it now follows the tab shown, as after a click on it.
    if (tabView_.Count() == 0) {
      ClearDocumentStatus();
    } else {
      OnTabSelected();
    }
  };
  return steps;
}

// OpenDocumentInTab decides.
DocumentOpen CMainFrame::LoadDocumentTab(const std::wstring& path, bool datPathAbsolute,
                                         const std::wstring& title) {
  AddedTab added;
  return OpenDocumentInTab(path, datPathAbsolute, TabSteps(path, title, &added));
}

void CMainFrame::ShowOpenFailure(const std::wstring& path) {
  const std::wstring text = MessageText(IDS_QVT_OPEN_FAILED, path);
  const std::wstring caption = LoadResourceText(IDS_CAPTION_ERROR);
  MessageBoxW(Handle(), text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

std::vector<std::wstring> CMainFrame::OpenDocumentPaths() const {
  std::vector<std::wstring> paths;
  for (int i = 0; i < tabView_.Count(); ++i) {
    const CQVTFrame* frame = FrameOfTab(i);
    paths.push_back(frame != nullptr ? frame->DocumentPath() : std::wstring());
  }
  return paths;
}

CQVTFrame* CMainFrame::FrameOfTab(int index) const {
  const auto found = frames_.find(tabView_.Page(index));
  return found != frames_.end() ? &found->second->Frame() : nullptr;
}

void CMainFrame::OpenDocumentCommand() {
  FileDialogRequest request;
  request.filter = LoadResourceText(IDS_FILTER_QVT);
  request.defaultExtension = L"qvt";
  std::wstring path;
  if (!ChooseFileToOpen(Handle(), request, &path)) return;
  // A second frame of one file would save over the first one's changes.
  const int open = FindOpenDocument(OpenDocumentPaths(), path);
  if (open >= 0) {
    tabView_.SelectAndNotify(open);
    return;
  }
  if (LoadDocumentTab(path, settings_.datQvtAbsolute, DocumentTabText(path)) !=
      DocumentOpen::kOpened) {
    ShowOpenFailure(path);
  }
}

// RunNewDocument decides; the main frame gives it the dialogs and the tabs.
void CMainFrame::NewDocumentCommand() {
  NewDocumentSteps steps;
  steps.chooseDocument = [this](std::wstring* documentPath) {
    FileDialogRequest save;
    save.title = LoadResourceText(IDS_TITLE_NEW_QVT);
    save.filter = LoadResourceText(IDS_FILTER_QVT);
    save.defaultExtension = L"qvt";
    return ChooseFileToSave(Handle(), save, documentPath);
  };
  steps.chooseConfiguration = [this](std::wstring* configurationPath) {
    FileDialogRequest open;
    open.title = LoadResourceText(IDS_TITLE_CHOOSE_VMX);
    open.filter = LoadResourceText(IDS_FILTER_VMX);
    open.defaultExtension = L"vmx";
    return ChooseFileToOpen(Handle(), open, configurationPath);
  };
  steps.openDocuments = [this] { return OpenDocumentPaths(); };
  steps.showError = [this](int textId, const std::wstring& insert) {
    const std::wstring text = MessageText(textId, insert);
    const std::wstring caption = LoadResourceText(IDS_CAPTION_ERROR);
    MessageBoxW(Handle(), text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
  };
  steps.selectTab = [this](int index) { tabView_.SelectAndNotify(index); };
  AddedTab added;
  steps.tabSteps = [this, &added](const std::wstring& documentPath) {
    return TabSteps(documentPath, DocumentTabText(documentPath), &added);
  };
  RunNewDocument(steps, settings_);
}

void CMainFrame::OpenStartListDocuments() {
  const std::vector<StartListEntry> entries = std::move(startList_);
  startList_.clear();
  const int before = tabView_.Count();
  const StartListResult result = OpenStartList(
      entries, tabIndex_,
      [this](const StartListEntry& entry) {
        // A list naming one file twice opens it once.
        if (FindOpenDocument(OpenDocumentPaths(), entry.path) >= 0) return StartLoad::kSkipped;
        return StartLoadOf(LoadDocumentTab(entry.path, entry.pathAbsolute, entry.title));
      },
      [this](const StartListEntry& entry) { ShowOpenFailure(entry.path); });
  keptStartList_.insert(keptStartList_.end(), result.kept.begin(), result.kept.end());
  tabIndex_ = result.tabIndex;
  if (result.selectTab >= 0) tabView_.SelectAndNotify(before + result.selectTab);
}

LRESULT CMainFrame::OnTabViewNotify(NMHDR* header) {
  if (header->code == NM_RCLICK) {
    ShowTabPopup();
    return 1;
  }
  if (header->code == TCN_SELCHANGE) OnTabSelected();
  return 0;
}

// At the click: the point of the message that made the strip report it.
void CMainFrame::ShowTabPopup() {
  const DWORD position = GetMessagePos();
  const POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  const int index = tabView_.TabAtScreenPoint(point);
  if (index < 0 || tabPopup_ == nullptr) return;
  rightClickedTab_ = index;
  // The choice comes back as WM_COMMAND and acts on the remembered tab.
  TrackPopupMenu(tabPopup_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, point.x, point.y, 0,
                 Handle(), nullptr);
}

void CMainFrame::OnTabSelected() {
  CQVTFrame* frame = FrameOfTab(tabView_.Selected());
  if (frame == nullptr) return;
  frame->ShowSelectedExplanation();
  frame->RefreshScreenshot();
}

void CMainFrame::OnTabCommand(WORD id) {
  const int index = rightClickedTab_;
  if (index < 0 || index >= tabView_.Count()) return;
  switch (id) {
    case ID_TAB_CLOSE:
      CloseTab(index);
      break;
    case ID_TAB_EDIT:
      EditTab(index);
      break;
    case ID_TAB_COPY_PATH:
      CopyTabPath(index);
      break;
    default:
      break;
  }
}

void CMainFrame::CloseTab(int index) {
  HWND page = tabView_.Page(index);
  if (page == nullptr) return;
  // Indices after it move: the remembered one no longer names a tab.
  rightClickedTab_ = -1;
  frames_.erase(page);
  tabView_.Remove(index);
  DestroyWindow(page);  // the window releases the tree and deletes its frame
  if (tabView_.Count() == 0) {
    tabIndex_ = -1;
    ClearDocumentStatus();
  }
}

// No tab is left: nothing may still show a document's text or picture.
void CMainFrame::ClearDocumentStatus() {
  SetStatusText(std::wstring());
  if (IsScreenshotVisible()) ShowScreenshot(nullptr);
}

void CMainFrame::EditTab(int index) {
  CQVTFrame* frame = FrameOfTab(index);
  if (frame == nullptr) return;
  TabEditFields fields;
  if (!TabEditInput(tabView_.Text(index), frame->DocumentPath(), frame->DatPathAbsolute(),
                    executableFolder_, &fields)) {
    return;  // the executable's folder is unknown
  }
  if (!ShowTabEditDialog(Handle(), &fields)) return;
  tabView_.SetText(index, fields.title);
  frame->SetDatPathAbsolute(TabEditDatPathAbsolute(fields, frame->DatPathAbsolute()));
}

void CMainFrame::CopyTabPath(int index) {
  if (const CQVTFrame* frame = FrameOfTab(index)) {
    SetClipboardUnicodeText(Handle(), frame->DocumentPath());
  }
}

std::vector<ExitTab> CMainFrame::ExitTabs() const {
  std::vector<ExitTab> strip;
  for (int i = 0; i < tabView_.Count(); ++i) {
    ExitTab tab;
    if (const CQVTFrame* frame = FrameOfTab(i)) {
      tab.known = true;
      tab.record = OpenTabRecord{tabView_.Text(i), frame->DocumentPath(), frame->DatPathAbsolute()};
    }
    strip.push_back(std::move(tab));
  }
  return strip;
}

}  // namespace qvt::win32
