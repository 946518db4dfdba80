/*
 * Tests the CommandBarKeys state machine on its own, feeding CommandBarEvent values straight to
 * Step with no window messages involved. The bar moves between kIdle, kArmed (an item highlighted,
 * no popup) and kTracking (a popup open). Each Step returns the new state, the highlighted index
 * or -1, and one action for the window to carry out. Cases cover Alt taps, F10, arrows that wrap,
 * Escape, mnemonics read with MnemonicOf, clicks, hovering, the kPopupEnded report that follows a
 * popup's closing, and when mnemonics are shown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandBarKeys.h"

namespace qvt {
namespace {

using Kind = CommandBarEventKind;
using Action = CommandBarActionKind;
using State = CommandBarState;

const std::vector<std::wstring> kMenuBar = {L"ファイル(&F)", L"オプション(&O)", L"ビュー(&V)",
                                            L"ヘルプ(&H)"};

// Sets only the kind, for keys that carry no character or item.
CommandBarEvent Key(Kind kind) {
  CommandBarEvent event;
  event.kind = kind;
  return event;
}
// A character typed without Alt, which opens a popup only while the bar is armed.
CommandBarEvent Char(wchar_t c) {
  CommandBarEvent event;
  event.kind = Kind::kCharacter;
  event.character = c;
  return event;
}
// The same character reported with Alt held, which can open a popup straight from an idle bar
// whose Alt is down.
CommandBarEvent AltChar(wchar_t c) {
  CommandBarEvent event = Char(c);
  event.withAlt = true;
  return event;
}
// item is the index under the pointer; the cases use -1 for a point beside the items and 4 for one
// past the four items.
CommandBarEvent Click(int item) {
  CommandBarEvent event;
  event.kind = Kind::kClick;
  event.item = item;
  return event;
}
// Uses the same indexing as a click; -1 means the pointer is off the items.
CommandBarEvent Hover(int item) {
  CommandBarEvent event;
  event.kind = Kind::kHover;
  event.item = item;
  return event;
}
// Reports that item's popup closed; chosen says a command in it was picked, which ends the bar's
// use.
CommandBarEvent Ended(int item, bool chosen = false) {
  CommandBarEvent event;
  event.kind = Kind::kPopupEnded;
  event.item = item;
  event.commandChosen = chosen;
  return event;
}

// Feeds the events; expects the state, highlight and last action they end
// in, and returns the last step.
CommandBarStep ExpectEnd(CommandBarKeys& keys, const char* name,
                         const std::vector<CommandBarEvent>& events, State state, int highlighted,
                         Action action, int actionItem) {
  // Only the last step is checked, so the actions of earlier events in a sequence go unverified
  // here.
  CommandBarStep step;
  for (const CommandBarEvent& event : events) step = keys.Step(event);
  EXPECT_EQ(step.state, state) << name;
  EXPECT_EQ(step.highlighted, highlighted) << name;
  EXPECT_EQ(step.action.kind, action) << name;
  // kNone carries no meaningful item, so actionItem is ignored for it.
  if (action != Action::kNone) {
    EXPECT_EQ(step.action.item, actionItem) << name;
  }
  return step;
}

// highlighted is -1 whenever nothing is highlighted, as on an idle bar.
struct Case {
  const char* name;
  std::vector<CommandBarEvent> events;
  State state;
  int highlighted;
  Action action;  // of the last event
  int actionItem;
};

// Each case starts from a fresh, idle bar over the main menu's four items.
TEST(CommandBarKeySequences, EndInTheStateAndActionOfAMenuBar) {
  const CommandBarEvent altDown = Key(Kind::kAltDown), altUp = Key(Kind::kAltUp);
  // An Alt press arms only if no other key, not even an arrow, came between it and its release.
  // Alt pressed while armed or tracking leaves at once, and its release then arms nothing. Left
  // and Right wrap over the four items, so Left from 0 gives 3. While tracking, arrows reopen the
  // neighbour's popup rather than only moving the highlight. Escape steps back one level: tracking
  // to armed, then armed to idle. kMenuClosed leaves and forgets a held Alt.
  const Case cases[] = {
      {"Alt tap arms the first item", {altDown, altUp}, State::kArmed, 0, Action::kHighlight, 0},
      {"Alt pressed again while idle still ends in a tap",
       {altDown, altDown, altDown, altUp},
       State::kArmed,
       0,
       Action::kHighlight,
       0},
      {"Alt with another key between does not arm",
       {altDown, Key(Kind::kOtherKey), altUp},
       State::kIdle,
       -1,
       Action::kNone,
       -1},
      {"Alt with an arrow between does not arm",
       {altDown, Key(Kind::kLeft), altUp},
       State::kIdle,
       -1,
       Action::kNone,
       -1},
      {"an Alt up without its down does nothing", {altUp}, State::kIdle, -1, Action::kNone, -1},
      {"Alt pressed on an armed bar leaves at once", {altDown, altUp, altDown}, State::kIdle, -1,
       Action::kLeave, -1},
      {"the release of that Alt arms nothing", {altDown, altUp, altDown, altUp}, State::kIdle,
       -1, Action::kNone, -1},
      {"Up opens the highlighted popup", {Key(Kind::kF10), Key(Kind::kUp)}, State::kTracking, 0,
       Action::kOpenPopup, 0},
      {"Up while idle does nothing", {Key(Kind::kUp)}, State::kIdle, -1, Action::kNone, -1},
      {"F10 arms the first item", {Key(Kind::kF10)}, State::kArmed, 0, Action::kHighlight, 0},
      {"F10 again leaves", {Key(Kind::kF10), Key(Kind::kF10)}, State::kIdle, -1, Action::kLeave,
       -1},
      {"Right moves along", {Key(Kind::kF10), Key(Kind::kRight)}, State::kArmed, 1,
       Action::kHighlight, 1},
      {"Left from the first wraps to the last",
       {Key(Kind::kF10), Key(Kind::kLeft)},
       State::kArmed,
       3,
       Action::kHighlight,
       3},
      {"Right from the last wraps to the first",
       {Key(Kind::kF10), Key(Kind::kLeft), Key(Kind::kRight)},
       State::kArmed,
       0,
       Action::kHighlight,
       0},
      {"Left moves back",
       {Key(Kind::kF10), Key(Kind::kRight), Key(Kind::kRight), Key(Kind::kRight), Key(Kind::kLeft)},
       State::kArmed,
       2,
       Action::kHighlight,
       2},
      {"arrows do nothing while idle", {Key(Kind::kRight)}, State::kIdle, -1, Action::kNone, -1},
      {"Down opens the highlighted popup",
       {Key(Kind::kF10), Key(Kind::kRight), Key(Kind::kDown)},
       State::kTracking,
       1,
       Action::kOpenPopup,
       1},
      {"Enter opens the highlighted popup",
       {Key(Kind::kF10), Key(Kind::kEnter)},
       State::kTracking,
       0,
       Action::kOpenPopup,
       0},
      {"Down while idle does nothing", {Key(Kind::kDown)}, State::kIdle, -1, Action::kNone, -1},
      {"Right while tracking opens the next popup",
       {Key(Kind::kF10), Key(Kind::kDown), Key(Kind::kRight)},
       State::kTracking,
       1,
       Action::kOpenPopup,
       1},
      {"Left while tracking the first opens the last",
       {Key(Kind::kF10), Key(Kind::kDown), Key(Kind::kLeft)},
       State::kTracking,
       3,
       Action::kOpenPopup,
       3},
      {"Escape while tracking closes the popup and keeps the item",
       {Key(Kind::kF10), Key(Kind::kRight), Key(Kind::kRight), Key(Kind::kDown),
        Key(Kind::kEscape)},
       State::kArmed,
       2,
       Action::kClosePopup,
       2},
      {"Escape twice goes idle",
       {Key(Kind::kF10), Key(Kind::kDown), Key(Kind::kEscape), Key(Kind::kEscape)},
       State::kIdle,
       -1,
       Action::kLeave,
       -1},
      {"Escape while idle does nothing", {Key(Kind::kEscape)}, State::kIdle, -1, Action::kNone,
       -1},
      {"a mnemonic opens its popup when armed",
       {altDown, altUp, Char(L'V')},
       State::kTracking,
       2,
       Action::kOpenPopup,
       2},
      {"mnemonics ignore case", {Key(Kind::kF10), Char(L'h')}, State::kTracking, 3,
       Action::kOpenPopup, 3},
      {"a full-width letter matches too", {Key(Kind::kF10), Char(L'\xFF4F')}, State::kTracking, 1,
       Action::kOpenPopup, 1},
      {"Alt held with a mnemonic opens its popup",
       {altDown, AltChar(L'o')},
       State::kTracking,
       1,
       Action::kOpenPopup,
       1},
      {"releasing Alt after Alt+letter keeps the popup open",
       {altDown, AltChar(L'f'), altUp},
       State::kTracking,
       0,
       Action::kNone,
       -1},
      {"an unknown character while armed changes nothing",
       {Key(Kind::kF10), Key(Kind::kRight), Char(L'z')},
       State::kArmed,
       1,
       Action::kNone,
       -1},
      {"Alt held with an unknown character does nothing",
       {altDown, AltChar(L'q')},
       State::kIdle,
       -1,
       Action::kNone,
       -1},
      {"a character while idle without Alt is the window's",
       {Char(L'f')},
       State::kIdle,
       -1,
       Action::kNone,
       -1},
      {"a character typed without Alt is the window's though Alt's release was lost",
       {altDown, Char(L'f')},
       State::kIdle,
       -1,
       Action::kNone,
       -1},
      {"a character while tracking is the popup's",
       {Key(Kind::kF10), Key(Kind::kDown), Char(L'h')},
       State::kTracking,
       0,
       Action::kNone,
       -1},
      {"a popup that closed itself ends in idle",
       {Key(Kind::kF10), Key(Kind::kDown), Key(Kind::kMenuClosed)},
       State::kIdle,
       -1,
       Action::kLeave,
       -1},
      {"a click opens that popup", {Click(2)}, State::kTracking, 2, Action::kOpenPopup, 2},
      {"a click on another item while tracking moves the popup",
       {Click(2), Click(0)},
       State::kTracking,
       0,
       Action::kOpenPopup,
       0},
      {"a click on the open item shuts it", {Click(2), Click(2)}, State::kIdle, -1,
       Action::kLeave, -1},
      {"a click out of range does nothing", {Click(4)}, State::kIdle, -1, Action::kNone, -1},
      {"a click beside the items leaves an armed bar", {Key(Kind::kF10), Click(-1)},
       State::kIdle, -1, Action::kLeave, -1},
      {"Alt pressed while tracking leaves", {Click(1), altDown}, State::kIdle, -1, Action::kLeave,
       -1},
      {"the release of that Alt after the popup closed arms nothing",
       {Click(1), altDown, Ended(1), altUp},
       State::kIdle,
       -1,
       Action::kNone,
       -1},
      {"a lost user forgets a held Alt: its release is no tap",
       {altDown, Key(Kind::kMenuClosed), altUp},
       State::kIdle,
       -1,
       Action::kNone,
       -1},
      {"a fresh Alt tap after that arms",
       {altDown, Key(Kind::kMenuClosed), altDown, altUp},
       State::kArmed,
       0,
       Action::kHighlight,
       0},
  };
  for (const Case& c : cases) {
    CommandBarKeys keys(kMenuBar);
    const CommandBarStep step = ExpectEnd(keys, c.name, c.events, c.state, c.highlighted,
                                          c.action, c.actionItem);
    // The bar's accessors must report the same state and highlight its last step returned.
    EXPECT_EQ(keys.state(), step.state) << c.name;
    EXPECT_EQ(keys.highlighted(), step.highlighted) << c.name;
  }
}

// The first press is spoiled by a key between; the second must start clean, so its tap arms item
// 0.
TEST(CommandBarKeySequences, AnAltTapAfterTheBarWentIdleArmsAgain) {
  // The flags of one Alt press must not leak into the next.
  CommandBarKeys keys(kMenuBar);
  keys.Step(Key(Kind::kAltDown));
  keys.Step(Key(Kind::kOtherKey));
  keys.Step(Key(Kind::kAltUp));
  keys.Step(Key(Kind::kAltDown));
  const CommandBarStep step = keys.Step(Key(Kind::kAltUp));
  EXPECT_EQ(step.state, State::kArmed);
  EXPECT_EQ(step.highlighted, 0);
}

// With nothing to highlight, no event, not even F10 or a click on index 0, may leave idle or ask
// for an action.
TEST(CommandBarKeySequences, ABarWithoutItemsNeverLeavesIdle) {
  CommandBarKeys keys({});
  const CommandBarEvent events[] = {Key(Kind::kAltDown), Key(Kind::kAltUp), Key(Kind::kF10),
                                    Key(Kind::kRight),   Key(Kind::kLeft),  Key(Kind::kDown),
                                    Char(L'f'),          Click(0),          Key(Kind::kMenuClosed)};
  for (const CommandBarEvent& event : events) {
    const CommandBarStep step = keys.Step(event);
    EXPECT_EQ(step.state, State::kIdle);
    EXPECT_EQ(step.action.kind, Action::kNone);
  }
}

TEST(CommandBarKeySequences, ItemsWithoutAMnemonicAreNotMatchedByNul) {
  // "Plain" has no ampersand, so its mnemonic is 0; a typed NUL must not match it, while 'e' still
  // finds "&Edit" at index 1 with case folded.
  CommandBarKeys keys({L"Plain", L"&Edit"});
  keys.Step(Key(Kind::kF10));
  EXPECT_EQ(keys.Step(Char(L'\0')).action.kind, Action::kNone);
  EXPECT_EQ(keys.Step(Char(L'e')).highlighted, 1);
}

// selectFirst is read only when the last action opens a popup.
struct PopupCase {
  const char* name;
  std::vector<CommandBarEvent> events;
  State state;
  int highlighted;
  Action action;  // of the last event
  int actionItem;
  bool selectFirst;
};

// What follows when an open popup closes, and how popups open: the Win32 bar
// closes the open popup for any action asked while it is open, then reports
// kPopupEnded for it and carries out what that step says.
TEST(CommandBarPopups, FollowTheRequestMadeWhileTheyWereOpen) {
  const CommandBarEvent f10 = Key(Kind::kF10), down = Key(Kind::kDown);
  // Requests made while a popup is open are answered by the Ended step that follows. Right asks
  // for item 1, and Ended(0) then returns the open of item 1. Escape already asked for
  // kClosePopup, so Ended(1) only confirms armed with no further action. Popups opened by the
  // pointer come with nothing selected, while Down or a mnemonic selects the first command.
  const PopupCase cases[] = {
      {"a command chosen ends the bar's use", {f10, down, Ended(0, true)}, State::kIdle, -1,
       Action::kLeave, -1, false},
      {"a popup closed by a click outside ends it", {Click(1), Ended(1)}, State::kIdle, -1,
       Action::kLeave, -1, false},
      {"Right while open opens the next popup once this one closed",
       {f10, down, Key(Kind::kRight), Ended(0)}, State::kTracking, 1, Action::kOpenPopup, 1,
       true},
      {"Escape while open leaves the item highlighted",
       {f10, Key(Kind::kRight), down, Key(Kind::kEscape), Ended(1)}, State::kArmed, 1,
       Action::kNone, -1, false},
      {"a click on the open item already left; its end changes nothing",
       {Click(2), Click(2), Ended(2)}, State::kIdle, -1, Action::kNone, -1, false},
      {"the pointer moved onto another item opens that one, nothing selected",
       {Click(0), Hover(3), Ended(0)}, State::kTracking, 3, Action::kOpenPopup, 3, false},
      {"a keyboard popup moved by the pointer opens unselected",
       {f10, down, Hover(2)}, State::kTracking, 2, Action::kOpenPopup, 2, false},
      {"Down opens with the first item selected", {f10, down}, State::kTracking, 0,
       Action::kOpenPopup, 0, true},
      {"a mnemonic opens with the first item selected", {Key(Kind::kAltDown), AltChar(L'v')},
       State::kTracking, 2, Action::kOpenPopup, 2, true},
      {"a click opens with nothing selected", {Click(1)}, State::kTracking, 1, Action::kOpenPopup,
       1, false},
      {"the pointer over the open item changes nothing", {Click(1), Hover(1)}, State::kTracking,
       1, Action::kNone, -1, false},
      {"the pointer moves the highlight of an armed bar", {f10, Hover(2)}, State::kArmed, 2,
       Action::kHighlight, 2, false},
      {"the pointer over an idle bar changes nothing", {Hover(2)}, State::kIdle, -1,
       Action::kNone, -1, false},
      {"the pointer off the items changes nothing", {Click(0), Hover(-1)}, State::kTracking, 0,
       Action::kNone, -1, false},
      {"an end while idle changes nothing", {Ended(0, true)}, State::kIdle, -1, Action::kNone,
       -1, false},
  };
  for (const PopupCase& c : cases) {
    CommandBarKeys keys(kMenuBar);
    const CommandBarStep step = ExpectEnd(keys, c.name, c.events, c.state, c.highlighted,
                                          c.action, c.actionItem);
    // Only an open carries a selection request worth checking.
    if (c.action == Action::kOpenPopup) {
      EXPECT_EQ(step.action.selectFirst, c.selectFirst) << c.name;
    }
  }
}

// Up asks for the last command instead. The move to the right is answered after Ended(0) and goes
// back to selecting the first, with the other flag off each time.
TEST(CommandBarPopups, UpOpensWithTheLastCommandSelected) {
  CommandBarKeys keys(kMenuBar);
  keys.Step(Key(Kind::kF10));
  CommandBarStep step = keys.Step(Key(Kind::kUp));
  EXPECT_EQ(step.action.kind, Action::kOpenPopup);
  EXPECT_TRUE(step.action.selectLast);
  EXPECT_FALSE(step.action.selectFirst);
  // The neighbour's popup asked for by an arrow opens with its first.
  keys.Step(Key(Kind::kRight));
  step = keys.Step(Ended(0));
  EXPECT_EQ(step.action.kind, Action::kOpenPopup);
  EXPECT_EQ(step.action.item, 1);
  EXPECT_TRUE(step.action.selectFirst);
  EXPECT_FALSE(step.action.selectLast);
}

// After a clicked popup ends the bar is idle. Hovering while Alt is held must not count as a key
// between, so the release still arms the bar.
TEST(CommandBarPopups, AnEndedPopupDoesNotSpoilAnAltTap) {
  CommandBarKeys keys(kMenuBar);
  keys.Step(Click(0));
  keys.Step(Ended(0));
  keys.Step(Key(Kind::kAltDown));
  keys.Step(Hover(1));
  const CommandBarStep step = keys.Step(Key(Kind::kAltUp));
  EXPECT_EQ(step.state, State::kArmed);
  EXPECT_EQ(step.action.kind, Action::kHighlight);
}

// Mnemonics show while Alt is held or the keyboard drives the bar. A clicked popup hides them
// until an arrow is used, and the pointer moving a keyboard bar keeps them shown.
TEST(CommandBarMnemonics, AreShownWhileAltIsHeldOrTheKeyboardUsesTheBar) {
  struct ShowCase {
    const char* name;
    std::vector<CommandBarEvent> events;
    bool shown;
  };
  const ShowCase cases[] = {
      {"an idle bar", {}, false},
      {"Alt held", {Key(Kind::kAltDown)}, true},
      {"Alt held when the window was left", {Key(Kind::kAltDown), Key(Kind::kMenuClosed)},
       false},
      {"armed by an Alt tap", {Key(Kind::kAltDown), Key(Kind::kAltUp)}, true},
      {"armed by F10", {Key(Kind::kF10)}, true},
      {"a popup the keyboard opened", {Key(Kind::kF10), Key(Kind::kDown)}, true},
      {"a popup a click opened", {Click(1)}, false},
      {"a keyboard bar moved by the pointer", {Key(Kind::kF10), Key(Kind::kDown), Hover(2)},
       true},
      {"a clicked popup then moved by the arrows", {Click(1), Key(Kind::kRight)}, true},
      {"the bar left again", {Key(Kind::kF10), Key(Kind::kEscape)}, false},
      {"a click after the keyboard's use ended", {Key(Kind::kF10), Key(Kind::kF10), Click(0)},
       false},
  };
  for (const ShowCase& c : cases) {
    CommandBarKeys keys(kMenuBar);
    for (const CommandBarEvent& event : c.events) keys.Step(event);
    EXPECT_EQ(keys.ShowsMnemonics(), c.shown) << c.name;
  }
}

// The result is the character after the first lone ampersand, as written, with "&&" skipped as a
// literal; a trailing or lone ampersand, or none at all, gives 0.
TEST(CommandBarMnemonic, IsTheCharacterAfterASingleAmpersand) {
  struct MnemonicCase {
    const wchar_t* text;
    wchar_t mnemonic;
  };
  const MnemonicCase cases[] = {
      {L"ファイル(&F)", L'F'},
      {L"&Open", L'O'},
      {L"Save &as", L'a'},      // as written; matching folds case
      {L"Fish && &Chips", L'C'},  // "&&" is a literal ampersand
      {L"&&&Wait", L'W'},
      {L"A && B", 0},
      {L"No mnemonic", 0},
      {L"Trailing&", 0},
      {L"&", 0},
      {L"", 0},
      {L"&First &Second", L'F'},
      {L"&日本", L'日'},
  };
  for (const MnemonicCase& c : cases) {
    // The failure message names the expected code as a number.
    EXPECT_EQ(MnemonicOf(c.text), c.mnemonic) << static_cast<int>(c.mnemonic);
  }
}

}  // namespace
}  // namespace qvt
