/*
 * Checks the two mappings of a message kind: MessageLookOf gives the buttons and icon a box shows,
 * and MessageAnswer turns the pressed button into the number a caller gets back. Each test walks a
 * table of kinds with the values expected.
 */
#include <gtest/gtest.h>

#include "MessageKinds.h"

namespace qvt {
namespace {

TEST(MessageKinds, EachKindHasItsButtonsAndIcon) {
  const struct {
    MessageKind kind;
    MessageButtons buttons;
    MessageIcon icon;
  } cases[] = {
      {MessageKind::kOk, MessageButtons::kOk, MessageIcon::kNone},
      {MessageKind::kYesNo, MessageButtons::kYesNo, MessageIcon::kQuestion},
      {MessageKind::kError, MessageButtons::kOk, MessageIcon::kError},
      {MessageKind::kOkCancel, MessageButtons::kOkCancel, MessageIcon::kNone},
      {MessageKind::kYesNoCancel, MessageButtons::kYesNoCancel, MessageIcon::kNone},
  };
  for (const auto& c : cases) {
    const MessageLook look = MessageLookOf(c.kind);
    EXPECT_EQ(look.buttons, c.buttons) << static_cast<int>(c.kind);
    EXPECT_EQ(look.icon, c.icon) << static_cast<int>(c.kind);
  }
}

TEST(MessageKinds, EachButtonGivesTheAnswerOfItsKind) {
  using P = PressedButton;
  const struct {
    MessageKind kind;
    PressedButton pressed;
    int answer;
  } cases[] = {
      {MessageKind::kOk, P::kOk, 0},
      {MessageKind::kOk, P::kOther, 0},
      {MessageKind::kError, P::kOk, 0},
      {MessageKind::kYesNo, P::kYes, 0},
      {MessageKind::kYesNo, P::kNo, 1},
      // A yes/no box closed some other way counts as No.
      {MessageKind::kYesNo, P::kOther, 1},
      {MessageKind::kOkCancel, P::kOk, 0},
      {MessageKind::kOkCancel, P::kCancel, 2},
      {MessageKind::kOkCancel, P::kOther, 2},
      {MessageKind::kYesNoCancel, P::kYes, 0},
      {MessageKind::kYesNoCancel, P::kNo, 1},
      {MessageKind::kYesNoCancel, P::kCancel, 2},
      {MessageKind::kYesNoCancel, P::kOther, 2},
  };
  // Answers are 0 for Ok or Yes, 1 for No and 2 for Cancel; a button the kind lacks counts as its
  // last choice, so Ok boxes give 0, yes/no boxes 1 and boxes with Cancel 2.
  for (const auto& c : cases) {
    EXPECT_EQ(MessageAnswer(c.kind, c.pressed), c.answer)
        << "kind " << static_cast<int>(c.kind) << " button " << static_cast<int>(c.pressed);
  }
}

}  // namespace
}  // namespace qvt
