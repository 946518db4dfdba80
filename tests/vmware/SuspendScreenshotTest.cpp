#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "PngBuilder.h"
#include "SuspendFile.h"
#include "SuspendScreenshot.h"
#include "TempFolder.h"
#include "VmssBuilder.h"

namespace qvt {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Where the table entry of group `index` keeps its data offset and size.
std::size_t EntryOffsetAt(std::size_t index) { return kVmssHeaderBytes + kVmssEntryBytes * index + 64; }
std::size_t EntrySizeAt(std::size_t index) { return EntryOffsetAt(index) + 8; }

// The third group of ScreenshotVmss is "MKSVMX"; where its data starts.
constexpr std::size_t kMksvmxIndex = 2;
std::size_t GroupStart(const Bytes& file, std::size_t index) {
  return static_cast<std::size_t>(ReadLE64(file.data() + EntryOffsetAt(index)));
}

class SuspendScreenshotTest : public testing::Test {
 protected:
  test::TempFolder folder;

  std::unique_ptr<Picture> Read(const Bytes& file) {
    const std::wstring path = folder.WriteFile(L"m.vmss", std::string(file.begin(), file.end()));
    return ReadScreenshot(path);
  }
  // Whether the file gives the sample picture, pixel for pixel.
  static void ExpectSample(const std::unique_ptr<Picture>& picture) {
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->width, 4);
    ASSERT_EQ(picture->height, 3);
    for (std::uint32_t y = 0; y < 3; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        const auto want = test::SamplePngColour(x, y);
        const auto got = test::PixelAt(*picture, x, y);
        EXPECT_EQ(got[0], want[2]);
        EXPECT_EQ(got[1], want[1]);
        EXPECT_EQ(got[2], want[0]);
      }
    }
  }
};

TEST_F(SuspendScreenshotTest, TheStreamStartsAtByte64AfterTheItemsVMwareWrites) {
  const Bytes png = test::SamplePng();
  const Bytes group = test::ScreenshotGroupData(png);
  ScreenshotPlace place;
  ASSERT_TRUE(LocateScreenshot(group.data(), group.size(), &place));
  EXPECT_EQ(place.start, 64u);
  EXPECT_EQ(place.length, png.size());
  ExpectSample(Read(test::ScreenshotVmss(png)));
}

// Each case changes one thing in a good file (the screenshot in the third
// group, "MKSVMX", after "Checkpoint" and "Snapshot").
struct FileCase {
  const char* name;
  std::function<Bytes()> file;
  bool picture;
};

Bytes Poke32(Bytes file, std::size_t at, std::uint32_t value) {
  WriteLE32(file.data() + at, value);
  return file;
}
Bytes Poke64(Bytes file, std::size_t at, std::uint64_t value) {
  WriteLE64(file.data() + at, value);
  return file;
}
Bytes PokeByte(Bytes file, std::size_t at, std::uint8_t value) {
  file[at] = value;
  return file;
}
// A change at `at` within the MKSVMX group's data.
Bytes PokeGroup(std::size_t at, std::uint8_t value) {
  const Bytes file = test::ScreenshotVmss(test::SamplePng());
  return PokeByte(file, GroupStart(file, kMksvmxIndex) + at, value);
}

std::vector<FileCase> FileCases() {
  const Bytes png = test::SamplePng();
  const Bytes good = test::ScreenshotVmss(png);
  const std::size_t mks = GroupStart(good, kMksvmxIndex);
  const Bytes group = test::ScreenshotGroupData(png);
  return {
      {"the good file", [=] { return good; }, true},
      {"MKSVMX the only group",
       [=] { return test::BuildVmss({{"MKSVMX", group}}); }, true},
      {"MKSVMX at a file offset that is no multiple of 16",
       [=] {
         // The alignment counts from the group's start, not the file's.
         Bytes file = test::BuildVmss({{"Odd", Bytes(7, 0)}, {"MKSVMX", group}});
         if (GroupStart(file, 1) % 16 == 0) throw std::logic_error("offset aligned");
         return file;
       },
       true},
      {"bytes after the stream inside the group",
       [=] {
         Bytes data = group;
         data.insert(data.end(), 100, 0xEE);
         return test::BuildVmss({{"MKSVMX", data}});
       },
       true},
      {"length with high bits set", [=] {
         return Poke64(good, mks + test::kScreenshotLengthAt, (std::uint64_t{7} << 32) | png.size());
       }, true},
      {"length one byte beyond the group",
       [=] { return Poke64(good, mks + test::kScreenshotLengthAt, png.size() + 1); }, false},
      {"stream not at the aligned start",
       [=] {
         Bytes data(group.begin(), group.begin() + 62);
         data.insert(data.end(), png.begin(), png.end());
         return test::BuildVmss({{"MKSVMX", data}});
       },
       false},
      {"screenshot count 0",
       [=] { return test::BuildVmss({{"MKSVMX", test::ScreenshotGroupData(png, 0)}}); }, false},
      {"first item is a block", [] { return PokeGroup(0, 0x3F); }, false},
      {"first item's name length", [] { return PokeGroup(1, 28); }, false},
      {"first item's name", [] { return PokeGroup(2, 'C'); }, false},
      {"second item is a word", [] { return PokeGroup(35, 0x04); }, false},
      {"second item's name length", [] { return PokeGroup(36, 10); }, false},
      {"second item's name", [] { return PokeGroup(45, 'A'); }, false},
      {"no MKSVMX group",
       [=] { return test::BuildVmss({{"Snapshot", group}, {"MKSVMX2", group}, {"MKSVM", group}}); },
       false},
      {"the first MKSVMX counts, not a later good one",
       [=] {
         return test::BuildVmss(
             {{"MKSVMX", test::ScreenshotGroupData(png, 0)}, {"MKSVMX", group}});
       },
       false},
      {"a later damaged MKSVMX is not looked at",
       [=] { return test::BuildVmss({{"MKSVMX", group}, {"MKSVMX", Bytes(5, 0xFF)}}); }, true},
      {"group of size 0", [=] { return Poke64(good, EntrySizeAt(kMksvmxIndex), 0); }, false},
      {"group ends inside the items", [=] { return Poke64(good, EntrySizeAt(kMksvmxIndex), 50); },
       false},
      {"group ends inside the length field",
       [=] { return Poke64(good, EntrySizeAt(kMksvmxIndex), 60); }, false},
      {"group runs past the file's end",
       [=] { return Bytes(good.begin(), good.end() - 1); }, false},
      {"group offset past the file's end",
       [=] { return Poke64(good, EntryOffsetAt(kMksvmxIndex), good.size() + 16); }, false},
      {"table longer than the file",
       [=] { return Bytes(good.begin(), good.begin() + kVmssHeaderBytes + 2 * kVmssEntryBytes); },
       false},
      {"magic", [=] { return Poke32(good, 0, 0xBED2BED3); }, false},
      {"second header word", [=] { return Poke32(good, 4, 9); }, false},
      {"128 groups", [=] { return Poke32(good, 8, 128); }, false},
  };
}

TEST_F(SuspendScreenshotTest, OnlyTheFirstMksvmxGroupWithTheItemsInOrderGivesAPicture) {
  for (const FileCase& c : FileCases()) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Picture> picture = Read(c.file());
    if (c.picture) {
      ExpectSample(picture);
    } else {
      EXPECT_EQ(picture, nullptr);
    }
  }
}

TEST_F(SuspendScreenshotTest, EveryShortenedFileGivesNoPicture) {
  const Bytes good = test::ScreenshotVmss(test::SamplePng());
  ASSERT_NE(Read(good), nullptr);
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_EQ(Read(Bytes(good.begin(), good.begin() + length)), nullptr) << length;
  }
}

TEST_F(SuspendScreenshotTest, AMissingFileGivesNoPicture) {
  EXPECT_EQ(ReadScreenshot(folder.Windows(L"none.vmss")), nullptr);
}

TEST_F(SuspendScreenshotTest, AGroupOf32MiBIsReadAndOneByteMoreIsRefused) {
  // The group really is that long, so only the limit can refuse it.
  Bytes data = test::ScreenshotGroupData(test::SamplePng());
  data.resize(static_cast<std::size_t>(kScreenshotGroupLimit) + 1, 0);
  const Bytes over = test::BuildVmss({{"MKSVMX", data}});
  EXPECT_EQ(Read(over), nullptr);
  ExpectSample(Read(Poke64(over, EntrySizeAt(0), kScreenshotGroupLimit)));
}

}  // namespace
}  // namespace qvt
