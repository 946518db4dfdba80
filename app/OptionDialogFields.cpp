/*
 * Builds one binding table per dialog (options, second options, hard-disk execution) and derives
 * three things from each: the control layout the Win32 side walks, the control values a dialog
 * opens with, and the copy of those values back into the record. Each table is a function-local
 * static made on first use. LayoutOf, FieldsOf and ApplyFields walk its edits, check boxes and
 * radio pairs in table order. Layouts are cached once, while field maps are rebuilt on every call,
 * so they always reflect the record as it is at that moment.
 */
#include "OptionDialogFields.h"

#include "../resources/resource.h"

namespace qvt {
namespace {

// One table per dialog names each control with the field it shows, so that
// the layout the Win32 side walks and the copying both ways come from the
// same lines.
template <typename Record>
struct EditBinding {
  int id;
  // A pointer to member, so one table entry can both read and write the same field of any record
  // of that type.
  std::wstring Record::*field;
};

template <typename Record>
struct CheckBinding {
  int id;
  bool Record::*field;
};

template <typename Record>
struct RadioBinding {
  RadioPair pair;
  // Whether the record's value is the one of the pair's first button.
  bool (*isFirst)(const Record&);
  // Stores the pair's value in the record: true picks the value of the first button, false the
  // value of the second.
  void (*choose)(Record*, bool first);
};

template <typename Record>
struct DialogBinding {
  int templateId;
  std::vector<EditBinding<Record>> edits;
  std::vector<CheckBinding<Record>> checks;
  std::vector<RadioBinding<Record>> radios;
  std::vector<BrowseBinding> browses;
  int warningStatic;
};

// Ids are copied in table order. Radio buttons appear only as pairs in `radios` and never in
// `checks`, which keeps the header's rule that `checks` holds check boxes only.
template <typename Record>
DialogLayout LayoutOf(const DialogBinding<Record>& binding) {
  DialogLayout layout;
  layout.templateId = binding.templateId;
  for (const auto& edit : binding.edits) layout.edits.push_back(edit.id);
  for (const auto& check : binding.checks) layout.checks.push_back(check.id);
  for (const auto& radio : binding.radios) layout.radios.push_back(radio.pair);
  layout.browses = binding.browses;
  layout.warningStatic = binding.warningStatic;
  return layout;
}

// Each radio pair writes both of its buttons, one true and one false, so the dialog opens with
// exactly one checked. For example, an executeFunction of 5 gives IDC_OPTION_CREATE_PROCESS false
// and IDC_OPTION_SHELL_EXECUTE true.
template <typename Record>
DialogFields FieldsOf(const DialogBinding<Record>& binding, const Record& record) {
  DialogFields fields;
  for (const auto& edit : binding.edits) fields.edits[edit.id] = record.*edit.field;
  for (const auto& check : binding.checks) fields.checks[check.id] = record.*check.field;
  for (const auto& radio : binding.radios) {
    const bool first = radio.isFirst(record);
    fields.checks[radio.pair.first] = first;
    fields.checks[radio.pair.second] = !first;
  }
  return fields;
}

template <typename Record>
void ApplyFields(const DialogBinding<Record>& binding, const DialogFields& fields, Record* record) {
  for (const auto& edit : binding.edits) {
    const auto found = fields.edits.find(edit.id);
    if (found != fields.edits.end()) record->*edit.field = found->second;
  }
  for (const auto& check : binding.checks) {
    const auto found = fields.checks.find(check.id);
    if (found != fields.checks.end()) record->*check.field = found->second;
  }
  for (const auto& radio : binding.radios) {
    const auto first = fields.checks.find(radio.pair.first);
    const auto second = fields.checks.find(radio.pair.second);
    // A pair is skipped only when neither button is in the map. When only the second is present,
    // the first counts as unchecked, so the second value is stored.
    if (first == fields.checks.end() && second == fields.checks.end()) continue;
    // Any state of the buttons gives one of the two values, so that a value
    // outside them (an executeFunction of 7 from the file) becomes one.
    radio.choose(record, first != fields.checks.end() && first->second);
  }
}

// Edits, check boxes, the single radio pair and the browse buttons of IDD_OPTION. Each browse
// button names the edit it fills.
const DialogBinding<Settings>& OptionBinding() {
  static const DialogBinding<Settings> binding{
      IDD_OPTION,
      {
          {IDC_OPTION_VMWARE_PLAYER, &Settings::VMwarePlayer},
          {IDC_OPTION_SECOND_EXECUTE, &Settings::secondExecute},
          {IDC_OPTION_SECOND_EXECUTE_NAME, &Settings::secondExecuteName},
          {IDC_OPTION_PREFERENCES_INI, &Settings::preferencesIni},
      },
      {
          {IDC_OPTION_SECOND_EXECUTE_LEAF_ONLY, &Settings::secondExecuteLeafNodeOnly},
          {IDC_OPTION_RENAME_VMX_EXTENSION, &Settings::renameVmxExtension},
          {IDC_OPTION_FILE_DELETE_ALLOW_UNDO, &Settings::fileDeleteAllowUndo},
          {IDC_OPTION_SET_DISPLAY_NAME, &Settings::setDisplayName},
          {IDC_OPTION_CREATE_INDEPENDENT_DISK_CHILD, &Settings::createIndependentDiskChild},
          {IDC_OPTION_PREVENT_FRAGMENT, &Settings::preventFragment},
      },
      {
          // 0 runs programs by process creation; every other value by the
          // shell, and the dialog stores that as 1.
          {{IDC_OPTION_CREATE_PROCESS, IDC_OPTION_SHELL_EXECUTE},
           [](const Settings& s) { return s.executeFunction == 0; },
           [](Settings* s, bool first) { s->executeFunction = first ? 0u : 1u; }},
      },
      {
          {IDC_OPTION_VMWARE_PLAYER_BROWSE, IDC_OPTION_VMWARE_PLAYER},
          {IDC_OPTION_SECOND_EXECUTE_BROWSE, IDC_OPTION_SECOND_EXECUTE},
          {IDC_OPTION_PREFERENCES_INI_BROWSE, IDC_OPTION_PREFERENCES_INI},
      },
      IDC_OPTION_SECOND_EXECUTE_WARNING,
  };
  return binding;
}

// Holds only two radio pairs. In both, the first button is the absolute choice and the second the
// relative one. No edits, check boxes or browse buttons, and 0 means no warning static.
const DialogBinding<Settings>& Option2Binding() {
  static const DialogBinding<Settings> binding{
      IDD_OPTION2,
      {},
      {},
      {
          {{IDC_OPTION2_DAT_QVT_ABSOLUTE, IDC_OPTION2_DAT_QVT_RELATIVE},
           [](const Settings& s) { return s.datQvtAbsolute; },
           [](Settings* s, bool first) { s->datQvtAbsolute = first; }},
          {{IDC_OPTION2_QVT_NODE_ABSOLUTE, IDC_OPTION2_QVT_NODE_RELATIVE},
           [](const Settings& s) { return s.qvtNodeAbsolute; },
           [](Settings* s, bool first) { s->qvtNodeAbsolute = first; }},
      },
      {},
      0,
  };
  return binding;
}

// Binds HardDiskExecuteSettings rather than Settings. The two programs have matching path, name
// and leaf-only controls, and a browse button for each path edit.
const DialogBinding<HardDiskExecuteSettings>& HardDiskExecuteBinding() {
  using H = HardDiskExecuteSettings;
  static const DialogBinding<H> binding{
      IDD_HARD_DISK_EXECUTE_OPTION,
      {
          {IDC_HDD_EXECUTE1_PATH, &H::hardDiskExecute1Path},
          {IDC_HDD_EXECUTE1_NAME, &H::hardDiskExecute1Name},
          {IDC_HDD_EXECUTE2_PATH, &H::hardDiskExecute2Path},
          {IDC_HDD_EXECUTE2_NAME, &H::hardDiskExecute2Name},
      },
      {
          {IDC_HDD_EXECUTE1_LEAF_ONLY, &H::hardDiskExecute1LeafNodeOnly},
          {IDC_HDD_EXECUTE2_LEAF_ONLY, &H::hardDiskExecute2LeafNodeOnly},
      },
      {},
      {
          {IDC_HDD_EXECUTE1_BROWSE, IDC_HDD_EXECUTE1_PATH},
          {IDC_HDD_EXECUTE2_BROWSE, IDC_HDD_EXECUTE2_PATH},
      },
      0,
  };
  return binding;
}

}  // namespace

const DialogLayout& OptionDialogLayout() {
  // Computed from the table once. The returned reference stays valid for the rest of the run.
  static const DialogLayout layout = LayoutOf(OptionBinding());
  return layout;
}

// Returns a fresh map on each call, so later edits to `settings` never show in a map already
// handed out.
DialogFields OptionFields(const Settings& settings) { return FieldsOf(OptionBinding(), settings); }

void ApplyOptionFields(const DialogFields& fields, Settings* settings) {
  ApplyFields(OptionBinding(), fields, settings);
}

const DialogLayout& Option2DialogLayout() {
  static const DialogLayout layout = LayoutOf(Option2Binding());
  return layout;
}

DialogFields Option2Fields(const Settings& settings) {
  return FieldsOf(Option2Binding(), settings);
}

void ApplyOption2Fields(const DialogFields& fields, Settings* settings) {
  ApplyFields(Option2Binding(), fields, settings);
}

const DialogLayout& HardDiskExecuteDialogLayout() {
  static const DialogLayout layout = LayoutOf(HardDiskExecuteBinding());
  return layout;
}

DialogFields HardDiskExecuteFields(const HardDiskExecuteSettings& settings) {
  return FieldsOf(HardDiskExecuteBinding(), settings);
}

void ApplyHardDiskExecuteFields(const DialogFields& fields, HardDiskExecuteSettings* settings) {
  ApplyFields(HardDiskExecuteBinding(), fields, settings);
}

}  // namespace qvt
