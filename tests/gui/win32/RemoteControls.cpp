/*
 * Reads the state of common controls that live in another process. Each query builds a request
 * structure, puts it into a RemoteBuffer allocated in the control's process, and sends the
 * control's get message through SendBounded with the buffer's address. The answer is then copied
 * back into local types. RemoteItem keeps a structure and a kTextChars text area in one
 * allocation, so the request's text pointer can point into that same buffer. The tree is walked
 * recursively, first child then next sibling, down to depth 64, and a read returns false as soon
 * as a buffer write, a send or a read back fails.
 */
#include "RemoteControls.h"

#include "GuiHarness.h"
#include "RemoteBuffer.h"

namespace qvt::gui {
namespace {

// Longest item text read; longer texts come back cut.
constexpr std::size_t kTextChars = 1024;

// A structure followed by room for its text, both in the control's process.
template <typename T>
struct RemoteItem {
  // One allocation holds the structure and, right after it at offset sizeof(T), room for
  // kTextChars wide characters.
  explicit RemoteItem(HWND control) : buffer(control, sizeof(T) + kTextChars * sizeof(wchar_t)) {}
  // An address in the control's process: only for handing to the control in a request, never for
  // reading through here.
  wchar_t* TextAddress() const { return static_cast<wchar_t*>(buffer.At(sizeof(T))); }
  bool ReadText(std::wstring* text) const {
    std::vector<wchar_t> chars(kTextChars, L'\0');
    // The whole text area is read whatever the text's length, starting at offset sizeof(T), just
    // past the structure.
    if (!buffer.Read(chars.data(), chars.size() * sizeof(wchar_t), sizeof(T))) return false;
    // A control that fills the area without a terminator still gives a string of at most
    // kTextChars - 1 characters.
    chars.back() = L'\0';
    *text = chars.data();
    return true;
  }
  RemoteBuffer buffer;
};

bool ReadTreeItem(HWND tree, HTREEITEM handle, TreeItem* item) {
  RemoteItem<TVITEMW> remote(tree);
  TVITEMW query{};
  query.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
  query.hItem = handle;
  // All bits of the state are asked for, not just some.
  query.stateMask = static_cast<UINT>(-1);
  query.pszText = remote.TextAddress();
  query.cchTextMax = static_cast<int>(kTextChars);
  LRESULT ok = 0;
  if (!remote.buffer.Put(query) ||
      !SendBounded(tree, TVM_GETITEMW, 0, remote.buffer.Param(), &ok) || ok == 0) {
    return false;
  }
  TVITEMW answer{};
  if (!remote.buffer.Get(&answer)) return false;
  item->image = answer.iImage;
  item->selectedImage = answer.iSelectedImage;
  item->state = answer.state;
  // The control may answer with its own text pointer instead of copying.
  if (answer.pszText != query.pszText) {
    // A pointer into the control's own memory cannot be read through this buffer, so the text
    // stays empty but the item still counts as read.
    item->text.clear();
    return true;
  }
  return remote.ReadText(&item->text);
}

bool ReadTreeLevel(HWND tree, HTREEITEM first, int depth, std::vector<TreeItem>* items) {
  // A tree deeper than this is a cycle in the answers, not a real tree.
  if (depth > 64) return false;
  // The loop follows TVGN_NEXT until the control answers 0, which ends the level.
  for (HTREEITEM handle = first; handle != nullptr;) {
    TreeItem item;
    if (!ReadTreeItem(tree, handle, &item)) return false;
    LRESULT child = 0;
    if (!SendBounded(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(handle), &child)) {
      return false;
    }
    if (child != 0 &&
        !ReadTreeLevel(tree, reinterpret_cast<HTREEITEM>(child), depth + 1, &item.children)) {
      return false;
    }
    // The item is stored only after its subtree has been read, so it carries its children.
    items->push_back(std::move(item));
    LRESULT next = 0;
    if (!SendBounded(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(handle), &next)) {
      return false;
    }
    handle = reinterpret_cast<HTREEITEM>(next);
  }
  return true;
}

}  // namespace

bool StatusBarText(HWND statusBar, int pane, std::wstring* text) {
  LRESULT lengthAndType = 0;
  if (!SendBounded(statusBar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(pane), 0, &lengthAndType)) {
    return false;
  }
  // The low word is the text length in characters; the high word holds the pane's drawing type and
  // is dropped.
  const std::size_t length = LOWORD(static_cast<DWORD>(lengthAndType));
  RemoteBuffer buffer(statusBar, (length + 1) * sizeof(wchar_t));
  // Zeros are written first, so a pane that copies nothing still reads back as an empty string; a
  // length of 5 gives 6 characters, or 12 bytes.
  std::wstring chars(length + 1, L'\0');
  if (!buffer.Write(chars.data(), chars.size() * sizeof(wchar_t)) ||
      !SendBounded(statusBar, SB_GETTEXTW, static_cast<WPARAM>(pane), buffer.Param(), nullptr) ||
      !buffer.Read(&chars[0], chars.size() * sizeof(wchar_t))) {
    return false;
  }
  // The terminator slot is dropped, and assigning through c_str() stops the text at its first NUL.
  chars.resize(length);
  *text = chars.c_str();
  return true;
}

bool ToolbarButtons(HWND toolbar, std::vector<ToolbarButton>* buttons) {
  buttons->clear();
  LRESULT count = 0;
  if (!SendBounded(toolbar, TB_BUTTONCOUNT, 0, 0, &count)) return false;
  // One buffer serves every button; a zeroed TBBUTTON is put into it before each query.
  RemoteBuffer buffer(toolbar, sizeof(TBBUTTON));
  for (LRESULT i = 0; i < count; ++i) {
    TBBUTTON button{};
    LRESULT ok = 0;
    if (!buffer.Put(button) ||
        !SendBounded(toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), buffer.Param(), &ok) ||
        ok == 0 || !buffer.Get(&button)) {
      return false;
    }
    buttons->push_back(ToolbarButton{button.idCommand, button.fsState, button.fsStyle});
  }
  return true;
}

bool ToolbarButtonEnabled(HWND toolbar, int commandId) {
  LRESULT enabled = 0;
  return SendBounded(toolbar, TB_ISBUTTONENABLED, static_cast<WPARAM>(commandId), 0, &enabled) &&
         enabled != 0;
}

bool ToolbarButtonRect(HWND toolbar, int commandId, RECT* rect) {
  RemoteBuffer buffer(toolbar, sizeof(RECT));
  LRESULT ok = 0;
  return buffer.Put(RECT{}) &&
         SendBounded(toolbar, TB_GETRECT, static_cast<WPARAM>(commandId), buffer.Param(), &ok) &&
         ok != 0 && buffer.Get(rect);
}

bool RebarBands(HWND rebar, std::vector<RebarBand>* bands) {
  bands->clear();
  LRESULT count = 0;
  if (!SendBounded(rebar, RB_GETBANDCOUNT, 0, 0, &count)) return false;
  RemoteBuffer buffer(rebar, sizeof(REBARBANDINFOW));
  for (LRESULT i = 0; i < count; ++i) {
    REBARBANDINFOW info{};
    // The rebar only accepts the request when cbSize matches the structure it expects.
    info.cbSize = sizeof(info);
    info.fMask = RBBIM_ID | RBBIM_SIZE | RBBIM_STYLE | RBBIM_CHILD;
    LRESULT ok = 0;
    if (!buffer.Put(info) ||
        !SendBounded(rebar, RB_GETBANDINFOW, static_cast<WPARAM>(i), buffer.Param(), &ok) ||
        ok == 0 || !buffer.Get(&info)) {
      return false;
    }
    bands->push_back(RebarBand{info.wID, info.cx, info.fStyle, info.hwndChild});
  }
  return true;
}

bool TabItems(HWND tabs, TabStrip* strip) {
  strip->texts.clear();
  LRESULT count = 0;
  LRESULT selected = 0;
  if (!SendBounded(tabs, TCM_GETITEMCOUNT, 0, 0, &count) ||
      !SendBounded(tabs, TCM_GETCURSEL, 0, 0, &selected)) {
    return false;
  }
  strip->selected = static_cast<int>(selected);
  RemoteItem<TCITEMW> remote(tabs);
  for (LRESULT i = 0; i < count; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = remote.TextAddress();
    item.cchTextMax = static_cast<int>(kTextChars);
    // The first text character is zeroed before each query, so a tab without text reads as empty
    // and not as the previous tab's text.
    const wchar_t empty = L'\0';
    LRESULT ok = 0;
    std::wstring text;
    if (!remote.buffer.Put(item) || !remote.buffer.Write(&empty, sizeof(empty), sizeof(item)) ||
        !SendBounded(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), remote.buffer.Param(), &ok) ||
        ok == 0 || !remote.ReadText(&text)) {
      return false;
    }
    strip->texts.push_back(text);
  }
  return true;
}

bool TreeItems(HWND tree, std::vector<TreeItem>* roots) {
  roots->clear();
  LRESULT root = 0;
  // An empty tree answers 0, and ReadTreeLevel then returns true with no roots.
  if (!SendBounded(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0, &root)) return false;
  return ReadTreeLevel(tree, reinterpret_cast<HTREEITEM>(root), 0, roots);
}

}  // namespace qvt::gui
