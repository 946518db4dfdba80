#include "CommandBarInput.h"

namespace qvt {
namespace {

bool IsPress(KeyMessageKind kind) {
  return kind == KeyMessageKind::kKeyDown || kind == KeyMessageKind::kSysKeyDown;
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
    case kVirtualKeyReturn:
      return CommandBarEventKind::kEnter;
    case kVirtualKeyEscape:
      return CommandBarEventKind::kEscape;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<CommandBarEvent> CommandBarEventOfKey(const CommandBarKeyMessage& message) {
  if (message.kind == KeyMessageKind::kChar || message.kind == KeyMessageKind::kSysChar) {
    CommandBarEvent event = EventOf(CommandBarEventKind::kCharacter);
    event.character = static_cast<wchar_t>(message.code);
    return event;
  }
  if (IsRelease(message.kind)) {
    if (message.code != kVirtualKeyAlt) return std::nullopt;
    return EventOf(CommandBarEventKind::kAltUp);
  }
  if (message.code == kVirtualKeyAlt) {
    // Ctrl+Alt is a chord of its own (AltGr on many keyboards), not Alt.
    return EventOf(message.control ? CommandBarEventKind::kOtherKey
                                   : CommandBarEventKind::kAltDown);
  }
  if (message.control) return EventOf(CommandBarEventKind::kOtherKey);
  if (message.code == kVirtualKeyF10) {
    return EventOf(message.shift ? CommandBarEventKind::kOtherKey : CommandBarEventKind::kF10);
  }
  if (const auto kind = NavigationKind(message.code)) return EventOf(*kind);
  return EventOf(CommandBarEventKind::kOtherKey);
}

CommandBarKeyOutcome FeedCommandBarKey(CommandBarKeys& keys, const CommandBarKeyMessage& message) {
  const CommandBarState before = keys.state();
  CommandBarKeyOutcome outcome;
  const std::optional<CommandBarEvent> event = CommandBarEventOfKey(message);
  if (event.has_value()) {
    outcome.step = keys.Step(*event);
  } else {
    outcome.step.state = keys.state();
    outcome.step.highlighted = keys.highlighted();
  }
  if (before == CommandBarState::kArmed) {
    outcome.keep = true;
    outcome.translate = IsPress(message.kind) && event.has_value() &&
                        event->kind == CommandBarEventKind::kOtherKey &&
                        outcome.step.state == CommandBarState::kArmed;
    return outcome;
  }
  outcome.keep = outcome.step.action.kind != CommandBarActionKind::kNone;
  return outcome;
}

}  // namespace qvt
