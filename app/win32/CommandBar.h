// CDpiAwareCommandBarCtrl: the main window's menu bar, drawn as a band of
// the rebar. It shows the top items of a menu, opens their popups with the
// toolbar's images beside the commands that have a button, and is used from
// the keyboard as the system's menu bars are. Where the buttons go, which
// images the items carry and what every key and click does come from
// CommandBarLayout, CommandBarKeys and CommandBarInput; this class measures
// the texts, draws, and carries out the steps.
//
// The frame talks to it as to a menu: it hands over the menu, states its
// items through WM_INITMENUPOPUP as it would for its own menu, and hears the
// chosen command as WM_COMMAND.
#ifndef QVT_APP_WIN32_COMMANDBAR_H
#define QVT_APP_WIN32_COMMANDBAR_H

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CommandBarInput.h"
#include "CommandBarKeys.h"
#include "CommandBarLayout.h"
#include "ToolbarImages.h"
#include "Window.h"

namespace qvt::win32 {

// Window class of the bar; the GUI tests look for it.
inline constexpr wchar_t kCommandBarClassName[] = L"QVTCommandBar";
// Answered for the GUI tests, which cannot read another process's state:
// the low word is the CommandBarState (0 idle, 1 armed, 2 a popup open),
// the high word the highlighted item plus one.
inline constexpr UINT kCommandBarGetState = WM_APP + 40;
// The item wParam's left and right edges in the bar's client area, as the
// low and high word; -1 for an item that is not there.
inline constexpr UINT kCommandBarGetItemSpan = WM_APP + 41;

// The keyboard message in the bar's terms; false for any other message.
bool ReadCommandBarKey(const MSG& msg, CommandBarKeyMessage* key);

class CDpiAwareCommandBarCtrl final : public CWindow {
 public:
  CDpiAwareCommandBarCtrl() = default;
  ~CDpiAwareCommandBarCtrl() override;

  // A child of `parent` (the rebar) that shows `menu` and owns it from now
  // on, also when creation fails. Commands and the popups' WM_INITMENUPOPUP
  // go to `commandTarget`. `images` (may be null) stays the caller's: the
  // toolbar's images, whose order the toolbar resource gives.
  bool Create(HWND parent, HWND commandTarget, UINT id, HMENU menu, HIMAGELIST images,
              const ToolbarResource& toolbar);
  HMENU Menu() const { return menu_; }
  // The bar's full size: all items side by side.
  SIZE IdealSize() const;

  // Called by the frame's message filter for every message of the frame
  // and its children; true when the bar took the message.
  bool PreTranslateMessage(MSG* msg);
  // The frame or the program lost the user (deactivated): a highlighted bar
  // lets go, and a held Alt is forgotten, since its release goes elsewhere.
  void Cancel();

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // CommandBar.cpp: measuring, drawing, the mouse.
  void LayOut();
  // After a change of the system's fonts or metrics: the font measured
  // anew and the band given the bar's new size.
  void Relayout();
  // Repaints when what the bar shows has changed.
  void Refresh();
  bool IsNewPointerPosition(POINT screen);
  void OnPaint();
  void PaintBackground(HDC dc);
  void PaintItem(HDC dc, int item, bool showMnemonics);
  void OnMouseMove(POINT point);
  void OnButtonDown(POINT point);
  void SetHot(int item);
  RECT ItemRect(int item) const;
  int ItemAtScreenPoint(POINT screen) const;

  // CommandBarPopups.cpp: the popups and the keys while one is open.
  void SetUpItemImages();
  void Carry(const CommandBarStep& step);
  // `selectionKey`: VK_DOWN or VK_UP to select the first or last command,
  // 0 for none.
  void TrackPopups(int item, WPARAM selectionKey);
  bool OnMenuLoopMessage(MSG* msg);
  static LRESULT CALLBACK MenuLoopHook(int code, WPARAM wParam, LPARAM lParam);
  void OnMeasureItem(MEASUREITEMSTRUCT* measure) const;
  void OnDrawItem(const DRAWITEMSTRUCT* draw) const;

  HWND commandTarget_ = nullptr;
  HMENU menu_ = nullptr;
  HFONT font_ = nullptr;
  HIMAGELIST images_ = nullptr;
  ToolbarResource toolbar_;
  std::vector<std::wstring> texts_;
  CommandBarLayout layout_;
  std::unique_ptr<CommandBarKeys> keys_;
  // The item under the pointer while no popup is open, drawn raised.
  int hot_ = -1;
  bool trackingMouse_ = false;
  // Where the pointer was last seen: the system also sends moves when
  // windows come and go under a still pointer, and those must not move a
  // popup the keyboard opened.
  POINT lastPointer_{-32768, -32768};
  // What the bar showed when it was last painted.
  struct Shown {
    CommandBarState state = CommandBarState::kIdle;
    int highlighted = -1;
    bool mnemonics = false;
    int hot = -1;
    bool operator==(const Shown& other) const {
      return state == other.state && highlighted == other.highlighted &&
             mnemonics == other.mnemonics && hot == other.hot;
    }
  };
  Shown shown_;
  // True while a popup's own message loop runs.
  bool inMenuLoop_ = false;
};

}  // namespace qvt::win32

#endif
