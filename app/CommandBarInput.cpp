/*
 * Turns one raw keyboard message into the command bar's event, steps a CommandBarKeys with it, and
 * decides what happens to the message afterwards. CommandBarEventOfKey classifies messages in a
 * fixed order: characters, then releases, then Alt, Control, F10 and the navigation keys.
 * FeedCommandBarKey reads the bar's state before the step, because whether a message is kept
 * depends on the state the message found.
 */
#include "CommandBarInput.h"

namespace qvt {
namespace {

bool IsPress(KeyMessageKind kind) {
  return kind == KeyMessageKind::kKeyDown || kind == KeyMessageKind::kSysKeyDown;
}

bool IsCharacter(KeyMessageKind kind) {
  return kind == KeyMessageKind::kChar || kind == KeyMessageKind::kSysChar;
}

bool IsRelease(KeyMessageKind kind) {
  return kind == KeyMessageKind::kKeyUp || kind == KeyMessageKind::kSysKeyUp;
}

CommandBarEvent EventOf(CommandBarEventKind kind) {
  CommandBarEvent event;
  event.kind = kind;
  return event;
}

std::optional<CommandBarEventKind> NavigationKind(std::uint32_t key) {
  switch (key) {
    case kVirtualKeyLeft:
      return CommandBarEventKind::kLeft;
    case kVirtualKeyRight:
      return CommandBarEventKind::kRight;
    case kVirtualKeyDown:
      return CommandBarEventKind::kDown;
    case kVirtualKeyUp:
      return CommandBarEventKind::kUp;
    case kVirtualKeyReturn:
      return CommandBarEventKind::kEnter;
    case kVirtualKeyEscape:
      return CommandBarEventKind::kEscape;
    default:
      return std::nullopt;
  }
}

// Alt's presses and F10's presses and releases are the bar's alone, also
// the repeats and the ones it does not act on.
bool IsBarKey(const CommandBarKeyMessage& message) {
  // With Control held, neither Alt nor F10 is the bar's, just as CommandBarEventOfKey makes them
  // kOtherKey.
  if (message.control) return false;
  // Alt's release is never kept, so the window still sees it.
  if (message.code == kVirtualKeyAlt) return IsPress(message.kind);
  // For F10, every kind of message counts except characters, whether press or release.
  if (message.code == kVirtualKeyF10) return !message.shift && !IsCharacter(message.kind);
  return false;
}

}  // namespace

std::optional<CommandBarEvent> CommandBarEventOfKey(const CommandBarKeyMessage& message) {
  // Characters come first because their code is a character, not a virtual key. For example, a
  // typed Return arrives as kChar 0x0D, the same number as kVirtualKeyReturn, and it becomes
  // kCharacter rather than kEnter.
  if (IsCharacter(message.kind)) {
    CommandBarEvent event = EventOf(CommandBarEventKind::kCharacter);
    event.character = static_cast<wchar_t>(message.code);
    event.withAlt = message.kind == KeyMessageKind::kSysChar;
    return event;
  }
  if (IsRelease(message.kind)) {
    if (message.code != kVirtualKeyAlt) return std::nullopt;
    return EventOf(CommandBarEventKind::kAltUp);
  }
  if (message.code == kVirtualKeyAlt) {
    // Ctrl+Alt is a chord of its own (AltGr on many keyboards), not Alt.
    if (message.control) return EventOf(CommandBarEventKind::kOtherKey);
    // A held Alt counts as one press, so its repeats send nothing.
    if (message.repeat) return std::nullopt;
    return EventOf(CommandBarEventKind::kAltDown);
  }
  if (message.control) return EventOf(CommandBarEventKind::kOtherKey);
  if (message.code == kVirtualKeyF10) {
    if (message.shift) return EventOf(CommandBarEventKind::kOtherKey);
    if (message.repeat) return std::nullopt;
    return EventOf(CommandBarEventKind::kF10);
  }
  // Any key that is not a navigation key falls through to kOtherKey.
  if (const auto kind = NavigationKind(message.code)) return EventOf(*kind);
  return EventOf(CommandBarEventKind::kOtherKey);
}

CommandBarKeyOutcome FeedCommandBarKey(CommandBarKeys& keys, const CommandBarKeyMessage& message) {
  // For example, Escape on an armed bar steps it to idle, yet the Escape is still kept because the
  // bar was armed before it.
  const CommandBarState before = keys.state();
  CommandBarKeyOutcome outcome;
  const std::optional<CommandBarEvent> event = CommandBarEventOfKey(message);
  if (event.has_value()) {
    outcome.step = keys.Step(*event);
  } else {
    // With no event, the step reports the present state and highlight, and its action stays kNone.
    outcome.step.state = keys.state();
    outcome.step.highlighted = keys.highlighted();
  }
  if (before == CommandBarState::kArmed) {
    outcome.keep = true;
    // Pressing F on an armed bar gives kOtherKey and leaves the bar armed, so the message is
    // translated. The kChar 'f' that results then opens the item whose mnemonic is F.
    outcome.translate = IsPress(message.kind) && event.has_value() &&
                        event->kind == CommandBarEventKind::kOtherKey &&
                        outcome.step.state == CommandBarState::kArmed;
    return outcome;
  }
  outcome.keep = IsBarKey(message) || outcome.step.action.kind != CommandBarActionKind::kNone;
  return outcome;
}

}  // namespace qvt
