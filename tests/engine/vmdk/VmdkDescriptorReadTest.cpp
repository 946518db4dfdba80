/*
 * Tests reading a VMDK descriptor from a separate text file or from the area embedded in a sparse
 * extent. They also cover finding that area from the 512-byte head and the file size, and
 * measuring the text by walking the area as Shift_JIS and then as UTF-8. A third group follows
 * parent hints from a child down to its base descriptor. Fault injection for allocations and file
 * calls is switched on per test and switched off in each fixture's TearDown. Tests that need
 * qemu-img skip themselves when it cannot be run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FileLayer.h"
#include "Heap.h"
#include "SparseHeader.h"
#include "TempFolder.h"
#include "VmdkDescriptor.h"
#include "VmdkDescriptorTestSupport.h"

namespace qvt {
namespace {

using test::Changed;
using test::EmbeddedDisk;
using test::kBaseText;
using test::kChildText;
using test::MemoryFile;
using test::NewRecord;
using test::OwnedText;
using test::StringOf;
using test::TempFolder;

// Every test shares one parsed record (d_) and one text (text_) in a fresh temporary folder. Read
// goes through the path form and ReadMemory through the stream form. Tests that read twice free
// text_ in between with VmdkFreeDescriptorText.
class ReadDescriptor : public testing::Test {
 protected:
  // -1 switches each injection off, so a test that fails halfway still leaves no faults armed for
  // the next test.
  void TearDown() override {
    InjectAllocationFailureAfter(-1);
    InjectFileFaults(-1, -1);
  }

  DiskResult Read(const std::wstring& name) {
    return VmdkReadDescriptor(dir_.Engine(name).c_str(), d_.get(), &text_.text);
  }

  // embedded defaults to null, so tests that do not check where the text came from pass nothing.
  DiskResult ReadMemory(MemoryFile* file, bool* embedded = nullptr) {
    FileStream s = file->Stream();
    return VmdkReadDescriptorFromStream(&s, d_.get(), &text_.text, embedded);
  }

  TempFolder dir_;
  std::unique_ptr<VmdkDescriptor> d_ = NewRecord();
  OwnedText text_;
};

TEST_F(ReadDescriptor, ASeparateFileIsTheWholeText) {
  dir_.WriteFile(L"d.vmdk", kBaseText);
  ASSERT_EQ(Read(L"d.vmdk"), DISK_OK);
  EXPECT_EQ(text_.String(), kBaseText);
  // For a separate file the buffer is exactly the file's size, with nothing reserved past the
  // text.
  EXPECT_EQ(text_.text.capacity, std::strlen(kBaseText));
  EXPECT_EQ(StringOf(d_->cid), "12345678");
}

TEST_F(ReadDescriptor, ABrokenExtentLineIsAFormatErrorAndOtherTextsThatDoNotParseReadErrors) {
  dir_.WriteFile(L"broken.vmdk", test::kBrokenExtentText);
  // A broken extent line is a format error, and no text is kept. A text that fails to parse for
  // another reason, here version=2, is a read error instead.
  EXPECT_EQ(Read(L"broken.vmdk"), DISK_E_FORMAT);
  EXPECT_EQ(text_.text.data, nullptr);
  dir_.WriteFile(L"unparsed.vmdk", Changed(kBaseText, "version=1", "version=2"));
  EXPECT_EQ(Read(L"unparsed.vmdk"), DISK_E_READ);
}

TEST_F(ReadDescriptor, AnEmbeddedTextEndsAtItsNul) {
  std::string padded = kChildText;
  ASSERT_LT(padded.size(), 300u);
  padded.resize(300, '#');  // a long comment line closes the text
  MemoryFile file{EmbeddedDisk(padded, 64)};
  bool embedded = false;
  ASSERT_EQ(ReadMemory(&file, &embedded), DISK_OK);
  EXPECT_TRUE(embedded);
  EXPECT_EQ(text_.text.length, 300u);
  // Length stops at the NUL after the 300 bytes, but the buffer keeps the whole area: 64 sectors ×
  // 512 = 32768 bytes.
  EXPECT_EQ(text_.text.capacity, 64u * 512u);
  EXPECT_EQ(text_.String(), padded);
}

TEST_F(ReadDescriptor, AnEmbeddedTextWithoutNulFillsItsArea) {
  std::string full = kBaseText;
  full.resize(512, '#');
  MemoryFile file{EmbeddedDisk(full, 1)};
  ASSERT_EQ(ReadMemory(&file), DISK_OK);
  // With no NUL in the single 512-byte sector, the text runs to the end of the area.
  EXPECT_EQ(text_.text.length, 512u);
}

TEST_F(ReadDescriptor, TheSmallestEmbeddedAreaIsOneSectorAndTheLargest64) {
  for (std::uint32_t sectors : {1u, 64u}) {
    std::string text = kBaseText;
    MemoryFile file{EmbeddedDisk(text, sectors)};
    EXPECT_EQ(ReadMemory(&file), DISK_OK) << sectors;
    // Capacity follows the header's sector count: 1 gives 512 bytes and 64 gives 32768.
    EXPECT_EQ(text_.text.capacity, sectors * 512u);
    VmdkFreeDescriptorText(&text_.text);
  }
}

TEST_F(ReadDescriptor, ASparseExtentWithoutDescriptorIsNoDescriptor) {
  MemoryFile file{EmbeddedDisk("", 0)};
  // A header with a zero-sector descriptor area means the extent carries no descriptor, which is a
  // format error rather than a read error.
  EXPECT_EQ(ReadMemory(&file), DISK_E_FORMAT);
  EXPECT_EQ(text_.text.data, nullptr);
}

TEST_F(ReadDescriptor, AnEmbeddedSplitLayoutIsRefused) {
  const std::string split = Changed(kBaseText, "monolithicSparse", "twoGbMaxExtentSparse");
  MemoryFile file{EmbeddedDisk(split, 20)};
  // A split layout cannot live inside a single sparse extent, so the parsed createType is refused.
  EXPECT_EQ(ReadMemory(&file), DISK_E_FORMAT);
  EXPECT_EQ(text_.text.data, nullptr);
}

TEST_F(ReadDescriptor, AHeaderThatIsNotValidMakesTheFileATextThatDoesNotParse) {
  std::string disk = EmbeddedDisk(kBaseText, 20);
  // With the magic broken, the file no longer counts as a sparse extent, so its bytes are parsed
  // as text and fail as an unreadable text.
  disk[0] = 'X';  // the magic
  MemoryFile file{disk};
  EXPECT_EQ(ReadMemory(&file), DISK_E_READ);
}

TEST_F(ReadDescriptor, AnAreaBeyondTheEndOfTheFileIsAReadError) {
  std::string disk = EmbeddedDisk(kBaseText, 64);
  // The file is cut to 5632 bytes, but the area claims 64 sectors from offset 512, ending at
  // 33280. Reading past the end is a read error.
  disk.resize(512 + 10 * 512);
  MemoryFile file{disk};
  EXPECT_EQ(ReadMemory(&file), DISK_E_READ);
}

TEST_F(ReadDescriptor, ASeparateFileOf128KiBIsReadAndOneByteMoreIsRefused) {
  std::string text = kBaseText;
  text += "#";
  // The leading "#" turns the padding into a comment line. With the closing break, the text is
  // exactly kVmdkMaxDescriptorBytes long.
  text.resize(kVmdkMaxDescriptorBytes - 1, 'x');
  text += "\n";
  dir_.WriteFile(L"big.vmdk", text);
  ASSERT_EQ(Read(L"big.vmdk"), DISK_OK);
  EXPECT_EQ(text_.text.length, kVmdkMaxDescriptorBytes);
  VmdkFreeDescriptorText(&text_.text);

  dir_.WriteFile(L"bigger.vmdk", text + "\n");
  EXPECT_EQ(Read(L"bigger.vmdk"), DISK_E_FORMAT);
  EXPECT_EQ(text_.text.data, nullptr);
}

TEST_F(ReadDescriptor, AHugeFileIsRefusedBeforeAnythingIsTaken) {
  // A multi-gigabyte flat extent handed in as a descriptor: only its size
  // is asked, nothing of that size is allocated or read.
  MemoryFile file{std::string(1024, '\0')};
  // The first 1024 bytes are zeros, which is not a sparse header, so the file counts as text that
  // is one byte over the limit.
  file.bytes.resize(kVmdkMaxDescriptorBytes + 1, 'x');
  // Any allocation would fail with DISK_E_NOMEM. Getting DISK_E_FORMAT instead shows the size is
  // refused before any storage is taken.
  InjectAllocationFailureAfter(0);
  EXPECT_EQ(ReadMemory(&file), DISK_E_FORMAT);
  EXPECT_EQ(file.reads, 1) << "only the first 512 bytes are looked at";
}

TEST_F(ReadDescriptor, TheTextEndsAtTheNulOfTheEncodingThatWalksTheArea) {
  // "à" in UTF-8 is C3 A0; A0 starts no Shift_JIS character, so the area is
  // walked as UTF-8.
  const std::string utf8 = std::string(kBaseText) + "# \xC3\xA0\n";
  MemoryFile file{EmbeddedDisk(utf8, 20)};
  ASSERT_EQ(ReadMemory(&file), DISK_OK);
  EXPECT_EQ(text_.String(), utf8);
}

TEST_F(ReadDescriptor, AnAreaInvalidInBothEncodingsIsRefused) {
  // 0x80 starts neither a Shift_JIS nor a UTF-8 character.
  MemoryFile file{EmbeddedDisk(std::string(kBaseText) + "# \x80\n", 20)};
  EXPECT_EQ(ReadMemory(&file), DISK_E_FORMAT);
}

// The walk stops at the NUL, so the 0x80 and 0xFF behind it are never checked against either
// encoding.
TEST_F(ReadDescriptor, AnInvalidByteBehindTheNulDoesNotMatter) {
  std::string area = std::string(kBaseText) + std::string(1, '\0') + "\x80\xFF";
  MemoryFile file{EmbeddedDisk(area, 20)};
  ASSERT_EQ(ReadMemory(&file), DISK_OK);
  EXPECT_EQ(text_.String(), kBaseText);
}

TEST_F(ReadDescriptor, FailuresGiveTheirOwnCodes) {
  dir_.WriteFile(L"child.vmdk", kChildText);
  dir_.WriteFile(L"bad.vmdk", Changed(kChildText, "version=1", "version=2"));
  dir_.WriteFile(L"empty.vmdk", "");
  // Each failure keeps its own code: a missing file fails to open, while a text that does not
  // parse and an empty file are both read errors.
  EXPECT_EQ(Read(L"missing.vmdk"), DISK_E_OPEN);
  EXPECT_EQ(Read(L"bad.vmdk"), DISK_E_READ);
  EXPECT_EQ(Read(L"empty.vmdk"), DISK_E_READ);
  EXPECT_EQ(text_.text.data, nullptr);

  // Failing the read with index 0 hits the head read, and index 1 hits the read of the text.
  // Passing -1 restores normal reads.
  InjectFileFaults(0, -1);
  EXPECT_EQ(Read(L"child.vmdk"), DISK_E_READ) << "the first read fails";
  InjectFileFaults(1, -1);
  EXPECT_EQ(Read(L"child.vmdk"), DISK_E_READ) << "the read of the text fails";
  InjectFileFaults(-1, -1);
  EXPECT_EQ(Read(L"child.vmdk"), DISK_OK);
}

TEST_F(ReadDescriptor, NoMemoryForTheTextIsNoMemory) {
  MemoryFile file{kBaseText};
  InjectAllocationFailureAfter(0);
  EXPECT_EQ(ReadMemory(&file), DISK_E_NOMEM);
  EXPECT_EQ(text_.text.data, nullptr);
  // The head is read, then allocating the text fails, so the second read never happens.
  EXPECT_EQ(file.reads, 1) << "the text is not read without its storage";
}

TEST_F(ReadDescriptor, ASizeThatCannotBeFoundIsASizeError) {
  MemoryFile file{kBaseText};
  // If the stream cannot report its size, the result is DISK_E_SIZE, separate from open and read
  // errors.
  file.failSize = true;
  EXPECT_EQ(ReadMemory(&file), DISK_E_SIZE);
}

TEST_F(ReadDescriptor, AFileShorterThanAHeaderIsText) {
  // Under 512 bytes there is no header to test: the file is the text.
  const std::string text = std::string(kChildText);
  ASSERT_LT(text.size(), 512u);
  MemoryFile file{text};
  bool embedded = true;
  ASSERT_EQ(ReadMemory(&file, &embedded), DISK_OK);
  EXPECT_FALSE(embedded);
  // Two reads: the attempt at the head, then the whole file as text.
  EXPECT_EQ(file.reads, 2);
}

// VmdkLocateDescriptor takes the head bytes, how many of them were read, and the file size.
TEST(LocateDescriptor, FromTheHeadAndTheFileSize) {
  const std::string header = test::SparseHeaderBytes(1, 20);
  const auto* head = reinterpret_cast<const std::uint8_t*>(header.data());
  // offset starts at 99 so the check proves it was overwritten.
  std::uint64_t offset = 99;
  std::uint32_t bytes = 0;
  bool embedded = false;
  ASSERT_EQ(VmdkLocateDescriptor(head, 512, 1 << 20, &offset, &bytes, &embedded), DISK_OK);
  EXPECT_TRUE(embedded);
  EXPECT_EQ(offset, 512u);
  // The header built here puts the area at sector 1 with 20 sectors: offset 1 × 512 = 512 and
  // length 20 × 512 = 10240.
  EXPECT_EQ(bytes, 20u * 512u);
  // The same bytes in a file that is too short to hold a header are text.
  ASSERT_EQ(VmdkLocateDescriptor(head, 511, 511, &offset, &bytes, &embedded), DISK_OK);
  EXPECT_FALSE(embedded);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(bytes, 511u);
}

TEST(DescriptorTextLength, WalksAsShiftJisFirstThenAsUtf8) {
  struct Case {
    std::string area;
    bool ok;
    std::uint32_t length;
  };
  const Case cases[] = {
      {"abc", true, 3},
      {std::string("ab\0cd", 5), true, 2},
      {std::string("\0", 1), true, 0},
      {"", true, 0},
      // 0x81 leads a two-byte Shift_JIS character, which takes the NUL with
      // it; the walk goes on to the NUL behind.
      {std::string("a\x81\0b\0", 5), true, 4},
      {std::string("\xC3\xA0\0x", 4), true, 2},
      {std::string("\x80\0", 2), false, 0},
      // A lead byte cut off by the end of the area is invalid in Shift_JIS;
      // as UTF-8 0x81 is no lead byte either.
      {"abc\x81", false, 0},
  };
  for (const Case& c : cases) {
    // 12345 marks a length that was never written. Length is compared only when the walk succeeds.
    std::uint32_t length = 12345;
    const bool ok = VmdkDescriptorTextLength(reinterpret_cast<const std::uint8_t*>(c.area.data()),
                                             static_cast<std::uint32_t>(c.area.size()), &length);
    EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.area);
    if (ok) {
      EXPECT_EQ(length, c.length) << testing::PrintToString(c.area);
    }
  }
}

// Descriptors made by qemu-img, read back by the engine.
struct QemuCase {
  const char* subformat;
  const char* size;  // MiB
  bool embedded;
  std::uint32_t split;
  std::uint32_t flat;
  std::uint32_t extents;
  std::uint32_t kind;
};

// Names each parameterized case after its subformat in test output.
void PrintTo(const QemuCase& c, std::ostream* os) { *os << c.subformat; }

class QemuImgDescriptors : public testing::TestWithParam<QemuCase> {};

// Creates a disk with qemu-img for each subformat, then checks the parsed layout and that each
// named extent file exists.
TEST_P(QemuImgDescriptors, ReadWithTheirLayout) {
  if (!test::QemuImgMissing().empty()) GTEST_SKIP() << test::QemuImgMissing();
  const QemuCase& c = GetParam();
  TempFolder dir;
  const std::string native = (dir.Native() / "disk.vmdk").string();
  ASSERT_EQ(
      test::RunQemuImg({"create", "-q", "-f", "vmdk", "-o", std::string("subformat=") + c.subformat,
                        native, std::string(c.size) + "M"}),
      0);
  auto d = NewRecord();
  OwnedText text;
  FileStream s{};
  ASSERT_TRUE(FsOpen(dir.Engine(L"disk.vmdk").c_str(), true, &s));
  // embedded starts as the opposite of the expected value, so the check proves the reader set it.
  bool embedded = !c.embedded;
  const DiskResult r = VmdkReadDescriptorFromStream(&s, d.get(), &text.text, &embedded);
  StreamClose(&s);
  ASSERT_EQ(r, DISK_OK) << text.String();
  EXPECT_EQ(embedded, c.embedded);
  EXPECT_EQ(d->split, c.split);
  EXPECT_EQ(d->flat, c.flat);
  EXPECT_EQ(d->isChild, 0u);
  ASSERT_EQ(d->extentCount, c.extents);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < d->extentCount; ++i) {
    EXPECT_EQ(d->extents[i].kind, c.kind);
    total += d->extents[i].sectors;
    // Every extent file qemu-img named is there, next to the descriptor.
    EXPECT_TRUE(dir.Exists(std::wstring(
        d->extents[i].fileName.data, d->extents[i].fileName.data + d->extents[i].fileName.length)))
        << StringOf(d->extents[i].fileName);
  }
  // The size is in MiB, so 4500 gives 4718592000 bytes. The extents' sectors × 512 must add up to
  // exactly that.
  const std::uint64_t bytes = std::stoull(c.size) * 1024 * 1024;
  EXPECT_EQ(total * 512, bytes);
  EXPECT_EQ(d->adapterType, kVmdkAdapterIde);
  EXPECT_EQ(d->hwVersionIndex, 1u) << "qemu-img writes hardware version 4";

  // The path form reads the same.
  OwnedText again;
  // The same disk read by path must give the same text as the stream read.
  EXPECT_EQ(VmdkReadDescriptor(dir.Engine(L"disk.vmdk").c_str(), d.get(), &again.text), DISK_OK);
  EXPECT_EQ(again.String(), text.String());
}

INSTANTIATE_TEST_SUITE_P(
    Subformats, QemuImgDescriptors,
    testing::Values(QemuCase{"monolithicSparse", "10", true, 0, 0, 1, kVmdkExtentSparse},
                    QemuCase{"streamOptimized", "10", true, 0, 0, 1, kVmdkExtentSparse},
                    QemuCase{"twoGbMaxExtentSparse", "4500", false, 1, 0, 3, kVmdkExtentSparse},
                    QemuCase{"monolithicFlat", "10", false, 0, 1, 1, kVmdkExtentFlat},
                    QemuCase{"twoGbMaxExtentFlat", "4500", false, 1, 1, 3, kVmdkExtentFlat}));

// qemu-img's child carries a disk database and a POSIX-style hint, so the engine's parser refuses
// it as a read error.
TEST(QemuImgChild, KeepsItsDiskDatabaseSoTheParserRefusesIt) {
  if (!test::QemuImgMissing().empty()) GTEST_SKIP() << test::QemuImgMissing();
  // qemu-img copies geometry and adapter into a child, which a child must
  // not carry here; its hint is also a POSIX-style path.
  TempFolder dir;
  const std::string base = (dir.Native() / "base.vmdk").string();
  const std::string child = (dir.Native() / "child.vmdk").string();
  ASSERT_EQ(test::RunQemuImg({"create", "-q", "-f", "vmdk", base, "10M"}), 0);
  ASSERT_EQ(test::RunQemuImg({"create", "-q", "-f", "vmdk", "-b", base, "-F", "vmdk", child}), 0);
  auto d = NewRecord();
  OwnedText text;
  EXPECT_EQ(VmdkReadDescriptor(dir.Engine(L"child.vmdk").c_str(), d.get(), &text.text),
            DISK_E_READ);
}

// Chains of children on disk.
class FindBase : public testing::Test {
 protected:
  void TearDown() override { InjectAllocationFailureAfter(-1); }

  // A child descriptor file whose hint is `hint` (UTF-8 test text written
  // in the file's encoding).
  void WriteChild(const std::wstring& name, const std::string& hint, const std::string& cid) {
    dir_.WriteFile(name, Changed(Changed(kChildText, "\"base.vmdk\"", "\"" + hint + "\""),
                                 "CID=abcdef01", "CID=" + cid));
  }

  // d may be null; the base text is still returned.
  DiskResult Find(const std::wstring& name, VmdkDescriptor* d) {
    return VmdkFindBaseDescriptor(dir_.Engine(name).c_str(), &text_.text, d);
  }

  TempFolder dir_;
  OwnedText text_;
};

TEST_F(FindBase, ABaseDiskIsItsOwnBase) {
  dir_.WriteFile(L"base.vmdk", kBaseText);
  auto d = NewRecord();
  ASSERT_EQ(Find(L"base.vmdk", d.get()), DISK_OK);
  EXPECT_EQ(text_.String(), kBaseText);
  EXPECT_EQ(d->isChild, 0u);
}

// Each hint is resolved against the folder of the disk that holds it, and both backslash and slash
// separators are followed: leaf → mid → base.
TEST_F(FindBase, FollowsHintsRelativeToEachDiskThroughFolders) {
  std::filesystem::create_directories(dir_.Native(L"vm\\base"));
  std::filesystem::create_directories(dir_.Native(L"vm\\c1\\c2"));
  dir_.WriteFile(L"vm\\base\\base.vmdk", kBaseText);
  WriteChild(L"vm\\c1\\mid.vmdk", "..\\base\\base.vmdk", "00000001");
  WriteChild(L"vm\\c1\\c2\\leaf.vmdk", "../mid.vmdk", "00000002");
  auto d = NewRecord();
  ASSERT_EQ(Find(L"vm\\c1\\c2\\leaf.vmdk", d.get()), DISK_OK);
  EXPECT_EQ(StringOf(d->cid), "12345678");
  EXPECT_EQ(text_.String(), kBaseText);
  // Without a record the text alone comes back.
  OwnedText alone;
  // A null record still returns the base's text.
  EXPECT_EQ(
      VmdkFindBaseDescriptor(dir_.Engine(L"vm\\c1\\c2\\leaf.vmdk").c_str(), &alone.text, nullptr),
      DISK_OK);
  EXPECT_EQ(alone.String(), kBaseText);
}

TEST_F(FindBase, AnAbsoluteHintIsTakenAsItIs) {
  dir_.WriteFile(L"base.vmdk", kBaseText);
  const std::string absolute = dir_.Engine(L"base.vmdk");  // ASCII test folder
  std::filesystem::create_directories(dir_.Native(L"other"));
  WriteChild(L"other\\child.vmdk", absolute, "00000001");
  auto d = NewRecord();
  EXPECT_EQ(Find(L"other\\child.vmdk", d.get()), DISK_OK);
  EXPECT_EQ(StringOf(d->cid), "12345678");
}

TEST_F(FindBase, ConvertsAUtf8HintToTheEngineNames) {
  dir_.WriteFile(L"\u89aa\u30c7\u30a3\u30b9\u30af.vmdk", kBaseText);  // 親ディスク.vmdk
  // The encoding line declares the child's text as UTF-8, so the Japanese hint is read as UTF-8
  // and converted to the engine's name form.
  dir_.WriteFile(L"child.vmdk", Changed(Changed(kChildText, "\"base.vmdk\"", "\"親ディスク.vmdk\""),
                                        "version=1\n", "version=1\nencoding=\"UTF-8\"\n"));
  auto d = NewRecord();
  EXPECT_EQ(Find(L"child.vmdk", d.get()), DISK_OK);
  EXPECT_EQ(StringOf(d->cid), "12345678");
}

TEST_F(FindBase, AHintNamingTheDiskItselfEndsWithAFormatError) {
  WriteChild(L"self.vmdk", "self.vmdk", "00000001");
  auto d = NewRecord();
  EXPECT_EQ(Find(L"self.vmdk", d.get()), DISK_E_FORMAT);
  // A self-reference ends with a format error, and no text is left behind.
  EXPECT_EQ(text_.text.data, nullptr);
}

TEST_F(FindBase, TwoDisksNamingEachOtherEndWithAFormatError) {
  WriteChild(L"a.vmdk", "b.vmdk", "0000000a");
  // The second hint is spelled with a leading ".\\", unlike the name it points to. The search
  // still ends with a format error instead of running on.
  WriteChild(L"b.vmdk", ".\\a.vmdk", "0000000b");
  EXPECT_EQ(Find(L"a.vmdk", nullptr), DISK_E_FORMAT);
}

// With N = kVmdkMaxChainLinks, c1 reaches base in exactly N links and c0 needs N + 1. For example,
// N = 3 gives c1→c2→c3→base and c0→c1→c2→c3→base.
TEST_F(FindBase, FollowsTheLongestChainItAllowsAndNoLonger) {
  // c0 -> c1 -> ... -> cN -> base: N + 1 links.
  dir_.WriteFile(L"base.vmdk", kBaseText);
  const auto name = [](std::uint32_t i) { return "c" + std::to_string(i) + ".vmdk"; };
  for (std::uint32_t i = 0; i <= kVmdkMaxChainLinks; ++i) {
    const std::string parent = i == kVmdkMaxChainLinks ? "base.vmdk" : name(i + 1);
    const std::string self = name(i);
    WriteChild(std::wstring(self.begin(), self.end()), parent, "00000001");
  }
  auto d = NewRecord();
  EXPECT_EQ(Find(L"c1.vmdk", d.get()), DISK_OK) << "exactly the allowed number of links";
  VmdkFreeDescriptorText(&text_.text);
  EXPECT_EQ(Find(L"c0.vmdk", d.get()), DISK_E_FORMAT) << "one link more";
}

TEST_F(FindBase, ErrorsOnTheWayComeBackAsTheyAre) {
  WriteChild(L"orphan.vmdk", "gone.vmdk", "00000001");
  dir_.WriteFile(L"broken.vmdk", Changed(kBaseText, "version=1", "version=3"));
  WriteChild(L"to-broken.vmdk", "broken.vmdk", "00000002");
  // A 600-character hint cannot fit in the resolved path.
  WriteChild(L"long.vmdk", std::string(600, 'x') + ".vmdk", "00000003");
  // Twelve ".." steps climb above the temporary folder's root.
  WriteChild(L"climb.vmdk", "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x.vmdk", "00000004");
  auto d = NewRecord();
  EXPECT_EQ(Find(L"orphan.vmdk", d.get()), DISK_E_OPEN);
  EXPECT_EQ(Find(L"to-broken.vmdk", d.get()), DISK_E_READ);
  EXPECT_EQ(Find(L"long.vmdk", d.get()), DISK_E_FORMAT) << "the parent's path does not fit";
  EXPECT_EQ(Find(L"climb.vmdk", d.get()), DISK_E_FORMAT) << "no such path above the root";
  // No failure on the way leaves a text in text_.
  EXPECT_EQ(text_.text.data, nullptr);

  const std::string tooLong = dir_.Engine(L"") + std::string(600, 'y');
  // The starting path itself is too long, which is also a format error.
  EXPECT_EQ(VmdkFindBaseDescriptor(tooLong.c_str(), &text_.text, d.get()), DISK_E_FORMAT);
}

TEST_F(FindBase, RunsOutOfMemoryCleanly) {
  dir_.WriteFile(L"base.vmdk", kBaseText);
  WriteChild(L"child.vmdk", "base.vmdk", "00000001");
  // Every allocation on the way fails once, in turn: the record, each
  // file's opening (which the file layer reports as a failed open) and each
  // text. Nothing may leak and no text may come back.
  int noMemory = 0;
  DiskResult r = DISK_E_NOMEM;
  // The n-th allocation is made to fail, for n = 0, 1, …, until an n beyond the last allocation
  // lets the search succeed. The cap of 50 keeps a broken count from looping forever.
  for (long n = 0; n < 50 && r != DISK_OK; ++n) {
    InjectAllocationFailureAfter(n);
    r = Find(L"child.vmdk", nullptr);
    InjectAllocationFailureAfter(-1);
    if (r == DISK_OK) break;
    EXPECT_TRUE(r == DISK_E_NOMEM || r == DISK_E_OPEN) << n << ": " << r;
    EXPECT_EQ(text_.text.data, nullptr);
    // Failed file opens are reported as DISK_E_OPEN, so only three attempts count as out of
    // memory.
    noMemory += r == DISK_E_NOMEM;
  }
  EXPECT_EQ(r, DISK_OK);
  EXPECT_EQ(noMemory, 3) << "the record and the two texts";
  EXPECT_EQ(text_.String(), kBaseText);
}

}  // namespace
}  // namespace qvt
