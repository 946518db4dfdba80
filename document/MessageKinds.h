// What a message box of each MessageKind looks like and what it answers:
// the one mapping the frame's and the node dialogs' message boxes share.
#ifndef QVT_DOCUMENT_MESSAGEKINDS_H
#define QVT_DOCUMENT_MESSAGEKINDS_H

#include "FrameUi.h"

namespace qvt {

enum class MessageButtons { kOk, kYesNo, kOkCancel, kYesNoCancel };
enum class MessageIcon { kNone, kQuestion, kError };

// The button the user closed the box with; kOther for anything else the
// system may report (a box closed without a button, say).
enum class PressedButton { kOk, kCancel, kYes, kNo, kOther };

struct MessageLook {
  MessageButtons buttons;
  MessageIcon icon;
};

MessageLook MessageLookOf(MessageKind kind);

// What ShowMessage returns for `kind` closed with `pressed`: kOk and kError
// 0; kYesNo 0 for Yes, 1 otherwise; kOkCancel 0 for OK, 2 otherwise;
// kYesNoCancel 0 for Yes, 1 for No, 2 otherwise.
int MessageAnswer(MessageKind kind, PressedButton pressed);

}  // namespace qvt

#endif
