// What the three option dialogs show and how their controls map back onto
// the settings records. The Win32 dialogs only move these values in and out
// of their controls; every decision about which control holds which field
// lives here, where it can be tested without windows.
//
// Nothing is checked: empty paths, files that do not exist and any menu
// text are taken as they are, and texts of any length and any characters
// pass through whole.
#ifndef QVT_APP_OPTIONDIALOGFIELDS_H
#define QVT_APP_OPTIONDIALOGFIELDS_H

#include <map>
#include <string>
#include <vector>

#include "Settings.h"

namespace qvt {

// The values of a dialog's controls by control id: the texts of its edits,
// and the checked state of its check boxes and radio buttons.
struct DialogFields {
  std::map<int, std::wstring> edits;
  std::map<int, bool> checks;
};

// Two radio buttons that together choose one of two values. Exactly one of
// them is checked when the dialog opens; when read back the value follows
// the first: checked gives the first value, unchecked the second.
struct RadioPair {
  int first = 0;
  int second = 0;
};

// A "browse" button that chooses a file for an edit.
struct BrowseBinding {
  int button = 0;
  int edit = 0;
};

// The controls of one dialog template.
struct DialogLayout {
  int templateId = 0;
  std::vector<int> edits;
  // Check boxes only; the radio buttons are in `radios`.
  std::vector<int> checks;
  std::vector<RadioPair> radios;
  std::vector<BrowseBinding> browses;
  // A static drawn as a warning (red on the dialog's background); 0 for none.
  int warningStatic = 0;
};

// The options dialog: programs to run, how to run them, file handling.
const DialogLayout& OptionDialogLayout();
DialogFields OptionFields(const Settings& settings);
// Copies the controls present in `fields` into `settings`; a control that
// `fields` lacks leaves its field as it was.
void ApplyOptionFields(const DialogFields& fields, Settings* settings);

// The second options dialog: whether stored paths are absolute or relative.
const DialogLayout& Option2DialogLayout();
DialogFields Option2Fields(const Settings& settings);
void ApplyOption2Fields(const DialogFields& fields, Settings* settings);

// The hard-disk execution dialog: two programs run on a hard-disk image.
const DialogLayout& HardDiskExecuteDialogLayout();
DialogFields HardDiskExecuteFields(const HardDiskExecuteSettings& settings);
void ApplyHardDiskExecuteFields(const DialogFields& fields, HardDiskExecuteSettings* settings);

}  // namespace qvt

#endif
