// Trimmed independent copies of machines with real guest filesystems (ext4
// made by e2fsprogs, NTFS by mkntfs and ntfs-3g), on a child disk over a
// qemu-made base: the copy leaves out what the filesystem does not use,
// yet its volume passes the filesystem's own check and gives back every
// remaining file; a suspended machine's copy is not trimmed at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChildDiskKit.h"
#include "FsPropertyKit.h"
#include "FsmapTestKit.h"
#include "IndependentCopyKit.h"
#include "NtfsTestVolumes.h"
#include "PeerVolumeFiles.h"
#include "StringTable.h"
#include "resource.h"

namespace qvt {
namespace {

using test::HaveTool;
using test::PeerFile;
using test::Shell;
using test::ShellQuote;

constexpr std::uint32_t kStart = 2048;

const std::string kEmbedded =
    "config.version = \"8\"\r\nide0:0.present = \"TRUE\"\r\nide0:0.fileName = \"top.vmdk\"\r\n"
    "nvram = \"src.nvram\"\r\n";

class TrimmedCopy : public test::IndependentCopyTest {
 protected:
  // src\guest.vmdk (qemu-img's monolithicSparse of a raw disk holding
  // `volume` in an MBR partition of `type` at kStart) and src\top.vmdk, the
  // engine's child of it; the machine uses top.vmdk.
  void MakeGuest(const std::string& volume, std::uint8_t type, const std::string& extra = "") {
    const auto sectors = static_cast<std::uint32_t>(std::filesystem::file_size(volume) / 512);
    volumeSectors_ = sectors;
    test::RawDisk disk(folder, L"src\\guest", kStart + sectors + 1024);
    disk.PutEntry(0, 0, type, kStart, sectors);
    test::PlaceVolume(&disk, kStart, volume);
    disk.Close();
    ASSERT_EQ(Shell("qemu-img convert -f raw -O vmdk " + ShellQuote(disk.NativePath()) + " " +
                    ShellQuote(folder.Native(L"src/guest.vmdk").string())),
              0);
    std::filesystem::remove(disk.NativePath());
    std::filesystem::remove(disk.NativePath().substr(0, disk.NativePath().size() - 4) + ".ndi");
    ASSERT_TRUE(test::MakeChildDisk(folder, L"src\\guest.vmdk", L"src\\top.vmdk"));
    Load(SourceVmx({L"top.vmdk"}, extra), {L"top.vmdk"});
  }

  // The copy's volume as a file of its own, and how many of its sectors
  // differ from the source's.
  std::string CopiedVolume(std::uint32_t* differing) {
    std::string copy;
    EXPECT_TRUE(test::ReadDiskThroughChain(folder.Engine(L"out\\top.vmdk"), &copy));
    const std::string source = SourceBytes(0);
    EXPECT_EQ(copy.size(), source.size());
    *differing = 0;
    for (std::size_t s = 0; s * 512 < copy.size() && s * 512 < source.size(); ++s) {
      *differing += copy.compare(s * 512, 512, source, s * 512, 512) != 0;
    }
    const std::string path = folder.Native(L"copied.vol").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(copy.data() + std::size_t{kStart} * 512, std::streamsize{volumeSectors_} * 512);
    return path;
  }

  void ExpectQemuCheckPasses() {
    std::string out;
    EXPECT_EQ(test::Qemu("check " + test::Quoted(folder.Native(L"out/top.vmdk")), &out), 0)
        << out;
  }

  std::uint32_t volumeSectors_ = 0;
};

// An ext4 volume of the peer files, those not kept then removed with
// debugfs (their blocks keep their bytes, as on a used disk); its path.
bool MakeExt4Volume(const test::TempFolder& folder, std::vector<PeerFile>* files,
                    std::string* why) {
  if (!HaveTool("mke2fs") || !HaveTool("debugfs") || !HaveTool("e2fsck")) {
    *why = "e2fsprogs (mke2fs, debugfs, e2fsck) not on this machine";
    return false;
  }
  if (!HaveTool("qemu-img")) {
    *why = "qemu-img is not installed (package qemu-utils)";
    return false;
  }
  const std::string host = folder.Native(L"host").string();
  *files = test::WritePeerFiles(host, 7, 0);
  const std::string volume = folder.Native(L"guest.ext4").string();
  if (Shell("mke2fs -q -F -t ext4 -b 1024 -E root_owner=0:0,nodiscard -d " + ShellQuote(host) +
            " " + ShellQuote(volume) + " 8M >/dev/null 2>&1") != 0) {
    *why = "mke2fs failed";
    return false;
  }
  std::string script;
  for (const PeerFile& f : *files) {
    if (!f.kept) script += "rm /" + f.path + "\n";
  }
  const std::string scriptPath = folder.Native(L"rm.debugfs").string();
  std::ofstream(scriptPath) << script;
  if (Shell("debugfs -w -f " + ShellQuote(scriptPath) + " " + ShellQuote(volume) +
            " >/dev/null 2>&1") != 0) {
    *why = "debugfs failed";
    return false;
  }
  return true;
}

TEST_F(TrimmedCopy, Ext4CopyLeavesOutFreeBlocksAndKeepsEveryFile) {
  std::vector<PeerFile> files;
  std::string why;
  if (!MakeExt4Volume(folder, &files, &why)) GTEST_SKIP() << why;
  MakeGuest(folder.Native(L"guest.ext4").string(), 0x83);
  ui.messageAnswers = {0};  // trim
  Copy(L"out");
  ASSERT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_TRIM});

  std::uint32_t differing = 0;
  const std::string volume = CopiedVolume(&differing);
  EXPECT_GT(differing, 0u) << "the removed files' blocks were left out";
  std::string out;
  EXPECT_EQ(Shell("e2fsck -fn " + ShellQuote(volume) + " 2>&1", &out), 0) << out;
  std::uint32_t checked = 0;
  for (const PeerFile& f : files) {
    if (!f.kept) continue;
    EXPECT_EQ(Shell("debugfs -R " + ShellQuote("cat /" + f.path) + " " + ShellQuote(volume) +
                    " 2>/dev/null | cmp -s - " + ShellQuote(f.host)),
              0)
        << f.path;
    ++checked;
  }
  EXPECT_GE(checked, 6u);
  ExpectQemuCheckPasses();
}

TEST_F(TrimmedCopy, SuspendedExt4MachineIsCopiedWhole) {
  std::vector<PeerFile> files;
  std::string why;
  if (!MakeExt4Volume(folder, &files, &why)) GTEST_SKIP() << why;
  WriteSuspendState(kEmbedded);
  MakeGuest(folder.Native(L"guest.ext4").string(), 0x83, kSuspendedLine);
  ui.messageAnswers = {0};
  Copy(L"out");
  ASSERT_EQ(ui.MessageTexts(), std::vector<int>{IDS_SUSPENDED_COPY_NOT_TRIMMED});
  std::uint32_t differing = 0;
  CopiedVolume(&differing);
  EXPECT_EQ(differing, 0u) << "every sector, free ones too, is copied";
  ExpectQemuCheckPasses();
}

TEST_F(TrimmedCopy, NtfsCopyPassesNtfsfixAndKeepsEveryFile) {
  const test::NtfsVolume* ntfs = nullptr;
  std::string why;
  if (!test::MakeNtfsVolume("copy16", 16 * 1024 * 1024, 4096, true, 0, &ntfs, &why)) {
    GTEST_SKIP() << why;
  }
  if (!HaveTool("qemu-img")) GTEST_SKIP() << "qemu-img is not installed (package qemu-utils)";
  if (!HaveTool("ntfsfix") || !HaveTool("ntfscat")) GTEST_SKIP() << "ntfs-3g tools missing";
  MakeGuest(ntfs->image, 0x07);
  ui.messageAnswers = {0};
  Copy(L"out");
  ASSERT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_TRIM});

  std::uint32_t differing = 0;
  const std::string volume = CopiedVolume(&differing);
  EXPECT_GT(differing, 0u) << "the removed files' clusters were left out";
  std::string out;
  EXPECT_EQ(Shell("ntfsfix -n " + ShellQuote(volume), &out), 0) << out;
  std::uint32_t checked = 0;
  for (const PeerFile& f : ntfs->files) {
    if (!f.kept) continue;
    EXPECT_EQ(Shell("ntfscat " + ShellQuote(volume) + " " + ShellQuote("/" + f.path) +
                    " | cmp -s - " + ShellQuote(f.host)),
              0)
        << f.path;
    ++checked;
  }
  EXPECT_GE(checked, 4u);
  ExpectQemuCheckPasses();
}

}  // namespace
}  // namespace qvt
