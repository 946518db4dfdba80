/*
 * Checks the mapping between the option records and the dialogs' control maps: OptionFields,
 * Option2Fields and HardDiskExecuteFields turn a record into DialogFields keyed by control id, and
 * the matching Apply functions read such maps back into a record. Each control is run from both
 * sides through a table of ControlCase entries against a sample record whose fields differ from
 * the defaults, so a binding to the wrong field changes the wrong member. The layout tests pin the
 * template, edit, check, radio and browse ids that the Win32 dialogs walk, and check that the
 * field maps hold exactly those ids. Further tests cover radio pairs, record defaults, and long or
 * non-ASCII texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "OptionDialogFields.h"

// Control ids are written as numbers here, as the dialog templates and the
// tools that drive the dialogs know them, so that a wrong symbol in the code
// shows up as a wrong number.
namespace qvt {
namespace {

// Ties the Settings fields into one tuple so that a single EXPECT_EQ compares whole records and
// gtest prints both sides on failure; a field left out here goes unchecked by every comparison
// built on it.
auto Tie(const Settings& s) {
  return std::tie(s.VMwarePlayer, s.secondExecute, s.secondExecuteLeafNodeOnly,
                  s.secondExecuteName, s.executeFunction, s.renameVmxExtension,
                  s.fileDeleteAllowUndo, s.setDisplayName, s.createIndependentDiskChild,
                  s.preventFragment, s.preferencesIni, s.copyNvram, s.datQvtAbsolute,
                  s.qvtNodeAbsolute);
}

// The same for the hard disk record, with all six fields, so a control bound to the other of the
// two executes shows up.
auto Tie(const HardDiskExecuteSettings& h) {
  return std::tie(h.hardDiskExecute1Path, h.hardDiskExecute1LeafNodeOnly, h.hardDiskExecute1Name,
                  h.hardDiskExecute2Path, h.hardDiskExecute2LeafNodeOnly, h.hardDiskExecute2Name);
}

// Every field away from its default and distinct from the others, so that a
// control bound to the wrong field shows.
Settings SampleSettings() {
  Settings s;
  s.VMwarePlayer = L"C:\\VMware\\vmplayer.exe";
  s.secondExecute = L"D:\\tools\\second.exe";
  // False because the record's default for this box is checked, as the defaults test shows, so the
  // sample differs from a fresh record here.
  s.secondExecuteLeafNodeOnly = false;
  s.secondExecuteName = L"Second(&X)";
  // 1 shows as the ShellExecute button 1030 and 0 as CreateProcess 1029, per the radio tests
  // below.
  s.executeFunction = 1;
  s.renameVmxExtension = true;
  s.fileDeleteAllowUndo = true;
  s.setDisplayName = false;
  s.createIndependentDiskChild = true;
  s.preventFragment = true;
  s.preferencesIni = L"C:\\Users\\u\\preferences.ini";
  s.copyNvram = true;
  s.datQvtAbsolute = false;
  s.qvtNodeAbsolute = true;
  return s;
}

HardDiskExecuteSettings SampleHardDisk() {
  HardDiskExecuteSettings h;
  h.hardDiskExecute1Path = L"C:\\one.exe";
  h.hardDiskExecute1LeafNodeOnly = false;
  h.hardDiskExecute1Name = L"One(&1)";
  h.hardDiskExecute2Path = L"C:\\two.exe";
  // Left true, equal to the record's default; the OK test clears this field in its target record
  // so that the copy still shows.
  h.hardDiskExecute2LeafNodeOnly = true;
  h.hardDiskExecute2Name = L"Two(&2)";
  return h;
}

// One control of a dialog: how to change it in the fields, and the change
// to the record that must follow, and nothing else.
template <typename Record>
struct ControlCase {
  // Passed to SCOPED_TRACE, so a failure names the control id and field.
  const char* name;
  // Must change only the one control and leave it as the fields built from the changed record
  // would hold it (text set, box flipped, radio moved), since the forward test compares whole
  // maps.
  std::function<void(DialogFields*)> changeControl;
  // Applied to a copy of the same sample as the control change, so a toggle on one side stays in
  // step with the flip on the other.
  std::function<void(Record*)> changeField;
};

// at() throws std::out_of_range for an id the fields lack, so a case naming a control the dialog
// does not have fails instead of adding an entry.
void SetEdit(DialogFields* f, int id, const std::wstring& text) { f->edits.at(id) = text; }
void Toggle(DialogFields* f, int id) { f->checks.at(id) = !f->checks.at(id); }
// Leaves a radio pair as a dialog would: the chosen button on, its partner off.
void Choose(DialogFields* f, int on, int off) {
  f->checks.at(on) = true;
  f->checks.at(off) = false;
}

using SettingsCase = ControlCase<Settings>;
using HardDiskCase = ControlCase<HardDiskExecuteSettings>;

// The sample sets executeFunction to 1, so the 1029 case can only check the move to CreateProcess;
// the move to ShellExecute is tested on its own in the first test below.
std::vector<SettingsCase> OptionCases() {
  return {
      {"1005 VMwarePlayer", [](DialogFields* f) { SetEdit(f, 1005, L"new player"); },
       [](Settings* s) { s->VMwarePlayer = L"new player"; }},
      {"1007 secondExecute", [](DialogFields* f) { SetEdit(f, 1007, L"new second"); },
       [](Settings* s) { s->secondExecute = L"new second"; }},
      {"1011 secondExecuteLeafNodeOnly", [](DialogFields* f) { Toggle(f, 1011); },
       [](Settings* s) { s->secondExecuteLeafNodeOnly = !s->secondExecuteLeafNodeOnly; }},
      {"1016 secondExecuteName", [](DialogFields* f) { SetEdit(f, 1016, L"new name"); },
       [](Settings* s) { s->secondExecuteName = L"new name"; }},
      {"1029 CreateProcess", [](DialogFields* f) { Choose(f, 1029, 1030); },
       [](Settings* s) { s->executeFunction = 0; }},
      {"1031 renameVmxExtension", [](DialogFields* f) { Toggle(f, 1031); },
       [](Settings* s) { s->renameVmxExtension = !s->renameVmxExtension; }},
      {"1032 fileDeleteAllowUndo", [](DialogFields* f) { Toggle(f, 1032); },
       [](Settings* s) { s->fileDeleteAllowUndo = !s->fileDeleteAllowUndo; }},
      {"1033 setDisplayName", [](DialogFields* f) { Toggle(f, 1033); },
       [](Settings* s) { s->setDisplayName = !s->setDisplayName; }},
      {"1034 createIndependentDiskChild", [](DialogFields* f) { Toggle(f, 1034); },
       [](Settings* s) { s->createIndependentDiskChild = !s->createIndependentDiskChild; }},
      {"1038 preventFragment", [](DialogFields* f) { Toggle(f, 1038); },
       [](Settings* s) { s->preventFragment = !s->preventFragment; }},
      {"1035 preferencesIni", [](DialogFields* f) { SetEdit(f, 1035, L"new ini"); },
       [](Settings* s) { s->preferencesIni = L"new ini"; }},
  };
}

// The second dialog holds only two radio pairs: choosing 1043 over 1030 makes datQvtAbsolute true,
// and choosing 1031 over 1044 makes qvtNodeAbsolute false, each the opposite of the sample.
std::vector<SettingsCase> Option2Cases() {
  return {
      {"1043 datQvtAbsolute", [](DialogFields* f) { Choose(f, 1043, 1030); },
       [](Settings* s) { s->datQvtAbsolute = true; }},
      {"1044 qvtNodeAbsolute off", [](DialogFields* f) { Choose(f, 1031, 1044); },
       [](Settings* s) { s->qvtNodeAbsolute = false; }},
  };
}

// Ids 1030 and 1031 mean other controls here than in the options dialogs; each dialog has its own
// template and its own field map, so the numbers do not clash.
std::vector<HardDiskCase> HardDiskCases() {
  using H = HardDiskExecuteSettings;
  return {
      {"1021 path 1", [](DialogFields* f) { SetEdit(f, 1021, L"p1"); },
       [](H* h) { h->hardDiskExecute1Path = L"p1"; }},
      {"1020 leaf only 1", [](DialogFields* f) { Toggle(f, 1020); },
       [](H* h) { h->hardDiskExecute1LeafNodeOnly = !h->hardDiskExecute1LeafNodeOnly; }},
      {"1024 name 1", [](DialogFields* f) { SetEdit(f, 1024, L"n1"); },
       [](H* h) { h->hardDiskExecute1Name = L"n1"; }},
      {"1026 path 2", [](DialogFields* f) { SetEdit(f, 1026, L"p2"); },
       [](H* h) { h->hardDiskExecute2Path = L"p2"; }},
      {"1028 leaf only 2", [](DialogFields* f) { Toggle(f, 1028); },
       [](H* h) { h->hardDiskExecute2LeafNodeOnly = !h->hardDiskExecute2LeafNodeOnly; }},
      {"1030 name 2", [](DialogFields* f) { SetEdit(f, 1030, L"n2"); },
       [](H* h) { h->hardDiskExecute2Name = L"n2"; }},
  };
}

// Reverse direction: for each case, builds the fields from the sample, changes one control,
// applies them into a copy of the sample and expects exactly the case's field change.
template <typename Record, typename ToFields, typename Apply>
void ExpectEachControlChangesOnlyItsField(const std::vector<ControlCase<Record>>& cases,
                                          const Record& sample, ToFields toFields, Apply apply) {
  for (const ControlCase<Record>& c : cases) {
    SCOPED_TRACE(c.name);
    DialogFields fields = toFields(sample);
    c.changeControl(&fields);
    // Read starts from the sample rather than defaults, so fields the dialog does not own keep
    // their sample values and only a stray write shows.
    Record read = sample;
    apply(fields, &read);
    Record expected = sample;
    c.changeField(&expected);
    EXPECT_EQ(Tie(read), Tie(expected));
    // Fails a case whose change leaves the record as it was, such as setting a field to the value
    // it already holds, which would make the first check prove nothing.
    EXPECT_NE(Tie(read), Tie(sample)) << "the case does not change its field";
  }
}

// The forward direction: a field shows in its control and in no other.
template <typename Record, typename ToFields>
void ExpectEachFieldShowsOnlyInItsControl(const std::vector<ControlCase<Record>>& cases,
                                          const Record& sample, ToFields toFields) {
  // Built once; each case copies it, so the expected map differs from the sample's map only in the
  // one control the case changes.
  const DialogFields before = toFields(sample);
  for (const ControlCase<Record>& c : cases) {
    SCOPED_TRACE(c.name);
    Record changed = sample;
    c.changeField(&changed);
    DialogFields expected = before;
    c.changeControl(&expected);
    const DialogFields shown = toFields(changed);
    // Comparing both whole maps catches a field that shows in a second control as well as one
    // missing from its own.
    EXPECT_EQ(shown.edits, expected.edits);
    EXPECT_EQ(shown.checks, expected.checks);
  }
}

std::vector<int> Sorted(std::vector<int> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<int> EditIds(const DialogFields& f) {
  std::vector<int> ids;
  for (const auto& entry : f.edits) ids.push_back(entry.first);
  return ids;
}

std::vector<int> CheckIds(const DialogFields& f) {
  std::vector<int> ids;
  for (const auto& entry : f.checks) ids.push_back(entry.first);
  return ids;
}

std::vector<std::pair<int, int>> Pairs(const std::vector<RadioPair>& radios) {
  std::vector<std::pair<int, int>> pairs;
  for (const RadioPair& r : radios) pairs.emplace_back(r.first, r.second);
  return pairs;
}

std::vector<std::pair<int, int>> Bindings(const std::vector<BrowseBinding>& browses) {
  std::vector<std::pair<int, int>> pairs;
  for (const BrowseBinding& b : browses) pairs.emplace_back(b.button, b.edit);
  return pairs;
}

// Radio buttons sit in the checks map like check boxes, so the field map's check ids are the
// layout's checks plus both ids of every radio pair, sorted for comparison.
std::vector<int> CheckAndRadioIds(const DialogLayout& layout) {
  std::vector<int> ids = layout.checks;
  for (const RadioPair& r : layout.radios) {
    ids.push_back(r.first);
    ids.push_back(r.second);
  }
  return Sorted(ids);
}

// --- Which control shows which field ---------------------------------------

TEST(OptionDialogFields, EachControlOfTheOptionsDialogReadsBackIntoExactlyItsField) {
  ExpectEachControlChangesOnlyItsField(OptionCases(), SampleSettings(), OptionFields,
                                       ApplyOptionFields);
  // The ShellExecute button, from the other side.
  Settings sample = SampleSettings();
  // Starts from CreateProcess and moves to 1030, the direction the table cannot reach from the
  // sample.
  sample.executeFunction = 0;
  DialogFields fields = OptionFields(sample);
  Choose(&fields, 1030, 1029);
  Settings read = sample;
  ApplyOptionFields(fields, &read);
  Settings expected = sample;
  expected.executeFunction = 1;
  EXPECT_EQ(Tie(read), Tie(expected));
}

TEST(OptionDialogFields, EachFieldOfTheOptionsDialogShowsInExactlyItsControl) {
  ExpectEachFieldShowsOnlyInItsControl(OptionCases(), SampleSettings(), OptionFields);
}

TEST(OptionDialogFields, EachControlOfTheOptions2DialogReadsBackIntoExactlyItsField) {
  ExpectEachControlChangesOnlyItsField(Option2Cases(), SampleSettings(), Option2Fields,
                                       ApplyOption2Fields);
  ExpectEachFieldShowsOnlyInItsControl(Option2Cases(), SampleSettings(), Option2Fields);
}

TEST(OptionDialogFields, EachControlOfTheHardDiskDialogReadsBackIntoExactlyItsField) {
  ExpectEachControlChangesOnlyItsField(HardDiskCases(), SampleHardDisk(), HardDiskExecuteFields,
                                       ApplyHardDiskExecuteFields);
  ExpectEachFieldShowsOnlyInItsControl(HardDiskCases(), SampleHardDisk(), HardDiskExecuteFields);
}

TEST(OptionDialogFields, OkCopiesEveryControlIntoARecordThatHeldOtherValues) {
  Settings read;  // the defaults differ from the sample in every shown field
  // Each dialog writes into the same record in turn, as the two dialogs' OK would.
  ApplyOptionFields(OptionFields(SampleSettings()), &read);
  ApplyOption2Fields(Option2Fields(SampleSettings()), &read);
  EXPECT_EQ(Tie(read), Tie(SampleSettings()));

  HardDiskExecuteSettings disk;
  // The record's default here is true, equal to the sample, so it is cleared first to make the
  // copy of box 1028 visible.
  disk.hardDiskExecute2LeafNodeOnly = false;
  ApplyHardDiskExecuteFields(HardDiskExecuteFields(SampleHardDisk()), &disk);
  EXPECT_EQ(Tie(disk), Tie(SampleHardDisk()));
}

TEST(OptionDialogFields, EachDialogOnlyTouchesItsOwnFields) {
  // The options dialog leaves the path kinds alone and the second dialog
  // everything else; copyNvram is offered by neither.
  Settings settings = SampleSettings();
  settings.copyNvram = false;
  Settings other;
  other.copyNvram = false;
  Settings read = settings;
  ApplyOptionFields(OptionFields(other), &read);
  EXPECT_EQ(read.datQvtAbsolute, settings.datQvtAbsolute);
  EXPECT_EQ(read.qvtNodeAbsolute, settings.qvtNodeAbsolute);
  EXPECT_FALSE(read.copyNvram);

  // Applying the second dialog to the same start must change only the two path kinds, taking them
  // from other.
  read = settings;
  ApplyOption2Fields(Option2Fields(other), &read);
  Settings expected = settings;
  expected.datQvtAbsolute = other.datQvtAbsolute;
  expected.qvtNodeAbsolute = other.qvtNodeAbsolute;
  EXPECT_EQ(Tie(read), Tie(expected));
}

TEST(OptionDialogFields, ControlsMissingFromTheFieldsLeaveTheirFieldsAlone) {
  Settings read = SampleSettings();
  // An empty DialogFields holds no ids at all; applying it must neither throw nor reset anything,
  // so each Apply function may only read the controls present.
  ApplyOptionFields(DialogFields{}, &read);
  ApplyOption2Fields(DialogFields{}, &read);
  EXPECT_EQ(Tie(read), Tie(SampleSettings()));
  HardDiskExecuteSettings disk = SampleHardDisk();
  ApplyHardDiskExecuteFields(DialogFields{}, &disk);
  EXPECT_EQ(Tie(disk), Tie(SampleHardDisk()));
}

// --- The layouts the Win32 dialogs walk -------------------------------------

TEST(OptionDialogLayouts, OptionsDialogNamesItsTemplateControlsBrowsersAndWarning) {
  const DialogLayout& layout = OptionDialogLayout();
  EXPECT_EQ(layout.templateId, 203);
  // Sorted because only the set of ids matters here; radio and browse lists are compared in order.
  EXPECT_EQ(Sorted(layout.edits), (std::vector<int>{1005, 1007, 1016, 1035}));
  EXPECT_EQ(Sorted(layout.checks), (std::vector<int>{1011, 1031, 1032, 1033, 1034, 1038}));
  EXPECT_EQ(Pairs(layout.radios), (std::vector<std::pair<int, int>>{{1029, 1030}}));
  // Each pair is (button, edit): browse button 1006 goes with the VMwarePlayer edit 1005, 1008
  // with 1007 and 1037 with the preferences ini edit 1035.
  EXPECT_EQ(Bindings(layout.browses),
            (std::vector<std::pair<int, int>>{{1006, 1005}, {1008, 1007}, {1037, 1035}}));
  EXPECT_EQ(layout.warningStatic, 1012);
}

TEST(OptionDialogLayouts, Options2DialogHasTwoRadioPairsAndNothingElse) {
  const DialogLayout& layout = Option2DialogLayout();
  EXPECT_EQ(layout.templateId, 215);
  EXPECT_TRUE(layout.edits.empty());
  EXPECT_TRUE(layout.checks.empty());
  EXPECT_EQ(Pairs(layout.radios), (std::vector<std::pair<int, int>>{{1043, 1030}, {1044, 1031}}));
  EXPECT_TRUE(layout.browses.empty());
  // Only the options dialog names a warning static; 0 here and in the hard disk layout is the
  // value a layout without one holds.
  EXPECT_EQ(layout.warningStatic, 0);
}

TEST(OptionDialogLayouts, HardDiskDialogNamesItsTemplateControlsAndBrowsers) {
  const DialogLayout& layout = HardDiskExecuteDialogLayout();
  EXPECT_EQ(layout.templateId, 211);
  EXPECT_EQ(Sorted(layout.edits), (std::vector<int>{1021, 1024, 1026, 1030}));
  EXPECT_EQ(Sorted(layout.checks), (std::vector<int>{1020, 1028}));
  EXPECT_TRUE(layout.radios.empty());
  EXPECT_EQ(Bindings(layout.browses),
            (std::vector<std::pair<int, int>>{{1022, 1021}, {1027, 1026}}));
  EXPECT_EQ(layout.warningStatic, 0);
}

TEST(OptionDialogLayouts, FieldsHoldExactlyTheControlsOfTheLayout) {
  struct Case {
    const char* name;
    const DialogLayout& layout;
    DialogFields fields;
  };
  const Case cases[] = {
      {"options", OptionDialogLayout(), OptionFields(Settings{})},
      {"options 2", Option2DialogLayout(), Option2Fields(Settings{})},
      {"hard disk", HardDiskExecuteDialogLayout(),
       HardDiskExecuteFields(HardDiskExecuteSettings{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Maps built from default records must hold every layout control and no other, so the dialog
    // walk meets neither a missing nor an unknown id.
    EXPECT_EQ(EditIds(c.fields), Sorted(c.layout.edits));
    EXPECT_EQ(CheckIds(c.fields), CheckAndRadioIds(c.layout));
  }
}

// --- Radio pairs --------------------------------------------------------------

TEST(OptionDialogRadios, ExecuteFunctionChecksExactlyOneButtonAndReadsBackAsZeroOrOne) {
  struct Case {
    std::uint32_t stored;
    bool createProcessChecked;
    std::uint32_t afterOk;
  };
  // Only 0 checks CreateProcess; any other stored value, up to 0xFFFFFFFF, checks ShellExecute and
  // reads back as 1 after OK, so out-of-range values do not survive a round trip.
  const Case cases[] = {
      {0, true, 0}, {1, false, 1}, {7, false, 1}, {0xFFFFFFFFu, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Settings settings;
    settings.executeFunction = c.stored;
    const DialogFields fields = OptionFields(settings);
    EXPECT_EQ(fields.checks.at(1029), c.createProcessChecked);
    EXPECT_EQ(fields.checks.at(1030), !c.createProcessChecked);
    ApplyOptionFields(fields, &settings);
    EXPECT_EQ(settings.executeFunction, c.afterOk);
  }
}

TEST(OptionDialogRadios, PathKindsCheckExactlyOneButtonOfEachPair) {
  // All four combinations, each read into a record holding the opposite values, so the apply must
  // overwrite both fields.
  for (const bool datAbsolute : {false, true}) {
    for (const bool nodeAbsolute : {false, true}) {
      SCOPED_TRACE(testing::Message() << datAbsolute << nodeAbsolute);
      Settings settings;
      settings.datQvtAbsolute = datAbsolute;
      settings.qvtNodeAbsolute = nodeAbsolute;
      const DialogFields fields = Option2Fields(settings);
      EXPECT_EQ(fields.checks.at(1043), datAbsolute);
      EXPECT_EQ(fields.checks.at(1030), !datAbsolute);
      EXPECT_EQ(fields.checks.at(1044), nodeAbsolute);
      EXPECT_EQ(fields.checks.at(1031), !nodeAbsolute);
      Settings read;
      read.datQvtAbsolute = !datAbsolute;
      read.qvtNodeAbsolute = !nodeAbsolute;
      ApplyOption2Fields(fields, &read);
      EXPECT_EQ(read.datQvtAbsolute, datAbsolute);
      EXPECT_EQ(read.qvtNodeAbsolute, nodeAbsolute);
    }
  }
}

TEST(OptionDialogRadios, APairWithNeitherButtonCheckedReadsAsTheSecondChoice) {
  Settings settings;
  DialogFields fields = OptionFields(settings);
  // The default record checks 1029 and not 1030, so clearing 1029 leaves neither checked; the read
  // then falls to ShellExecute, 1.
  fields.checks.at(1029) = false;
  ApplyOptionFields(fields, &settings);
  EXPECT_EQ(settings.executeFunction, 1u);

  fields = Option2Fields(settings);
  // With both buttons of the first pair off, datQvtAbsolute reads false, the second choice of that
  // pair.
  fields.checks.at(1043) = false;
  fields.checks.at(1030) = false;
  ApplyOption2Fields(fields, &settings);
  EXPECT_FALSE(settings.datQvtAbsolute);
}

// --- Defaults -----------------------------------------------------------------

TEST(OptionDialogDefaults, WithoutQvtDatTheLeafOnlyBoxesAreChecked) {
  // The records' own defaults, not the file reader's (which are off).
  EXPECT_TRUE(OptionFields(Settings{}).checks.at(1011));
  // Both leaf-only boxes of the hard disk record default to checked as well.
  const DialogFields disk = HardDiskExecuteFields(HardDiskExecuteSettings{});
  EXPECT_TRUE(disk.checks.at(1020));
  EXPECT_TRUE(disk.checks.at(1028));
}

TEST(OptionDialogDefaults, DefaultRecordsShowTheirValuesAndComeBackUnchanged) {
  const Settings defaults;
  const DialogFields fields = OptionFields(defaults);
  EXPECT_EQ(fields.edits.at(1016), L"第二実行(&S)");
  EXPECT_EQ(fields.edits.at(1005), L"");
  EXPECT_TRUE(fields.checks.at(1033));  // setDisplayName
  EXPECT_TRUE(fields.checks.at(1029));  // CreateProcess
  // Read starts from the sample, which differs from the defaults, so equality shows the defaults
  // were written rather than kept.
  Settings read = SampleSettings();
  ApplyOptionFields(fields, &read);
  ApplyOption2Fields(Option2Fields(defaults), &read);
  EXPECT_EQ(Tie(read), Tie(defaults));

  HardDiskExecuteSettings disk = SampleHardDisk();
  ApplyHardDiskExecuteFields(HardDiskExecuteFields(HardDiskExecuteSettings{}), &disk);
  EXPECT_EQ(Tie(disk), Tie(HardDiskExecuteSettings{}));
}

// --- Texts --------------------------------------------------------------------

// 10 000 characters, among them Japanese, a character outside the BMP and
// outside CP932 (U+20BB7), an accented Latin letter and the characters that
// mean something to paths, menus and XML.
std::wstring LongMixedText() {
  const std::wstring piece = L"C:\\仮想マシン\\𠮷野家\\café&<>\"|*?";
  std::wstring text;
  while (text.size() < 10000) text += piece;
  text.resize(10000);
  return text;
}

TEST(OptionDialogTexts, LongAndNonAsciiTextsRoundTripThroughEveryEdit) {
  // The empty string is in the list so that clearing an edit round-trips as well.
  const std::wstring kTexts[] = {LongMixedText(), L"𠮷", L"é", L"ハードディスク", L""};
  for (const std::wstring& text : kTexts) {
    SCOPED_TRACE(text.size());
    // Walks the layout's edit ids rather than a fixed list, so an edit added to the layout gets
    // the same check.
    for (const int id : OptionDialogLayout().edits) {
      SCOPED_TRACE(id);
      Settings settings = SampleSettings();
      DialogFields fields = OptionFields(settings);
      fields.edits.at(id) = text;
      ApplyOptionFields(fields, &settings);
      // Round trip through Apply and a fresh OptionFields, so a cut or conversion on either side
      // changes the text.
      EXPECT_EQ(OptionFields(settings).edits.at(id), text);
    }
    for (const int id : HardDiskExecuteDialogLayout().edits) {
      SCOPED_TRACE(id);
      HardDiskExecuteSettings disk = SampleHardDisk();
      DialogFields fields = HardDiskExecuteFields(disk);
      fields.edits.at(id) = text;
      ApplyHardDiskExecuteFields(fields, &disk);
      EXPECT_EQ(HardDiskExecuteFields(disk).edits.at(id), text);
    }
  }
}

TEST(OptionDialogTexts, LongFieldsShowWhole) {
  Settings settings;
  settings.preferencesIni = LongMixedText();
  // Forward direction only, on default records: a 10 000-character path and name must come out
  // uncut.
  EXPECT_EQ(OptionFields(settings).edits.at(1035), LongMixedText());
  HardDiskExecuteSettings disk;
  disk.hardDiskExecute2Name = LongMixedText();
  EXPECT_EQ(HardDiskExecuteFields(disk).edits.at(1030), LongMixedText());
}

}  // namespace
}  // namespace qvt
