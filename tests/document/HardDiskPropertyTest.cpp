// The hard disk image property command against real disks: children made by
// the engine from flat base disks, checked afterwards with the engine and,
// where it is installed, with qemu-img.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <functional>
#include <string>
#include <vector>

#include "ChildDiskKit.h"
#include "HardDiskProperty.h"
#include "ImageOpen.h"
#include "PathForms.h"
#include "StringTable.h"
#include "TempFolder.h"
#include "TextForms.h"
#include "VmdkCreateChild.h"
#include "VmdkImage.h"

namespace qvt {
namespace {

using test::TempFolder;

using test::ChildHint;
using test::kBaseSectors;
using test::MakeChildDisk;
using test::WriteFlatBase;

// One call to ShowMessage as recorded: the caption and text string ids, the kind of box, and the
// text put into the message.
struct Message {
  int caption;
  int text;
  MessageKind kind;
  std::wstring insert;
};

// Answers the dialog from the test and records what was asked.
class ScriptedDiskUi final : public IHardDiskPropertyUi {
 public:
  // Records the message and returns 0 for every kind, so each box is answered with its first
  // choice.
  int ShowMessage(int captionId, int textId, MessageKind kind,
                  const std::wstring& insert) override {
    messages.push_back(Message{captionId, textId, kind, insert});
    return 0;
  }
  // Counts the dialog, keeps the path and hint it was shown, runs whileOpen, and then either
  // cancels or hands back answer in place of the hint.
  bool EditParentHint(const std::wstring& diskPath, std::wstring* hint) override {
    ++dialogs;
    shownPath = diskPath;
    shownHint = *hint;
    if (whileOpen) whileOpen();
    if (!answerOk) return false;
    *hint = answer;
    return true;
  }

  // Runs while the dialog is open, to change the files under the command.
  std::function<void()> whileOpen;
  bool answerOk = true;
  std::wstring answer;
  int dialogs = 0;
  std::wstring shownPath;
  std::wstring shownHint;
  std::vector<Message> messages;
};

// The lines of a descriptor text.
std::vector<std::string> Lines(const std::string& text) {
  // Splits on line feeds only; a final line feed gives no empty last line, while a carriage return
  // stays on its line. For example "a\n\nb\n" gives "a", "" and "b".
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The descriptor text embedded in a single-file child, without its padding.
std::string EmbeddedText(const std::string& file) {
  // The descriptor follows the first 512-byte sector and fills kChildDescriptorSectors sectors;
  // the text ends at the first zero byte, or runs to the end of the area when there is none.
  const std::string area = file.substr(512, kChildDescriptorSectors * 512);
  return area.substr(0, area.find('\0'));
}

// What `qemu-img info` says of a file, or "" when qemu-img is not there
// (a Linux program: the Windows build's tests under Wine never reach it).
#if defined(_WIN32)
std::string QemuInfo(const std::filesystem::path&) { return std::string(); }
#else
// Returns an empty string when qemu-img cannot be run or the pipe does not open, so callers can
// skip; otherwise the JSON report with stderr mixed in, read in 4096-byte chunks until the pipe
// ends.
std::string QemuInfo(const std::filesystem::path& file) {
  if (std::system("qemu-img --version >/dev/null 2>&1") != 0) return std::string();
  const std::string command = "qemu-img info --output=json '" + file.string() + "' 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::string();
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
}
#endif

class HardDiskProperty : public testing::Test {
 protected:
  // Each test starts with base1 in the folder, base2 in other, and child\child.vmdk made by the
  // engine with base1 as parent, so its hint reads ..\base1.vmdk.
  void SetUp() override {
    ASSERT_TRUE(WriteFlatBase(dir_, L"base1.vmdk"));
    ASSERT_TRUE(WriteFlatBase(dir_, L"other\\base2.vmdk"));
    ASSERT_TRUE(MakeChildDisk(dir_, L"base1.vmdk", L"child\\child.vmdk"));
  }

  std::wstring Child() const { return dir_.Windows(L"child\\child.vmdk"); }
  std::string ChildBytes() const { return dir_.ReadFile(L"child\\child.vmdk"); }

  // The child as the engine sees it now: its hint and whether its parent
  // opens (with the whole chain).
  std::string EngineHint(bool* parentOpens) const {
    return ChildHint(dir_, L"child\\child.vmdk", parentOpens);
  }

  TempFolder dir_;
  ScriptedDiskUi ui_;
};

TEST_F(HardDiskProperty, WritesTheEditedHintAndNothingElse) {
  const std::string before = ChildBytes();
  ui_.answer = L"..\\other\\base2.vmdk";
  EXPECT_EQ(RunHardDiskProperty(Child(), ui_), HardDiskPropertyOutcome::kChanged);
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(ui_.dialogs, 1);
  EXPECT_EQ(ui_.shownPath, Child());
  // The dialog shows the hint as stored, relative to the child's folder.
  EXPECT_EQ(ui_.shownHint, L"..\\base1.vmdk");

  bool parentOpens = false;
  EXPECT_EQ(EngineHint(&parentOpens), "..\\other\\base2.vmdk");
  EXPECT_TRUE(parentOpens);

  // Only the hint line may change: the header sector, the bytes after the descriptor area and
  // every other descriptor line must match byte for byte, and the line count stays the same.
  const std::string after = ChildBytes();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 512), before.substr(0, 512)) << "the sparse header stays";
  EXPECT_EQ(after.substr((1 + kChildDescriptorSectors) * 512),
            before.substr((1 + kChildDescriptorSectors) * 512))
      << "the grain tables stay";
  const std::vector<std::string> oldLines = Lines(EmbeddedText(before));
  const std::vector<std::string> newLines = Lines(EmbeddedText(after));
  ASSERT_EQ(newLines.size(), oldLines.size());
  for (std::size_t i = 0; i < oldLines.size(); ++i) {
    if (oldLines[i].rfind("parentFileNameHint=", 0) == 0) {
      EXPECT_EQ(oldLines[i], "parentFileNameHint=\"..\\base1.vmdk\"");
      EXPECT_EQ(newLines[i], "parentFileNameHint=\"..\\other\\base2.vmdk\"");
    } else {
      EXPECT_EQ(newLines[i], oldLines[i]) << "line " << i;
    }
  }
}

TEST_F(HardDiskProperty, QemuImgReadsTheChangedHint) {
  // QemuInfo on the base doubles as the check that qemu-img can be run here.
  if (QemuInfo(dir_.Native(L"base1.vmdk")).empty()) {
    GTEST_SKIP() << "qemu-img is not available here (package qemu-utils); its reading of "
                    "the changed disk is not checked";
  }
  ui_.answer = L"..\\other\\base2.vmdk";
  ASSERT_EQ(RunHardDiskProperty(Child(), ui_), HardDiskPropertyOutcome::kChanged);
  const std::string info = QemuInfo(dir_.Native(L"child\\child.vmdk"));
  // The JSON report escapes each backslash, so the hint's single backslashes appear doubled in the
  // text searched for.
  EXPECT_NE(info.find("\"backing-filename\": \"..\\\\other\\\\base2.vmdk\""), std::string::npos)
      << info;
  EXPECT_NE(info.find("\"virtual-size\": 1048576"), std::string::npos) << info;
}

TEST_F(HardDiskProperty, ASplitChildGetsANewDescriptorFileAndKeepsItsExtents) {
  // With these bases the child comes out as a descriptor file plus the -s001 and -s002 extents,
  // which must not change; only the descriptor file gets the new hint.
  ASSERT_TRUE(WriteFlatBase(dir_, L"split\\base.vmdk", 2));
  ASSERT_TRUE(WriteFlatBase(dir_, L"split\\other.vmdk", 2));
  ASSERT_TRUE(MakeChildDisk(dir_, L"split\\base.vmdk", L"split\\child.vmdk"));
  const std::string before = dir_.ReadFile(L"split\\child.vmdk");
  const std::string extent1 = dir_.ReadFile(L"split\\child-s001.vmdk");
  const std::string extent2 = dir_.ReadFile(L"split\\child-s002.vmdk");
  ASSERT_FALSE(extent1.empty());
  ASSERT_FALSE(extent2.empty());
  ui_.answer = L"other.vmdk";
  EXPECT_EQ(RunHardDiskProperty(dir_.Windows(L"split\\child.vmdk"), ui_),
            HardDiskPropertyOutcome::kChanged);
  EXPECT_EQ(ui_.shownHint, L"base.vmdk");
  EXPECT_TRUE(dir_.ReadFile(L"split\\child-s001.vmdk") == extent1);
  EXPECT_TRUE(dir_.ReadFile(L"split\\child-s002.vmdk") == extent2);
  // No file with this temporary suffix may be left beside the descriptor.
  EXPECT_FALSE(dir_.Exists(L"split\\child.vmdk_QVT_TEMP"));
  const std::vector<std::string> oldLines = Lines(before);
  const std::vector<std::string> newLines = Lines(dir_.ReadFile(L"split\\child.vmdk"));
  ASSERT_EQ(newLines.size(), oldLines.size());
  for (std::size_t i = 0; i < oldLines.size(); ++i) {
    if (oldLines[i].rfind("parentFileNameHint=", 0) == 0) {
      EXPECT_EQ(newLines[i], "parentFileNameHint=\"other.vmdk\"");
    } else {
      EXPECT_EQ(newLines[i], oldLines[i]) << "line " << i;
    }
  }
  bool parentOpens = false;
  EXPECT_EQ(ChildHint(dir_, L"split\\child.vmdk", &parentOpens), "other.vmdk");
  EXPECT_TRUE(parentOpens);
}

TEST_F(HardDiskProperty, AHintWrittenToADiskThatThenFailsToOpenIsNotReportedAsUnchanged) {
  ASSERT_TRUE(WriteFlatBase(dir_, L"split\\base.vmdk", 2));
  ASSERT_TRUE(WriteFlatBase(dir_, L"split\\other.vmdk", 2));
  ASSERT_TRUE(MakeChildDisk(dir_, L"split\\base.vmdk", L"split\\child.vmdk"));
  // An extent that goes while the dialog is open lets the new descriptor be
  // written but not opened again.
  const std::filesystem::path extent = dir_.Native(L"split\\child-s002.vmdk");
  // Windows keeps the extents of an open disk from being renamed, so there
  // the case cannot be made this way.
  std::error_code renamed;
  // The rename runs inside RunHardDiskProperty while the dialog is open, after the disk was read
  // and before it is written, so its error can only be checked once the call returns.
  ui_.whileOpen = [&extent, &renamed] {
    std::filesystem::rename(extent, extent.string() + ".away", renamed);
  };
  ui_.answer = L"other.vmdk";
  const HardDiskPropertyOutcome outcome =
      RunHardDiskProperty(dir_.Windows(L"split\\child.vmdk"), ui_);
  if (renamed) {
    GTEST_SKIP() << "an extent of the open disk cannot be renamed here: " << renamed.message();
  }
  // The new hint is on disk but the disk then fails to open, so the outcome says so and one error
  // names the disk, rather than reporting that nothing changed.
  EXPECT_EQ(outcome, HardDiskPropertyOutcome::kWrittenNotReopened);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, IDS_CAPTION_ERROR);
  EXPECT_EQ(ui_.messages[0].text, IDS_DISK_IMAGE_OPEN_FAILED);
  EXPECT_EQ(ui_.messages[0].insert, dir_.Windows(L"split\\child.vmdk"));
  EXPECT_NE(dir_.ReadFile(L"split\\child.vmdk").find("parentFileNameHint=\"other.vmdk\""),
            std::string::npos);
}

TEST_F(HardDiskProperty, AJapaneseHintIsWrittenInTheEnginesForm) {
  ASSERT_TRUE(WriteFlatBase(dir_, L"親\\ベース.vmdk"));
  ui_.answer = L"..\\親\\ベース.vmdk";
  EXPECT_EQ(RunHardDiskProperty(Child(), ui_), HardDiskPropertyOutcome::kChanged);
  bool parentOpens = false;
  // The engine keeps the hint in Shift_JIS, so the stored bytes are compared with the Shift_JIS
  // form of what was typed.
  EXPECT_EQ(EngineHint(&parentOpens), test::ToShiftJis(L"..\\親\\ベース.vmdk"));
  EXPECT_TRUE(parentOpens);
  // And shown again as it was typed.
  ui_.answerOk = false;
  EXPECT_EQ(RunHardDiskProperty(Child(), ui_), HardDiskPropertyOutcome::kCancelled);
  EXPECT_EQ(ui_.shownHint, L"..\\親\\ベース.vmdk");
}

TEST_F(HardDiskProperty, CancelLeavesTheDiskAsItWas) {
  const std::string before = ChildBytes();
  ui_.answerOk = false;
  EXPECT_EQ(RunHardDiskProperty(Child(), ui_), HardDiskPropertyOutcome::kCancelled);
  // The dialog was shown once; a cancel writes nothing and raises no message.
  EXPECT_EQ(ui_.dialogs, 1);
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_TRUE(ChildBytes() == before);
}

TEST_F(HardDiskProperty, RefusedHintsLeaveTheDiskAsItWas) {
  const std::string before = ChildBytes();
  const std::wstring refused[] = {
      std::wstring(600, L'a') + L".vmdk",  // would not fit the engine's path
      L"child.vmdk",                        // the disk itself
      L"a:b.vmdk",                          // not a path
      L"",                                  // no parent at all
      L"\xD83D\xDE00.vmdk",                 // no Shift_JIS form
  };
  // Each refused hint gives the update-failed outcome with exactly one error box and leaves every
  // byte of the child as it was; messages are cleared each round so the count is per hint.
  for (const std::wstring& hint : refused) {
    ui_.messages.clear();
    ui_.answer = hint;
    EXPECT_EQ(RunHardDiskProperty(Child(), ui_), HardDiskPropertyOutcome::kUpdateFailed)
        << WideToUtf8(hint);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].caption, IDS_CAPTION_ERROR);
    EXPECT_EQ(ui_.messages[0].text, IDS_DISK_IMAGE_UPDATE_FAILED);
    EXPECT_EQ(ui_.messages[0].kind, MessageKind::kError);
    EXPECT_TRUE(ChildBytes() == before) << WideToUtf8(hint);
  }
}

TEST_F(HardDiskProperty, AChildWhoseParentIsGoneCanBeLedToAnother) {
  // Both the descriptor and its flat data file go, so the parent cannot be opened; the child must
  // still open and take a new hint.
  std::filesystem::remove(dir_.Native(L"base1.vmdk"));
  std::filesystem::remove(dir_.Native(L"base1-flat.vmdk"));
  ui_.answer = L"..\\other\\base2.vmdk";
  EXPECT_EQ(RunHardDiskProperty(Child(), ui_), HardDiskPropertyOutcome::kChanged);
  EXPECT_EQ(ui_.shownHint, L"..\\base1.vmdk");
  bool parentOpens = false;
  EXPECT_EQ(EngineHint(&parentOpens), "..\\other\\base2.vmdk");
  EXPECT_TRUE(parentOpens);
}

TEST_F(HardDiskProperty, ABaseDiskShowsNothing) {
  const std::string before = dir_.ReadFile(L"base1.vmdk");
  // A disk with no parent is not a child: no dialog, no message, no change.
  EXPECT_EQ(RunHardDiskProperty(dir_.Windows(L"base1.vmdk"), ui_),
            HardDiskPropertyOutcome::kNotChild);
  EXPECT_EQ(ui_.dialogs, 0);
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_TRUE(dir_.ReadFile(L"base1.vmdk") == before);
}

TEST_F(HardDiskProperty, AFileThatDoesNotOpenIsReportedWithItsPath) {
  const std::wstring missing = dir_.Windows(L"child\\missing.vmdk");
  // The message carries the path exactly as given, and the command creates no file there.
  EXPECT_EQ(RunHardDiskProperty(missing, ui_), HardDiskPropertyOutcome::kOpenFailed);
  EXPECT_EQ(ui_.dialogs, 0);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, IDS_CAPTION_ERROR);
  EXPECT_EQ(ui_.messages[0].text, IDS_DISK_IMAGE_OPEN_FAILED);
  EXPECT_EQ(ui_.messages[0].kind, MessageKind::kError);
  EXPECT_EQ(ui_.messages[0].insert, missing);
  EXPECT_FALSE(dir_.Exists(L"child\\missing.vmdk"));
}

TEST_F(HardDiskProperty, AnImageOfAnotherKindIsReported) {
  // A raw image with its ".ndi" side file opens, but not as a VMDK.
  dir_.WriteFile(L"raw.img", std::string((kBaseSectors + 1) * 512, '\0'));
  dir_.WriteFile(L"raw.ndi", "NDI 512 2048 16 63 512");
  const std::string before = dir_.ReadFile(L"raw.img");
  // The raw image opens through its side file but is not a VMDK, so no dialog is shown, the
  // open-failed text is used, and the image stays unchanged.
  EXPECT_EQ(RunHardDiskProperty(dir_.Windows(L"raw.img"), ui_), HardDiskPropertyOutcome::kNotVmdk);
  EXPECT_EQ(ui_.dialogs, 0);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, IDS_DISK_IMAGE_OPEN_FAILED);
  EXPECT_EQ(ui_.messages[0].insert, dir_.Windows(L"raw.img"));
  EXPECT_TRUE(dir_.ReadFile(L"raw.img") == before);
}

}  // namespace
}  // namespace qvt
