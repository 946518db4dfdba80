#include "CreateChildKit.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ChildDiskKit.h"
#include "ImageHandle.h"
#include "ImageOpen.h"
#include "PathForms.h"
#include "PathRules.h"
#include "QvtDocument.h"
#include "TextForms.h"
#include "VmdkImage.h"
#include "VmssBuilder.h"
#include "resource.h"

namespace qvt::test {

FolderSnapshot SnapshotOf(const TempFolder& folder) {
  FolderSnapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Native())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[std::filesystem::relative(entry.path(), folder.Native()).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void ExpectSameFiles(const FolderSnapshot& before, const FolderSnapshot& after) {
  for (const auto& file : before) {
    const auto found = after.find(file.first);
    if (found == after.end()) {
      ADD_FAILURE() << file.first << " was removed";
    } else {
      EXPECT_TRUE(found->second == file.second) << file.first << " was changed";
    }
  }
  for (const auto& file : after) {
    EXPECT_TRUE(before.count(file.first) != 0) << file.first << " was left behind";
  }
}

bool ReadDiskThroughChain(const std::string& enginePath, std::string* bytes) {
  ImageHandle image = NoImage();
  if (ImageOpen(&image, enginePath.c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr) != DISK_OK) {
    return false;
  }
  ImageGeometry geometry{};
  bool read = ImageGetSize(&image, &geometry) == DISK_OK;
  if (read) {
    bytes->assign(static_cast<std::size_t>(geometry.sectors) * kSectorSize, '\0');
    read = ImageRead(&image, 0, static_cast<std::uint32_t>(bytes->size()), &(*bytes)[0]) == DISK_OK;
  }
  ImageClose(&image);
  return read;
}

#if defined(_WIN32)
bool QemuImgAvailable() { return false; }
int Qemu(const std::string&, std::string* output) {
  output->clear();
  return -1;
}
int QemuIo(const std::string&, std::string* output) {
  output->clear();
  return -1;
}
#else
bool QemuImgAvailable() {
  static const bool available = std::system("qemu-img --version >/dev/null 2>&1") == 0;
  return available;
}

static int RunCommand(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, n);
  return pclose(pipe);
}

int Qemu(const std::string& arguments, std::string* output) {
  return RunCommand("qemu-img " + arguments + " 2>&1", output);
}

int QemuIo(const std::string& arguments, std::string* output) {
  return RunCommand("qemu-io " + arguments + " 2>&1", output);
}
#endif

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

void CreateChildTest::SetUp() {
  std::filesystem::create_directory(folder.Native(L"base"));
  std::filesystem::create_directory(folder.Native(L"child"));
  parts.main.settings.renameVmxExtension = false;
  parts.main.settings.setDisplayName = true;
  parts.main.settings.copyNvram = true;
  parts.main.settings.qvtNodeAbsolute = false;
  parts.main.settings.createIndependentDiskChild = false;
}

void CreateChildTest::TearDown() {
  frame.ReleaseTree();
  for (const std::string& question : parts.ui.unscripted) ADD_FAILURE() << "asked " << question;
}

std::string CreateChildTest::ParentVmx(const std::vector<std::wstring>& disks,
                                       const std::string& extra) {
  std::string text = "config.version = \"8\"\r\ndisplayName = \"base\"\r\n";
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const std::string slot = "ide0:" + std::to_string(i);
    text += slot + ".present = \"TRUE\"\r\n" + slot + ".fileName = \"" + WideToAnsi(disks[i]) +
            "\"\r\n";
  }
  return text + "nvram = \"base.nvram\"\r\n" + extra;
}

void CreateChildTest::WritePatternDisk(const std::wstring& name, int extents) {
  ASSERT_TRUE(WriteFlatBase(folder, name, extents));
  // Every data file gets bytes that differ per disk and per position, so a
  // child that reads the wrong parent, or zeros, is seen.
  const std::wstring stem = name.substr(0, name.size() - 5);
  static int disk = 0;
  ++disk;
  for (int i = 1; i <= extents; ++i) {
    const std::wstring data =
        extents == 1 ? stem + L"-flat.vmdk" : stem + L"-f00" + std::to_wstring(i) + L".vmdk";
    std::string bytes = folder.ReadFile(data);
    ASSERT_FALSE(bytes.empty());
    for (std::size_t at = 0; at < bytes.size(); at += 509) {
      bytes[at] = static_cast<char>(disk * 31 + i * 7 + at / 509);
    }
    folder.WriteFile(data, bytes);
  }
}

void CreateChildTest::WriteSuspendState(const std::string& embeddedText,
                                        std::uint32_t blockSize) {
  const std::vector<std::uint8_t> vmss = SimpleVmss(embeddedText, blockSize);
  folder.WriteFile(L"base\\base.vmss", std::string(vmss.begin(), vmss.end()));
  std::string memory(3 * 1024 * 1024, '\0');
  for (std::size_t at = 0; at < memory.size(); at += 4093) memory[at] = static_cast<char>(at / 4093);
  folder.WriteFile(L"base\\base.vmem", memory);
  folder.WriteFile(L"base\\base.vmsd", ".encoding = \"Shift_JIS\"\r\nsnapshot.lastUID = \"1\"\r\n");
}

void CreateChildTest::LoadParent(const std::string& vmx, const std::vector<std::wstring>& disks,
                                 const std::wstring& vmxFile, const std::wstring& title) {
  folder.WriteFile(L"base\\" + vmxFile, vmx);
  folder.WriteFile(L"base\\base.nvram", "NVRAM of the parent");
  root = FrameNode(title, folder.Windows(L"base"));
  root->vmxFile = vmxFile;
  root->hardDiskList = disks;
  root->explanation = L"説明\r\n二行目";
  root->hasWindowPos = true;
  root->windowPos = WindowPos{12, 34};
  parts.Wire(frame);
  frame.Attach(root, folder.Windows(L"doc.qvt"), true);
  frame.OnCommand(ID_FILE_OPEN, false);
  ASSERT_TRUE(parts.tree.Select(parts.tree.GetRoot()));
  parts.main.statusTexts.clear();
}

void CreateChildTest::Create(const std::wstring& chosenFolder, bool shiftHeld) {
  parts.ui.folders.push_back(folder.Windows(chosenFolder));
  frame.OnCommand(ID_NODE_CREATE_CHILD, shiftHeld);
}

CQVTNode* CreateChildTest::Child() {
  EXPECT_EQ(root->children.size(), 1u);
  return root->children.empty() ? nullptr : root->children[0].get();
}

std::wstring CreateChildTest::SuffixOf(const CQVTNode& child) const {
  return child.title.size() < 18 ? std::wstring() : child.title.substr(child.title.size() - 18);
}

std::shared_ptr<CQVTNode> CreateChildTest::Saved() {
  std::wstring type;
  std::shared_ptr<CQVTNode> loaded;
  EXPECT_TRUE(LoadDocument(folder.Windows(L"doc.qvt"), &type, &loaded));
  return loaded;
}

void CreateChildTest::ExpectChildDisksReadAsParents(const CQVTNode& child) {
  ASSERT_EQ(child.hardDiskList.size(), root->hardDiskList.size());
  for (std::size_t i = 0; i < child.hardDiskList.size(); ++i) {
    std::wstring parentDisk, childDisk;
    ASSERT_TRUE(MakeAbsolutePath(root->hardDiskList[i], root->directory, &parentDisk));
    ASSERT_TRUE(MakeAbsolutePath(child.hardDiskList[i], child.directory, &childDisk));
    std::string parentBytes, childBytes;
    ASSERT_TRUE(ReadDiskThroughChain(ToShiftJis(parentDisk), &parentBytes));
    ASSERT_TRUE(ReadDiskThroughChain(ToShiftJis(childDisk), &childBytes))
        << "the child of disk " << i << " opens with its chain";
    EXPECT_TRUE(childBytes == parentBytes) << "the child of disk " << i << " reads as its parent";
  }
}

void CreateChildTest::ExpectNothingChanged(const FolderSnapshot& before) {
  ExpectSameFiles(before, SnapshotOf(folder));
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(parts.tree.ItemCount(), 1u);
}

}  // namespace qvt::test
