/*
 * Test helpers for Virtual PC frame tests: folder snapshots, shell tool runs, and a fixture that
 * builds a node tree through the frame's own commands. SetUp wires the fixture's parts to the
 * frame, and LoadBase must come next: it writes seeded base disks and a .vmc, attaches the root
 * and starts a new document. CreateChild and WriteInto then grow the tree and fill its disks.
 * Views reads every disk of a node through the engine for before-and-after comparisons, and Saved
 * reloads the written document.
 */
#include "VpcFrameKit.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "PathForms.h"
#include "QvtDocument.h"
#include "StringTable.h"
#include "TextForms.h"
#include "VhdTestKit.h"
#include "VmcPaths.h"
#include "resource.h"

namespace qvt::test {

// Maps each regular file's folder-relative path, with forward slashes, to its full bytes, so two
// snapshots are equal only when every name and byte matches; directories themselves are not
// recorded.
FolderSnapshot SnapshotOf(const TempFolder& folder) {
  FolderSnapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Native())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files[std::filesystem::relative(entry.path(), folder.Native()).generic_string()] = bytes;
  }
  return files;
}

bool QemuAvailable() {
#ifdef _WIN32
  return false;
#else
  // Both qemu-img and qemu-io must be on the PATH.
  return std::system("command -v qemu-img >/dev/null 2>&1 && command -v qemu-io >/dev/null 2>&1") ==
         0;
#endif
}

int RunTool(const std::string& command, std::string* output) {
  output->clear();
  // Standard error is merged into the captured output; the result is -1 if the pipe cannot open,
  // otherwise pclose's status, which is 0 for a clean exit.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  return pclose(pipe);
}

std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A quote ends the quoted run, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string NativeOf(const std::wstring& windowsPath) {
  // The test folder's own form on each system (under Windows the path as it
  // is, drive letter included).
  return ToNative(windowsPath).u8string();
}

std::string EngineView(const std::wstring& path) {
  DiskResult result = DISK_OK;
  // A failed read becomes a test failure naming the path, but the bytes are still returned.
  std::string bytes = EngineRead(ToEnginePath(path), &result);
  EXPECT_EQ(result, DISK_OK) << WideToUtf8(path);
  return bytes;
}

void VpcFrameTest::SetUp() { parts.Wire(frame); }

void VpcFrameTest::WriteBaseDisk(const std::wstring& name, std::uint8_t seed) {
  const Bytes image = DynamicImage(DynamicShape{});
  WriteBytes(folder, name, image);
  ASSERT_EQ(EngineWrite(folder.Engine(name), 0, 300 * 1024, seed), DISK_OK);
}

void VpcFrameTest::LoadBase(const std::vector<std::wstring>& disks, bool savedState,
                            bool makeDisks) {
  std::uint8_t seed = 11;
  if (makeDisks) {
    // The seed grows before each use, so the disks get 21, 31 and so on, and each base disk holds
    // different data.
    for (const std::wstring& disk : disks) WriteBaseDisk(disk, seed += 10);
  }
  VmcMachine machine = MachineWithDisks(folder.Windows(), disks);
  if (savedState) {
    folder.WriteFile(L"base.vsv", std::string(70000, 's') + "state");
    machine.savedState = VmcPathPair{folder.Windows(L"base.vsv"), L".\\base.vsv"};
  }
  WriteVmc(folder, L"base.vmc", machine);
  root = std::make_shared<CQVTNode>();
  root->title = L"base";
  root->directory = folder.Windows();
  root->vmxFile = L"base.vmc";
  // Made disks are listed as the .vmc records them; otherwise each name becomes ".\\name".
  if (makeDisks) {
    ASSERT_TRUE(ReadVmcDiskList(folder.Windows(L"base.vmc"), &root->hardDiskList));
  } else {
    for (const std::wstring& disk : disks) root->hardDiskList.push_back(L".\\" + disk);
  }
  frame.Attach(root, folder.Windows(L"tree.qvt"), true);
  ASSERT_EQ(frame.StartNewDocument(), NewDocumentStart::kStarted);
  // Drops messages from loading, so tests count only those their own commands raise.
  parts.ui.messages.clear();
}

CQVTNode* VpcFrameTest::CreateChild(CQVTNode& parent, const std::wstring& sub) {
  std::filesystem::create_directories(folder.Native(sub));
  Select(parent);
  const std::size_t before = parent.children.size();
  parts.ui.folders.push_back(folder.Windows(sub));
  frame.OnCommand(ID_NODE_CREATE_CHILD, false);
  EXPECT_EQ(parent.children.size(), before + 1) << testing::PrintToString(Messages());
  // Returns null when no child was added; callers assert on it.
  if (parent.children.size() != before + 1) return nullptr;
  return parent.children.back().get();
}

void VpcFrameTest::WriteInto(const CQVTNode& node, std::uint64_t offset, std::uint32_t length,
                             std::uint8_t seed) {
  for (const std::wstring& disk : VpcDiskPaths(node)) {
    // The seed rises per disk so sibling disks never hold the same bytes.
    ASSERT_EQ(EngineWrite(ToEnginePath(disk), offset, length, seed++), DISK_OK);
  }
}

std::vector<std::string> VpcFrameTest::Views(const CQVTNode& node) {
  std::vector<std::string> views;
  for (const std::wstring& disk : VpcDiskPaths(node)) views.push_back(EngineView(disk));
  return views;
}

void VpcFrameTest::Select(const CQVTNode& node) {
  parts.tree.Select(parts.tree.ItemOf(&node));
}

std::shared_ptr<CQVTNode> VpcFrameTest::Saved() {
  std::wstring typeWord;
  std::shared_ptr<CQVTNode> saved;
  EXPECT_TRUE(LoadDocument(folder.Windows(L"tree.qvt"), &typeWord, &saved));
  EXPECT_EQ(typeWord, L"VirtualPC");
  return saved;
}

}  // namespace qvt::test
