/*
 * Tests the layer that turns raw window key messages into bar events and decides what becomes of
 * each message. The first test feeds single CommandBarKeyMessage values to CommandBarEventOfKey
 * and checks the event kind, the character and its Alt flag, and which messages yield no event at
 * all. The second drives a CommandBarKeys bar over the four main-menu labels through
 * FeedCommandBarKey, one message at a time. For each message it checks whether the message is kept
 * from the window and whether it must still be translated into a character. It also checks that
 * the step it reports agrees with the bar's own state; every sequence starts from a new bar.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandBarInput.h"

namespace qvt {
namespace {

using Kind = CommandBarEventKind;
using Message = KeyMessageKind;
using State = CommandBarState;

// Each label carries one ampersand mnemonic, F, O, V and H in turn, which the sequences below type
// to open popups by index.
const std::vector<std::wstring> kMenuBar = {L"ファイル(&F)", L"オプション(&O)", L"ビュー(&V)",
                                            L"ヘルプ(&H)"};

// Sets only kind, code and the two modifier flags; shift and control default to off, and repeat is
// left to the message type.
CommandBarKeyMessage Msg(Message kind, std::uint32_t code, bool shift = false,
                         bool control = false) {
  CommandBarKeyMessage message;
  message.kind = kind;
  message.code = code;
  message.shift = shift;
  message.control = control;
  return message;
}

// Marks the message as the system marks a key held down past its first press.
CommandBarKeyMessage Repeat(Message kind, std::uint32_t code) {
  CommandBarKeyMessage message = Msg(kind, code);
  message.repeat = true;
  return message;
}

TEST(CommandBarKeyEvents, FollowTheKeyAndItsModifiers) {
  struct EventCase {
    const char* name;
    CommandBarKeyMessage message;
    Kind kind;
  };
  // Each case must yield exactly one event. Shift or Ctrl with F10 or an arrow, a letter even with
  // Alt, and a function key with Alt all come out as kOtherKey, so only the bare keys drive the
  // bar.
  const EventCase cases[] = {
      {"Alt pressed", Msg(Message::kSysKeyDown, kVirtualKeyAlt), Kind::kAltDown},
      {"Alt pressed while Shift is held", Msg(Message::kSysKeyDown, kVirtualKeyAlt, true),
       Kind::kAltDown},
      {"Alt released", Msg(Message::kSysKeyUp, kVirtualKeyAlt), Kind::kAltUp},
      {"Alt released as a plain key up", Msg(Message::kKeyUp, kVirtualKeyAlt), Kind::kAltUp},
      {"Ctrl+Alt is no Alt", Msg(Message::kKeyDown, kVirtualKeyAlt, false, true),
       Kind::kOtherKey},
      {"F10", Msg(Message::kSysKeyDown, kVirtualKeyF10), Kind::kF10},
      {"Shift+F10 is the context menu's", Msg(Message::kSysKeyDown, kVirtualKeyF10, true),
       Kind::kOtherKey},
      {"Ctrl+F10", Msg(Message::kKeyDown, kVirtualKeyF10, false, true), Kind::kOtherKey},
      {"Left", Msg(Message::kKeyDown, kVirtualKeyLeft), Kind::kLeft},
      {"Right", Msg(Message::kKeyDown, kVirtualKeyRight), Kind::kRight},
      {"Down", Msg(Message::kKeyDown, kVirtualKeyDown), Kind::kDown},
      {"Up", Msg(Message::kKeyDown, kVirtualKeyUp), Kind::kUp},
      {"a held arrow repeats", Repeat(Message::kKeyDown, kVirtualKeyRight), Kind::kRight},
      {"Enter", Msg(Message::kKeyDown, kVirtualKeyReturn), Kind::kEnter},
      {"Escape", Msg(Message::kKeyDown, kVirtualKeyEscape), Kind::kEscape},
      {"Ctrl+Right belongs to the window", Msg(Message::kKeyDown, kVirtualKeyRight, false, true),
       Kind::kOtherKey},
      {"a letter key", Msg(Message::kKeyDown, 'F'), Kind::kOtherKey},
      {"a letter key with Alt", Msg(Message::kSysKeyDown, 'F'), Kind::kOtherKey},
      {"F4 with Alt", Msg(Message::kSysKeyDown, 0x73), Kind::kOtherKey},
      {"a typed character", Msg(Message::kChar, L'f'), Kind::kCharacter},
      {"a character typed with Alt", Msg(Message::kSysChar, L'o'), Kind::kCharacter},
  };
  // Every case here is expected to produce an event, so a missing one stops the test for that
  // case.
  for (const EventCase& c : cases) {
    const auto event = CommandBarEventOfKey(c.message);
    ASSERT_TRUE(event.has_value()) << c.name;
    EXPECT_EQ(event->kind, c.kind) << c.name;
    // For a character the message code is the wide character itself, and withAlt is true exactly
    // when it arrived as kSysChar.
    if (c.kind == Kind::kCharacter) {
      EXPECT_EQ(event->character, static_cast<wchar_t>(c.message.code)) << c.name;
      EXPECT_EQ(event->withAlt, c.message.kind == Message::kSysChar) << c.name;
    }
  }
  // Messages with no event: a plain letter's release, F10's release, and the repeats of a held Alt
  // or F10, so holding either key counts as a single press.
  EXPECT_FALSE(CommandBarEventOfKey(Msg(Message::kKeyUp, 'F')).has_value());
  EXPECT_FALSE(CommandBarEventOfKey(Msg(Message::kSysKeyUp, kVirtualKeyF10)).has_value());
  EXPECT_FALSE(CommandBarEventOfKey(Repeat(Message::kSysKeyDown, kVirtualKeyAlt)).has_value())
      << "a held Alt is one press";
  EXPECT_FALSE(CommandBarEventOfKey(Repeat(Message::kSysKeyDown, kVirtualKeyF10)).has_value())
      << "a held F10 must not flip the bar at the repeat rate";
}

// keep means the bar consumes the message and the window never sees it; translate means the caller
// must still turn the kept key into its character message.
struct Typed {
  CommandBarKeyMessage message;
  bool keep;
  bool translate;
};

// Sequences of messages as the system sends them, each with what becomes
// of it.
TEST(CommandBarKeyOutcomes, KeepWhatTheBarActedOnAndEverythingWhileArmed) {
  // Alt's presses are always the bar's: the window's default handling
  // would count a tap of its own.
  const Typed altDown{Msg(Message::kSysKeyDown, kVirtualKeyAlt), true, false};
  // Kept like the press; when it follows altDown with nothing between, it is the tap that arms the
  // bar.
  const Typed altTap{Msg(Message::kSysKeyUp, kVirtualKeyAlt), true, false};
  struct Sequence {
    const char* name;
    std::vector<Typed> typed;
    State state;
  };
  // Once the bar has gone idle, even the release of the key that sent it there passes to the
  // window, as the Alt-on-armed and Escape cases show, while F10's releases stay kept. With a
  // popup open (kTracking) Down, Enter and characters pass to the popup, but the Down that opened
  // it and any Left or Right are kept. Alt+letter passes the key press and keeps only the
  // character that opens the popup.
  const Sequence cases[] = {
      {"an Alt tap arms the bar and the window never hears the release",
       {altDown, altTap},
       State::kArmed},
      {"a held Alt's repeats are kept and still end in a tap",
       {altDown, {Repeat(Message::kSysKeyDown, kVirtualKeyAlt), true, false},
        {Repeat(Message::kSysKeyDown, kVirtualKeyAlt), true, false}, altTap},
       State::kArmed},
      {"Alt pressed on an armed bar leaves, and its release goes on to the window",
       {altDown, altTap, altDown, {Msg(Message::kSysKeyUp, kVirtualKeyAlt), false, false}},
       State::kIdle},
      {"F10 again leaves; its presses and releases stay the bar's",
       {{Msg(Message::kSysKeyDown, kVirtualKeyF10), true, false},
        {Repeat(Message::kSysKeyDown, kVirtualKeyF10), true, false},
        {Msg(Message::kSysKeyUp, kVirtualKeyF10), true, false},
        {Msg(Message::kSysKeyDown, kVirtualKeyF10), true, false},
        {Repeat(Message::kSysKeyDown, kVirtualKeyF10), true, false},
        {Msg(Message::kSysKeyUp, kVirtualKeyF10), true, false}},
       State::kIdle},
      {"Shift+F10 is the window's whole",
       {{Msg(Message::kSysKeyDown, kVirtualKeyF10, true), false, false},
        {Msg(Message::kSysKeyUp, kVirtualKeyF10, true), false, false}},
       State::kIdle},
      {"a plain letter while Alt is held is the window's",
       {altDown, {Msg(Message::kChar, L'f'), false, false}},
       State::kIdle},
      {"Alt+F4 reaches the window whole",
       {altDown, {Msg(Message::kSysKeyDown, 0x73), false, false},
        {Msg(Message::kSysKeyUp, 0x73), false, false},
        {Msg(Message::kSysKeyUp, kVirtualKeyAlt), false, false}},
       State::kIdle},
      {"Alt+F opens the file popup from its character",
       {altDown, {Msg(Message::kSysKeyDown, 'F'), false, false},
        {Msg(Message::kSysChar, L'f'), true, false}},
       State::kTracking},
      {"Alt+Space is the system menu's",
       {altDown, {Msg(Message::kSysKeyDown, ' '), false, false},
        {Msg(Message::kSysChar, L' '), false, false}},
       State::kIdle},
      {"a letter typed into an armed bar is kept and turned into its character",
       {altDown, altTap, {Msg(Message::kKeyDown, 'V'), true, true},
        {Msg(Message::kChar, L'v'), true, false}},
       State::kTracking},
      {"arrows into an armed bar are kept untranslated",
       {altDown, altTap, {Msg(Message::kKeyDown, kVirtualKeyRight), true, false},
        {Msg(Message::kKeyUp, kVirtualKeyRight), true, false}},
       State::kArmed},
      {"Escape leaves the armed bar and is kept, with no character to follow",
       {altDown, altTap, {Msg(Message::kKeyDown, kVirtualKeyEscape), true, false}},
       State::kIdle},
      {"the release of Escape is the window's once the bar left",
       {altDown, altTap, {Msg(Message::kKeyDown, kVirtualKeyEscape), true, false},
        {Msg(Message::kKeyUp, kVirtualKeyEscape), false, false}},
       State::kIdle},
      {"Enter opens the highlighted popup and makes no character",
       {{Msg(Message::kSysKeyDown, kVirtualKeyF10), true, false},
        {Msg(Message::kSysKeyUp, kVirtualKeyF10), true, false},
        {Msg(Message::kKeyDown, kVirtualKeyReturn), true, false}},
       State::kTracking},
      {"keys of an idle bar pass",
       {{Msg(Message::kKeyDown, kVirtualKeyDown), false, false},
        {Msg(Message::kChar, L'f'), false, false},
        {Msg(Message::kKeyDown, kVirtualKeyF10, true), false, false}},
       State::kIdle},
      {"keys an open popup needs pass to it",
       {{Msg(Message::kKeyDown, kVirtualKeyF10), true, false},
        {Msg(Message::kKeyDown, kVirtualKeyDown), true, false},
        {Msg(Message::kKeyDown, kVirtualKeyDown), false, false},
        {Msg(Message::kKeyDown, kVirtualKeyReturn), false, false},
        {Msg(Message::kChar, L'o'), false, false}},
       State::kTracking},
      {"an arrow across an open popup is the bar's",
       {{Msg(Message::kKeyDown, kVirtualKeyF10), true, false},
        {Msg(Message::kKeyDown, kVirtualKeyDown), true, false},
        {Msg(Message::kKeyDown, kVirtualKeyLeft), true, false}},
       State::kTracking},
  };
  // A new bar for each case, so no armed state or held Alt carries from one sequence into the
  // next.
  for (const Sequence& c : cases) {
    CommandBarKeys keys(kMenuBar);
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      const CommandBarKeyOutcome outcome = FeedCommandBarKey(keys, c.typed[i].message);
      EXPECT_EQ(outcome.keep, c.typed[i].keep) << c.name << ", message " << i;
      EXPECT_EQ(outcome.translate, c.typed[i].translate) << c.name << ", message " << i;
      // The step inside each outcome must match the bar's state right after that message, so a
      // caller may read either.
      EXPECT_EQ(outcome.step.state, keys.state()) << c.name << ", message " << i;
    }
    EXPECT_EQ(keys.state(), c.state) << c.name;
  }
}

}  // namespace
}  // namespace qvt
