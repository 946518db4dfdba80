// Keyboard and mouse use of the menu bar drawn as a command bar, as the
// system's own menu bars behave: a lone Alt tap or F10 highlights the first
// item, arrows move along the bar, Down, Enter or a mnemonic open a popup,
// Escape steps back, the pointer moves an open popup to the item it is over.
// The Win32 bar feeds it what happened and carries out the action it
// returns; it decides nothing itself.
#ifndef QVT_APP_COMMANDBARKEYS_H
#define QVT_APP_COMMANDBARKEYS_H

#include <string>
#include <vector>

namespace qvt {

enum class CommandBarState {
  kIdle,      // no item highlighted, keys go to the window
  kArmed,     // an item highlighted, no popup open
  kTracking,  // the highlighted item's popup is open
};

enum class CommandBarEventKind {
  kAltDown,  // a fresh press of Alt (auto-repeats are not told)
  kAltUp,
  kF10,
  kLeft,
  kRight,
  kDown,
  kUp,
  kEnter,
  kEscape,
  kCharacter,   // `character` holds the typed character, `withAlt` if Alt was held
  kOtherKey,    // any other key; it only spoils a lone Alt tap
  // The bar lost the user: a click elsewhere, the window or the program
  // left. Alt is then no longer known to be held either: its release may
  // have gone to another window.
  kMenuClosed,
  kClick,       // `item` holds the clicked item's index
  kHover,       // the pointer is over `item`
  // The popup of `item` has closed, with a command chosen from it when
  // `commandChosen`. Any action while a popup is open closes it first; this
  // says what follows.
  kPopupEnded,
};

struct CommandBarEvent {
  CommandBarEventKind kind = CommandBarEventKind::kOtherKey;
  wchar_t character = 0;
  int item = -1;
  bool commandChosen = false;
  bool withAlt = false;
};

enum class CommandBarActionKind {
  kNone,
  kHighlight,   // highlight `item`, no popup
  kOpenPopup,   // open `item`'s popup, closing any other one first
  kClosePopup,  // close the open popup, keep `item` highlighted
  kLeave,       // close any popup, remove the highlight, give the keys back
};

struct CommandBarAction {
  CommandBarActionKind kind = CommandBarActionKind::kNone;
  int item = -1;
  // With kOpenPopup: the popup opens with its first item selected, as a
  // menu opened from the keyboard does (its last one after Up); one opened
  // by the mouse has none selected.
  bool selectFirst = false;
  bool selectLast = false;
};

struct CommandBarStep {
  CommandBarState state = CommandBarState::kIdle;
  int highlighted = -1;  // -1 in kIdle
  CommandBarAction action;
};

// The character after the first single '&' of a menu text ("&&" is a
// literal '&'), 0 when there is none or the '&' ends the text.
wchar_t MnemonicOf(const std::wstring& text);

class CommandBarKeys {
 public:
  // The top-level item texts in order, e.g. L"ファイル(&F)".
  explicit CommandBarKeys(const std::vector<std::wstring>& items);

  // A character that matches no item's mnemonic changes nothing and returns
  // no action (the system beeps there; the bar stays quiet). Events that need
  // an item do nothing on a bar without items or with an index out of range.
  CommandBarStep Step(const CommandBarEvent& event);

  CommandBarState state() const { return state_; }
  int highlighted() const { return highlighted_; }
  // The items' mnemonics are underlined while Alt is held and while the bar
  // is in use from the keyboard, not when the mouse opened it.
  bool ShowsMnemonics() const;

 private:
  CommandBarStep Go(CommandBarState state, int highlighted, CommandBarActionKind kind);
  CommandBarStep Open(int item, bool byKeyboard, bool selectLast = false);
  CommandBarStep Stay() const;
  CommandBarStep PopupEnded(const CommandBarEvent& event);
  int ItemOfMnemonic(wchar_t character) const;

  std::vector<wchar_t> mnemonics_;
  CommandBarState state_ = CommandBarState::kIdle;
  int highlighted_ = -1;
  bool altDown_ = false;
  // True while Alt is down and no other key came since it went down.
  bool altAlone_ = false;
  // The bar went into use from the keyboard.
  bool byKeyboard_ = false;
  // How the popup now asked for was asked for: a popup that follows
  // another one opens as the request said.
  bool selectFirst_ = false;
  bool selectLast_ = false;
};

}  // namespace qvt

#endif
