// The decisions of the node and tab dialogs: what a typed coordinate, child
// file name or parent hint means, whether OK may close, and what the path
// controls show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "NodeDialogRules.h"
#include "TextForms.h"

namespace qvt {
namespace {

// ---- Window coordinates

struct CoordinateCase {
  const wchar_t* text;
  bool accepted;
  std::int32_t value;
};

// Accepted texts are an optional minus and ASCII digits only, within the signed 32-bit range;
// leading zeros and "-0" are fine, while plus signs, blanks, fractions and full-width digits are
// refused.
const CoordinateCase kCoordinates[] = {
    {L"0", true, 0},
    {L"120", true, 120},
    {L"-1", true, -1},
    {L"-0", true, 0},
    {L"007", true, 7},
    {L"2147483647", true, 2147483647},
    {L"-2147483648", true, -2147483647 - 1},
    {L"2147483648", false, 0},
    {L"-2147483649", false, 0},
    {L"99999999999999999999999", false, 0},
    {L"", false, 0},
    {L"-", false, 0},
    {L"--1", false, 0},
    {L"+1", false, 0},
    {L"12a", false, 0},
    {L"x", false, 0},
    {L" 1", false, 0},
    {L"1 ", false, 0},
    {L"1.5", false, 0},
    {L"\xFF11", false, 0},  // a full-width digit one
};

TEST(WindowCoordinate, AcceptsAnOptionalMinusAndDigitsWithin32Bits) {
  for (const CoordinateCase& c : kCoordinates) {
    // 12345 marks an untouched value: a refused text must leave the output as it was.
    std::int32_t value = 12345;
    EXPECT_EQ(ParseWindowCoordinate(c.text, &value), c.accepted) << WideToUtf8(c.text);
    EXPECT_EQ(value, c.accepted ? c.value : 12345) << WideToUtf8(c.text);
  }
}

TEST(WindowCoordinate, FormatsAsItIsReadBack) {
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int, so
  // negating that literal would not give an int.
  for (const std::int32_t value : {0, 5, -5, 2147483647, -2147483647 - 1}) {
    std::int32_t back = 0;
    ASSERT_TRUE(ParseWindowCoordinate(FormatWindowCoordinate(value), &back));
    EXPECT_EQ(back, value);
  }
}

// ---- Property dialog

PropertyFields NodeWithPosition(bool on) {
  // The property fields as a node holds them: a title, a CRLF explanation and the position (-40,
  // 300), switched on or off by the argument.
  PropertyFields fields;
  fields.title = L"old title";
  fields.explanation = L"old\r\ntext";
  fields.hasWindowPos = on;
  fields.windowPos = WindowPos{-40, 300};
  return fields;
}

TEST(PropertyDialog, ShowsThePositionOnlyWhenTheNodeHasOne) {
  const PropertyFields on = NodeWithPosition(true);
  EXPECT_EQ(WindowXText(on), L"-40");
  EXPECT_EQ(WindowYText(on), L"300");
  const PropertyFields off = NodeWithPosition(false);
  EXPECT_EQ(WindowXText(off), L"");
  // With no position the coordinate edits open empty rather than showing the stored values.
  EXPECT_EQ(WindowYText(off), L"");
}

TEST(PropertyDialog, AnUncheckedBoxTurnsThePositionOffAndKeepsTheOldCoordinates) {
  PropertyFields fields = NodeWithPosition(true);
  PropertyInput input;
  input.title = L"new title";
  input.explanation = L"new";
  // With the box off the coordinate texts are never parsed, so even garbage is accepted, and the
  // old position is kept in the fields.
  input.positionChecked = false;
  input.xText = L"garbage";  // not read when the box is off
  input.yText = L"";
  ASSERT_EQ(ApplyPropertyInput(input, &fields), PropertyVerdict::kAccept);
  EXPECT_FALSE(fields.hasWindowPos);
  EXPECT_EQ(fields.windowPos.x, -40);
  EXPECT_EQ(fields.windowPos.y, 300);
  EXPECT_EQ(fields.title, L"new title");
  EXPECT_EQ(fields.explanation, L"new");
  // Opened again, the edits are empty.
  EXPECT_EQ(WindowXText(fields), L"");
}

TEST(PropertyDialog, ACheckedBoxTakesBothCoordinates) {
  PropertyFields fields = NodeWithPosition(false);
  PropertyInput input;
  input.title = L"t";
  input.positionChecked = true;
  input.xText = L"-7";
  input.yText = L"2147483647";
  ASSERT_EQ(ApplyPropertyInput(input, &fields), PropertyVerdict::kAccept);
  EXPECT_TRUE(fields.hasWindowPos);
  EXPECT_EQ(fields.windowPos.x, -7);
  EXPECT_EQ(fields.windowPos.y, 2147483647);
}

TEST(PropertyDialog, ABadCoordinateNamesItsEditAndChangesNothing) {
  const struct {
    const wchar_t* x;
    const wchar_t* y;
    PropertyVerdict verdict;
  } cases[] = {
      {L"", L"1", PropertyVerdict::kBadX},
      {L"abc", L"1", PropertyVerdict::kBadX},
      {L"1", L"", PropertyVerdict::kBadY},
      {L"1", L"4294967296", PropertyVerdict::kBadY},
      {L"x", L"y", PropertyVerdict::kBadX},  // the first bad edit gets the focus
  };
  // Any bad coordinate refuses the whole input: title, explanation and position all stay as they
  // were, and the verdict names X first when both edits are bad.
  for (const auto& c : cases) {
    PropertyFields fields = NodeWithPosition(false);
    PropertyInput input;
    input.title = L"changed";
    input.explanation = L"changed";
    input.positionChecked = true;
    input.xText = c.x;
    input.yText = c.y;
    EXPECT_EQ(ApplyPropertyInput(input, &fields), c.verdict) << WideToUtf8(c.x);
    EXPECT_EQ(fields.title, L"old title");
    EXPECT_EQ(fields.explanation, L"old\r\ntext");
    EXPECT_FALSE(fields.hasWindowPos);
    EXPECT_EQ(fields.windowPos.x, -40);
  }
}

TEST(PropertyDialog, DiskEntriesAreTakenFromTheNodesFolder) {
  PropertyFields fields;
  fields.directory = L"C:\\vms\\child";
  fields.hardDiskList = {L"disk.vmdk", L"..\\base\\b.vmdk", L"D:\\other\\o.vmdk",
                         L"sub\\.\\s.vmdk"};
  // Each entry is resolved against the node's folder with . and .. collapsed, an absolute entry is
  // kept, and an index past the end gives an empty string; from C:\vms\child four .. steps climb
  // above the drive, which also gives an empty string.
  EXPECT_EQ(DiskListFullPath(fields, 0), L"C:\\vms\\child\\disk.vmdk");
  EXPECT_EQ(DiskListFullPath(fields, 1), L"C:\\vms\\base\\b.vmdk");
  EXPECT_EQ(DiskListFullPath(fields, 2), L"D:\\other\\o.vmdk");
  EXPECT_EQ(DiskListFullPath(fields, 3), L"C:\\vms\\child\\sub\\s.vmdk");
  EXPECT_EQ(DiskListFullPath(fields, 4), L"");
  fields.hardDiskList = {L"..\\..\\..\\..\\above.vmdk"};
  EXPECT_EQ(DiskListFullPath(fields, 0), L"") << "a path above the drive has no full form";
}

// ---- Path kind

TEST(PathType, TheRadiosWorkOnlyWhenARelativeFormExists) {
  PathTypeFields fields;
  fields.absolutePath = L"C:\\docs\\vm";
  fields.relativePath = L"vm";
  fields.relativeExists = true;
  fields.storeAbsolute = false;
  // The radios work only when a relative form exists; with storeAbsolute off the relative text is
  // stored, and asking for the absolute one gives the full path.
  EXPECT_TRUE(PathTypeRadiosEnabled(fields));
  EXPECT_FALSE(PathTypeOpensAbsolute(fields));
  EXPECT_EQ(PathTypeStoredText(fields, false), L"vm");
  EXPECT_EQ(PathTypeStoredText(fields, true), L"C:\\docs\\vm");
  fields.storeAbsolute = true;
  EXPECT_TRUE(PathTypeOpensAbsolute(fields));

  // Another drive: no relative form, and nothing may claim one.
  PathTypeFields other;
  other.absolutePath = L"D:\\vm";
  other.relativeExists = false;
  other.storeAbsolute = false;
  // Without a relative form the node opens as absolute and the stored text is the full path even
  // when relative is asked for.
  EXPECT_FALSE(PathTypeRadiosEnabled(other));
  EXPECT_TRUE(PathTypeOpensAbsolute(other));
  EXPECT_EQ(PathTypeStoredText(other, false), L"D:\\vm");
}

// ---- Child file name

struct NameCase {
  const char* what;
  const wchar_t* typed;
  NewNameVerdict verdict;
  // The name that must come back on kAccept, or null when the output must stay untouched.
  const wchar_t* accepted;
};

const NameCase kNames[] = {
    {"a new name", L"child.vmdk", NewNameVerdict::kAccept, L"child.vmdk"},
    {"surrounding blanks go", L"  child.vmdk\t", NewNameVerdict::kAccept, L"child.vmdk"},
    {"an ideographic space is a blank", L"\x3000" L"child.vmdk", NewNameVerdict::kAccept,
     L"child.vmdk"},
    {"inner blanks stay", L"my child.vmdk", NewNameVerdict::kAccept, L"my child.vmdk"},
    {"trailing dots go", L"child.vmdk..", NewNameVerdict::kAccept, L"child.vmdk"},
    {"Japanese", L"子ディスク.vmdk", NewNameVerdict::kAccept, L"子ディスク.vmdk"},
    {"the source itself", L"base.vmdk", NewNameVerdict::kSameAsSource, nullptr},
    {"the source in blanks", L"  base.vmdk  ", NewNameVerdict::kSameAsSource, nullptr},
    {"the source in other case", L"BASE.VMDK", NewNameVerdict::kSameAsSource, nullptr},
    {"the source with a trailing dot", L"base.vmdk.", NewNameVerdict::kSameAsSource, nullptr},
    {"empty", L"", NewNameVerdict::kEmpty, nullptr},
    {"only blanks", L"   ", NewNameVerdict::kEmpty, nullptr},
    {"only dots", L"..", NewNameVerdict::kEmpty, nullptr},
    {"a backslash", L"sub\\child.vmdk", NewNameVerdict::kBadCharacter, nullptr},
    {"a slash", L"sub/child.vmdk", NewNameVerdict::kBadCharacter, nullptr},
    {"a colon", L"C:child.vmdk", NewNameVerdict::kBadCharacter, nullptr},
    {"a star", L"child*.vmdk", NewNameVerdict::kBadCharacter, nullptr},
    {"a question mark", L"child?.vmdk", NewNameVerdict::kBadCharacter, nullptr},
    {"a quote", L"\"child\".vmdk", NewNameVerdict::kBadCharacter, nullptr},
    {"angle brackets", L"<child>.vmdk", NewNameVerdict::kBadCharacter, nullptr},
    {"a bar", L"a|b.vmdk", NewNameVerdict::kBadCharacter, nullptr},
    {"a control character", L"a\x01" L"b.vmdk", NewNameVerdict::kBadCharacter, nullptr},
    {"an inner line break", L"a\r\nb.vmdk", NewNameVerdict::kBadCharacter, nullptr},
};

// Blanks, including the ideographic space, and trailing dots are trimmed before judging; a name
// equal to base.vmdk ignoring case is refused as the source, and separators, wildcards, quotes,
// angle brackets, bars and control characters are refused. The output is written only on kAccept.
TEST(NewName, IsJudgedAsTheFileSystemWouldTakeIt) {
  for (const NameCase& c : kNames) {
    std::wstring accepted = L"untouched";
    EXPECT_EQ(JudgeNewName(L"base.vmdk", c.typed, &accepted), c.verdict) << c.what;
    EXPECT_EQ(accepted, c.accepted != nullptr ? c.accepted : L"untouched") << c.what;
  }
}

// ---- Parent hint

const wchar_t kDisk[] = L"C:\\vms\\child\\disk.vmdk";

TEST(ParentHint, OpensInTheFormOfTheHint) {
  // Drive and UNC paths open absolute, relative or empty hints open relative, and a hint that is
  // not a valid path opens absolute.
  EXPECT_EQ(InitialHintMode(L"C:\\vms\\base.vmdk"), HintPathMode::kAbsolute);
  EXPECT_EQ(InitialHintMode(L"\\\\server\\share\\base.vmdk"), HintPathMode::kAbsolute);
  EXPECT_EQ(InitialHintMode(L"..\\base.vmdk"), HintPathMode::kRelative);
  EXPECT_EQ(InitialHintMode(L""), HintPathMode::kRelative);
  EXPECT_EQ(InitialHintMode(L"C:\\a\\\\b.vmdk"), HintPathMode::kAbsolute) << "not valid";
  EXPECT_EQ(InitialHintMode(L"base?.vmdk"), HintPathMode::kAbsolute) << "not valid";
}

TEST(ParentHint, BrowsingForTheDisksOwnFileChangesNothing) {
  for (const HintPathMode start : {HintPathMode::kAbsolute, HintPathMode::kRelative}) {
    HintPathMode mode = start;
    std::wstring hint = L"..\\base.vmdk";
    // The browsed file is compared with the disk's own path ignoring case and after resolving ..,
    // and a match returns false with mode and hint left alone.
    EXPECT_FALSE(ApplyBrowsedParent(kDisk, L"c:\\VMS\\Child\\DISK.vmdk", &mode, &hint));
    EXPECT_FALSE(ApplyBrowsedParent(kDisk, L"C:\\vms\\x\\..\\child\\disk.vmdk", &mode, &hint));
    EXPECT_EQ(hint, L"..\\base.vmdk");
    EXPECT_EQ(mode, start);
  }
}

TEST(ParentHint, BrowsingInRelativeModeGivesRelativeHintsOnTheSameDrive) {
  HintPathMode mode = HintPathMode::kRelative;
  std::wstring hint;
  ASSERT_TRUE(ApplyBrowsedParent(kDisk, L"C:\\vms\\base\\base.vmdk", &mode, &hint));
  EXPECT_EQ(hint, L"..\\base\\base.vmdk");
  EXPECT_EQ(mode, HintPathMode::kRelative);
  // And again: the mode stayed relative.
  ASSERT_TRUE(ApplyBrowsedParent(kDisk, L"c:\\vms\\child\\older.vmdk", &mode, &hint));
  EXPECT_EQ(hint, L"older.vmdk");
  EXPECT_EQ(mode, HintPathMode::kRelative);
  // Another drive has no relative form: the full path, and the mode turns.
  ASSERT_TRUE(ApplyBrowsedParent(kDisk, L"D:\\base.vmdk", &mode, &hint));
  EXPECT_EQ(hint, L"D:\\base.vmdk");
  EXPECT_EQ(mode, HintPathMode::kAbsolute);
}

TEST(ParentHint, BrowsingInAbsoluteModeGivesTheFullPath) {
  HintPathMode mode = HintPathMode::kAbsolute;
  std::wstring hint = L"old.vmdk";
  // Absolute mode takes the browsed path as it is and replaces the old hint.
  ASSERT_TRUE(ApplyBrowsedParent(kDisk, L"C:\\vms\\base\\base.vmdk", &mode, &hint));
  EXPECT_EQ(hint, L"C:\\vms\\base\\base.vmdk");
  EXPECT_EQ(mode, HintPathMode::kAbsolute);
}

struct ConvertCase {
  const char* what;
  const wchar_t* before;
  const wchar_t* absolute;  // after "to absolute"
  const wchar_t* relative;  // after "to relative"
};

// Hints are resolved against kDisk's folder, C:\vms\child; a hint that is not a valid path, or
// climbs above the drive, stays as typed in both directions, and another drive has no relative
// form.
const ConvertCase kConversions[] = {
    {"beside the disk", L"base.vmdk", L"C:\\vms\\child\\base.vmdk", L"base.vmdk"},
    {"a folder up", L"..\\base\\b.vmdk", L"C:\\vms\\base\\b.vmdk", L"..\\base\\b.vmdk"},
    {"absolute on the drive", L"C:\\vms\\base\\b.vmdk", L"C:\\vms\\base\\b.vmdk",
     L"..\\base\\b.vmdk"},
    {"drive letter in other case", L"c:\\other\\b.vmdk", L"c:\\other\\b.vmdk",
     L"..\\..\\other\\b.vmdk"},
    {"another drive", L"D:\\b.vmdk", L"D:\\b.vmdk", L"D:\\b.vmdk"},
    {"not a valid path", L"a:b.vmdk", L"a:b.vmdk", L"a:b.vmdk"},
    {"climbing above the drive", L"..\\..\\..\\..\\b.vmdk", L"..\\..\\..\\..\\b.vmdk",
     L"..\\..\\..\\..\\b.vmdk"},
};

TEST(ParentHint, ConvertsBetweenFormsOnlyWhereBothExist) {
  for (const ConvertCase& c : kConversions) {
    HintPathMode mode = HintPathMode::kRelative;
    std::wstring hint = c.before;
    // Both conversions set the mode even when the hint cannot change, so the mode follows the
    // button pressed.
    ConvertHintToAbsolute(kDisk, &mode, &hint);
    EXPECT_EQ(hint, c.absolute) << c.what;
    EXPECT_EQ(mode, HintPathMode::kAbsolute) << c.what;
    hint = c.before;
    ConvertHintToRelative(kDisk, &mode, &hint);
    EXPECT_EQ(hint, c.relative) << c.what;
    EXPECT_EQ(mode, HintPathMode::kRelative) << c.what;
  }
}

TEST(ParentHint, IsRefusedWhenItsEngineFormWouldNotFit) {
  // 3 + 511 + 5 = 519 characters, one byte each in the engine's form: 519 bytes is accepted and
  // one more is too long.
  const std::wstring ascii519 = L"C:\\" + std::wstring(511, L'a') + L".vmdk";
  ASSERT_EQ(ascii519.size(), 519u);
  EXPECT_EQ(JudgeParentHint(kDisk, ascii519), HintVerdict::kAccept);
  EXPECT_EQ(JudgeParentHint(kDisk, ascii519 + L"x"), HintVerdict::kTooLong);
  // Each Japanese character takes two bytes in the engine's form: 264
  // characters are 520 bytes.
  const std::wstring wide = L"C:\\" + std::wstring(255, L'親') + L".vmdk";
  // 3 + 255 × 2 + 5 = 518 bytes; the next text adds one more 親 for 520.
  EXPECT_EQ(JudgeParentHint(kDisk, wide), HintVerdict::kAccept) << "518 bytes";
  EXPECT_EQ(JudgeParentHint(kDisk, L"C:\\親" + wide.substr(3)), HintVerdict::kTooLong)
      << "520 bytes";
  // A relative hint that fits but whose resolved path would not.
  EXPECT_EQ(JudgeParentHint(kDisk, std::wstring(511, L'a') + L".vmdk"), HintVerdict::kMalformed);
}

TEST(ParentHint, IsRefusedWhenNoDiskCouldFollowIt) {
  const struct {
    const wchar_t* hint;
    HintVerdict verdict;
  } cases[] = {
      {L"..\\base\\b.vmdk", HintVerdict::kAccept},
      {L"D:\\b.vmdk", HintVerdict::kAccept},
      {L"", HintVerdict::kMalformed},
      {L"a:b.vmdk", HintVerdict::kMalformed},
      {L"C:\\a\\\\b.vmdk", HintVerdict::kMalformed},
      {L"b?.vmdk", HintVerdict::kMalformed},
      {L"..\\..\\..\\..\\b.vmdk", HintVerdict::kMalformed},
      {L"disk.vmdk", HintVerdict::kNamesItself},
      {L".\\DISK.VMDK", HintVerdict::kNamesItself},
      {L"C:\\vms\\child\\disk.vmdk", HintVerdict::kNamesItself},
      {L"\xD83D\xDE00.vmdk", HintVerdict::kNotConvertible},  // an emoji
  };
  // Beyond length, a hint is refused when it is empty or not a valid path, climbs above the drive,
  // resolves to the disk itself in any case or spelling, or holds a character with no Shift_JIS
  // form.
  for (const auto& c : cases) {
    EXPECT_EQ(JudgeParentHint(kDisk, c.hint), c.verdict) << WideToUtf8(c.hint);
  }
}

}  // namespace
}  // namespace qvt
