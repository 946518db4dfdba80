// Creating a Virtual PC child machine on real files: the child's .vmc, its
// differencing disks (checked by the engine, libvhdi and qemu-img) and its
// saved state; every collision, cancel and failure leaves the folder as it
// was.
#include <gtest/gtest.h>

#include <filesystem>

#include "FileLayer.h"
#include "FileSystem.h"
#include "StringTable.h"
#include "TextForms.h"
#include "VhdImage.h"
#include "VhdTestKit.h"
#include "VmcPaths.h"
#include "VpcFrameKit.h"
#include "resource.h"

namespace qvt::test {
namespace {

using CreateVpcChild = VpcFrameTest;

// Makes a child named "kid" over a base with two disks and checks every name it gets, the
// configuration it writes, and the disks' contents and parent links.
TEST_F(CreateVpcChild, MakesAVmcAndDisksThatReadAsTheParentsAndSaves) {
  LoadBase({L"base.vhd", L"data.vhd"});
  CQVTNode* child = CreateChild(*root, L"kid");
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(Messages().empty());

  // One suffix for every name.
  const std::wstring suffix = child->vmxFile.substr(4, child->vmxFile.size() - 8);
  EXPECT_EQ(child->vmxFile, L"base" + suffix + L".vmc");
  EXPECT_EQ(child->title, child->vmxFile);
  EXPECT_EQ(child->directory, folder.Windows(L"kid"));
  ASSERT_EQ(child->hardDiskList.size(), 2u);
  // Each disk is named relative to the child's folder, after its parent's disk plus the same
  // suffix.
  EXPECT_EQ(child->hardDiskList[0], L".\\base" + suffix + L".vhd");
  EXPECT_EQ(child->hardDiskList[1], L".\\data" + suffix + L".vhd");

  // The child's configuration names its own disks, and nothing else moved.
  std::vector<std::wstring> listed;
  // The child's own .vmc must list the same disks as the node, and must name no saved state.
  ASSERT_TRUE(ReadVmcDiskList(VmcPathOf(*child), &listed));
  EXPECT_EQ(listed, child->hardDiskList);
  std::wstring savedState = L"unset";
  ASSERT_TRUE(ReadSavedStatePath(VmcPathOf(*child), &savedState));
  EXPECT_TRUE(savedState.empty());

  const std::vector<std::wstring> parentDisks = VpcDiskPaths(*root);
  const std::vector<std::wstring> childDisks = VpcDiskPaths(*child);
  // Each child disk must read sector for sector as its parent. The parent link stored in it,
  // decoded as Shift JIS, must be the parent disk's path.
  for (std::size_t i = 0; i < childDisks.size(); ++i) {
    EXPECT_EQ(FirstDifferentSector(EngineView(childDisks[i]), EngineView(parentDisks[i])), "none");
    PathBuffer parent;
    ASSERT_EQ(VhdParentOf(ToEnginePath(childDisks[i]).c_str(), &parent), DISK_OK);
    EXPECT_EQ(FromEngineText(MakeView(parent.CString(), parent.buffer.length), ENC_SHIFT_JIS),
              parentDisks[i]);
  }

  // The saved document and the tree view both hold the new child under base.
  const std::shared_ptr<CQVTNode> saved = Saved();
  ASSERT_EQ(saved->children.size(), 1u);
  EXPECT_EQ(saved->children[0]->vmxFile, child->vmxFile);
  EXPECT_EQ(parts.tree.Outline(), "base\n  " + WideToUtf8(child->title) + "\n");
}

// A parent whose first disk is named only by its absolute path, with a
// name that needs escaping in XML, and whose second disk runs on an undo
// disk: the child's configuration names the child's disks (relative and
// absolute), its undo members are empty, and every name reads back.
TEST_F(CreateVpcChild, AbsoluteOnlyPathsUndoDisksAndEscapedNamesCarryOver) {
  // The first disk's name needs escaping in XML. data.vud is a differencing disk over data.vhd,
  // and 4096 bytes of seed 51 at offset 4096 make it differ from its base.
  WriteBaseDisk(L"a&b's (1).vhd", 31);
  WriteBaseDisk(L"data.vhd", 41);
  ASSERT_EQ(VhdCreateChild(folder.Engine(L"data.vhd").c_str(), folder.Engine(L"data.vud").c_str()),
            DISK_OK);
  ASSERT_EQ(EngineWrite(folder.Engine(L"data.vud"), 4096, 4096, 51), DISK_OK);
  VmcMachine machine = MachineWithDisks(folder.Windows(), {L"a&b's (1).vhd", L"data.vhd"});
  // The empty relative member leaves only the absolute path to name the first disk.
  machine.controllers[0].drives[0].pathname =
      VmcPathPair{folder.Windows(L"a&b's (1).vhd"), std::wstring()};
  machine.controllers[1].drives[0].undo = VmcPathPair{folder.Windows(L"data.vud"), L".\\data.vud"};
  WriteVmc(folder, L"base.vmc", machine);
  // The root is built by hand so that its disk list comes from this .vmc: the first disk by its
  // absolute text, the second by its undo disk.
  root = std::make_shared<CQVTNode>();
  root->title = L"base";
  root->directory = folder.Windows();
  root->vmxFile = L"base.vmc";
  ASSERT_TRUE(ReadVmcDiskList(folder.Windows(L"base.vmc"), &root->hardDiskList));
  ASSERT_EQ(root->hardDiskList,
            (std::vector<std::wstring>{folder.Windows(L"a&b's (1).vhd"), L".\\data.vud"}));
  frame.Attach(root, folder.Windows(L"tree.qvt"), true);
  ASSERT_EQ(frame.StartNewDocument(), NewDocumentStart::kStarted);

  CQVTNode* child = CreateChild(*root, L"kid");
  ASSERT_NE(child, nullptr);
  // vmxFile still starts with "base", so the same four-and-four cut gives the suffix.
  const std::wstring suffix = child->vmxFile.substr(4, child->vmxFile.size() - 8);
  // The second child disk keeps the .vud extension of the undo disk it was made over.
  EXPECT_EQ(child->hardDiskList, (std::vector<std::wstring>{L".\\a&b's (1)" + suffix + L".vhd",
                                                            L".\\data" + suffix + L".vud"}));
  std::vector<std::wstring> listed;
  ASSERT_TRUE(ReadVmcDiskList(VmcPathOf(*child), &listed));
  EXPECT_EQ(listed, child->hardDiskList);
  // The undo members are emptied: the child's disk is named by its pathname.
  const std::string text = ReadVmcText(folder, L"kid\\" + child->vmxFile);
  // The child's text must not mention data.vud, which shows the undo members were emptied.
  EXPECT_EQ(text.find("data.vud"), std::string::npos) << text;
  // The child's absolute path must appear escaped exactly as the kit escapes it, with & written as
  // &amp;.
  EXPECT_NE(text.find(XmlEscaped(Utf8Of(folder.Windows(L"kid\\a&b's (1)" + suffix + L".vhd")))),
            std::string::npos)
      << text;
  // Each child reads as the disk it was made over, the undo disk's data
  // included.
  const std::vector<std::wstring> parentDisks = VpcDiskPaths(*root);
  const std::vector<std::wstring> childDisks = VpcDiskPaths(*child);
  // The second child is compared with the undo disk, so the bytes written at offset 4096 must show
  // through.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(FirstDifferentSector(EngineView(childDisks[i]), EngineView(parentDisks[i])), "none");
  }
}

// qemu writes into the base (it reads no differencing chain), libvhdi reads
// the child through its parent as the engine does.
TEST_F(CreateVpcChild, PeerToolsSeeTheChildAsItsParent) {
  // When qemu is present, it writes 8 KiB of 0x5a at 600 KiB straight into the parent before the
  // child exists. The child then takes 8 KiB of seed 77 at 100 KiB.
  if (!LibvhdiAvailable()) GTEST_SKIP() << "libvhdi (pyvhdi, vhdiinfo) not installed";
  LoadBase({L"base.vhd"});
  const std::string parentDisk = NativeOf(VpcDiskPaths(*root)[0]);
  if (QemuAvailable()) {
    std::string out;
    ASSERT_EQ(RunTool("qemu-io -f vpc -c 'write -P 0x5a 600k 8k' " + ShellQuoted(parentDisk), &out),
              0) << out;
  }
  CQVTNode* child = CreateChild(*root, L"kid");
  ASSERT_NE(child, nullptr);
  WriteInto(*child, 100 * 1024, 8192, 77);
  const std::string childDisk = NativeOf(VpcDiskPaths(*child)[0]);
  const std::string engineView = EngineView(VpcDiskPaths(*child)[0]);
  if (QemuAvailable()) {
    // The engine's view of the child must still show the parent's qemu-written bytes where the
    // child wrote nothing.
    EXPECT_TRUE(engineView.substr(600 * 1024, 8192) == std::string(8192, 0x5a));
  }
  std::string bytes, log;
  // libvhdi is given the child first and then its parent, and must read exactly what the engine
  // read.
  ASSERT_TRUE(LibvhdiRead({childDisk, parentDisk}, &bytes, &log)) << log;
  EXPECT_EQ(FirstDifferentSector(bytes, engineView), "none");
}

// The base here has a saved state. Its copy sits in the child's folder, is named with the child's
// suffix, holds the same bytes, and is what the child's .vmc names.
TEST_F(CreateVpcChild, CopiesTheSavedStateUnderTheSameSuffix) {
  LoadBase({L"base.vhd"}, true);
  CQVTNode* child = CreateChild(*root, L"kid");
  ASSERT_NE(child, nullptr);
  const std::wstring suffix = child->vmxFile.substr(4, child->vmxFile.size() - 8);
  const std::wstring copy = folder.Windows(L"kid\\base" + suffix + L".vsv");
  std::wstring savedState;
  ASSERT_TRUE(ReadSavedStatePath(VmcPathOf(*child), &savedState));
  EXPECT_EQ(savedState, copy);
  EXPECT_EQ(folder.ReadFile(L"kid/base" + suffix + L".vsv"), folder.ReadFile(L"base.vsv"));
}

TEST_F(CreateVpcChild, ShiftAsksEveryNameAndACancelAtAnyQuestionWritesNothing) {
  // There are three questions: configuration, disk and saved state. Answering nullopt at question
  // cancelAt must stop the asking there, which the count of questions shows, and must leave the
  // folder and the tree unchanged.
  for (int cancelAt = 0; cancelAt < 3; ++cancelAt) {
    SCOPED_TRACE(cancelAt);
    parts.ui = ScriptedFrameUi();
    // The root is loaded only once and then reused by later rounds.
    if (root == nullptr) LoadBase({L"base.vhd"}, true);
    const FolderSnapshot before = SnapshotOf(folder);
    Select(*root);
    parts.ui.folders.push_back(folder.Windows());
    const std::vector<std::wstring> answers{L"c.vmc", L"c.vhd", L"c.vsv"};
    for (int k = 0; k < 3; ++k) {
      if (k == cancelAt) {
        parts.ui.names.push_back(std::nullopt);
      } else {
        parts.ui.names.push_back(answers[k]);
      }
    }
    // With the second argument true, the command asks a name for each file; the answers come from
    // parts.ui.names in order.
    frame.OnCommand(ID_NODE_CREATE_CHILD, true);
    EXPECT_EQ(parts.ui.nameQuestions.size(), static_cast<std::size_t>(cancelAt + 1));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(root->children.empty());
    EXPECT_EQ(SnapshotOf(folder), before);
  }
  // Answered throughout, the names are the child's.
  parts.ui = ScriptedFrameUi();
  Select(*root);
  parts.ui.folders.push_back(folder.Windows());
  for (const wchar_t* name : {L"c.vmc", L"c.vhd", L"c.vsv"}) parts.ui.names.push_back(name);
  frame.OnCommand(ID_NODE_CREATE_CHILD, true);
  ASSERT_EQ(root->children.size(), 1u);
  // Each question proposes the base's own file name.
  EXPECT_EQ(parts.ui.nameQuestions[0].proposal, L"base.vmc");
  EXPECT_EQ(parts.ui.nameQuestions[1].proposal, L"base.vhd");
  EXPECT_EQ(parts.ui.nameQuestions[2].proposal, L"base.vsv");
  EXPECT_TRUE(folder.Exists(L"c.vmc"));
  EXPECT_TRUE(folder.Exists(L"c.vhd"));
  EXPECT_EQ(folder.ReadFile(L"c.vsv"), folder.ReadFile(L"base.vsv"));
}

// Names given with Shift that meet a file or each other: nothing written.
TEST_F(CreateVpcChild, EveryCollisionIsRefusedBeforeAnythingIsWritten) {
  // Each case gives four names: configuration, two disks and saved state. A name that is already a
  // file gives IDS_TARGET_EXISTS; a name repeated among the answers, even with different case such
  // as "A.VHD", gives IDS_TARGETS_COINCIDE. The message must carry the full path of the offending
  // name, and the folder must be unchanged.
  LoadBase({L"base.vhd", L"data.vhd"}, true);
  folder.WriteFile(L"other.txt", "mine");
  struct Case {
    std::vector<std::wstring> names;  // configuration, two disks, saved state
    int message;
    std::wstring named;
  };
  const std::vector<Case> cases{
      {{L"other.txt", L"a.vhd", L"b.vhd", L"c.vsv"}, IDS_TARGET_EXISTS, L"other.txt"},
      {{L"c.vmc", L"base.vhd", L"b.vhd", L"c.vsv"}, IDS_TARGET_EXISTS, L"base.vhd"},
      {{L"c.vmc", L"a.vhd", L"b.vhd", L"base.vsv"}, IDS_TARGET_EXISTS, L"base.vsv"},
      {{L"c.vmc", L"a.vhd", L"A.VHD", L"c.vsv"}, IDS_TARGETS_COINCIDE, L"A.VHD"},
      {{L"c.vmc", L"c.vmc", L"b.vhd", L"c.vsv"}, IDS_TARGETS_COINCIDE, L"c.vmc"},
      {{L"c.vmc", L"a.vhd", L"b.vhd", L"a.vhd"}, IDS_TARGETS_COINCIDE, L"a.vhd"},
  };
  const FolderSnapshot before = SnapshotOf(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.names[0] + L" " + c.names[1] + L" " + c.names[2] + L" " + c.names[3]));
    parts.ui = ScriptedFrameUi();
    Select(*root);
    parts.ui.folders.push_back(folder.Windows());
    for (const std::wstring& name : c.names) parts.ui.names.push_back(name);
    frame.OnCommand(ID_NODE_CREATE_CHILD, true);
    ASSERT_EQ(parts.ui.messages.size(), 1u);
    EXPECT_EQ(parts.ui.messages[0].textId, c.message);
    EXPECT_EQ(parts.ui.messages[0].insert, folder.Windows(c.named));
    EXPECT_TRUE(root->children.empty());
    EXPECT_EQ(SnapshotOf(folder), before);
  }
}

// A file another program makes after the names were checked, just before
// the command creates that very file: the command fails with the file's
// message, the other program's file keeps its bytes, and whatever the
// command had made goes again.
struct Race {
  const wchar_t* late;
  int message;
  const wchar_t* insert;
};

// Writes its own file under the watched name as soon as either observer reports that path. The
// tests then check the command's reaction to the file appearing.
class LateFile {
 public:
  LateFile(const TempFolder& folder, const std::wstring& late)
      : folder_(folder), late_(late), windows_(folder.Windows(late)),
        engine_(folder.Engine(late)) {
    // Both the wide-path and the engine-path observers are hooked, because the command can create
    // a file through either layer.
    ObserveNewFiles(&OnWide, this);
    ObserveNewNames(&OnEngine, this);
  }
  ~LateFile() {
    // Passing nullptr removes both hooks, so no later test calls back into a destroyed object.
    ObserveNewFiles(nullptr, nullptr);
    ObserveNewNames(nullptr, nullptr);
  }
  // Copying is deleted because the observers hold this object's address.
  LateFile(const LateFile&) = delete;
  LateFile& operator=(const LateFile&) = delete;
  bool Made() const { return made_; }
  static constexpr const char* kTheirs = "another program's file";

 private:
  void Make() {
    // made_ lets the file be written only once, even when both observers report the same path.
    if (made_) return;
    made_ = true;
    folder_.WriteFile(late_, kTheirs);
  }
  static void OnWide(const std::wstring& path, void* context) {
    auto* self = static_cast<LateFile*>(context);
    if (path == self->windows_) self->Make();
  }
  static void OnEngine(const char* path, void* context) {
    auto* self = static_cast<LateFile*>(context);
    if (self->engine_ == path) self->Make();
  }

  // This is a reference, so a LateFile must not outlive the folder it writes into.
  const TempFolder& folder_;
  const std::wstring late_;
  const std::wstring windows_;
  const std::string engine_;
  bool made_ = false;
};

class CreateVpcChildRace : public VpcFrameTest, public testing::WithParamInterface<Race> {};

TEST_P(CreateVpcChildRace, FailsAndLeavesTheOtherProgramsFileAlone) {
  const Race& race = GetParam();
  LoadBase({L"base.vhd", L"data.vhd"}, true);
  // The expected folder is the one before the run, plus the other program's file with its own
  // bytes.
  FolderSnapshot expected = SnapshotOf(folder);
  expected[WideToUtf8(race.late)] = LateFile::kTheirs;
  parts.ui.folders.push_back(folder.Windows());
  for (const wchar_t* name : {L"c.vmc", L"c.vhd", L"d.vhd", L"c.vsv"}) {
    parts.ui.names.push_back(std::wstring(name));
  }
  {
    LateFile late(folder, race.late);
    frame.OnCommand(ID_NODE_CREATE_CHILD, true);
    // Made shows that the watched name was actually reported during the run.
    EXPECT_TRUE(late.Made());
  }
  ASSERT_EQ(parts.ui.messages.size(), 1u);
  EXPECT_EQ(parts.ui.messages[0].textId, race.message);
  EXPECT_EQ(parts.ui.messages[0].insert, race.insert);
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(SnapshotOf(folder), expected);
}

// A late saved-state copy gives the copy-failed message with the VMC insert, a late configuration
// gives read-failed with VMC, and either disk gives create-failed with VHD.
INSTANTIATE_TEST_SUITE_P(
    EachFile, CreateVpcChildRace,
    testing::Values(Race{L"c.vsv", IDS_FILE_KIND_COPY_FAILED, L"VMC"},
                    Race{L"c.vmc", IDS_FILE_KIND_READ_FAILED, L"VMC"},
                    Race{L"c.vhd", IDS_FILE_KIND_CREATE_FAILED, L"VHD"},
                    Race{L"d.vhd", IDS_FILE_KIND_CREATE_FAILED, L"VHD"}));

class CreateVpcChildOverBadDisk : public VpcFrameTest {
 protected:
  // With missing set there is no base.vhd at all; otherwise base.vhd holds 4096 'x' bytes. Either
  // way the command, asking no names, must give one read-failed VHD message and write nothing.
  void Run(bool missing) {
    if (!missing) folder.WriteFile(L"base.vhd", std::string(4096, 'x'));
    LoadBase({L"base.vhd"}, false, false);
    const FolderSnapshot before = SnapshotOf(folder);
    parts.ui.folders.push_back(folder.Windows());
    frame.OnCommand(ID_NODE_CREATE_CHILD, false);
    ASSERT_EQ(parts.ui.messages.size(), 1u);
    EXPECT_EQ(parts.ui.messages[0].textId, IDS_FILE_KIND_READ_FAILED);
    EXPECT_EQ(parts.ui.messages[0].insert, L"VHD");
    EXPECT_TRUE(root->children.empty());
    EXPECT_EQ(SnapshotOf(folder), before);
  }
};

TEST_F(CreateVpcChildOverBadDisk, AMissingParentDiskIsRefusedWithNothingWritten) { Run(true); }
TEST_F(CreateVpcChildOverBadDisk, AParentDiskThatIsNoVhdIsRefusedWithNothingWritten) {
  Run(false);
}

TEST_F(CreateVpcChild, AConfigurationThatCannotBeRewrittenIsRefusedFirst) {
  LoadBase({L"base.vhd"}, true);
  // The document lists a disk the configuration does not name.
  root->hardDiskList = {L".\\elsewhere.vhd"};
  WriteBaseDisk(L"elsewhere.vhd", 3);
  const FolderSnapshot before = SnapshotOf(folder);
  parts.ui.folders.push_back(folder.Windows());
  frame.OnCommand(ID_NODE_CREATE_CHILD, false);
  ASSERT_EQ(parts.ui.messages.size(), 1u);
  EXPECT_EQ(parts.ui.messages[0].textId, IDS_FILE_KIND_READ_FAILED);
  EXPECT_EQ(parts.ui.messages[0].insert, L"VMC");
  EXPECT_EQ(SnapshotOf(folder), before);
}

// A failing write or flush at every step of making the files: the folder
// is as it was and the user told.
TEST_F(CreateVpcChild, AFailureAtEveryEngineStepRemovesWhatTheRunMade) {
  LoadBase({L"base.vhd", L"data.vhd"}, true);
  const FolderSnapshot before = SnapshotOf(folder);
  int failures = 0;
  // Each round injects a failure at the given count, up to 40. After the command the injection is
  // reset with -1, -1.
  for (long writes = 0; writes < 40; ++writes) {
    parts.ui = ScriptedFrameUi();
    Select(*root);
    parts.ui.folders.push_back(folder.Windows());
    InjectFileFaults(-1, writes);
    frame.OnCommand(ID_NODE_CREATE_CHILD, false);
    InjectFileFaults(-1, -1);
    // The first round that produces a child ends the loop, because by then the count lies past
    // every step the run takes.
    if (!root->children.empty()) break;
    ++failures;
    SCOPED_TRACE(writes);
    ASSERT_EQ(parts.ui.messages.size(), 1u);
    const ScriptedFrameUi::Message& told = parts.ui.messages[0];
    // A failing round gives exactly one message, either a VHD create failure or a VMC read
    // failure, and leaves the folder as it was.
    EXPECT_TRUE((told.textId == IDS_FILE_KIND_CREATE_FAILED && told.insert == L"VHD") ||
                (told.textId == IDS_FILE_KIND_READ_FAILED && told.insert == L"VMC"))
        << told.textId << " " << WideToUtf8(told.insert);
    EXPECT_EQ(SnapshotOf(folder), before);
  }
  // More than two failing rounds show that failures were reached at several different steps before
  // the successful run.
  EXPECT_GT(failures, 2);
  ASSERT_EQ(root->children.size(), 1u);
}

}  // namespace
}  // namespace qvt::test
