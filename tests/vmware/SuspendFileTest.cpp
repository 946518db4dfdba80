#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "SuspendFile.h"
#include "TempFolder.h"
#include "VmssBuilder.h"

namespace qvt {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string ToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// --- Splitting the block into lines ---

struct SplitCase {
  const char* name;
  std::string block;  // exactly the block's bytes
  bool splits;
  Lines lines;
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsOrRefuses) {
  const SplitCase& c = GetParam();
  const Lines before{"untouched"};
  Lines lines = before;
  EXPECT_EQ(SplitSuspendConfigLines(ToBytes(c.block), &lines), c.splits);
  EXPECT_EQ(lines, c.splits ? c.lines : before);
}

const SplitCase kSplitCases[] = {
    {"CrLf", std::string("a = \"1\"\r\nb = \"2\"\r\n\0\0", 20), true,
     {"a = \"1\"\r\n", "b = \"2\"\r\n"}},
    {"Lf", std::string("a\nb\n\0", 5), true, {"a\n", "b\n"}},
    {"Cr", std::string("a\rb\r\0", 5), true, {"a\r", "b\r"}},
    {"LfThenCrAreTwoEnds", std::string("a\n\rb\0", 5), true, {"a\n", "\r", "b"}},
    {"LoneCrAtBlockEnd", "a\nb\r", true, {"a\n", "b\r"}},
    {"CrLfAtBlockEnd", "a\r\n", true, {"a\r\n"}},
    {"TabIsText", std::string("a\t= \"1\"\n\0", 10), true, {"a\t= \"1\"\n"}},
    {"ControlByteRefused", std::string("a\x01\n\0", 4), false, {}},
    {"EscapeRefused", std::string("a\x1b\n\0", 4), false, {}},
    {"DeleteAndHighSingleBytesAreText", std::string("\x7f\xa0\xb1\xdf\xf0\xfc\n\0", 8), true,
     {"\x7f\xa0\xb1\xdf\xf0\xfc\n"}},
    {"ShiftJisPairs", std::string("x = \"\x82\xa0\x95\x5c\xe0\x40\xef\xfc\"\r\n\0", 16), true,
     {"x = \"\x82\xa0\x95\x5c\xe0\x40\xef\xfc\"\r\n"}},
    {"TrailBelowRangeRefused", std::string("\x82\x3f\n\0", 4), false, {}},
    {"TrailAboveRangeRefused", std::string("\x9f\xfd\n\0", 4), false, {}},
    {"TrailNulRefused", std::string("\xe0\0\0", 3), false, {}},
    {"LeadCutByBlockEnd", "ab\n\x82", false, {}},
    // The byte after a lead is its trail: a line end there is not a line end.
    {"LfAfterLeadIsNoLineEnd", std::string("a\x82\nb\n\0", 6), false, {}},
    {"CrAfterLeadIsNoLineEnd", std::string("a\x82\rb\r\0", 6), false, {}},
    {"NulEndsText", std::string("a\nb\0c\n\x01", 7), true, {"a\n", "b"}},
    {"NulAfterLineEnd", std::string("a\n\0\x01\x82", 5), true, {"a\n"}},
    {"NulFirst", std::string("\0a\n", 3), true, {}},
    {"EmptyBlock", "", true, {}},
    {"LastLineRunsToBlockEnd", "a\nbc", true, {"a\n", "bc"}},
};

INSTANTIATE_TEST_SUITE_P(Blocks, SplitTest, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& param) {
                           return std::string(param.param.name);
                         });

// --- Packing lines into the block ---

TEST(PackSuspendConfigLinesTest, TextAsLongAsTheBlockFailsOneByteShorterFits) {
  const Lines lines{"ab\r\n", "cd\n"};  // 7 bytes
  const Bytes before{9, 9};
  Bytes block = before;
  EXPECT_FALSE(PackSuspendConfigLines(lines, 7, &block));
  EXPECT_EQ(block, before);
  EXPECT_FALSE(PackSuspendConfigLines(lines, 6, &block));
  EXPECT_EQ(block, before);

  ASSERT_TRUE(PackSuspendConfigLines(lines, 8, &block));
  EXPECT_EQ(ToText(block), std::string("ab\r\ncd\n\0", 8));
  ASSERT_TRUE(PackSuspendConfigLines(lines, 12, &block));
  EXPECT_EQ(ToText(block), std::string("ab\r\ncd\n\0\0\0\0\0", 12));
}

TEST(PackSuspendConfigLinesTest, ALineThatAloneFillsTheBlockFails) {
  Bytes block;
  EXPECT_FALSE(PackSuspendConfigLines({"abcd"}, 4, &block));
  EXPECT_FALSE(PackSuspendConfigLines({""}, 0, &block));
  ASSERT_TRUE(PackSuspendConfigLines({}, 3, &block));
  EXPECT_EQ(block, Bytes(3, 0));
}

TEST(PackSuspendConfigLinesTest, PackedTextSplitsBackIntoTheSameLines) {
  const Lines lines{"a = \"\x82\xa0\"\r\n", "b\n", "c\r"};
  Bytes block;
  ASSERT_TRUE(PackSuspendConfigLines(lines, 64, &block));
  Lines back;
  ASSERT_TRUE(SplitSuspendConfigLines(block, &back));
  EXPECT_EQ(back, lines);
}

// --- Reading the block from a suspend file ---

constexpr std::size_t kTableAt = kVmssHeaderBytes;
constexpr std::size_t kEntryOffsetAt = 64;
constexpr std::size_t kEntrySizeAt = 72;

std::size_t EntryAt(std::size_t index) { return kTableAt + index * kVmssEntryBytes; }
std::uint64_t GroupOffset(const Bytes& file, std::size_t index) {
  return ReadLE64(file.data() + EntryAt(index) + kEntryOffsetAt);
}
void SetGroupName(Bytes* file, std::size_t index, const std::string& name) {
  std::uint8_t* field = file->data() + EntryAt(index);
  std::fill(field, field + kVmssGroupNameBytes, 0);
  std::copy(name.begin(), name.end(), field);
}

const std::string kConfigText = "config.version = \"8\"\r\nnvram = \"base.nvram\"\r\n";

class ReadSuspendConfigTest : public testing::Test {
 protected:
  test::TempFolder folder;

  std::wstring Write(const Bytes& file) { return folder.WriteFile(L"base.vmss", ToText(file)); }
};

TEST_F(ReadSuspendConfigTest, ReadsTheSnapshotBlockAndItsOffset) {
  const Bytes file = test::SimpleVmss(kConfigText, 256);
  SuspendConfigBlock block;
  ASSERT_TRUE(ReadSuspendConfig(Write(file), &block));
  // SimpleVmss puts "Snapshot" second.
  EXPECT_EQ(block.offset, GroupOffset(file, 1) + kVmssConfigHeadBytes);
  ASSERT_EQ(block.bytes.size(), 256u);
  EXPECT_EQ(ToText(block.bytes), kConfigText + std::string(256 - kConfigText.size(), '\0'));
  EXPECT_TRUE(std::equal(block.bytes.begin(), block.bytes.end(), file.begin() + block.offset));
}

TEST_F(ReadSuspendConfigTest, TakesTheFirstGroupNamedExactlySnapshot) {
  const Bytes file = test::BuildVmss({
      {"Snapshot2", test::SnapshotGroupData("wrong = \"2\"\n", 32)},
      {"Snapsho", test::SnapshotGroupData("wrong = \"7\"\n", 32)},
      {"snapshot", test::SnapshotGroupData("wrong = \"lower\"\n", 32)},
      {"Snapshot", test::SnapshotGroupData("right = \"1\"\n", 32)},
      {"Snapshot", test::SnapshotGroupData("later = \"1\"\n", 32)},
  });
  SuspendConfigBlock block;
  ASSERT_TRUE(ReadSuspendConfig(Write(file), &block));
  EXPECT_EQ(block.offset, GroupOffset(file, 3) + kVmssConfigHeadBytes);
  Lines lines;
  ASSERT_TRUE(SplitSuspendConfigLines(block.bytes, &lines));
  EXPECT_EQ(lines, Lines{"right = \"1\"\n"});
}

TEST_F(ReadSuspendConfigTest, AcceptsTheLargestAndTheEmptyBlock) {
  SuspendConfigBlock block;
  ASSERT_TRUE(ReadSuspendConfig(Write(test::SimpleVmss(kConfigText, kVmssConfigLimit)), &block));
  EXPECT_EQ(block.bytes.size(), kVmssConfigLimit);

  // A block that ends exactly at the end of the file.
  const Bytes last = test::BuildVmss({{"Snapshot", test::SnapshotGroupData("", 0)}});
  ASSERT_TRUE(ReadSuspendConfig(Write(last), &block));
  EXPECT_TRUE(block.bytes.empty());
  EXPECT_EQ(block.offset, last.size());
}

struct BadFile {
  const char* name;
  std::function<Bytes()> make;
};

Bytes Good() { return test::SimpleVmss(kConfigText, 64); }
Bytes Patched(const std::function<void(Bytes*)>& patch) {
  Bytes file = Good();
  patch(&file);
  return file;
}
Bytes GoodCut(std::size_t size) {
  Bytes file = Good();
  file.resize(size);
  return file;
}
std::size_t HeadAt(const Bytes& file) { return static_cast<std::size_t>(GroupOffset(file, 1)); }
void SetSnapshotOffset(Bytes* file, std::uint64_t offset) {
  WriteLE64(file->data() + EntryAt(1) + kEntryOffsetAt, offset);
}

const BadFile kBadFiles[] = {
    {"Empty", [] { return Bytes(); }},
    {"HeaderCut", [] { return GoodCut(11); }},
    {"BadMagic", [] { return Patched([](Bytes* f) { (*f)[3] ^= 0x01; }); }},
    {"WordNot8", [] { return Patched([](Bytes* f) { WriteLE32(f->data() + 4, 9); }); }},
    {"Count128",
     [] {
       Bytes file = Patched([](Bytes* f) { WriteLE32(f->data() + 8, kVmssGroupLimit); });
       file.resize(file.size() + 128 * kVmssEntryBytes, 0);  // a table that would be there
       return file;
     }},
    {"CountHuge", [] { return Patched([](Bytes* f) { WriteLE32(f->data() + 8, 0xFFFFFFFFu); }); }},
    {"TableCut", [] { return GoodCut(EntryAt(2) + 10); }},
    {"CountPastTheTable",
     [] {
       // 127 entries claimed: the table runs past the end of this small file.
       return Patched([](Bytes* f) { WriteLE32(f->data() + 8, kVmssGroupLimit - 1); });
     }},
    {"NoGroups", [] { return test::BuildVmss({}); }},
    {"NoSnapshotGroup", [] { return Patched([](Bytes* f) { SetGroupName(f, 1, "Snapshop"); }); }},
    {"Snapshot2Only", [] { return Patched([](Bytes* f) { SetGroupName(f, 1, "Snapshot2"); }); }},
    {"SnapshoOnly", [] { return Patched([](Bytes* f) { SetGroupName(f, 1, "Snapsho"); }); }},
    {"NameFillsTheField",
     [] {
       return Patched([](Bytes* f) {
         SetGroupName(f, 1, "Snapshot");
         std::fill(f->data() + EntryAt(1) + 8, f->data() + EntryAt(1) + kVmssGroupNameBytes, 'x');
       });
     }},
    {"TagNotBlock", [] { return Patched([](Bytes* f) { (*f)[HeadAt(*f)] = 0x04; }); }},
    {"NameLength8", [] { return Patched([](Bytes* f) { (*f)[HeadAt(*f) + 1] = 8; }); }},
    {"OtherItemName", [] { return Patched([](Bytes* f) { (*f)[HeadAt(*f) + 8] = 'F'; }); }},
    {"Size0x4001",
     [] { return test::BuildVmss({{"Snapshot", test::SnapshotGroupData(kConfigText, 0x4001)}}); }},
    {"SizeHuge",
     [] {
       return Patched([](Bytes* f) { WriteLE64(f->data() + HeadAt(*f) + 17, 1ull << 63); });
     }},
    {"FinalWordLowByte", [] { return Patched([](Bytes* f) { (*f)[HeadAt(*f) + 25] = 1; }); }},
    {"FinalWordHighByte", [] { return Patched([](Bytes* f) { (*f)[HeadAt(*f) + 26] = 1; }); }},
    {"OffsetAtEnd", [] { return Patched([](Bytes* f) { SetSnapshotOffset(f, f->size()); }); }},
    {"HeadCutByEnd", [] { return Patched([](Bytes* f) { SetSnapshotOffset(f, f->size() - 26); }); }},
    {"OffsetFarPastEnd", [] { return Patched([](Bytes* f) { SetSnapshotOffset(f, 1ull << 40); }); }},
    {"OffsetOverflows",
     [] {
       return Patched([](Bytes* f) {
         SetSnapshotOffset(f, std::numeric_limits<std::uint64_t>::max() - 10);
       });
     }},
    {"BlockCutByEnd",
     [] {
       Bytes file = test::BuildVmss({{"Snapshot", test::SnapshotGroupData(kConfigText, 64)}});
       file.pop_back();
       return file;
     }},
    {"GroupSizeIgnoredButBlockPastEnd",
     [] {
       Bytes file = test::BuildVmss({{"Snapshot", test::SnapshotGroupData(kConfigText, 64)}});
       WriteLE64(file.data() + EntryAt(0) + kEntrySizeAt, 1ull << 40);
       file.resize(file.size() - 32);
       return file;
     }},
};

class ReadSuspendConfigBadTest : public testing::TestWithParam<BadFile> {
 protected:
  test::TempFolder folder;
};

TEST_P(ReadSuspendConfigBadTest, FailsAndLeavesTheBlock) {
  const Bytes file = GetParam().make();
  const std::wstring path = folder.WriteFile(L"bad.vmss", ToText(file));
  SuspendConfigBlock block;
  block.bytes = {1, 2, 3};
  block.offset = 77;
  EXPECT_FALSE(ReadSuspendConfig(path, &block));
  EXPECT_EQ(block.bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(block.offset, 77u);
}

INSTANTIATE_TEST_SUITE_P(Containers, ReadSuspendConfigBadTest, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFile>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(ReadSuspendConfigTest, AMissingFileFails) {
  SuspendConfigBlock block;
  EXPECT_FALSE(ReadSuspendConfig(folder.Windows(L"none.vmss"), &block));
}

// --- Writing the block back ---

TEST_F(ReadSuspendConfigTest, WritingBackChangesOnlyTheBlock) {
  const Bytes original = test::SimpleVmss(kConfigText, 128);
  const std::wstring path = Write(original);
  SuspendConfigBlock block;
  ASSERT_TRUE(ReadSuspendConfig(path, &block));
  const std::size_t at = static_cast<std::size_t>(block.offset);
  ASSERT_TRUE(PackSuspendConfigLines({"nvram = \"child.nvram\"\r\n"}, block.bytes.size(),
                                     &block.bytes));
  ASSERT_TRUE(WriteSuspendConfig(path, block));

  const Bytes written = ToBytes(folder.ReadFile(L"base.vmss"));
  ASSERT_EQ(written.size(), original.size());
  Bytes expected = original;
  std::copy(block.bytes.begin(), block.bytes.end(), expected.begin() + at);
  EXPECT_EQ(written, expected);

  SuspendConfigBlock again;
  ASSERT_TRUE(ReadSuspendConfig(path, &again));
  EXPECT_EQ(again.bytes, block.bytes);
  EXPECT_EQ(again.offset, block.offset);
}

TEST_F(ReadSuspendConfigTest, WritingToAMissingFileFailsAndCreatesNothing) {
  SuspendConfigBlock block;
  block.bytes = Bytes(16, 'a');
  block.offset = 4;
  EXPECT_FALSE(WriteSuspendConfig(folder.Windows(L"none.vmss"), block));
  EXPECT_FALSE(folder.Exists(L"none.vmss"));
}

}  // namespace
}  // namespace qvt
