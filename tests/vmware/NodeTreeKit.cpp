/*
 * Builds trees of real machine folders for the delete and merge tests and checks what an operation
 * did to them. AddBase must come first, because it makes the root. AddChild then adds engine-made
 * child disks, each carrying written data. Load attaches the tree to the frame, saves doc.qvt and
 * selects a node. ReadAll taken before an operation and ExpectReadAsBefore after it compare each
 * disk read through its chain, and also through qemu when it is installed. StoppingFrameUi numbers
 * the progress runs so that one of them can be stopped or starved of memory. Reset and TearDown
 * lift every injected fault.
 */
#include "NodeTreeKit.h"

#include <filesystem>
#include <functional>

#include "ChildDiskKit.h"
#include "FileLayer.h"
#include "Heap.h"
#include "ImageHandle.h"
#include "ImageOpen.h"
#include "PathForms.h"
#include "PathRules.h"
#include "QvtDocument.h"
#include "TextForms.h"
#include "VmdkCopy.h"
#include "VmdkImage.h"
#include "resource.h"

namespace qvt::test {
namespace {

// Handed to the worker of the stopped run in place of the real progress callback; it returns false
// at every report.
bool StopAtOnce(std::uint32_t, std::uint32_t, void*) { return false; }

// Also used by AddChild to aim qemu's write across the end of the engine's range.
constexpr std::uint32_t kPatternBytes = 64 * 1024;

// Writes `pattern` bytes (varied by position, so a misplaced grain shows)
// at `offset` through the disk's chain, into its top file.
bool WritePattern(const std::string& enginePath, std::uint32_t offset, char pattern) {
  ImageHandle image = NoImage();
  if (ImageOpen(&image, enginePath.c_str(), false, VMDK_PARENT_OPEN, nullptr, nullptr) !=
      DISK_OK) {
    return false;
  }
  std::string bytes(kPatternBytes, pattern);
  // Every 97th byte becomes its index divided by 97, so bytes 0, 97 and 194 hold 0, 1 and 2; a
  // grain copied to the wrong offset then no longer matches.
  for (std::size_t at = 0; at < bytes.size(); at += 97) bytes[at] = static_cast<char>(at / 97);
  // The result is kept before ImageClose so the handle is closed on success and failure alike.
  const bool written = ImageWrite(&image, offset, kPatternBytes, bytes.data()) == DISK_OK;
  ImageClose(&image);
  return written;
}

// Two spaces of indent per level, with the root at depth 0.
void OutlineOf(const CQVTNode& node, int depth, std::string* text) {
  *text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + WideToAnsi(node.title) + "\n";
  for (const auto& child : node.children) OutlineOf(*child, depth + 1, text);
}

// Depth-first in pre-order, so with duplicate titles the first one met wins; nullptr when no node
// matches.
CQVTNode* Find(CQVTNode& node, const std::wstring& title) {
  if (node.title == title) return &node;
  for (const auto& child : node.children) {
    if (CQVTNode* found = Find(*child, title)) return found;
  }
  return nullptr;
}

void EveryNode(const CQVTNode& node, const std::function<void(const CQVTNode&)>& visit) {
  visit(node);
  for (const auto& child : node.children) EveryNode(*child, visit);
}

}  // namespace

int StoppingFrameUi::RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                                     const std::wstring* line2) {
  // The number is captured before runs is incremented, so the allocation fault armed for this run
  // is also lifted for this same run on the way out.
  const int number = runs;
  if (number == allocationFaultRun) InjectAllocationFailureAfter(allocationFaultAfter);
  int result = 0;
  // The pre-increment count is compared with stopRun; runs starts at 0, so the default stopRun of
  // -1 never matches.
  if (runs++ != stopRun) {
    result = ScriptedFrameUi::RunWithProgress(worker, line1, line2);
  } else {
    // Recorded like a scripted run, with flags for which lines were given; the result is filled in
    // once the worker returns.
    Progress run{line1 != nullptr, line2 != nullptr, line1 ? *line1 : std::wstring(),
                 line2 ? *line2 : std::wstring(), 0};
    run.result = worker(&StopAtOnce, nullptr);
    progressRuns.push_back(run);
    result = run.result;
  }
  if (number == allocationFaultRun) InjectAllocationFailureAfter(-1);
  return result;
}

void NodeTreeTest::SetUp() {
  // Fixed settings, so the outcome of a test does not depend on the user's preferences.
  main.settings.renameVmxExtension = false;
  main.settings.fileDeleteAllowUndo = false;
  main.settings.preventFragment = false;
  main.settings.qvtNodeAbsolute = false;
  // Selections made through tree reach the frame, which updates its own state from them.
  tree.onSelectionChanged = [this] { frame.OnSelectionChanged(); };
}

void NodeTreeTest::TearDown() {
  // Faults are lifted before the tree is released, so releasing it cannot trip a leftover fault.
  InjectFileFaults(-1, -1, -1);
  InjectNameFaults(-1);
  InjectAllocationFailureAfter(-1);
  frame.ReleaseTree();
  // Any question the user was asked without a scripted answer fails the test.
  for (const std::string& question : ui.unscripted) ADD_FAILURE() << "asked " << question;
}

void NodeTreeTest::Reset() {
  InjectFileFaults(-1, -1, -1);
  InjectNameFaults(-1);
  InjectAllocationFailureAfter(-1);
  frame.ReleaseTree();
  // Dropping root makes the next AddBase create a new root.
  root.reset();
  for (const std::string& question : ui.unscripted) ADD_FAILURE() << "asked " << question;
  ui.messages.clear();
  ui.progressRuns.clear();
  ui.unscripted.clear();
  ui.messageAnswers.clear();
  ui.stopRun = -1;
  ui.runs = 0;
  ui.allocationFaultRun = -1;
  ui.allocationFaultAfter = -1;
  // Empties the folder but keeps the folder itself.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Native())) {
    std::filesystem::remove_all(entry.path());
  }
}

void NodeTreeTest::WriteConfig(const CQVTNode& node, const std::string& extra) {
  // CRLF lines, with one ide0 slot per listed disk; each fileName keeps the relative name exactly
  // as hardDiskList holds it.
  std::string text = "config.version = \"8\"\r\ndisplayName = \"" + WideToAnsi(node.title) +
                     "\"\r\n";
  for (std::size_t i = 0; i < node.hardDiskList.size(); ++i) {
    const std::string slot = "ide0:" + std::to_string(i);
    text += slot + ".present = \"TRUE\"\r\n" + slot + ".fileName = \"" +
            WideToAnsi(node.hardDiskList[i]) + "\"\r\n";
  }
  // The stem runs up to the first dot, so "base.vmx" gives "base.nvram".
  std::wstring stem = node.vmxFile.substr(0, node.vmxFile.find(L'.'));
  text += "nvram = \"" + WideToAnsi(stem) + ".nvram\"\r\n" + extra;
  std::filesystem::create_directories(folder.Native(node.title));
  folder.WriteFile(node.title + L"\\" + node.vmxFile, text);
}

CQVTNode& NodeTreeTest::AddBase(const std::wstring& name, bool sparse, char pattern,
                                CQVTNode* parent) {
  auto node = std::make_shared<CQVTNode>();
  node->title = name;
  node->directory = folder.Windows(name);
  node->vmxFile = name + L".vmx";
  node->hardDiskList = {name + L".vmdk"};
  const std::wstring disk = name + L"\\" + name + L".vmdk";
  // The flat source is patterned and then copied by the engine into name.vmdk; the source and its
  // flat-source-flat.vmdk extent are removed so only the sparse disk is left.
  if (sparse) {
    // The engine's own standalone copy of a flat disk is sparse.
    const std::wstring flat = name + L"\\flat-source.vmdk";
    EXPECT_TRUE(WriteFlatBase(folder, flat));
    EXPECT_TRUE(WritePattern(folder.Engine(flat), 0, pattern));
    ImageHandle source = NoImage();
    EXPECT_EQ(ImageOpen(&source, folder.Engine(flat).c_str(), true, VMDK_PARENT_OPEN, nullptr,
                        nullptr),
              DISK_OK);
    VmdkLayout layout{};
    layout.mode = kVmdkLayoutSourceOnly;
    EXPECT_EQ(VmdkCopyImage(folder.Engine(disk).c_str(), &source, nullptr, nullptr, nullptr,
                            layout),
              DISK_OK);
    ImageClose(&source);
    std::filesystem::remove(folder.Native(flat));
    std::filesystem::remove(folder.Native(name + L"\\flat-source-flat.vmdk"));
  } else {
    EXPECT_TRUE(WriteFlatBase(folder, disk));
    EXPECT_TRUE(WritePattern(folder.Engine(disk), 0, pattern));
  }
  WriteConfig(*node);
  folder.WriteFile(name + L"\\" + name + L".nvram", "nvram of " + WideToAnsi(name));
  // Only a call without a parent sets root; calling it again without a parent replaces the root.
  if (parent == nullptr) {
    root = node;
  } else {
    parent->AppendChild(node);
  }
  return *node;
}

void NodeTreeTest::WriteWithQemu(const std::wstring& disk, std::uint32_t offset,
                                 char pattern) const {
  // Without qemu the extra write is skipped, so the content of the tree depends on whether qemu is
  // installed.
  if (!QemuImgAvailable()) return;
  const std::string image = QemuChainImage(disk);
  // An empty image means a hint led outside the folder or could not be normalized.
  ASSERT_FALSE(image.empty()) << WideToAnsi(disk);
  std::string output;
  // Cast through unsigned char so a negative char still gives -P a value from 0 to 255.
  const std::string command = "write -P " + std::to_string(static_cast<unsigned char>(pattern)) +
                              " " + std::to_string(offset) + " 1024";
  ASSERT_EQ(QemuIo("-c " + Quoted(command) + " " + Quoted(image), &output), 0) << output;
}

CQVTNode& NodeTreeTest::AddChild(CQVTNode& parent, const std::wstring& name, char pattern,
                                 std::uint32_t offset) {
  auto node = std::make_shared<CQVTNode>();
  node->title = name;
  node->directory = folder.Windows(name);
  node->vmxFile = name + L".vmx";
  // One child per parent disk: index 0 gives name.vmdk, index 1 gives name-2.vmdk, and so on.
  for (std::size_t i = 0; i < parent.hardDiskList.size(); ++i) {
    const std::wstring diskName =
        i == 0 ? name + L".vmdk" : name + L"-" + std::to_wstring(i + 1) + L".vmdk";
    node->hardDiskList.push_back(diskName);
    std::wstring parentDisk = DiskOf(parent, i);
    // Strips the folder's Windows path and its separator, leaving the folder-relative path that
    // MakeChildDisk takes.
    parentDisk = parentDisk.substr(folder.Windows().size() + 1);
    EXPECT_TRUE(MakeChildDisk(folder, parentDisk, name + L"\\" + diskName));
    // Each disk gets pattern+i. qemu's write at offset+64 KiB-512 overlaps the last 512 bytes of
    // the engine's range and runs 512 bytes past it.
    EXPECT_TRUE(WritePattern(folder.Engine(name + L"\\" + diskName), offset,
                             static_cast<char>(pattern + i)));
    WriteWithQemu(folder.Windows(name + L"\\" + diskName), offset + kPatternBytes - 512,
                  static_cast<char>(pattern + i + 0x20));
  }
  WriteConfig(*node);
  folder.WriteFile(name + L"\\" + name + L".nvram", "nvram of " + WideToAnsi(name));
  parent.AppendChild(node);
  return *node;
}

void NodeTreeTest::Load(const CQVTNode& selected) {
  // The trailing ID_FILE_OPEN fills the view. Status texts are cleared at the end so a test sees
  // only those of its own operation.
  frame.Attach(root, folder.Windows(L"doc.qvt"), true);
  frame.OnCommand(ID_FILE_OPEN, false);
  ASSERT_TRUE(frame.Save());
  ASSERT_TRUE(tree.Select(ItemOf(selected)));
  main.statusTexts.clear();
}

std::wstring NodeTreeTest::DiskOf(const CQVTNode& node, std::size_t index) {
  std::wstring path;
  // The listed name is resolved against node.directory; at() throws on an index past the disk
  // list.
  EXPECT_TRUE(MakeAbsolutePath(node.hardDiskList.at(index), node.directory, &path));
  return path;
}

std::vector<EngineFault> EngineFaults(int runs) {
  // Read faults are tried at every 7th chance and the rest at every chance; allocation faults,
  // added below, at every 3rd.
  std::vector<EngineFault> faults = {
      {"write", [](long n) { InjectFileFaults(-1, n, -1); }, -1, 1},
      {"flush", [](long n) { InjectFileFaults(-1, -1, n); }, -1, 1},
      {"name", [](long n) { InjectNameFaults(n, 1); }, -1, 1},
      {"read", [](long n) { InjectFileFaults(n, -1, -1); }, -1, 7},
  };
  for (int run = 0; run < runs; ++run) {
    // One memory fault per run index; a null inject marks it as an allocation fault.
    faults.push_back({"allocation in run " + std::to_string(run), nullptr, run, 3});
  }
  return faults;
}

void NodeTreeTest::Arm(const EngineFault& fault, long n) {
  // File and name faults take effect at once; an allocation fault waits until the ui reaches its
  // run.
  if (fault.inject != nullptr) {
    fault.inject(n);
  } else {
    ui.allocationFaultRun = fault.run;
    ui.allocationFaultAfter = n;
  }
}

// Leaves the ui's allocation fields alone; RunWithProgress lifts that fault itself when its run
// ends.
void NodeTreeTest::Disarm() {
  InjectFileFaults(-1, -1, -1);
  InjectNameFaults(-1);
}

NodeTreeTest::Contents NodeTreeTest::ReadAll() const {
  Contents contents;
  // Walks frame.Root(), so Load must have come first.
  EveryNode(*frame.Root(), [&contents](const CQVTNode& node) {
    for (std::size_t i = 0; i < node.hardDiskList.size(); ++i) {
      const std::wstring disk = DiskOf(node, i);
      std::string bytes;
      EXPECT_TRUE(ReadDiskThroughChain(ToShiftJis(disk), &bytes)) << WideToAnsi(disk);
      // Keyed by absolute path, so two nodes listing the same disk share one entry.
      contents[disk] = bytes;
    }
  });
  return contents;
}

void NodeTreeTest::ExpectReadAsBefore(const Contents& before) const {
  EveryNode(*frame.Root(), [this, &before](const CQVTNode& node) {
    for (std::size_t i = 0; i < node.hardDiskList.size(); ++i) {
      const std::wstring disk = DiskOf(node, i);
      const auto found = before.find(disk);
      // Disks added by the operation are skipped, and disks no node lists any more are never
      // visited.
      if (found == before.end()) continue;
      std::string bytes;
      // An ASSERT inside the lambda returns from the lambda, skipping this node's remaining disks.
      ASSERT_TRUE(ReadDiskThroughChain(ToShiftJis(disk), &bytes)) << WideToAnsi(disk);
      EXPECT_TRUE(bytes == found->second) << WideToAnsi(disk) << " reads as before";
      // Reading right is not enough: another tool must find the tables of
      // every disk the operation left sound, and read the same through the
      // chain the hints name.
      ExpectQemuCheckPasses(disk);
      std::string qemuBytes;
      if (QemuImgAvailable()) {
        EXPECT_TRUE(QemuReadThroughHints(disk, &qemuBytes) && qemuBytes == found->second)
            << WideToAnsi(disk) << " reads as before for qemu";
      }
    }
  });
}

void NodeTreeTest::ExpectFilesUnchanged(const FolderSnapshot& before) const {
  ExpectSameFiles(before, SnapshotOf(folder));
}

void NodeTreeTest::ExpectNoTemporaryFiles() const {
  // Recursive, so every subfolder is searched as well.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Native())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("_QVT_TEMP"), std::string::npos) << name;
    EXPECT_EQ(name.find("_QVT_DEL"), std::string::npos) << name;
  }
}

std::string NodeTreeTest::SavedOutline() const {
  std::wstring type;
  std::shared_ptr<CQVTNode> loaded;
  // Reads the document back from disk, independent of the one in memory.
  if (!LoadDocument(folder.Windows(L"doc.qvt"), &type, &loaded) || loaded == nullptr) {
    return "<no document>";
  }
  std::string text;
  OutlineOf(*loaded, 0, &text);
  return text;
}

std::string NodeTreeTest::Outline() const {
  std::string text;
  if (frame.Root() != nullptr) OutlineOf(*frame.Root(), 0, &text);
  return text;
}

CQVTNode* NodeTreeTest::Node(const std::wstring& title) const {
  // Before Load the tree is only the test's.
  const std::shared_ptr<CQVTNode>& top = frame.Root() != nullptr ? frame.Root() : root;
  return top == nullptr ? nullptr : Find(*top, title);
}

static std::string QemuImageOf(const std::filesystem::path& file, const std::string& backing) {
  // Escapes quotes and backslashes so the path fits inside a JSON string.
  std::string escaped;
  for (const char c : file.string()) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  // A backing of "null" writes JSON null, cutting off the parent; an empty backing omits the key
  // entirely.
  return "{\"driver\":\"vmdk\",\"file\":{\"driver\":\"file\",\"filename\":\"" + escaped +
         "\"}" + (backing.empty() ? std::string() : ",\"backing\":" + backing) + "}";
}

void NodeTreeTest::ExpectQemuCheckPasses(const std::wstring& disk) const {
  if (!QemuImgAvailable()) return;
  // qemu-img follows a parent hint only in its own POSIX form; the check
  // looks at the file's own tables anyway, so the parent is left out.
  const std::filesystem::path native = folder.Native(disk.substr(folder.Windows().size() + 1));
  std::string output;
  EXPECT_EQ(Qemu("check " + Quoted("json:" + QemuImageOf(native, "null")), &output), 0)
      << WideToAnsi(disk) << "\n" << output;
}

std::string NodeTreeTest::QemuChainImage(const std::wstring& disk) const {
  // The chain, top first, as Windows paths.
  std::vector<std::wstring> chain{disk};
  // Follows at most 16 hints, so a chain of hints that loops still ends.
  for (int depth = 0; depth < 16; ++depth) {
    const std::string hint = HintOf(chain.back());
    if (hint.empty()) break;
    const std::wstring wide(hint.begin(), hint.end());  // the test trees name ASCII paths
    // A drive letter such as "C:" marks an absolute hint.
    const bool absolute = wide.size() > 1 && wide[1] == L':';
    const std::wstring& from = chain.back();
    // A relative hint is resolved against the folder of the disk that names it, keeping its
    // trailing backslash.
    chain.push_back(absolute ? wide : from.substr(0, from.rfind(L'\\') + 1) + wide);
  }
  std::string image;
  // Built from the base upward, so each level nests the one below it as its backing: for top, mid,
  // base, base comes first, then mid backed by base, then top backed by mid.
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    std::wstring normal;
    // Fails the whole chain when any level cannot be normalized or lies outside the folder.
    if (!NormalizePath(*at, &normal) || normal.rfind(folder.Windows(), 0) != 0) return "";
    image = QemuImageOf(ToNative(normal), image);
  }
  return "json:" + image;
}

bool NodeTreeTest::QemuReadThroughHints(const std::wstring& disk, std::string* bytes) const {
  const std::string image = QemuChainImage(disk);
  if (image.empty()) return false;
  // Written to scratch, so snapshots of folder never see it.
  const std::filesystem::path raw = scratch.Native(L"read.raw");
  std::string output;
  if (Qemu("convert -O raw " + Quoted(image) + " " + Quoted(raw), &output) != 0) {
    ADD_FAILURE() << output;
    return false;
  }
  *bytes = scratch.ReadFile(L"read.raw");
  std::filesystem::remove(raw);
  return true;
}

std::string NodeTreeTest::HintOf(const std::wstring& disk) const {
  bool parentOpens = false;
  // Whether the parent opens is not used; only the hint text is returned.
  return ChildHint(folder, disk.substr(folder.Windows().size() + 1), &parentOpens);
}

}  // namespace qvt::test
