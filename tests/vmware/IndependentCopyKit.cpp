#include "IndependentCopyKit.h"

#include <filesystem>

#include "ChildDiskKit.h"
#include "ImageHandle.h"
#include "ImageOpen.h"
#include "NewFaultHook.h"
#include "PathForms.h"
#include "PathRules.h"
#include "TextForms.h"
#include "VmdkDescriptor.h"
#include "VmdkImage.h"
#include "VmssBuilder.h"
#include "resource.h"

namespace qvt::test {
namespace {


bool AnswerUntilStop(std::uint32_t, std::uint32_t, void* context) {
  auto* ui = static_cast<StoppingUi*>(context);
  const long report = ui->reports++;
  if (ui->stopAtReport >= 0 && report == ui->stopAtReport) {
    ui->stopped = true;
    return false;
  }
  return true;
}

// Writes `bytes` at `offset` of the disk through the engine, so that a
// child disk takes them into its own grains.
void WriteThroughEngine(const std::string& enginePath, std::uint64_t offset,
                        const std::string& bytes) {
  ImageHandle image = NoImage();
  ASSERT_EQ(ImageOpen(&image, enginePath.c_str(), false, VMDK_PARENT_OPEN, nullptr, nullptr),
            DISK_OK);
  EXPECT_EQ(ImageWrite(&image, offset, static_cast<std::uint32_t>(bytes.size()), bytes.data()),
            DISK_OK);
  ImageClose(&image);
}

std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; ++at) {
    bytes[at] = static_cast<char>((at * 7 + static_cast<std::size_t>(seed) * 131 + at / 509) & 0xFF);
  }
  return bytes;
}

}  // namespace

int StoppingUi::RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                                const std::wstring* line2) {
  Progress run{line1 != nullptr, line2 != nullptr, line1 ? *line1 : std::wstring(),
               line2 ? *line2 : std::wstring(), 0};
  run.result = worker(&AnswerUntilStop, this);
  progressRuns.push_back(run);
  if (failNewAfterRun == static_cast<long>(progressRuns.size()) - 1) FailNextNew();
  return run.result;
}

void IndependentCopyTest::SetUp() {
  std::filesystem::create_directory(folder.Native(L"src"));
  std::filesystem::create_directory(folder.Native(L"out"));
  main.settings.renameVmxExtension = true;
  main.settings.setDisplayName = true;
  main.settings.copyNvram = true;
  main.settings.qvtNodeAbsolute = false;
  main.settings.createIndependentDiskChild = false;
}

void IndependentCopyTest::TearDown() {
  frame.ReleaseTree();
  for (const std::string& question : ui.unscripted) ADD_FAILURE() << "asked " << question;
}

std::string IndependentCopyTest::SourceVmx(const std::vector<std::wstring>& disks,
                                           const std::string& extra) {
  std::string text =
      "config.version = \"8\"\r\nvirtualHW.version = \"8\"\r\ndisplayName = \"src\"\r\n";
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const std::string slot = "ide0:" + std::to_string(i);
    text += slot + ".present = \"TRUE\"\r\n" + slot + ".fileName = \"" + WideToAnsi(disks[i]) +
            "\"\r\n";
  }
  return text + "nvram = \"src.nvram\"\r\n" + extra;
}

std::vector<std::wstring> IndependentCopyTest::WriteDisks() {
  EXPECT_TRUE(WriteFlatBase(folder, L"src\\base.vmdk"));
  folder.WriteFile(L"src\\base-flat.vmdk", Pattern(kBaseSectors * 512u, 1));
  EXPECT_TRUE(MakeChildDisk(folder, L"src\\base.vmdk", L"src\\mid.vmdk"));
  // The middle level covers part of the base, the top part of both; a
  // copy that leaves out a level, or reads one in the wrong order, differs.
  WriteThroughEngine(folder.Engine(L"src\\mid.vmdk"), 64 * 1024, Pattern(256 * 1024, 2));
  EXPECT_TRUE(MakeChildDisk(folder, L"src\\mid.vmdk", L"src\\top.vmdk"));
  WriteThroughEngine(folder.Engine(L"src\\top.vmdk"), 256 * 1024, Pattern(192 * 1024, 3));
  WriteThroughEngine(folder.Engine(L"src\\top.vmdk"), 1000 * 512, Pattern(3 * 512, 4));
  EXPECT_TRUE(WriteFlatBase(folder, L"src\\data.vmdk"));
  folder.WriteFile(L"src\\data-flat.vmdk", Pattern(kBaseSectors * 512u, 5));
  return {L"top.vmdk", L"data.vmdk"};
}

void IndependentCopyTest::WriteSuspendState(const std::string& embedded) {
  const std::vector<std::uint8_t> vmss = SimpleVmss(embedded, 4096);
  folder.WriteFile(L"src\\src.vmss", std::string(vmss.begin(), vmss.end()));
  folder.WriteFile(L"src\\src.vmem", Pattern(2 * 1024 * 1024, 6));
  folder.WriteFile(L"src\\src.vmsd", ".encoding = \"Shift_JIS\"\r\nsnapshot.lastUID = \"1\"\r\n");
}

void IndependentCopyTest::Load(const std::string& vmx, const std::vector<std::wstring>& disks,
                               const std::wstring& vmxFile) {
  folder.WriteFile(L"src\\" + vmxFile, vmx);
  folder.WriteFile(L"src\\src.nvram", "NVRAM of the source");
  root = FrameNode(L"src", folder.Windows(L"src"));
  root->vmxFile = vmxFile;
  root->hardDiskList = disks;
  tree.onSelectionChanged = [this] { frame.OnSelectionChanged(); };
  frame.Attach(root, folder.Windows(L"doc.qvt"), true);
  frame.OnCommand(ID_FILE_OPEN, false);
  ASSERT_TRUE(tree.Select(tree.GetRoot()));
}

void IndependentCopyTest::Copy(const std::wstring& chosenFolder, bool shiftHeld) {
  ui.folders.push_back(folder.Windows(chosenFolder));
  frame.OnCommand(ID_NODE_INDEPENDENT_COPY, shiftHeld);
}

std::string IndependentCopyTest::SourceBytes(std::size_t index) {
  std::wstring disk;
  EXPECT_TRUE(MakeAbsolutePath(root->hardDiskList[index], root->directory, &disk));
  std::string bytes;
  EXPECT_TRUE(ReadDiskThroughChain(ToShiftJis(disk), &bytes));
  return bytes;
}

void IndependentCopyTest::ExpectCopyReadsAsSource(const std::wstring& at,
                                                  const std::vector<std::wstring>& copyDisks) {
  ASSERT_EQ(copyDisks.size(), root->hardDiskList.size());
  for (std::size_t i = 0; i < copyDisks.size(); ++i) {
    const std::string path = folder.Engine(at + L"\\" + copyDisks[i]);
    std::string bytes;
    ASSERT_TRUE(ReadDiskThroughChain(path, &bytes)) << "copy of disk " << i << " opens";
    EXPECT_TRUE(bytes == SourceBytes(i)) << "copy of disk " << i << " reads as its source";
    VmdkDescriptor descriptor{};
    ByteBuffer text{};
    ASSERT_EQ(VmdkReadDescriptor(path.c_str(), &descriptor, &text), DISK_OK);
    const std::string body(reinterpret_cast<const char*>(text.data), text.length);
    VmdkFreeDescriptorText(&text);
    EXPECT_EQ(body.find("parentFileNameHint"), std::string::npos) << body;
    EXPECT_NE(body.find("parentCID=ffffffff"), std::string::npos) << body;
  }
}

void IndependentCopyTest::ExpectFolderAsBefore(const FolderSnapshot& before) {
  ExpectSameFiles(before, SnapshotOf(folder));
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(tree.ItemCount(), 1u);
  EXPECT_FALSE(folder.Exists(L"doc.qvt"));
}

}  // namespace qvt::test
