// CMainFrame: the program's main window: menu bar, toolbar in a rebar,
// status bar, and the tab view with one document per tab; the settings
// records and QVT.DAT, read while the window is made and written when it
// goes.
#ifndef QVT_APP_WIN32_MAINFRAME_H
#define QVT_APP_WIN32_MAINFRAME_H

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CommandBar.h"
#include "DocumentFrames.h"
#include "MainFrameCommands.h"
#include "MessageLoop.h"
#include "NewDocument.h"
#include "ProgramLauncher.h"
#include "QVTMainFrame.h"
#include "ScreenShotDialog.h"
#include "SettingsFile.h"
#include "TabFrame.h"
#include "TabRules.h"
#include "Window.h"

namespace qvt {
class CQVTFrame;
}

namespace qvt::win32 {

class CQVTFrameWindow;

// Window class of the main frame; the GUI tests look for it.
inline constexpr wchar_t kMainFrameClassName[] = L"QVTMainFrame";
// Posted to the main frame once QVT.DAT read whole: the start list may be
// opened.
inline constexpr UINT kOpenStartListMessage = WM_APP + 1;
// Sent by the thread of a placed program start when the start or the move
// failed; the first parameter is the id of the text to show.
inline constexpr UINT kLaunchFailedMessage = WM_APP + 2;

class CMainFrame final : public CWindow,
                         public IMessageFilter,
                         public IIdleHandler,
                         public qvt::IQVTMainFrame {
 public:
  // Creates the window hidden, with its bars and the stored placement and
  // bar layout applied; false when that fails.
  bool Create(HINSTANCE instance);
  // The show command of the first ShowWindow: the stored one when QVT.DAT
  // held a placement, so that the window appears where it was left.
  int FirstShowCommand(int startupShowCommand) const;

  // The frame's accelerators.
  bool PreTranslateMessage(MSG* msg) override;
  // Toolbar buttons follow the command table.
  void OnIdle() override;

  // IQVTMainFrame. Program starts are ProgramLaunch's over launcher_; the
  // screenshot calls pass on to the screenshot window.
  void Launch(const std::wstring& executable, const std::wstring& argument,
              const CQVTNode* node) override;
  void LaunchPlayerAlone(const CQVTNode& node) override;
  void RunPlayer(const CQVTNode& node) override;
  void RunSecond(const CQVTNode& node) override;
  void SetStatusText(const std::wstring& text) override;
  const Settings& GetSettings() const override { return settings_; }
  const HardDiskExecuteSettings& GetHardDiskExecuteSettings() const override { return hardDisk_; }
  bool IsScreenshotVisible() const override { return screenshot_.IsVisible(); }
  void ShowScreenshot(std::unique_ptr<Picture> picture) override;
  void OpenWithShell(const std::wstring& path) override;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // MainFrame.cpp: messages and commands.
  void OnCommand(WORD id);
  void OnInitMenuPopup(HMENU popup);
  void UpdateMenuStates();
  LRESULT OnNotify(NMHDR* header);
  void OnDestroy();
  void ShowScreenshotWindow();
  MainFrameView View() const;

  // MainFrameBars.cpp: menu bar, toolbar, rebar, status bar.
  bool CreateBars(HMENU menu);
  bool CreateToolbar(const ToolbarResource& toolbar);
  bool CreateRebar();
  bool InsertToolbarBand();
  bool InsertBand(HWND child, UINT id, SIZE minimum, SIZE ideal, bool newRow);
  bool CreateStatusBar();
  void LayoutBars();
  void ToggleToolbar();
  void ToggleStatusBar();
  void UpdateToolbarStates();
  void SetToolTip(NMTTDISPINFOW* info);
  void ApplyBands(const std::vector<BandRecord>& bands);
  std::vector<BandRecord> CurrentBands() const;

  // MainFrameDocuments.cpp: the tab view and the documents in it.
  bool CreateTabView();
  void LayoutTabView();
  // The tab the steps of TabSteps added last, for taking it back.
  struct AddedTab {
    HWND page = nullptr;
    int selectedBefore = -1;
  };
  DocumentTabSteps TabSteps(const std::wstring& path, const std::wstring& title,
                            AddedTab* added);
  DocumentOpen LoadDocumentTab(const std::wstring& path, bool datPathAbsolute,
                               const std::wstring& title);
  void ShowOpenFailure(const std::wstring& path);
  std::vector<std::wstring> OpenDocumentPaths() const;
  CQVTFrame* FrameOfTab(int index) const;
  void OpenDocumentCommand();
  void NewDocumentCommand();
  void OpenStartListDocuments();
  LRESULT OnTabViewNotify(NMHDR* header);
  void ShowTabPopup();
  void OnTabSelected();
  void OnTabCommand(WORD id);
  void CloseTab(int index);
  void ClearDocumentStatus();
  void EditTab(int index);
  void CopyTabPath(int index);
  std::vector<ExitTab> ExitTabs() const;

  // MainFrameSettings.cpp: QVT.DAT.
  void LoadSettings();
  void ApplyPlacement(const WindowPlacementRecord& stored);
  void SaveSettings();

  HINSTANCE instance_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HWND rebar_ = nullptr;
  HWND toolbar_ = nullptr;
  HWND statusBar_ = nullptr;
  // The menu bar, the rebar's first band; it owns menu 128.
  CDpiAwareCommandBarCtrl commandBar_;
  HIMAGELIST toolbarImages_ = nullptr;
  bool toolbarVisible_ = true;
  bool statusBarVisible_ = true;
  // The tooltip text handed to the toolbar; it reads it after we return.
  std::wstring toolTip_;

  Settings settings_;
  HardDiskExecuteSettings hardDisk_;
  // Empty when the executable's folder is unknown: QVT.DAT is then neither
  // read nor written.
  std::wstring executableFolder_;
  SettingsReadOutcome readOutcome_ = SettingsReadOutcome::kMissing;
  bool placementRead_ = false;
  UINT storedShowCommand_ = SW_SHOWNORMAL;
  // The documents to open at start, consumed by the start-list message, and
  // the tab to select after them.
  std::vector<StartListEntry> startList_;
  std::int32_t tabIndex_ = -1;
  // Start-list entries this build has no frame for: written back at exit
  // after the open tabs, so that they are not lost.
  std::vector<StartListEntry> keptStartList_;

  CQVTTabFrame tabView_;
  // Makes the system calls of program starts; owned by this window.
  CProgramLauncher launcher_;
  // The document window of each tab page. The windows own their frames and
  // go with their pages; an entry leaves before its window is destroyed.
  std::map<HWND, CQVTFrameWindow*> frames_;
  // Node icons and power-state overlays, shared by every document's tree.
  HIMAGELIST treeImages_ = nullptr;
  // Menu 201 and its tab popup.
  HMENU popupMenus_ = nullptr;
  HMENU tabPopup_ = nullptr;
  // The tab the tab popup was opened for; -1 when none.
  int rightClickedTab_ = -1;
  // Made hidden with this window, destroyed just before it.
  CScreenShotDialog screenshot_;
};

}  // namespace qvt::win32

#endif
