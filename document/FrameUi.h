// IFrameUi: everything a document frame and its backend ask of the user or
// of the desktop: message boxes, the folder chooser, the name dialog, the
// progress dialog, the clipboard, the node dialogs and the node menu. The
// Windows frame implements it with real windows; tests answer from a script.
#ifndef QVT_DOCUMENT_FRAMEUI_H
#define QVT_DOCUMENT_FRAMEUI_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NodeDialogFields.h"
#include "TreeView.h"

namespace qvt {

// Message box kinds and what ShowMessage returns for them:
// kOk 0; kYesNo 0 for Yes, 1 otherwise; kError 0; kOkCancel 0 for OK, 2
// otherwise; kYesNoCancel 0, 1 or 2.
enum class MessageKind : int { kOk = 0, kYesNo = 1, kError = 2, kOkCancel = 3, kYesNoCancel = 4 };

// A worker run under the progress dialog: it reports through `progress`
// with `progressContext` (false back means stop) and returns a DiskResult.
using ProgressReport = bool (*)(std::uint32_t done, std::uint32_t total, void* context);
using ProgressWorker = std::function<int(ProgressReport progress, void* progressContext)>;

// One item of a popup the frame composes.
struct MenuEntry {
  int id = 0;
  std::wstring text;
  bool enabled = true;
};

// One disk's popup inside the hard-disk submenu.
struct HardDiskMenuPopup {
  std::wstring title;
  std::vector<MenuEntry> items;
};

// The enable state of node commands as the frame decided it.
struct CommandStates {
  std::vector<std::pair<int, bool>> states;

  // Commands without an entry are enabled.
  bool IsEnabled(int id) const {
    for (const auto& entry : states)
      if (entry.first == id) return entry.second;
    return true;
  }
  void Set(int id, bool enabled) {
    for (auto& entry : states)
      if (entry.first == id) {
        entry.second = enabled;
        return;
      }
    states.emplace_back(id, enabled);
  }
};

// The node popup (first popup of menu 201) as it is to be shown: the enable
// states, the text of the second-run item, and the hard-disk submenu (no
// separator and no submenu when `hardDisks` is empty).
struct NodeMenuPlan {
  CommandStates states;
  std::wstring secondRunText;
  std::wstring hardDiskTitle;
  std::vector<HardDiskMenuPopup> hardDisks;
};

class IFrameUi {
 public:
  // A message box owned by the frame's window: caption and text from the
  // string table, every "%0" of the text replaced by `insert`.
  virtual int ShowMessage(int captionId, int textId, MessageKind kind,
                          const std::wstring& insert = std::wstring()) = 0;
  // The folder chooser titled by a string id, starting at `start`; false on
  // cancel.
  virtual bool BrowseForFolder(int titleId, const std::wstring& start, std::wstring* chosen) = 0;
  // The child file name dialog; `name` holds the proposal and, on OK, the
  // accepted name. False on cancel.
  virtual bool AskNewName(const std::wstring& source, std::wstring* name) = 0;
  // Runs the worker under the progress dialog with up to two caption lines
  // (null: absent) and returns its result once it has ended.
  virtual int RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                              const std::wstring* line2) = 0;
  // Plain Unicode text on the clipboard; false when it could not be put.
  virtual bool SetClipboardText(const std::wstring& text) = 0;
  // The property dialog (202) and the folder information dialog (217): true
  // on OK with the fields as the dialog left them.
  virtual bool ShowPropertyDialog(PropertyFields* fields) = 0;
  virtual bool ShowFolderInfoDialog(PathTypeFields* fields) = 0;
  // Shows the node popup at a screen point; the chosen command, 0 for none.
  virtual int ShowNodeMenu(const NodeMenuPlan& plan, TreePoint screen) = 0;
  // Whether Shift is down now.
  virtual bool IsShiftHeld() const = 0;

 protected:
  ~IFrameUi() = default;
};

}  // namespace qvt

#endif
