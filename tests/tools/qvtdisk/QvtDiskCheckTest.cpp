// qvtdisk check over trees the tests build with the engine (VMware and
// Virtual PC) and then break as users break them: a folder moved, a parent
// rewritten by qemu-img or written after its child was made, a leftover
// working file, two nodes naming one disk, a chain that leaves the tree.
// check must name each exactly and write nothing; --fix must mend a moved
// folder's hint and refuse whatever it cannot match with certainty; --json
// must parse and carry the same findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CheckFindings.h"
#include "JsonText.h"
#include "QvtDocument.h"
#include "TempFolder.h"
#include "TextForms.h"
#include "ToolConsole.h"
#include "VmcKit.h"
#include "VmdkImageTestKit.h"

namespace qvt {
namespace {

namespace fs = std::filesystem;
using qvtdisk::CheckDocument;
using qvtdisk::CheckFinding;
using qvtdisk::DocumentCheck;
using qvtdisk::FindingKindName;
using test::RunTool;
using test::ToolConsole;

constexpr std::uint32_t kSectors = 2048;

bool QemuImgThere() {
#ifdef _WIN32
  return false;
#else
  return std::system("qemu-img --version > /dev/null 2>&1") == 0;
#endif
}

bool PythonThere() {
#ifdef _WIN32
  return false;
#else
  return fs::exists("/usr/bin/python3");
#endif
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

// One machine of a test tree.
struct Machine {
  std::wstring name;    // of its configuration, without the extension
  std::wstring folder;  // inside the test folder
  std::vector<std::wstring> disks;
  std::wstring parent;  // the tree parent's name; empty for the root
  std::wstring title;   // the node's title when it is not the name
};

class CheckTest : public testing::Test {
 public:
  test::TempFolder dir;
  test::DiskMaker maker{dir};
  std::vector<Machine> machines;
  std::wstring typeWord = kTypeVMware;

  std::string N(const std::wstring& name) const { return dir.Native(name).string(); }
  std::string Doc() const { return N(L"tree.qvt"); }

  void Folder(const std::wstring& name) const { fs::create_directories(dir.Native(name)); }

  // base (base.vmdk) with the children web and db, and web2 below web;
  // every child disk made by qvtdisk child over the parent's disk.
  void VMwareTree() {
    Folder(L"base");
    test::MemoryDisk data(kSectors);
    data.Pattern(0, 65536, 0x11);
    maker.SingleFile(L"base\\base.vmdk", data);
    machines = {{L"base", L"base", {L"base.vmdk"}, L"", L""},
                {L"web", L"web", {L"web.vmdk"}, L"base", L""},
                {L"web2", L"web2", {L"web2.vmdk"}, L"web", L""},
                {L"db", L"db", {L"db.vmdk"}, L"base", L""}};
    MakeChild(L"base\\base.vmdk", L"web\\web.vmdk");
    MakeChild(L"web\\web.vmdk", L"web2\\web2.vmdk");
    MakeChild(L"base\\base.vmdk", L"db\\db.vmdk");
    for (const Machine& m : machines) WriteVmx(m);
    SaveTree();
  }

  // vbase (vbase.vhd) with the child vchild.
  void VirtualPCTree() {
    typeWord = kTypeVirtualPC;
    Folder(L"vbase");
    test::VhdCreateDynamic(dir, L"vbase\\vbase.vhd", 7);
    MakeChild(L"vbase\\vbase.vhd", L"vchild\\vchild.vhd");
    machines = {{L"vbase", L"vbase", {L"vbase.vhd"}, L"", L""},
                {L"vchild", L"vchild", {L"vchild.vhd"}, L"vbase", L""}};
    for (const Machine& m : machines) WriteVmc(m);
    SaveTree();
  }

  void MakeChild(const std::wstring& parent, const std::wstring& child) {
    Folder(child.substr(0, child.find(L'\\')));
    ToolConsole console;
    ASSERT_EQ(RunTool({"child", N(parent), N(child)}, &console), 0) << console.err;
  }

  Machine& Find(const std::wstring& title) {
    for (Machine& m : machines) {
      if (m.name == title) return m;
    }
    throw std::runtime_error("no machine of that title");
  }

  void WriteVmx(const Machine& m) const {
    std::string text =
        "config.version = \"8\"\nvirtualHW.version = \"12\"\nscsi0.present = \"TRUE\"\n";
    for (std::size_t i = 0; i < m.disks.size(); ++i) {
      const std::string slot = "scsi0:" + std::to_string(i);
      text += slot + ".present = \"TRUE\"\n" + slot + ".fileName = \"" + WideToUtf8(m.disks[i]) +
              "\"\n";
    }
    dir.WriteFile(m.folder + L"\\" + m.name + L".vmx", text);
  }

  void WriteVmc(const Machine& m) const {
    test::WriteVmc(dir, m.folder + L"\\" + m.name + L".vmc",
                   test::MachineWithDisks(dir.Windows(m.folder), m.disks));
  }

  void SaveTree() const {
    std::map<std::wstring, std::shared_ptr<CQVTNode>> nodes;
    std::shared_ptr<CQVTNode> root;
    for (const Machine& m : machines) {
      auto node = std::make_shared<CQVTNode>();
      node->title = m.title.empty() ? m.name : m.title;
      node->directory = dir.Windows(m.folder);
      node->directoryAbsolute = true;
      node->vmxFile = m.name + (typeWord == kTypeVMware ? L".vmx" : L".vmc");
      node->hardDiskList = m.disks;
      nodes[m.name] = node;
      if (m.parent.empty()) {
        root = node;
      } else {
        nodes.at(m.parent)->AppendChild(node);
      }
    }
    ASSERT_TRUE(SaveDocument(dir.Windows(L"tree.qvt"), typeWord, *root));
  }

  // The machine's folder goes to `to` (a new folder inside the test
  // folder), and the document follows it, as after a move by hand and a
  // reload.
  void MoveFolder(const std::wstring& title, const std::wstring& to) {
    Machine& m = Find(title);
    fs::create_directories(dir.Native(to).parent_path());
    fs::rename(dir.Native(m.folder), dir.Native(to));
    m.folder = to;
    SaveTree();
  }

  // qemu-img writes the disk anew under its own name: same contents, a new
  // CID. Only for disks without a parent: qemu cannot follow a Windows hint.
  void RewriteWithQemu(const std::wstring& disk) const {
    const std::string copy = N(disk) + ".qemu";
    ASSERT_EQ(
        std::system(("qemu-img convert -O vmdk " + Quote(N(disk)) + " " + Quote(copy)).c_str()), 0);
    fs::rename(copy, N(disk));
  }

  // Each finding as "kind node file" (the file's name alone), in order.
  std::vector<std::string> Findings() const {
    DocumentCheck check;
    EXPECT_TRUE(CheckDocument(dir.Windows(L"tree.qvt"), &check));
    std::vector<std::string> out;
    for (const CheckFinding& f : check.findings) {
      out.push_back(std::string(FindingKindName(f.kind)) + " " +
                    WideToUtf8(check.nodes[f.node].title) + " " +
                    WideToUtf8(f.disk.substr(f.disk.rfind(L'\\') + 1)));
    }
    return out;
  }

  // Every file and folder under the test folder: a file with its size, last
  // write and bytes, so that a folder or lock left behind shows too.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir.Native())) {
      if (e.is_directory()) {
        entries[e.path().string()] = "folder";
        continue;
      }
      std::ifstream in(e.path(), std::ios::binary);
      entries[e.path().string()] = std::to_string(e.file_size()) + " " +
                                   std::to_string(e.last_write_time().time_since_epoch().count()) +
                                   " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return entries;
  }

  // The words of the first finding of `kind`.
  std::string Detail(const char* kind) const {
    DocumentCheck check;
    EXPECT_TRUE(CheckDocument(dir.Windows(L"tree.qvt"), &check));
    for (const CheckFinding& f : check.findings) {
      if (std::string(FindingKindName(f.kind)) == kind) return f.detail;
    }
    return std::string();
  }
};

struct BreakCase {
  BreakCase(const char* n, bool qemu, std::function<void(CheckTest&)> b, std::vector<std::string> f,
            std::string w = std::string())
      : name(n),
        needsQemu(qemu),
        breakTree(std::move(b)),
        findings(std::move(f)),
        words(std::move(w)) {}
  const char* name;
  bool needsQemu;
  std::function<void(CheckTest&)> breakTree;
  std::vector<std::string> findings;
  std::string words;  // found in the first finding's words, when given
};

TEST_F(CheckTest, NamesEachWayAVMwareTreeBreaksAndWritesNothing) {
  const bool qemu = QemuImgThere();
  const std::vector<BreakCase> cases = {
      {"intact", false, [](CheckTest&) {}, {}},
      {"a folder moved deeper",
       false,
       [](CheckTest& t) { t.MoveFolder(L"web2", L"moved\\web2"); },
       {"parent-missing web2 web2.vmdk"}},
      {"the base rewritten by qemu-img",
       true,
       [](CheckTest& t) { t.RewriteWithQemu(L"base\\base.vmdk"); },
       {"parent-mismatch web web.vmdk", "parent-mismatch db db.vmdk"}},
      {"leftover working files",
       false,
       [](CheckTest& t) {
         t.dir.WriteFile(L"web\\web.vmdk_QVT_TEMP", "x");
         t.dir.WriteFile(L"base\\base.vmdk_QVT_DEL", "x");
       },
       {"leftover-file base base.vmdk_QVT_DEL", "leftover-file web web.vmdk_QVT_TEMP"}},
      {"two nodes name one disk",
       false,
       [](CheckTest& t) {
         Machine& db = t.Find(L"db");
         db.disks = {L"..\\web\\web.vmdk"};
         t.WriteVmx(db);
       },
       {"shared-disk db web.vmdk"}},
      {"a chain that leaves the tree",
       false,
       [](CheckTest& t) {
         t.MakeChild(L"db\\db.vmdk", L"web2\\other.vmdk");
         Machine& web2 = t.Find(L"web2");
         web2.disks = {L"other.vmdk"};
         t.WriteVmx(web2);
       },
       {"outside-tree web2 other.vmdk"}},
      {"a disk that is gone",
       false,
       [](CheckTest& t) { fs::remove(t.dir.Native(L"db\\db.vmdk")); },
       {"disk-open db db.vmdk"}},
      // web's hint is pointed at web2, its own child: the chain loops (told
      // once), and web's chain no longer reaches base.
      {"a chain that loops",
       false,
       [](CheckTest& t) {
         ToolConsole console;
         EXPECT_EQ(
             RunTool({"set-parent-hint", t.N(L"web\\web.vmdk"), "..\\web2\\web2.vmdk"}, &console),
             0)
             << console.err;
       },
       {"disk-open web web2.vmdk", "outside-tree web web.vmdk"}},
      {"an unreadable configuration",
       false,
       [](CheckTest& t) { t.dir.WriteFile(L"db\\db.vmx", "this is = = no configuration\n"); },
       {"configuration db db.vmx"}},
      // An operation that did not finish may leave the disk only in its
      // working files: the folder of a disk that does not open is looked at too.
      {"the disk gone, its replaced file kept",
       false,
       [](CheckTest& t) {
         fs::rename(t.dir.Native(L"db\\db.vmdk"), t.dir.Native(L"db\\db.vmdk_QVT_DEL"));
       },
       {"disk-open db db.vmdk", "leftover-file db db.vmdk_QVT_DEL"},
       "the live file is missing; db.vmdk_QVT_DEL may hold the disk"},
      {"the parent's folder gone, a working copy left in it",
       false,
       [](CheckTest& t) {
         t.MoveFolder(L"web2", L"moved\\web2");
         t.Folder(L"moved\\web");
         t.dir.WriteFile(L"moved\\web\\web.vmdk_QVT_TEMP", "x");
       },
       {"parent-missing web2 web2.vmdk", "leftover-file web2 web.vmdk_QVT_TEMP"},
       "the live file is missing"},
      // A leftover belongs to the node whose disk has its name, not to the
      // node that reached the folder first.
      {"a leftover of a disk kept in another node's folder",
       false,
       [](CheckTest& t) {
         t.MakeChild(L"web\\web.vmdk", L"web\\web2.vmdk");
         Machine& web2 = t.Find(L"web2");
         web2.disks = {L"..\\web\\web2.vmdk"};
         t.WriteVmx(web2);
         t.dir.WriteFile(L"web\\web2.vmdk_QVT_TEMP", "x");
       },
       {"leftover-file web2 web2.vmdk_QVT_TEMP"},
       "the live file beside it is the one in use"},
      {"a leftover of a node's disk name in its parent's folder",
       false,
       [](CheckTest& t) { t.dir.WriteFile(L"base\\db.vmdk_QVT_TEMP", "x"); },
       {"leftover-file db db.vmdk_QVT_TEMP"}},
      {"a VMDK whose parent is a VHD",
       false,
       [](CheckTest& t) {
         test::VhdCreateDynamic(t.dir, L"web\\other.vhd", 9);
         ToolConsole console;
         EXPECT_EQ(
             RunTool({"set-parent-hint", t.N(L"web2\\web2.vmdk"), "..\\web\\other.vhd"}, &console),
             0)
             << console.err;
       },
       {"parent-mismatch web2 web2.vmdk", "outside-tree web2 web2.vmdk"},
       "is no VMDK disk"},
      // The base machine runs on a snapshot delta over the disk its
      // children were made over: those children are inside the tree.
      {"the parent runs on a snapshot delta",
       false,
       [](CheckTest& t) {
         t.MakeChild(L"base\\base.vmdk", L"base\\base-000001.vmdk");
         Machine& base = t.Find(L"base");
         base.disks = {L"base-000001.vmdk"};
         t.WriteVmx(base);
       },
       {}},
      {"a node with several disks and an independent one",
       false,
       [](CheckTest& t) {
         test::MemoryDisk data(kSectors);
         t.maker.SingleFile(L"web\\data.vmdk", data);
         t.maker.SingleFile(L"web\\scratch.vmdk", data);
         t.dir.WriteFile(L"web\\web.vmx",
                         "config.version = \"8\"\nscsi0.present = \"TRUE\"\n"
                         "scsi0:0.present = \"TRUE\"\nscsi0:0.fileName = \"web.vmdk\"\n"
                         "scsi0:1.present = \"TRUE\"\nscsi0:1.fileName = \"data.vmdk\"\n"
                         "scsi0:2.present = \"TRUE\"\nscsi0:2.fileName = \"scratch.vmdk\"\n"
                         "scsi0:2.mode = \"independent-persistent\"\n");
         // web2's chain goes through web.vmdk; db.vmdk moves to a disk of web.
         t.MakeChild(L"web\\data.vmdk", L"web2\\more.vmdk");
         Machine& web2 = t.Find(L"web2");
         web2.disks = {L"web2.vmdk", L"more.vmdk"};
         t.WriteVmx(web2);
       },
       {}},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsQemu && !qemu) {
      std::printf("[  SKIP    ] %s: qemu-img is not available here\n", c.name);
      continue;
    }
    CheckTest& t = *this;
    fs::remove_all(dir.Native());
    fs::create_directories(dir.Native());
    VMwareTree();
    c.breakTree(t);
    EXPECT_EQ(Findings(), c.findings);
    if (!c.words.empty()) {
      DocumentCheck check;
      ASSERT_TRUE(CheckDocument(dir.Windows(L"tree.qvt"), &check));
      std::string all;
      for (const CheckFinding& f : check.findings) all += f.detail + "\n";
      EXPECT_NE(all.find(c.words), std::string::npos) << all;
    }
    const auto before = Snapshot();
    ToolConsole console;
    EXPECT_EQ(RunTool({"check", Doc()}, &console), c.findings.empty() ? 0 : 4) << console.err;
    EXPECT_EQ(console.err, "");
    for (const std::string& f : c.findings) {
      const std::string kind = f.substr(0, f.find(' '));
      EXPECT_NE(console.out.find("  " + kind + ": "), std::string::npos) << console.out;
    }
    EXPECT_TRUE(Snapshot() == before) << "check wrote";
  }
}

TEST_F(CheckTest, TellsTheMovedFolderInWordsAndNamesTheFileThatIsMissing) {
  VMwareTree();
  MoveFolder(L"web2", L"moved\\web2");
  ToolConsole console;
  ASSERT_EQ(RunTool({"check", Doc()}, &console), 4);
  EXPECT_NE(console.out.find("    parent-missing: " + N(L"moved\\web2\\web2.vmdk") +
                             ": its parent hint \"..\\web\\web.vmdk\" names " +
                             N(L"moved\\web\\web.vmdk") + ", which does not exist\n"),
            std::string::npos)
      << console.out;
  EXPECT_NE(console.out.find("1 finding\n"), std::string::npos);
}

// The CID and parentCID lines of the disk's own descriptor, as info shows them.
std::string Cids(const std::string& disk) {
  ToolConsole info;
  EXPECT_EQ(RunTool({"info", disk}, &info), 0) << info.err;
  const std::size_t first = info.out.find("    CID: ");
  return info.out.substr(first, info.out.find("    parent hint:") - first);
}

TEST_F(CheckTest, FixPointsAMovedFolderHintAtTheTreeParentsDisk) {
  VMwareTree();
  MoveFolder(L"web2", L"moved\\web2");
  const std::string cids = Cids(N(L"moved\\web2\\web2.vmdk"));
  const auto parentBytes = dir.ReadFile(L"web\\web.vmdk");
  ToolConsole console;
  ASSERT_EQ(RunTool({"check", "--fix", Doc()}, &console), 0) << console.out << console.err;
  EXPECT_NE(console.out.find("fix: " + N(L"moved\\web2\\web2.vmdk") +
                             ": parent hint \"..\\web\\web.vmdk\" -> \"..\\..\\web\\web.vmdk\" (" +
                             N(L"web\\web.vmdk") + "): done\n"),
            std::string::npos)
      << console.out;
  EXPECT_EQ(Findings(), std::vector<std::string>{});
  ToolConsole info;
  ASSERT_EQ(RunTool({"info", N(L"moved\\web2\\web2.vmdk")}, &info), 0);
  EXPECT_NE(info.out.find("parent hint: ..\\..\\web\\web.vmdk"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("disk 2: " + N(L"base\\base.vmdk")), std::string::npos) << info.out;
  EXPECT_EQ(Cids(N(L"moved\\web2\\web2.vmdk")), cids) << "a CID changed";
  EXPECT_TRUE(dir.ReadFile(L"web\\web.vmdk") == parentBytes) << "the parent was written";
}

// The tree parent's own parent is gone as well: the mended hint names the
// planned parent, so the mend is done, and the link missing further down is
// a finding of its own, not a failure of the mend.
TEST_F(CheckTest, FixIsDoneWhenOnlyALinkFurtherDownIsMissing) {
  VMwareTree();
  MoveFolder(L"web2", L"moved\\web2");
  fs::rename(dir.Native(L"base\\base.vmdk"), dir.Native(L"base\\gone.vmdk"));
  ToolConsole console;
  EXPECT_EQ(RunTool({"check", "--fix", Doc()}, &console), 4) << console.out << console.err;
  EXPECT_NE(console.out.find("fix: " + N(L"moved\\web2\\web2.vmdk") +
                             ": parent hint \"..\\web\\web.vmdk\" -> \"..\\..\\web\\web.vmdk\" (" +
                             N(L"web\\web.vmdk") + "): done\n"),
            std::string::npos)
      << console.out;
  EXPECT_EQ(console.out.find("failed"), std::string::npos) << console.out;
  EXPECT_NE(console.out.find("    parent-missing: " + N(L"web\\web.vmdk")), std::string::npos)
      << console.out;
  EXPECT_NE(console.out.find(", 1 fixed\n"), std::string::npos) << console.out;
  ToolConsole info;
  RunTool({"info", N(L"moved\\web2\\web2.vmdk")}, &info);
  EXPECT_NE(info.out.find("parent hint: ..\\..\\web\\web.vmdk"), std::string::npos) << info.out;
}

// The parent machine runs on a snapshot delta over the disk the moved
// child was made over: that disk, a link of the parent node's own chain, is
// the one the hint is pointed at.
TEST_F(CheckTest, FixFindsTheParentBelowASnapshotDelta) {
  VMwareTree();
  MakeChild(L"base\\base.vmdk", L"base\\base-000001.vmdk");
  Machine& base = Find(L"base");
  base.disks = {L"base-000001.vmdk"};
  WriteVmx(base);
  MoveFolder(L"db", L"moved\\db");
  ToolConsole console;
  EXPECT_EQ(RunTool({"check", "--fix", Doc()}, &console), 0) << console.out << console.err;
  EXPECT_NE(
      console.out.find("fix: " + N(L"moved\\db\\db.vmdk") +
                       ": parent hint \"..\\base\\base.vmdk\" -> \"..\\..\\base\\base.vmdk\" (" +
                       N(L"base\\base.vmdk") + "): done\n"),
      std::string::npos)
      << console.out;
  EXPECT_EQ(Findings(), std::vector<std::string>{});
}

// --fix --json: each mend in "fixes" with the disk, the parent, both hints
// and whether it was done.
TEST_F(CheckTest, FixJsonListsEachMend) {
  VMwareTree();
  MoveFolder(L"web2", L"moved\\web2");
  fs::remove(dir.Native(L"db\\db.vmx"));
  ToolConsole console;
  ASSERT_EQ(RunTool({"check", "--fix", "--json", Doc()}, &console), 4) << console.err;
  const std::string fixes = console.out.substr(console.out.find("\"fixes\": "));
  EXPECT_EQ(fixes, "\"fixes\": [{\"disk\": " + qvtdisk::JsonString(N(L"moved\\web2\\web2.vmdk")) +
                       ", \"parent\": " + qvtdisk::JsonString(N(L"web\\web.vmdk")) +
                       ", \"oldHint\": \"..\\\\web\\\\web.vmdk\", \"hint\": "
                       "\"..\\\\..\\\\web\\\\web.vmdk\", \"done\": true, \"detail\": \"\"}]}\n");
}

// The document named by a path relative to the working folder.
TEST_F(CheckTest, ReadsADocumentNamedRelatively) {
  VMwareTree();
  const fs::path was = fs::current_path();
  fs::current_path(dir.Native());
  ToolConsole console;
  const int status = RunTool({"check", "tree.qvt"}, &console);
  fs::current_path(was);
  EXPECT_EQ(status, 0) << console.err;
  EXPECT_EQ(console.out.rfind("document: " + Doc() + " (VMware, 4 nodes)\n", 0), 0u) << console.out;
  EXPECT_NE(console.out.find("no fault found\n"), std::string::npos) << console.out;
}

TEST_F(CheckTest, FixTouchesNoDiskItCannotMatchWithCertainty) {
  struct FixCase {
    const char* name;
    bool needsQemu;
    std::function<void(CheckTest&)> breakTree;
    std::string reason;
  };
  const std::vector<FixCase> cases = {
      // The parent was rewritten as well: its CID is not the one the child
      // was made over, so it may not be the parent at all.
      {"moved, and the parent rewritten", true,
       [](CheckTest& t) {
         t.MoveFolder(L"db", L"moved\\db");
         t.RewriteWithQemu(L"base\\base.vmdk");
       },
       "no disk of the parent node \"base\" has the capacity of the disk and the CID"},
      // The engine's test disks share one CID: two disks of the parent fit.
      {"two disks of the parent fit", false,
       [](CheckTest& t) {
         test::MemoryDisk data(kSectors);
         t.maker.SingleFile(L"base\\second.vmdk", data);
         Machine& base = t.Find(L"base");
         base.disks.push_back(L"second.vmdk");
         t.WriteVmx(base);
         t.MoveFolder(L"db", L"moved\\db");
       },
       "2 disks of the parent node \"base\" fit"},
      {"the root's own hint", false,
       [](CheckTest& t) {
         t.MakeChild(L"base\\base.vmdk", L"top\\top.vmdk");
         Machine& base = t.Find(L"base");
         base.disks = {L"..\\top\\top.vmdk"};
         t.WriteVmx(base);
         fs::rename(t.dir.Native(L"base\\base.vmdk"), t.dir.Native(L"base\\gone.vmdk"));
       },
       "no parent node to look in"},
      {"a working file beside the child", false,
       [](CheckTest& t) {
         t.MoveFolder(L"db", L"moved\\db");
         t.dir.WriteFile(L"moved\\db\\db.vmdk_QVT_TEMP", "x");
       },
       "db.vmdk_QVT_TEMP sits beside the disk"},
      {"the child listed by two nodes", false,
       [](CheckTest& t) {
         t.MoveFolder(L"db", L"moved\\db");
         Machine& web = t.Find(L"web");
         web.disks = {L"web.vmdk", L"..\\moved\\db\\db.vmdk"};
         t.WriteVmx(web);
       },
       "the disk is listed by two nodes"},
      // The only disk that fits is not named as the hint says: a moved
      // folder keeps its files' names, so this is no moved folder.
      {"the fitting disk has another name", false,
       [](CheckTest& t) {
         fs::rename(t.dir.Native(L"base\\base.vmdk"), t.dir.Native(L"base\\renamed.vmdk"));
         Machine& base = t.Find(L"base");
         base.disks = {L"renamed.vmdk"};
         t.WriteVmx(base);
       },
       "is not named \"base.vmdk\" as the hint says"},
  };
  const bool qemu = QemuImgThere();
  for (const FixCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsQemu && !qemu) {
      std::printf("[  SKIP    ] %s: qemu-img is not available here\n", c.name);
      continue;
    }
    fs::remove_all(dir.Native());
    fs::create_directories(dir.Native());
    VMwareTree();
    c.breakTree(*this);
    const auto before = Snapshot();
    ToolConsole console;
    EXPECT_EQ(RunTool({"check", Doc(), "--fix"}, &console), 4) << console.err;
    EXPECT_NE(console.out.find("cannot fix: "), std::string::npos) << console.out;
    EXPECT_NE(console.out.find(c.reason), std::string::npos) << console.out;
    EXPECT_EQ(console.out.find("\nfix: "), std::string::npos) << console.out;
    EXPECT_TRUE(Snapshot() == before) << "a disk was changed";
  }
}

TEST_F(CheckTest, NamesEachWayAVirtualPCTreeBreaks) {
  const std::vector<BreakCase> cases = {
      {"intact", false, [](CheckTest&) {}, {}},
      {"the parent's folder moved",
       false,
       [](CheckTest& t) { t.MoveFolder(L"vbase", L"moved\\vbase"); },
       {"parent-missing vchild vchild.vhd"}},
      // Virtual PC refuses a child whose parent was written after it.
      {"the parent written after the child",
       false,
       [](CheckTest& t) {
         const fs::path parent = t.dir.Native(L"vbase\\vbase.vhd");
         fs::last_write_time(parent, fs::last_write_time(parent) + std::chrono::hours(1));
       },
       {"parent-mismatch vchild vchild.vhd"}},
      {"a leftover working file",
       false,
       [](CheckTest& t) { t.dir.WriteFile(L"vchild\\vchild.vhd_QVT_TEMP", "x"); },
       {"leftover-file vchild vchild.vhd_QVT_TEMP"}},
      {"two nodes name one disk",
       false,
       [](CheckTest& t) {
         fs::remove(t.dir.Native(L"vchild\\vchild.vmc"));
         fs::copy_file(t.dir.Native(L"vbase\\vbase.vmc"), t.dir.Native(L"vchild\\vchild.vmc"));
       },
       {"shared-disk vchild vbase.vhd"}},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.Native());
    fs::create_directories(dir.Native());
    VirtualPCTree();
    c.breakTree(*this);
    EXPECT_EQ(Findings(), c.findings);
    ToolConsole console;
    EXPECT_EQ(RunTool({"check", Doc()}, &console), c.findings.empty() ? 0 : 4) << console.err;
  }
}

// The parent's time stamp is taken in local time: a difference of whole
// quarter hours within a day's zones, with the identifier matching, is told
// as a likely shift of zone or daylight saving, though still a finding.
TEST_F(CheckTest, TellsAVhdStampShiftedByAZoneAsSuch) {
  const struct {
    const char* name;
    std::chrono::seconds shift;
    bool zoneWords;
  } cases[] = {
      {"one hour later", std::chrono::hours(1), true},
      {"half an hour earlier", -std::chrono::minutes(30), true},
      {"fourteen hours later", std::chrono::hours(14), true},
      {"one hour and seven seconds later", std::chrono::seconds(3607), false},
      {"fifteen hours later", std::chrono::hours(15), false},
      {"ten minutes later", std::chrono::minutes(10), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.Native());
    fs::create_directories(dir.Native());
    VirtualPCTree();
    const fs::path parent = dir.Native(L"vbase\\vbase.vhd");
    fs::last_write_time(parent, fs::last_write_time(parent) + c.shift);
    EXPECT_EQ(Findings(), std::vector<std::string>{"parent-mismatch vchild vchild.vhd"});
    const std::string words = Detail("parent-mismatch");
    EXPECT_EQ(words.find("likely a time-zone or daylight-saving shift") != std::string::npos,
              c.zoneWords)
        << words;
    EXPECT_NE(words.find("its parent time stamp is "), std::string::npos) << words;
  }
}

TEST_F(CheckTest, FixSaysWhyAVhdHintIsNotMended) {
  VirtualPCTree();
  MoveFolder(L"vchild", L"moved\\deeper\\vchild");
  fs::rename(dir.Native(L"vbase"), dir.Native(L"vbase-old"));
  fs::create_directories(dir.Native(L"vbase"));
  fs::rename(dir.Native(L"vbase-old\\vbase.vmc"), dir.Native(L"vbase\\vbase.vmc"));
  const auto before = Snapshot();
  ToolConsole console;
  EXPECT_EQ(RunTool({"check", Doc(), "--fix"}, &console), 4);
  EXPECT_NE(console.out.find("cannot fix: " + N(L"moved\\deeper\\vchild\\vchild.vhd") +
                             ": the disk engine has no way to rewrite a VHD's parent locators"),
            std::string::npos)
      << console.out;
  EXPECT_TRUE(Snapshot() == before);
}

// The JSON, read by Python's json module, carries the findings the text
// names: one object per finding with its kind, node and disk.
TEST_F(CheckTest, JsonParsesAndCarriesTheSameFindings) {
#ifdef QVT_QVTDISK_PATH
  if (!PythonThere()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  VMwareTree();
  MoveFolder(L"web2", L"moved\\web2");
  dir.WriteFile(L"web\\web.vmdk_QVT_TEMP", "x");
  // A title with a quote, a backslash, a tab and Japanese text.
  machines[0].title = L"b\"a\\s\te \x65E5\x672C";
  SaveTree();
  const std::string out = N(L"findings.txt");
  const std::string script =
      "import json,sys\n"
      "d=json.load(sys.stdin)\n"
      "print(d[\"nodes\"][0][\"title\"].encode(\"unicode_escape\").decode())\n"
      "for f in d[\"findings\"]: print(f[\"kind\"], f[\"node\"], f[\"disk\"].split(\"/\")[-1])\n";
  const std::string command = std::string(QVT_QVTDISK_PATH) + " check --json " + Quote(Doc()) +
                              " | /usr/bin/python3 -c " + Quote(script) + " > " + Quote(out);
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string expected = "b\"a\\\\s\\te \\u65e5\\u672c\n";
  for (const std::string& f : Findings()) expected += f + "\n";
  EXPECT_EQ(dir.ReadFile(L"findings.txt"), expected);
  ASSERT_EQ(Findings().size(), 2u);

  for (const char* verb : {"info", "map"}) {
    const std::string each = std::string(QVT_QVTDISK_PATH) + " " + verb + " --json " +
                             Quote(N(L"web\\web.vmdk")) + " | /usr/bin/python3 -c " +
                             Quote("import json,sys; json.load(sys.stdin)");
    EXPECT_EQ(std::system(each.c_str()), 0) << verb;
  }
#else
  GTEST_SKIP() << "the program is not built here";
#endif
}

// info and map in JSON say what their text says: the chain link by link,
// the segments with their counts.
TEST_F(CheckTest, InfoAndMapJsonCarryTheChainAndTheSegments) {
  VMwareTree();
  ToolConsole info;
  ASSERT_EQ(RunTool({"info", N(L"web2\\web2.vmdk"), "--json"}, &info), 0) << info.err;
  const std::string& j = info.out;
  EXPECT_EQ(j.find('\n'), j.size() - 1) << "one line";
  EXPECT_EQ(j.rfind("{\"path\": " + qvtdisk::JsonString(N(L"web2\\web2.vmdk")) +
                        ", \"kind\": \"VMDK\", \"sectors\": 2048, "
                        "\"bytes\": 1048576, \"geometry\": {\"heads\": ",
                    0),
            0u)
      << j;
  for (const char* hint :
       {"\"parentHint\": \"..\\\\web\\\\web.vmdk\"", "\"parentHint\": \"..\\\\base\\\\base.vmdk\"",
        "\"parentHint\": \"\", \"extents\": 1, \"flat\": false, "
        "\"sectors\": 2048, \"grains\": 1, \"parentMissing\": false"}) {
    EXPECT_NE(j.find(hint), std::string::npos) << hint << "\n" << j;
  }
  EXPECT_EQ(std::count(j.begin(), j.end(), '{'), 5) << "the disk, its geometry, three links";

  ToolConsole map;
  ASSERT_EQ(RunTool({"map", "--json", N(L"base\\base.vmdk")}, &map), 0) << map.err;
  EXPECT_EQ(map.out,
            "{\"path\": " + qvtdisk::JsonString(N(L"base\\base.vmdk")) +
                ", \"sectors\": 2048, \"sectorSize\": 512, \"segments\": [{\"first\": 0, "
                "\"count\": 2048, \"kind\": -1, \"filesystem\": \"unrecognised\", \"inUse\": 2048, "
                "\"free\": 0}], \"inUse\": 2048, \"free\": 0}\n");
}

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsTheRestAsUtf8) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("nul\0in", 6), "\"nul\\u0000in\""},
      {"\xE6\x97\xA5\xF0\x9F\x98\x80", "\"\xE6\x97\xA5\xF0\x9F\x98\x80\""},
      // Bytes that start no valid sequence: a lone continuation, a cut-off
      // lead at the end, an overlong form and an encoded surrogate.
      {"a\x80"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"a\xE6\x97", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtdisk::JsonString(c.in), c.out) << c.in;
  EXPECT_EQ(qvtdisk::JsonObject()
                .Text("k", "v")
                .Number("n", 18446744073709551615u)
                .Flag("b", false)
                .Raw("a", qvtdisk::JsonArray({"1", "{}"}))
                .Json(),
            "{\"k\": \"v\", \"n\": 18446744073709551615, \"b\": false, \"a\": [1, {}]}");
}

TEST_F(CheckTest, HelpPrintsOneVerbsUsage) {
  struct HelpCase {
    std::vector<std::string> args;
    int status;
    std::string shown;
  };
  const std::vector<HelpCase> cases = {
      {{"help", "copy"}, 0, "  copy SRC DST [--trim]"},
      {{"help", "commit"}, 0, "These four VMDK verbs write copies"},
      {{"help", "fold-parent"}, 0, "Folds work on CHILD_QVT_TEMP"},
      {{"help", "check"}, 0, "  check DOCUMENT.qvt [--fix] [--json]"},
      {{"help", "nothing"}, 2, ""},
      {{"help", "copy", "map"}, 2, ""},
      {{"export", "a", "b", "--json"}, 2, ""},
      {{"map", "a", "--bits", "0", "1", "--json"}, 2, ""},
      {{"check"}, 2, ""},
      {{"check", "a.qvt", "--repair"}, 2, ""},
  };
  for (const HelpCase& c : cases) {
    ToolConsole console;
    EXPECT_EQ(RunTool(c.args, &console), c.status) << c.args.back();
    if (c.status == 0) {
      EXPECT_NE(console.out.find(c.shown), std::string::npos) << console.out;
      EXPECT_EQ(console.out.find("  info PATH"), std::string::npos) << "the whole usage";
    } else {
      EXPECT_NE(console.err.find("usage: qvtdisk VERB"), std::string::npos);
    }
  }
  ToolConsole missing;
  EXPECT_EQ(RunTool({"check", N(L"none.qvt")}, &missing), 3);
}

}  // namespace
}  // namespace qvt
