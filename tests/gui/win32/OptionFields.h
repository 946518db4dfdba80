// The option dialogs' controls in the terms of the settings they show:
// reading what a control shows, typing into it as a user, and the QVT.DAT
// line the setting becomes.
#ifndef QVT_TESTS_GUI_OPTIONFIELDS_H
#define QVT_TESTS_GUI_OPTIONFIELDS_H

#include <windows.h>

#include <string>

namespace qvt::gui {

// QVT's own windows are up; a dialog opens at once or not at all.
inline constexpr DWORD kDialogWaitMs = 10000;

enum class FieldKind { kEdit, kCheck, kRadioPair };

// One setting and its control. A radio pair stores 1 when `id` is checked
// and 0 when `otherId` is.
struct Field {
  int id;
  int otherId;
  FieldKind kind;
  const char* element;
  std::wstring given;
  std::wstring typed;
};

// What the dialog shows for the field, in the field's terms ("1"/"0" for
// check boxes and radio pairs).
std::wstring Shown(HWND dialog, const Field& field);
// Types the value as a user would: edit text, a click on the check box or
// on the radio button.
bool Type(HWND dialog, const Field& field, const std::wstring& value);
// The line of QVT.DAT (without line end) holding that value.
std::string StoredLine(const Field& field, const std::wstring& value);

}  // namespace qvt::gui

#endif
