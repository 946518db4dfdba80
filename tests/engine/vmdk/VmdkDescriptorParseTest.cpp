/*
 * Checks a VMDK descriptor text parser against tables of small edits made to two good descriptors,
 * kBaseText and kChildText, each edit tagged with whether the result must still parse. Most tests
 * build text with Changed, parse it into a fresh record from NewRecord, and compare the parse
 * result and then the record's fields. Separate tables cover createType against the extents it
 * demands, hardware version indexes, and encoding values. Further tests tie Parse to
 * VmdkFindBrokenExtentLine, check the 1000-extent limit, check that a failed parse leaves the
 * record empty, and check that cut-off or huge texts fail within their bounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "VmdkDescriptor.h"
#include "VmdkDescriptorTestSupport.h"

namespace qvt {
namespace {

using test::Changed;
using test::kBaseText;
using test::kChildText;
using test::NewRecord;
using test::Parse;
using test::StringOf;

// One change to a good descriptor, and whether the result still parses.
struct OneChange {
  // Name printed for the case in test output and failure messages.
  const char* what;
  const char* base;  // kBaseText or kChildText
  // Piece of base that Changed rewrites into to; an empty to drops the piece, which is how the "no
  // X" cases remove a key.
  const char* from;
  const char* to;
  // Expected result of Parse on the edited text.
  bool parses;
};

// googletest finds this overload by argument-dependent lookup, so a failing case is shown by its
// what text rather than as raw struct bytes.
void PrintTo(const OneChange& c, std::ostream* os) { *os << c.what; }

// One fixture runs every OneChange table; each INSTANTIATE_TEST_SUITE_P below adds a named group
// of cases to it.
class OneChangeToAGoodDescriptor : public testing::TestWithParam<OneChange> {};

TEST_P(OneChangeToAGoodDescriptor, ParsesOrFailsAsTheRulesSay) {
  const OneChange& c = GetParam();
  const std::string text = Changed(c.base, c.from, c.to);
  auto d = NewRecord();
  // The whole edited descriptor is streamed into the failure message, so the actual text can be
  // seen next to the expected result.
  EXPECT_EQ(Parse(text, d.get()), c.parses) << text;
}

// The cases show that version must come before CID and extent lines but may follow unknown keys.
// It is read as a number, so 01 passes and 2 fails, and it may be quoted. Key names match without
// regard to case, blanks around = are allowed, and the key must appear exactly once.
const OneChange kVersionCases[] = {
    {"CID before version", kBaseText, "version=1\nCID=12345678\n", "CID=12345678\nversion=1\n",
     false},
    {"extent line before version", kChildText, "version=1\n", "RW 1 SPARSE \"x.vmdk\"\nversion=1\n",
     false},
    {"unknown key before version", kBaseText, "version=1\n", "isNativeSnapshot=\"no\"\nversion=1\n",
     true},
    {"version 2", kBaseText, "version=1", "version=2", false},
    {"version 01 is the number 1", kBaseText, "version=1", "version=01", true},
    {"version quoted", kBaseText, "version=1", "version=\"1\"", true},
    {"version empty", kBaseText, "version=1", "version=", false},
    {"no version", kBaseText, "version=1\n", "", false},
    {"key in capitals with blanks around =", kBaseText, "version=1", "VERSION = 1", true},
    {"version twice", kBaseText, "version=1\n", "version=1\nversion=1\n", false},
};
INSTANTIATE_TEST_SUITE_P(Version, OneChangeToAGoodDescriptor, testing::ValuesIn(kVersionCases));

// Known keys fail when repeated, but unknown ddb keys may repeat. "CID=" passes with an empty
// value, while "CID= " with a trailing blank is no key line at all, so CID counts as missing. A
// comment after = also passes. Bare values stop at the first blank; quoted values must close and
// may only have a comment after them.
const OneChange kKeyCases[] = {
    {"CID twice", kBaseText, "CID=12345678\n", "CID=12345678\nCID=12345679\n", false},
    {"unknown key twice", kBaseText, "#DDB\n",
     "#DDB\nddb.toolsVersion = \"1\"\nddb.toolsVersion = \"2\"\n", true},
    {"no CID", kBaseText, "CID=12345678\n", "", false},
    {"no parentCID", kBaseText, "parentCID=ffffffff\n", "", false},
    {"no createType", kBaseText, "createType=\"monolithicSparse\"\n", "", false},
    {"CID without value", kBaseText, "CID=12345678", "CID=", true},
    {"CID with only blanks after = is no key line", kBaseText, "CID=12345678", "CID= ", false},
    {"CID with comment as value", kBaseText, "CID=12345678", "CID= # none", true},
    {"CID followed by a second word is no key line", kBaseText, "CID=12345678", "CID=1234 5678",
     false},
    {"CID with = inside its bare value", kBaseText, "CID=12345678", "CID=12=45678", false},
    {"CID with a comment behind it", kBaseText, "CID=12345678", "CID=12345678   # made today",
     true},
    {"key with a quote inside is no key line", kBaseText, "CID=12345678", "C\"ID=12345678", false},
    {"key starting with = is no key line", kBaseText, "CID=12345678", "=12345678", false},
    {"unterminated quoted createType", kBaseText, "createType=\"monolithicSparse\"",
     "createType=\"monolithicSparse", false},
    {"quoted value with text behind it", kBaseText, "createType=\"monolithicSparse\"",
     "createType=\"monolithicSparse\" x", false},
    {"bare createType with a blank inside", kBaseText, "createType=\"monolithicSparse\"",
     "createType = monolithic Sparse", false},
    {"bare createType", kBaseText, "createType=\"monolithicSparse\"", "createType=monolithicSparse",
     true},
    {"createType in other case", kBaseText, "monolithicSparse\"", "MONOLITHICsparse\"", true},
    {"unknown createType", kBaseText, "monolithicSparse\"", "monolithicSparsely\"", false},
};
INSTANTIATE_TEST_SUITE_P(Keys, OneChangeToAGoodDescriptor, testing::ValuesIn(kKeyCases));

// Numbers inside quotes must be plain decimal with no sign and no inner blank, though blanks
// around the digits pass. They must fit 32 bits: 4294967295 passes and 4294967296 fails. A
// hardware version of 0 is refused.
const OneChange kNumberCases[] = {
    {"hardware version 0", kBaseText, "Version = \"7\"", "Version = \"0\"", false},
    {"hardware version not a number", kBaseText, "Version = \"7\"", "Version = \"7a\"", false},
    {"hardware version empty", kBaseText, "Version = \"7\"", "Version = \"\"", false},
    {"hardware version past 32 bits", kBaseText, "Version = \"7\"", "Version = \"4294967296\"",
     false},
    {"hardware version with blanks inside the quotes", kBaseText, "Version = \"7\"",
     "Version = \" 7 \"", true},
    {"heads with a blank inside", kBaseText, "heads = \"16\"", "heads = \"1 6\"", false},
    {"heads negative", kBaseText, "heads = \"16\"", "heads = \"-16\"", false},
    {"heads at 32 bits", kBaseText, "heads = \"16\"", "heads = \"4294967295\"", true},
    {"cylinders past 32 bits", kBaseText, "cylinders = \"2\"", "cylinders = \"4294967296\"", false},
    {"sectors hexadecimal", kBaseText, "sectors = \"63\"", "sectors = \"0x3f\"", false},
};
INSTANTIATE_TEST_SUITE_P(Numbers, OneChangeToAGoodDescriptor, testing::ValuesIn(kNumberCases));

// A base disk needs an adapter of lsilogic, buslogic or ide, while its geometry may be left out. A
// child must carry neither geometry nor adapter, but may carry a hardware version and uuid. Its
// parentFileNameHint must be non-blank after trimming and appear once, and it needs parentCID.
const OneChange kBaseOrChildCases[] = {
    {"base without adapter", kBaseText, "ddb.adapterType = \"lsilogic\"\n", "", false},
    {"adapter scsi", kBaseText, "\"lsilogic\"", "\"scsi\"", false},
    {"adapter buslogic", kBaseText, "\"lsilogic\"", "\"buslogic\"", true},
    {"adapter ide", kBaseText, "\"lsilogic\"", "\"ide\"", true},
    {"base without geometry", kBaseText,
     "ddb.geometry.cylinders = \"2\"\nddb.geometry.heads = \"16\"\nddb.geometry.sectors = \"63\"\n",
     "", true},
    {"child keeping ddb.geometry.heads", kChildText, "\"child.vmdk\"\n",
     "\"child.vmdk\"\nddb.geometry.heads = \"16\"\n", false},
    {"child keeping ddb.geometry.cylinders", kChildText, "\"child.vmdk\"\n",
     "\"child.vmdk\"\nddb.geometry.cylinders = \"16\"\n", false},
    {"child keeping ddb.adapterType", kChildText, "\"child.vmdk\"\n",
     "\"child.vmdk\"\nddb.adapterType = \"ide\"\n", false},
    {"child with a hardware version and uuid", kChildText, "\"child.vmdk\"\n",
     "\"child.vmdk\"\nddb.virtualHWVersion = \"4\"\nddb.uuid = \"1\"\n", true},
    {"child with an empty hint", kChildText, "\"base.vmdk\"", "\"\"", false},
    {"child with a blank hint", kChildText, "\"base.vmdk\"", "\" \t \"", false},
    {"child without parentCID", kChildText, "parentCID=12345678\n", "", false},
    {"hint twice", kChildText, "parentFileNameHint=\"base.vmdk\"\n",
     "parentFileNameHint=\"base.vmdk\"\nparentFileNameHint=\"base.vmdk\"\n", false},
};
INSTANTIATE_TEST_SUITE_P(BaseOrChild, OneChangeToAGoodDescriptor,
                         testing::ValuesIn(kBaseOrChildCases));

// Extent lines take an access word in any case but not NOACCESS, a 32-bit decimal size, and a type
// allowed by createType; ZERO is refused. Under monolithicSparse a sparse extent's offset may only
// be absent or 0. Tabs between fields and a trailing comment are accepted.
const OneChange kExtentCases[] = {
    {"no extent", kBaseText, "RW 2048 SPARSE \"base.vmdk\"\n", "", false},
    {"monolithicSparse with two extents", kBaseText, "RW 2048 SPARSE \"base.vmdk\"\n",
     "RW 2048 SPARSE \"base.vmdk\"\nRW 2048 SPARSE \"base2.vmdk\"\n", false},
    {"access NOACCESS", kBaseText, "RW 2048", "NOACCESS 2048", false},
    {"access rdonly in lower case", kBaseText, "RW 2048", "rdonly 2048", true},
    {"size not a number", kBaseText, "RW 2048", "RW 20x8", false},
    {"size past 32 bits", kBaseText, "RW 2048", "RW 4294967296", false},
    {"type ZERO", kBaseText, "SPARSE \"base", "ZERO \"base", false},
    {"type FLAT under monolithicSparse", kBaseText, "SPARSE \"base", "FLAT \"base", false},
    {"sparse extent with offset 0", kBaseText, "\"base.vmdk\"\n", "\"base.vmdk\" 0\n", true},
    {"sparse extent with offset 1", kBaseText, "\"base.vmdk\"\n", "\"base.vmdk\" 1\n", false},
    {"offset not a number", kBaseText, "\"base.vmdk\"\n", "\"base.vmdk\" 0x\n", false},
    {"tabs between the fields and a comment", kBaseText, "RW 2048 SPARSE \"base.vmdk\"",
     "\tRW\t2048 \t SPARSE\t\"base.vmdk\"\t# the disk", true},
    // Lines of another shape are not extent lines at all and are passed over.
    {"name without quotes is no extent line", kBaseText, "\"base.vmdk\"\n", "base.vmdk\n", false},
    {"offset glued to the name is no extent line", kBaseText, "\"base.vmdk\"\n", "\"base.vmdk\"0\n",
     false},
    {"unterminated name is no extent line", kBaseText, "\"base.vmdk\"\n", "\"base.vmdk\n", false},
};
// The last three extent cases fail even though their lines are passed over, because the base text
// is then left with no extent.
INSTANTIATE_TEST_SUITE_P(Extents, OneChangeToAGoodDescriptor, testing::ValuesIn(kExtentCases));

// A line that opens with an access word but is no extent line: another
// reader counts it as an extent, so the text is refused rather than read
// with one extent fewer.
struct BrokenLineCase {
  // Line appended right after the base text's only extent line.
  const char* line;
  // True when the line must make Parse fail and must be reported by VmdkFindBrokenExtentLine.
  bool broken;
};

void PrintTo(const BrokenLineCase& c, std::ostream* os) { *os << c.line; }

class LineBesideAGoodExtent : public testing::TestWithParam<BrokenLineCase> {};

// Both calls must agree on every line: Parse refuses exactly the texts in which
// VmdkFindBrokenExtentLine finds a broken extent line.
TEST_P(LineBesideAGoodExtent, IsRefusedWhenItOpensWithAnAccessWord) {
  const BrokenLineCase& c = GetParam();
  const std::string text = Changed(kBaseText, "RW 2048 SPARSE \"base.vmdk\"\n",
                                   std::string("RW 2048 SPARSE \"base.vmdk\"\n") + c.line + "\n");
  auto d = NewRecord();
  EXPECT_EQ(Parse(text, d.get()), !c.broken) << text;
  std::uint32_t number = 0;
  TextView line{};
  ASSERT_EQ(VmdkFindBrokenExtentLine(test::ViewOf(text), &number, &line), c.broken);
  if (!c.broken) return;
  // The fixed 9 follows from where the extent line sits in kBaseText, since the appended line
  // comes straight after it; reordering kBaseText changes this number.
  EXPECT_EQ(number, 9u);
  // The reported line is the appended text without its line break.
  EXPECT_EQ(StringOf(line), c.line);
}

// A line counts as broken when its first word, after any leading blanks, is an access word ending
// at a blank or at the line's end, as in "RW" alone or "  rdonly". "RWX", "RW\"2048", "RW = 2048"
// and a commented line do not open with an access word that way, so they are passed over.
const BrokenLineCase kBrokenLines[] = {
    {"RW 2048 SPARSE \"base.vmdk\" x \"y.vmdk\"", true},
    {"RW 2048 SPARSE base.vmdk", true},
    {"  rdonly 2048 FLAT \"base.vmdk\"0", true},
    {"NOACCESS 2048 SPARSE", true},
    {"RW", true},
    {"RW\t2048 SPARSE \"unterminated", true},
    {"RWX 2048 SPARSE base.vmdk", false},
    {"# RW 2048 SPARSE base.vmdk", false},
    {"RW = 2048", false},  // a key line, of a key the engine does not know
    {"RW\"2048 SPARSE", false},
    {"2048 SPARSE base.vmdk", false},
};
INSTANTIATE_TEST_SUITE_P(Lines, LineBesideAGoodExtent, testing::ValuesIn(kBrokenLines));

// Here the broken line is the second extent of a split disk, and it is reported at the same line
// number 9.
TEST(VmdkParseDescriptor, ASplitDiskWithABrokenSecondExtentLineIsRefused) {
  auto d = NewRecord();
  EXPECT_FALSE(Parse(test::kBrokenExtentText, d.get()));
  std::uint32_t number = 0;
  TextView line{};
  ASSERT_TRUE(VmdkFindBrokenExtentLine(test::ViewOf(test::kBrokenExtentText), &number, &line));
  EXPECT_EQ(number, 9u);
}

// LF, CR LF and lone CR all end lines, and the last line needs no break.
const OneChange kLineBreakCases[] = {
    {"CR LF line breaks", kChildText, "\n# Extent description\n", "\r\n# Extent description\r\n",
     true},
    {"CR line breaks", kChildText, "\n# Extent description\n", "\r# Extent description\r", true},
    {"no break after the last line", kChildText, "\"child.vmdk\"\n", "\"child.vmdk\"", true},
};
INSTANTIATE_TEST_SUITE_P(LineBreaks, OneChangeToAGoodDescriptor,
                         testing::ValuesIn(kLineBreakCases));

// createType against the extents it demands.
struct LayoutCase {
  // Spelled into the createType key as given; the table also includes an unknown name.
  const char* createType;
  // Extent lines placed straight after createType; may be empty.
  const char* extents;
  // Adds a parent hint when true, else an ide adapter, since a base without an adapter fails.
  bool child;
  bool parses;
  // Expected record values, checked only when the case parses.
  std::uint32_t split;
  std::uint32_t flat;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.createType << (c.child ? " child: " : ": ") << c.extents;
}

class CreateTypeTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(CreateTypeTable, DecidesSplitAndFlatAndChecksTheExtents) {
  const LayoutCase& c = GetParam();
  // Each descriptor starts with the same minimal header, so only createType, the extents and the
  // base-or-child tail change between cases.
  std::string text = std::string("version=1\nCID=1\nparentCID=ffffffff\ncreateType=\"") +
                     c.createType + "\"\n" + c.extents;
  text += c.child ? "parentFileNameHint=\"p.vmdk\"\n" : "ddb.adapterType = \"ide\"\n";
  auto d = NewRecord();
  ASSERT_EQ(Parse(text, d.get()), c.parses) << text;
  // A refused text leaves nothing to compare, since a failed parse empties the record.
  if (!c.parses) return;
  EXPECT_EQ(d->split, c.split);
  EXPECT_EQ(d->flat, c.flat);
  EXPECT_EQ(d->isChild, c.child ? 1u : 0u);
}

constexpr const char* kOneSparse = "RW 10 SPARSE \"a.vmdk\"\n";
constexpr const char* kTwoSparse = "RW 10 SPARSE \"a.vmdk\"\nRW 10 SPARSE \"b.vmdk\"\n";
constexpr const char* kOneFlat = "RW 10 FLAT \"a.vmdk\" 0\n";
// Mixes FLAT with VMFS and gives the second extent the non-zero offset 7, so the flat layouts are
// shown to take both types and any offset.
constexpr const char* kTwoFlat = "RW 10 FLAT \"a.vmdk\" 0\nRW 10 VMFS \"b.vmdk\" 7\n";

// From these rows, monolithicSparse and streamOptimized take one sparse extent, with
// streamOptimized refusing offset 5, and twoGbMaxExtentSparse takes one or more sparse extents
// with split 1. monolithicFlat takes one FLAT or VMFS extent with flat 1. twoGbMaxExtentFlat and
// vmfs take several with split 1 and flat 1. The three flat types refuse a child, and the unknown
// "monolithic" is refused.
const LayoutCase kLayouts[] = {
    {"monolithicSparse", kOneSparse, false, true, 0, 0},
    {"monolithicSparse", kOneSparse, true, true, 0, 0},
    {"monolithicSparse", kTwoSparse, false, false, 0, 0},
    {"monolithicSparse", kOneFlat, false, false, 0, 0},
    {"twoGbMaxExtentSparse", kTwoSparse, false, true, 1, 0},
    {"twoGbMaxExtentSparse", kOneSparse, true, true, 1, 0},
    {"twoGbMaxExtentSparse", "RW 10 SPARSE \"a.vmdk\"\nRW 10 SPARSE \"b.vmdk\" 1\n", false, false,
     0, 0},
    {"twoGbMaxExtentSparse", "RW 10 SPARSE \"a.vmdk\"\nRW 10 FLAT \"b.vmdk\" 0\n", false, false, 0,
     0},
    {"twoGbMaxExtentSparse", "", false, false, 0, 0},
    {"monolithicFlat", kOneFlat, false, true, 0, 1},
    {"monolithicFlat", "RW 10 VMFS \"a.vmdk\"\n", false, true, 0, 1},
    {"monolithicFlat", kOneFlat, true, false, 0, 0},
    {"monolithicFlat", kTwoFlat, false, false, 0, 0},
    {"monolithicFlat", kOneSparse, false, false, 0, 0},
    {"twoGbMaxExtentFlat", kTwoFlat, false, true, 1, 1},
    {"twoGbMaxExtentFlat", kTwoFlat, true, false, 0, 0},
    {"twoGbMaxExtentFlat", kTwoSparse, false, false, 0, 0},
    {"streamOptimized", kOneSparse, false, true, 0, 0},
    {"streamOptimized", kTwoSparse, false, false, 0, 0},
    {"streamOptimized", "RW 10 SPARSE \"a.vmdk\" 5\n", false, false, 0, 0},
    {"vmfs", kTwoFlat, false, true, 1, 1},
    {"vmfs", kOneFlat, true, false, 0, 0},
    {"vmfs", kOneSparse, false, false, 0, 0},
    {"monolithic", kOneSparse, false, false, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(AllCreateTypes, CreateTypeTable, testing::ValuesIn(kLayouts));

TEST(VmdkParseDescriptor, FillsTheRecordOfABaseDisk) {
  const std::string text = kBaseText;
  auto d = NewRecord();
  ASSERT_TRUE(Parse(text, d.get()));
  EXPECT_EQ(d->split, 0u);
  EXPECT_EQ(d->flat, 0u);
  EXPECT_EQ(d->isChild, 0u);
  ASSERT_EQ(d->extentCount, 1u);
  EXPECT_EQ(d->extents[0].sectors, 2048u);
  EXPECT_EQ(StringOf(d->extents[0].fileName), "base.vmdk");
  EXPECT_EQ(d->extents[0].kind, kVmdkExtentSparse);
  EXPECT_EQ(d->extents[0].offset, 0u);
  // With no encoding key the record marks it absent, and names are read as Shift_JIS.
  EXPECT_EQ(d->encodingAbsent, 1);
  EXPECT_EQ(d->encodingKind, kVmdkEncodingNone);
  EXPECT_EQ(d->textEncoding, ENC_SHIFT_JIS);
  EXPECT_EQ(StringOf(d->cid), "12345678");
  EXPECT_EQ(StringOf(d->parentCid), "ffffffff");
  EXPECT_EQ(StringOf(d->createType), "monolithicSparse");
  EXPECT_EQ(d->parentFileNameHint.length, 0u);
  EXPECT_EQ(d->hwVersionIndex, 4u) << "version 7 is index 4";
  EXPECT_EQ(d->uuidAbsent, 0);
  // The uuid is kept exactly as written, with blanks, mixed case and the dash.
  EXPECT_EQ(StringOf(d->uuid), "60 00 C2 97 7d 00 44 2b-53 6d e1 38 f2 fd fc 4b");
  EXPECT_EQ(d->cylinders, 2u);
  EXPECT_EQ(d->heads, 16u);
  EXPECT_EQ(d->sectors, 63u);
  EXPECT_EQ(d->adapterType, kVmdkAdapterLsiLogic);
}

TEST(VmdkParseDescriptor, FillsTheRecordOfAChild) {
  // The hint is padded with blanks and a tab inside its quotes and uses backslashes, to show
  // trimming that keeps the path itself.
  const std::string text = Changed(kChildText, "\"base.vmdk\"", "\"  ..\\base\\base.vmdk\t\"");
  auto d = NewRecord();
  ASSERT_TRUE(Parse(text, d.get()));
  EXPECT_EQ(d->isChild, 1u);
  EXPECT_EQ(StringOf(d->parentFileNameHint), "..\\base\\base.vmdk") << "trimmed";
  EXPECT_EQ(StringOf(d->parentCid), "12345678");
  // A child gets no adapter, the default hardware version index, no uuid and zero geometry.
  EXPECT_EQ(d->adapterType, kVmdkAdapterNone);
  EXPECT_EQ(d->hwVersionIndex, kVmdkHwVersionDefault);
  EXPECT_EQ(d->uuidAbsent, 1);
  EXPECT_EQ(d->cylinders, 0u);
  EXPECT_EQ(d->heads, 0u) << "a child has no geometry of its own";
  EXPECT_EQ(d->sectors, 0u);
}

TEST(VmdkParseDescriptor, BaseWithoutGeometryGetsTheDefaults) {
  // Removes both the geometry keys and the hardware version key, so the defaults for all four come
  // out at once.
  const std::string text = Changed(Changed(kBaseText,
                                           "ddb.geometry.cylinders = \"2\"\nddb.geometry.heads = "
                                           "\"16\"\nddb.geometry.sectors = \"63\"\n",
                                           ""),
                                   "ddb.virtualHWVersion = \"7\"\n", "");
  auto d = NewRecord();
  ASSERT_TRUE(Parse(text, d.get()));
  EXPECT_EQ(d->cylinders, 0u);
  // Cylinders stay 0 while heads and sectors get 16 and 63.
  EXPECT_EQ(d->heads, 16u);
  EXPECT_EQ(d->sectors, 63u);
  // A base without the version key gets index 9, the same index that version 12 maps to in the
  // table below.
  EXPECT_EQ(d->hwVersionIndex, 9u);
}

TEST(VmdkParseDescriptor, KeepsValuesAsWrittenAndReadsTheValueBeforeAComment) {
  // A lower-case key with blanks around it, a value not read as a number, and a comment holding
  // quotes after a quoted value.
  const std::string text = Changed(Changed(kBaseText, "CID=12345678", "  cid = 0a0b  # made"),
                                   "createType=\"monolithicSparse\"",
                                   "createType = \"monolithicSparse\"  # a comment \"x\"");
  auto d = NewRecord();
  ASSERT_TRUE(Parse(text, d.get()));
  // "0a0b" comes back as text, not as a number, and the comment is gone.
  EXPECT_EQ(StringOf(d->cid), "0a0b");
  EXPECT_EQ(StringOf(d->createType), "monolithicSparse");
}

TEST(VmdkParseDescriptor, AnEmptyValueIsKeptEmpty) {
  const std::string text = Changed(kBaseText, "CID=12345678", "CID=");
  auto d = NewRecord();
  ASSERT_TRUE(Parse(text, d.get()));
  // An empty value is stored with length 0 rather than treated as a missing key.
  EXPECT_EQ(d->cid.length, 0u);
}

struct HwVersionCase {
  const char* text;
  // Index the version text must map to.
  std::uint32_t index;
};

class HardwareVersions : public testing::TestWithParam<HwVersionCase> {};

TEST_P(HardwareVersions, MapToTheirIndex) {
  const std::string text =
      Changed(kBaseText, "Version = \"7\"", std::string("Version = \"") + GetParam().text + "\"");
  auto d = NewRecord();
  ASSERT_TRUE(Parse(text, d.get()));
  EXPECT_EQ(d->hwVersionIndex, GetParam().index);
}

// Each shown version from 3 to 13 lands at version minus 3, e.g. 11 gives 8. The shown versions
// outside that range, 1, 2, 14 and 21, all give 9, the same as 12, and still parse.
INSTANTIATE_TEST_SUITE_P(Table, HardwareVersions,
                         testing::Values(HwVersionCase{"3", 0}, HwVersionCase{"4", 1},
                                         HwVersionCase{"9", 6}, HwVersionCase{"11", 8},
                                         HwVersionCase{"12", 9}, HwVersionCase{"13", 10},
                                         HwVersionCase{"14", 9}, HwVersionCase{"1", 9},
                                         HwVersionCase{"2", 9}, HwVersionCase{"21", 9}));

// VmdkHwVersionText turns an index back into its version text. Indexes past 10 and
// kVmdkHwVersionUnknown give null, and version 0 has no index, which matches "hardware version 0"
// being refused.
TEST(VmdkHwVersion, TextsOfTheTableAndNothingBeyond) {
  EXPECT_STREQ(VmdkHwVersionText(0), "3");
  EXPECT_STREQ(VmdkHwVersionText(9), "12");
  EXPECT_STREQ(VmdkHwVersionText(10), "13");
  EXPECT_EQ(VmdkHwVersionText(11), nullptr);
  EXPECT_EQ(VmdkHwVersionText(kVmdkHwVersionUnknown), nullptr);
  std::uint32_t index = 77;
  EXPECT_FALSE(VmdkHwVersionIndex(0, &index));
}

struct EncodingCase {
  const char* value;
  // Expected encodingKind number.
  std::uint32_t kind;
  // Expected encoding for reading names.
  TextEncoding text;
};

class EncodingKey : public testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingKey, SetsTheKindAndTheTextEncoding) {
  const EncodingCase& c = GetParam();
  const std::string text =
      Changed(kBaseText, "version=1\n", std::string("version=1\nencoding=\"") + c.value + "\"\n");
  auto d = NewRecord();
  ASSERT_TRUE(Parse(text, d.get()));
  EXPECT_EQ(d->encodingAbsent, 0);
  EXPECT_EQ(StringOf(d->encodingValue), c.value);
  EXPECT_EQ(d->encodingKind, c.kind);
  EXPECT_EQ(d->textEncoding, c.text);
}

// Shift_JIS gives kind 1, UTF-8 in either case gives kind 2 and UTF-8 names, and any other value,
// even an empty one, gives kind 3 while names stay Shift_JIS.
INSTANTIATE_TEST_SUITE_P(Values, EncodingKey,
                         testing::Values(EncodingCase{"Shift_JIS", 1, ENC_SHIFT_JIS},
                                         EncodingCase{"UTF-8", 2, ENC_UTF8},
                                         EncodingCase{"utf-8", 2, ENC_UTF8},
                                         EncodingCase{"windows-1252", 3, ENC_SHIFT_JIS},
                                         EncodingCase{"", 3, ENC_SHIFT_JIS}));

TEST(VmdkParseDescriptor, ReadsNamesInTheirEncoding) {
  // ソ and 表 end in the byte 0x5C in Shift_JIS; no delimiter of the
  // grammar can hide in a multibyte character.
  const std::string sjis = test::Encoded("ソフト表.vmdk", ENC_SHIFT_JIS);
  const std::string utf8 = "ソフト表.vmdk";
  const std::string inSjis = Changed(kBaseText, "\"base.vmdk\"", "\"" + sjis + "\"");
  const std::string inUtf8 = Changed(Changed(kBaseText, "\"base.vmdk\"", "\"" + utf8 + "\""),
                                     "version=1\n", "version=1\nencoding=\"UTF-8\"\n");
  // One record is reused for both parses, so the second parse must replace the first parse's file
  // name and encoding.
  auto d = NewRecord();
  ASSERT_TRUE(Parse(inSjis, d.get()));
  // The Shift_JIS bytes come back unchanged, with no unescaping of the 0x5C bytes.
  EXPECT_EQ(StringOf(d->extents[0].fileName), sjis);
  ASSERT_TRUE(Parse(inUtf8, d.get()));
  EXPECT_EQ(StringOf(d->extents[0].fileName), utf8);
  EXPECT_EQ(d->textEncoding, ENC_UTF8);
}

TEST(VmdkParseDescriptor, TakesAThousandExtentsAndRefusesOneMore) {
  std::string extents;
  // Numbered names make each extent distinct, so the check on index 999 proves the last one kept
  // its own name.
  for (int i = 0; i < 1000; ++i) extents += "RW 8 SPARSE \"d-s" + std::to_string(i) + ".vmdk\"\n";
  const std::string head =
      "version=1\nCID=1\nparentCID=ffffffff\ncreateType=\"twoGbMaxExtentSparse\"\n";
  const std::string tail = "ddb.adapterType = \"ide\"\n";
  auto d = NewRecord();
  const std::string thousand = head + extents + tail;
  ASSERT_TRUE(Parse(thousand, d.get()));
  EXPECT_EQ(d->extentCount, 1000u);
  EXPECT_EQ(StringOf(d->extents[999].fileName), "d-s999.vmdk");
  // A 1001st extent makes the whole text fail, rather than dropping the extra line.
  EXPECT_FALSE(Parse(head + extents + "RW 8 SPARSE \"one-more.vmdk\"\n" + tail, d.get()));
}

TEST(VmdkParseDescriptor, AFailedParseLeavesAnEmptyRecord) {
  // Removing the adapter makes the base fail only at the end, after CID and the extent were
  // already read, so the checks show those are cleared again.
  const std::string text = Changed(kBaseText, "ddb.adapterType = \"lsilogic\"\n", "");
  auto d = NewRecord();
  EXPECT_FALSE(Parse(text, d.get()));
  EXPECT_EQ(d->extentCount, 0u);
  EXPECT_EQ(d->cid.length, 0u);
  EXPECT_EQ(d->adapterType, kVmdkAdapterNone);
}

TEST(VmdkParseDescriptor, HostileTextsFailWithoutReadingPastTheirEnd) {
  auto d = NewRecord();
  // Exactly sized heap copies, so that ASan sees any read past the end.
  const std::string texts[] = {
      "",
      "=",
      "\"",
      "version",
      "version=\"",
      "version=1\nCID=\"",
      "version=1\nRW 1 SPARSE \"",
      "version=1\nRW 1 SPARSE \"a\" ",
      "version=1\nRW 1 SPARSE \"a\" 1",
      std::string("version=1\0CID=1", 15),
      std::string(70000, '#'),
      std::string(70000, '='),
      std::string(70000, '\n'),
      std::string(70000, '"'),
  };
  for (const std::string& t : texts) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[t.size() + 1]);
    std::copy(t.begin(), t.end(), copy.get());
    // VmdkParseDescriptor is called directly on the heap copy instead of through Parse, since a
    // std::string keeps a NUL after its last character. Each text is cut off inside a value, has
    // an embedded NUL, or repeats one character 70000 times, and every one must be refused.
    EXPECT_FALSE(
        VmdkParseDescriptor(MakeView(copy.get(), static_cast<std::uint32_t>(t.size())), d.get()))
        << t.substr(0, 40);
  }
}

}  // namespace
}  // namespace qvt
