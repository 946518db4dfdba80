/*
 * Maps each MessageKind to the buttons and icon its box shows, and turns the button that closed
 * the box into the number ShowMessage returns. The two switches have to agree: 1 comes only from a
 * kind with a No button, and 2 only from a kind with Cancel.
 */
#include "MessageKinds.h"

namespace qvt {

MessageLook MessageLookOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::kOk:
      return {MessageButtons::kOk, MessageIcon::kNone};
    case MessageKind::kYesNo:
      return {MessageButtons::kYesNo, MessageIcon::kQuestion};
    case MessageKind::kError:
      return {MessageButtons::kOk, MessageIcon::kError};
    case MessageKind::kOkCancel:
      return {MessageButtons::kOkCancel, MessageIcon::kNone};
    case MessageKind::kYesNoCancel:
      return {MessageButtons::kYesNoCancel, MessageIcon::kNone};
  }
  // A kind made from a stray number still gets a box that can be closed.
  return {MessageButtons::kOk, MessageIcon::kNone};
}

int MessageAnswer(MessageKind kind, PressedButton pressed) {
  switch (kind) {
    case MessageKind::kOk:
    case MessageKind::kError:
      return 0;
    case MessageKind::kYesNo:
      // Anything but Yes counts as No, so a box closed without a button (kOther) answers 1.
      return pressed == PressedButton::kYes ? 0 : 1;
    case MessageKind::kOkCancel:
      return pressed == PressedButton::kOk ? 0 : 2;
    case MessageKind::kYesNoCancel:
      if (pressed == PressedButton::kYes) return 0;
      return pressed == PressedButton::kNo ? 1 : 2;
  }
  // A stray kind answers 0, matching the plain OK box MessageLookOf gives it.
  return 0;
}

}  // namespace qvt
