// What the keyboard's messages mean to the command bar, and what becomes of
// each message once the bar has seen it: kept from the window it was meant
// for, passed on, or kept and turned into its character first. The Win32 bar
// reads the message's numbers into a CommandBarKeyMessage and does what the
// outcome says.
#ifndef QVT_APP_COMMANDBARINPUT_H
#define QVT_APP_COMMANDBARINPUT_H

#include <cstdint>
#include <optional>

#include "CommandBarKeys.h"

namespace qvt {

enum class KeyMessageKind {
  kKeyDown,
  kKeyUp,
  kSysKeyDown,  // a key pressed with Alt held, F10, or Alt itself
  kSysKeyUp,
  kChar,
  kSysChar,  // a character typed with Alt held
};

// The system's virtual-key numbers of the keys the bar reads.
inline constexpr std::uint32_t kVirtualKeyReturn = 0x0D;
inline constexpr std::uint32_t kVirtualKeyAlt = 0x12;
inline constexpr std::uint32_t kVirtualKeyEscape = 0x1B;
inline constexpr std::uint32_t kVirtualKeyLeft = 0x25;
inline constexpr std::uint32_t kVirtualKeyUp = 0x26;
inline constexpr std::uint32_t kVirtualKeyRight = 0x27;
inline constexpr std::uint32_t kVirtualKeyDown = 0x28;
inline constexpr std::uint32_t kVirtualKeyF10 = 0x79;

struct CommandBarKeyMessage {
  KeyMessageKind kind = KeyMessageKind::kKeyDown;
  // The virtual key, or the character of kChar and kSysChar.
  std::uint32_t code = 0;
  bool shift = false;
  bool control = false;
  // A press the keyboard repeats while the key is held.
  bool repeat = false;
};

// The event the message is to the bar; none for the releases of keys other
// than Alt, and for the repeats of a held Alt or F10 (holding F10 must not
// flip the bar on and off). Shift+F10 is the context menu's key, and keys
// with Control held belong to the window's accelerators: both only spoil a
// lone Alt tap. A character typed with Alt held is marked so: only those
// open a popup of an idle bar.
std::optional<CommandBarEvent> CommandBarEventOfKey(const CommandBarKeyMessage& message);

struct CommandBarKeyOutcome {
  CommandBarStep step;
  // The window the message was meant for does not see it.
  bool keep = false;
  // The kept key press is to be turned into its character message, which
  // then comes to the bar in its turn: an armed bar opens a popup by its
  // mnemonic.
  bool translate = false;
};

// Feeds one keyboard message to the bar. An armed bar holds the keyboard:
// every key is its own. Otherwise the bar keeps only the keys it acted on,
// so that the window still hears everything else (Alt+F4, Alt+Space, the
// accelerators, the keys of an open popup), and Alt's presses and F10's
// presses and releases: the window's default handling would otherwise count
// an Alt or F10 tap of its own and open the system menu's keyboard mode on a
// later release.
CommandBarKeyOutcome FeedCommandBarKey(CommandBarKeys& keys, const CommandBarKeyMessage& message);

}  // namespace qvt

#endif
