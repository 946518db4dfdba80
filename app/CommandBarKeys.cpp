#include "CommandBarKeys.h"

namespace qvt {
namespace {

// Mnemonics are Latin letters and digits in practice; folding the ASCII and
// the full-width letters needs no locale.
wchar_t FoldCase(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - L'a' + L'A');
  if (c >= L'\xFF41' && c <= L'\xFF5A') return static_cast<wchar_t>(c - L'\xFF41' + L'A');
  if (c >= L'\xFF21' && c <= L'\xFF3A') return static_cast<wchar_t>(c - L'\xFF21' + L'A');
  return c;
}

}  // namespace

wchar_t MnemonicOf(const std::wstring& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (i + 1 == text.size()) return 0;
    if (text[i + 1] == L'&') {
      ++i;
      continue;
    }
    return text[i + 1];
  }
  return 0;
}

CommandBarKeys::CommandBarKeys(const std::vector<std::wstring>& items) {
  mnemonics_.reserve(items.size());
  for (const std::wstring& item : items) mnemonics_.push_back(FoldCase(MnemonicOf(item)));
}

CommandBarStep CommandBarKeys::Go(CommandBarState state, int highlighted,
                                  CommandBarActionKind kind) {
  state_ = state;
  highlighted_ = state == CommandBarState::kIdle ? -1 : highlighted;
  if (state == CommandBarState::kIdle) byKeyboard_ = false;
  CommandBarStep step;
  step.state = state_;
  step.highlighted = highlighted_;
  step.action.kind = kind;
  step.action.item = kind == CommandBarActionKind::kLeave ? -1 : highlighted;
  return step;
}

CommandBarStep CommandBarKeys::Open(int item, bool byKeyboard, bool selectLast) {
  // A popup opened by the mouse over a bar the keyboard armed is still the
  // keyboard's: the underlines stay until the bar goes idle.
  if (state_ == CommandBarState::kIdle) byKeyboard_ = byKeyboard;
  if (byKeyboard) byKeyboard_ = true;
  selectFirst_ = byKeyboard && !selectLast;
  selectLast_ = byKeyboard && selectLast;
  CommandBarStep step = Go(CommandBarState::kTracking, item, CommandBarActionKind::kOpenPopup);
  step.action.selectFirst = selectFirst_;
  step.action.selectLast = selectLast_;
  return step;
}

bool CommandBarKeys::ShowsMnemonics() const {
  return altDown_ || (state_ != CommandBarState::kIdle && byKeyboard_);
}

CommandBarStep CommandBarKeys::PopupEnded(const CommandBarEvent& event) {
  if (state_ == CommandBarState::kIdle) return Stay();
  if (event.commandChosen) return Go(CommandBarState::kIdle, -1, CommandBarActionKind::kLeave);
  // Escape closed it: the item stays highlighted for the keys.
  if (state_ == CommandBarState::kArmed) return Stay();
  // An arrow, the pointer or a click asked for another item's popup while
  // this one was open.
  if (highlighted_ != event.item) {
    CommandBarStep step = Go(CommandBarState::kTracking, highlighted_,
                             CommandBarActionKind::kOpenPopup);
    step.action.selectFirst = selectFirst_;
    step.action.selectLast = selectLast_;
    return step;
  }
  // Closed by a click outside it, or by the system.
  return Go(CommandBarState::kIdle, -1, CommandBarActionKind::kLeave);
}

CommandBarStep CommandBarKeys::Stay() const {
  CommandBarStep step;
  step.state = state_;
  step.highlighted = highlighted_;
  return step;
}

int CommandBarKeys::ItemOfMnemonic(wchar_t character) const {
  const wchar_t folded = FoldCase(character);
  if (folded == 0) return -1;
  for (std::size_t i = 0; i < mnemonics_.size(); ++i) {
    if (mnemonics_[i] == folded) return static_cast<int>(i);
  }
  return -1;
}

CommandBarStep CommandBarKeys::Step(const CommandBarEvent& event) {
  using Kind = CommandBarEventKind;
  using Action = CommandBarActionKind;
  const int count = static_cast<int>(mnemonics_.size());

  if (event.kind == Kind::kAltDown) {
    altDown_ = true;
    // Alt pressed while the bar is in use ends its use at once, as in a
    // menu; its release is then no tap.
    altAlone_ = state_ == CommandBarState::kIdle;
    if (state_ != CommandBarState::kIdle) return Go(CommandBarState::kIdle, -1, Action::kLeave);
    return Stay();
  }
  if (event.kind == Kind::kAltUp) {
    const bool tap = altDown_ && altAlone_;
    altDown_ = false;
    altAlone_ = false;
    if (!tap) return Stay();
    if (state_ != CommandBarState::kIdle) return Go(CommandBarState::kIdle, -1, Action::kLeave);
    if (count == 0) return Stay();
    byKeyboard_ = true;
    return Go(CommandBarState::kArmed, 0, Action::kHighlight);
  }
  // Any other key between Alt's down and up makes it no tap.
  if (event.kind != Kind::kMenuClosed && event.kind != Kind::kClick &&
      event.kind != Kind::kHover && event.kind != Kind::kPopupEnded) {
    altAlone_ = false;
  }

  switch (event.kind) {
    case Kind::kF10:
      if (state_ != CommandBarState::kIdle) return Go(CommandBarState::kIdle, -1, Action::kLeave);
      if (count == 0) return Stay();
      byKeyboard_ = true;
      return Go(CommandBarState::kArmed, 0, Action::kHighlight);
    case Kind::kLeft:
    case Kind::kRight: {
      if (state_ == CommandBarState::kIdle || count == 0) return Stay();
      const int next = event.kind == Kind::kRight ? (highlighted_ + 1) % count
                                                  : (highlighted_ + count - 1) % count;
      if (state_ == CommandBarState::kTracking) return Open(next, true);
      return Go(state_, next, Action::kHighlight);
    }
    case Kind::kDown:
    case Kind::kUp:
    case Kind::kEnter:
      if (state_ != CommandBarState::kArmed) return Stay();
      return Open(highlighted_, true, event.kind == Kind::kUp);
    case Kind::kEscape:
      if (state_ == CommandBarState::kTracking) {
        return Go(CommandBarState::kArmed, highlighted_, Action::kClosePopup);
      }
      if (state_ == CommandBarState::kArmed) return Go(CommandBarState::kIdle, -1, Action::kLeave);
      return Stay();
    case Kind::kCharacter: {
      // An open popup takes its own mnemonics; an idle bar only Alt+letter.
      const bool listens =
          state_ == CommandBarState::kArmed || (state_ == CommandBarState::kIdle && event.withAlt);
      if (!listens) return Stay();
      const int item = ItemOfMnemonic(event.character);
      if (item < 0) return Stay();
      return Open(item, true);
    }
    case Kind::kMenuClosed:
      altDown_ = false;
      altAlone_ = false;
      if (state_ == CommandBarState::kIdle) return Stay();
      return Go(CommandBarState::kIdle, -1, Action::kLeave);
    case Kind::kClick:
      // A click on the bar beside its items ends the bar's use, as one
      // outside it does.
      if (event.item < 0 || event.item >= count) {
        if (state_ == CommandBarState::kIdle) return Stay();
        return Go(CommandBarState::kIdle, -1, Action::kLeave);
      }
      // A click on the item whose popup is open shuts it, as a menu bar does.
      if (state_ == CommandBarState::kTracking && event.item == highlighted_) {
        return Go(CommandBarState::kIdle, -1, Action::kLeave);
      }
      return Open(event.item, false);
    case Kind::kHover:
      if (event.item < 0 || event.item >= count || event.item == highlighted_) return Stay();
      if (state_ == CommandBarState::kTracking) return Open(event.item, false);
      if (state_ == CommandBarState::kArmed) return Go(state_, event.item, Action::kHighlight);
      return Stay();
    case Kind::kPopupEnded:
      return PopupEnded(event);
    case Kind::kOtherKey:
    case Kind::kAltDown:
    case Kind::kAltUp:
      break;
  }
  return Stay();
}

}  // namespace qvt
