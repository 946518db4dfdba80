/*
 * Translates between a dialog control and the form a Field gives its values in: text for edits,
 * "1" or "0" for check boxes and radio pairs. Shown reads a control, Type drives it as a user
 * would, and StoredLine builds the QVT.DAT line expected for a value, using the same
 * edit-versus-value split as the start file. A state that fits neither "1" nor "0" comes back as
 * descriptive text such as "state 2" or "radios 1/1", so a failed comparison shows what the
 * control held.
 */
#include "OptionFields.h"

#include "Dialogs.h"
#include "SettingsText.h"

namespace qvt::gui {
namespace {

// Any state other than checked or unchecked, such as BST_INDETERMINATE, becomes "state N". It
// therefore fails a comparison with "1" or "0" and shows the raw state.
std::wstring CheckText(int state) {
  if (state == BST_CHECKED) return L"1";
  if (state == BST_UNCHECKED) return L"0";
  return L"state " + std::to_wstring(state);
}

}  // namespace

std::wstring Shown(HWND dialog, const Field& field) {
  switch (field.kind) {
    case FieldKind::kEdit:
      return ItemText(dialog, field.id);
    case FieldKind::kCheck:
      return CheckText(ButtonCheck(dialog, field.id));
    // A pair reads as a value only when exactly one button is checked; both or neither checked
    // gives, for example, "radios 1/1" or "radios 0/0".
    case FieldKind::kRadioPair: {
      const int one = ButtonCheck(dialog, field.id);
      const int zero = ButtonCheck(dialog, field.otherId);
      if (one == BST_CHECKED && zero == BST_UNCHECKED) return L"1";
      if (one == BST_UNCHECKED && zero == BST_CHECKED) return L"0";
      return L"radios " + CheckText(one) + L"/" + CheckText(zero);
    }
  }
  // Reached only for a kind value outside the three enumerators.
  return L"?";
}

bool Type(HWND dialog, const Field& field, const std::wstring& value) {
  switch (field.kind) {
    case FieldKind::kEdit:
      return SetItemText(dialog, field.id, value);
    case FieldKind::kCheck:
      // Any value other than "1" sets the box unchecked.
      return ClickCheckTo(dialog, field.id, value == L"1");
    case FieldKind::kRadioPair:
      // Any value other than "1" clicks `otherId`, following the rule that `otherId` checked
      // stands for 0.
      return ClickButtonNow(dialog, value == L"1" ? field.id : field.otherId);
  }
  return false;
}

std::string StoredLine(const Field& field, const std::wstring& value) {
  return field.kind == FieldKind::kEdit ? TextElement(field.element, value)
                                   : ValueElement(field.element, value);
}

}  // namespace qvt::gui
