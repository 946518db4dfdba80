// What the node and tab dialogs decide: which texts their controls show, which
// controls are enabled, what a typed value means and whether OK may close
// the dialog. The Windows dialogs only move texts between these rules and
// their controls.
#ifndef QVT_DOCUMENT_NODEDIALOGRULES_H
#define QVT_DOCUMENT_NODEDIALOGRULES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "NodeDialogFields.h"

namespace qvt {

// ---- Property dialog (202)

// A window coordinate as the X and Y edits show it: signed decimal.
std::wstring FormatWindowCoordinate(std::int32_t value);
// The text of an X or Y edit as a coordinate: an optional minus sign and
// decimal digits, nothing else (no blanks, no plus sign), within the range of
// a 32-bit signed integer. False (value untouched) otherwise.
bool ParseWindowCoordinate(const std::wstring& text, std::int32_t* value);

// What the X and Y edits show when the dialog opens: the position when the
// node has one, both empty otherwise.
std::wstring WindowXText(const PropertyFields& fields);
std::wstring WindowYText(const PropertyFields& fields);

// The controls of the property dialog as OK finds them.
struct PropertyInput {
  std::wstring title;
  std::wstring explanation;
  bool positionChecked = false;
  std::wstring xText;
  std::wstring yText;
};

// Whether OK may close the dialog, and else which edit wants the focus.
enum class PropertyVerdict { kAccept, kBadX, kBadY };

// OK of the property dialog: with the box unchecked the position is turned
// off and the old x and y stay; with it checked both edits must hold
// coordinates. Only an accepted input changes `fields`.
PropertyVerdict ApplyPropertyInput(const PropertyInput& input, PropertyFields* fields);

// The full path of the disk-list entry `index` (relative entries are taken
// from the node's folder); empty when the index is out of range or the path
// cannot be made.
std::wstring DiskListFullPath(const PropertyFields& fields, std::size_t index);

// ---- Path kind (folder information 217, tab edit 204)

// The two radios may be used only when a relative form exists: a path on
// another drive can never be marked relative.
bool PathTypeRadiosEnabled(const PathTypeFields& fields);
// Which radio is checked when the dialog opens. Without a relative form
// the absolute one, since that is what will be stored whatever the flag says.
bool PathTypeOpensAbsolute(const PathTypeFields& fields);
// The text of the "stored as" edit for the radio that is checked.
std::wstring PathTypeStoredText(const PathTypeFields& fields, bool absoluteChecked);

// ---- Child file name dialog (208)

enum class NewNameVerdict {
  kAccept,
  // The file system would take it for the source file itself.
  kSameAsSource,
  // Nothing is left once blanks (and the trailing dots and blanks the file
  // system drops) are gone.
  kEmpty,
  // A character no file name may hold: \ / : * ? " < > | or a control
  // character.
  kBadCharacter,
};

// OK of the child file name dialog. The typed text loses its leading and
// trailing white space, and its trailing dots and blanks, which the file
// system would drop anyway; the result is compared with the source name as
// the file system compares names (without regard to case). On kAccept
// `accepted` gets the name to use; otherwise it is untouched and the dialog
// stays open with the focus in the name edit.
NewNameVerdict JudgeNewName(const std::wstring& source, const std::wstring& typed,
                            std::wstring* accepted);

// ---- Hard disk image property dialog (216)

enum class HintPathMode { kAbsolute, kRelative };

// The mode the dialog opens in: absolute for a hint that is not a valid
// path, otherwise as the hint is (an empty hint is relative).
HintPathMode InitialHintMode(const std::wstring& hint);

// A file chosen with the browse button for the disk `diskPath`. The disk's
// own file is ignored (false, nothing changed). In absolute mode the hint
// becomes the chosen path; in relative mode the relative path from the
// disk's folder when both lie on one drive, else the chosen path and the
// mode turns absolute.
bool ApplyBrowsedParent(const std::wstring& diskPath, const std::wstring& chosen,
                        HintPathMode* mode, std::wstring* hint);
// The two convert buttons. Each sets the mode; the text changes only when it
// is a valid path of the other form (and, to relative, on the disk's drive).
void ConvertHintToAbsolute(const std::wstring& diskPath, HintPathMode* mode, std::wstring* hint);
void ConvertHintToRelative(const std::wstring& diskPath, HintPathMode* mode, std::wstring* hint);

// The longest hint, in bytes of the engine's form, that a disk can carry:
// the engine reads the hint into a path of 520 bytes with its terminator.
constexpr std::size_t kMaxParentHintBytes = 519;

enum class HintVerdict {
  kAccept,
  // The engine's form would not fit kMaxParentHintBytes.
  kTooLong,
  // A character the engine's form cannot hold.
  kNotConvertible,
  // Not a well-formed path (IsValidPath), so no disk could follow it.
  kMalformed,
  // It leads back to the disk itself.
  kNamesItself,
};

// OK of the hard disk image property dialog: only an accepted hint is
// written; for the others the dialog beeps and keeps the focus in the edit,
// so that a hint is never cut or written in a form no open would follow.
HintVerdict JudgeParentHint(const std::wstring& diskPath, const std::wstring& hint);

}  // namespace qvt

#endif
