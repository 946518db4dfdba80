// Keyboard and mouse use of the menu bar drawn as a command bar, as the
// system's own menu bars behave: a lone Alt tap or F10 highlights the first
// item, arrows move along the bar, Down, Enter or a mnemonic open a popup,
// Escape steps back. The Win32 bar feeds it what happened and carries out
// the action it returns; it decides nothing itself.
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
  kAltDown,
  kAltUp,
  kF10,
  kLeft,
  kRight,
  kDown,
  kEnter,
  kEscape,
  kCharacter,   // `character` holds the typed character
  kOtherKey,    // any other key; it only spoils a lone Alt tap
  kMenuClosed,  // the popup closed itself: a command chosen, a click outside
  kClick,       // `item` holds the clicked item's index
};

struct CommandBarEvent {
  CommandBarEventKind kind = CommandBarEventKind::kOtherKey;
  wchar_t character = 0;
  int item = -1;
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

 private:
  CommandBarStep Go(CommandBarState state, int highlighted, CommandBarActionKind kind);
  CommandBarStep Stay() const;
  int ItemOfMnemonic(wchar_t character) const;

  std::vector<wchar_t> mnemonics_;
  CommandBarState state_ = CommandBarState::kIdle;
  int highlighted_ = -1;
  bool altDown_ = false;
  // True while Alt is down and no other key came since it went down.
  bool altAlone_ = false;
};

}  // namespace qvt

#endif
