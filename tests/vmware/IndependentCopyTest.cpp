// The independent copy of a VMware machine: every disk chain flattened into
// a disk without a parent, the configuration named without "_QVT", names
// forced in the source's own folder, nothing ever overwritten, a suspended
// machine's state carried over untrimmed, and a failure or a cancel at any
// step leaving the folders exactly as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileLayer.h"
#include "Heap.h"
#include "IndependentCopyKit.h"
#include "NewFaultHook.h"
#include "StringTable.h"
#include "SuspendFile.h"
#include "TextForms.h"
#include "VmssBuilder.h"
#include "resource.h"

namespace qvt {
namespace {

using test::FolderSnapshot;
using test::IndependentCopyTest;
using test::SnapshotOf;
using Names = std::vector<std::wstring>;

const std::string kEmbedded =
    "config.version = \"8\"\r\nide0:0.present = \"TRUE\"\r\nide0:0.fileName = \"top.vmdk\"\r\n"
    "ide0:1.present = \"TRUE\"\r\nide0:1.fileName = \"data.vmdk\"\r\n"
    "nvram = \"src.nvram\"\r\n";

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

std::string EmbeddedText(const std::wstring& suspendFile) {
  SuspendConfigBlock block;
  std::vector<std::string> lines;
  if (!ReadSuspendConfig(suspendFile, &block) || !SplitSuspendConfigLines(block.bytes, &lines)) {
    ADD_FAILURE() << "the configuration copy of the copy's suspend file cannot be read";
  }
  return Joined(lines);
}

// Only the files under `prefix` (a folder name and a separator).
FolderSnapshot Under(const FolderSnapshot& all, const std::string& prefix) {
  FolderSnapshot some;
  for (const auto& file : all) {
    if (file.first.compare(0, prefix.size(), prefix) == 0) some.insert(file);
  }
  return some;
}

TEST_F(IndependentCopyTest, CopyOfAChainReadsItsWholeDataWithoutParentAndLeavesTheSource) {
  const Names disks = WriteDisks();
  // A source with children has its configuration renamed; the copy has none.
  Load(SourceVmx(disks), disks, L"src.vmx_QVT");
  const FolderSnapshot before = SnapshotOf(folder);
  ui.messageAnswers = {1};  // no trim
  Copy(L"out");

  ASSERT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_TRIM});
  EXPECT_EQ(ui.messages[0].captionId, IDS_CAPTION_CONFIRM);
  EXPECT_EQ(ui.messages[0].kind, MessageKind::kYesNoCancel);
  ASSERT_EQ(ui.browses.size(), 1u);
  EXPECT_EQ(ui.browses[0].titleId, IDS_TITLE_WHERE_TO_CREATE);
  EXPECT_EQ(ui.browses[0].start, folder.Windows(L"src"));
  EXPECT_TRUE(ui.nameQuestions.empty());
  // One progress run per disk, source and target as its lines.
  ASSERT_EQ(ui.progressRuns.size(), 2u);
  EXPECT_EQ(ui.progressRuns[0].line1, folder.Windows(L"src\\top.vmdk"));
  EXPECT_EQ(ui.progressRuns[0].line2, folder.Windows(L"out\\top.vmdk"));
  EXPECT_EQ(ui.progressRuns[1].line1, folder.Windows(L"src\\data.vmdk"));

  const std::string vmx = folder.ReadFile(L"out\\src.vmx");
  EXPECT_NE(vmx.find("ide0:0.fileName = \"top.vmdk\""), std::string::npos) << vmx;
  EXPECT_NE(vmx.find("ide0:1.fileName = \"data.vmdk\""), std::string::npos) << vmx;
  EXPECT_NE(vmx.find("nvram = \"src.nvram\""), std::string::npos) << vmx;
  EXPECT_FALSE(folder.Exists(L"out\\src.vmx_QVT"));
  EXPECT_EQ(folder.ReadFile(L"out\\src.nvram"), "NVRAM of the source");
  ExpectCopyReadsAsSource(L"out", {L"top.vmdk", L"data.vmdk"});
  // Each copied disk says the configuration's adapter and hardware version,
  // not its source's ("4").
  for (const wchar_t* disk : {L"out\\top.vmdk", L"out\\data.vmdk"}) {
    const std::string text = folder.ReadFile(disk);
    EXPECT_NE(text.find("ddb.adapterType = \"ide\""), std::string::npos);
    EXPECT_NE(text.find("ddb.virtualHWVersion = \"8\""), std::string::npos);
    EXPECT_EQ(text.find("ddb.virtualHWVersion = \"4\""), std::string::npos);
  }

  // The source, its chain and the document are untouched.
  const FolderSnapshot after = SnapshotOf(folder);
  EXPECT_TRUE(Under(after, "src/") == Under(before, "src/"));
  EXPECT_TRUE(root->children.empty());
  EXPECT_FALSE(folder.Exists(L"doc.qvt"));
  EXPECT_EQ(root->vmxFile, L"src.vmx_QVT");

  if (!test::QemuImgAvailable()) GTEST_SKIP() << "qemu-img is not installed (package qemu-utils)";
  for (const wchar_t* disk : {L"out/top.vmdk", L"out/data.vmdk"}) {
    std::string out;
    EXPECT_EQ(test::Qemu("check " + test::Quoted(folder.Native(disk)), &out), 0) << out;
    EXPECT_EQ(test::Qemu("info " + test::Quoted(folder.Native(disk)), &out), 0) << out;
    EXPECT_EQ(out.find("backing file"), std::string::npos) << out;
  }
}

TEST_F(IndependentCopyTest, CancelAtTheTrimQuestionDoesNothing) {
  const Names disks = WriteDisks();
  Load(SourceVmx(disks), disks);
  const FolderSnapshot before = SnapshotOf(folder);
  ui.messageAnswers = {2};
  Copy(L"out");
  EXPECT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_TRIM});
  EXPECT_TRUE(ui.browses.empty());
  ExpectFolderAsBefore(before);
  ui.folders.clear();
}

TEST_F(IndependentCopyTest, TheSourcesOwnFolderAsksEveryName) {
  const Names disks = WriteDisks();
  Load(SourceVmx(disks), disks);
  ui.messageAnswers = {1, 0};
  ui.names = {L"copy.vmx", L"c-top.vmdk", L"c-data.vmdk", L"c.nvram"};
  Copy(L"src");
  EXPECT_EQ(ui.MessageTexts(), (std::vector<int>{IDS_ASK_TRIM, IDS_SAME_FOLDER_NEEDS_NEW_NAME}));
  EXPECT_EQ(ui.messages[1].kind, MessageKind::kOkCancel);
  ASSERT_EQ(ui.nameQuestions.size(), 4u);
  const Names proposals{L"src.vmx", L"top.vmdk", L"data.vmdk", L"src.nvram"};
  for (std::size_t i = 0; i < proposals.size(); ++i) {
    EXPECT_EQ(ui.nameQuestions[i].proposal, proposals[i]) << i;
  }
  const std::string vmx = folder.ReadFile(L"src\\copy.vmx");
  EXPECT_NE(vmx.find("ide0:0.fileName = \"c-top.vmdk\""), std::string::npos) << vmx;
  EXPECT_NE(vmx.find("nvram = \"c.nvram\""), std::string::npos) << vmx;
  EXPECT_EQ(folder.ReadFile(L"src\\c.nvram"), "NVRAM of the source");
  ExpectCopyReadsAsSource(L"src", {L"c-top.vmdk", L"c-data.vmdk"});
}

TEST_F(IndependentCopyTest, CancelledNameOrFolderQuestionWritesNothing) {
  const Names disks = WriteDisks();
  Load(SourceVmx(disks), disks);
  const FolderSnapshot before = SnapshotOf(folder);
  ui.messageAnswers = {1, 0};
  ui.names = {std::nullopt};
  Copy(L"src");
  EXPECT_EQ(ui.nameQuestions.size(), 1u);
  ExpectFolderAsBefore(before);

  ui.messageAnswers = {1, 2};  // Cancel at "new names needed"
  Copy(L"src");
  EXPECT_EQ(ui.nameQuestions.size(), 1u);
  ExpectFolderAsBefore(before);

  ui.messageAnswers = {1};
  ui.folders.push_back(std::nullopt);
  frame.OnCommand(ID_NODE_INDEPENDENT_COPY, false);
  ExpectFolderAsBefore(before);
}

struct Collision {
  const char* what;
  const wchar_t* existing;  // a file made first (inside the temp folder), or null
  const wchar_t* chosen;
  Names names;  // the names typed (Shift held), or none
  const wchar_t* named;  // the path the refusal names
  int message;  // 0: either refusal (a case variant: how the file system tells names)
};

const Collision kCollisions[] = {
    {"configuration exists", L"out\\src.vmx", L"out", {}, L"out\\src.vmx", IDS_TARGET_EXISTS},
    {"disk exists", L"out\\data.vmdk", L"out", {}, L"out\\data.vmdk", IDS_TARGET_EXISTS},
    {"nvram exists", L"out\\src.nvram", L"out", {}, L"out\\src.nvram", IDS_TARGET_EXISTS},
    {"two disks of one name", nullptr, L"out", {L"c.vmx", L"x.vmdk", L"X.vmdk", L"c.nvram"},
     L"out\\X.vmdk", IDS_TARGETS_COINCIDE},
    {"a disk named like the configuration", nullptr, L"out",
     {L"c.vmx", L"c.vmx", L"d.vmdk", L"c.nvram"}, L"out\\c.vmx", IDS_TARGETS_COINCIDE},
    {"the source's own disk by another case", nullptr, L"src",
     {L"c.vmx", L"TOP.vmdk", L"d.vmdk", L"c.nvram"}, L"src\\TOP.vmdk", 0},
    {"a disk of the source's chain by another case", nullptr, L"src",
     {L"c.vmx", L"Mid.vmdk", L"d.vmdk", L"c.nvram"}, L"src\\Mid.vmdk", 0},
    {"the source's data file by another case", nullptr, L"src",
     {L"c.vmx", L"t.vmdk", L"Base-flat.vmdk", L"c.nvram"}, L"src\\Base-flat.vmdk", 0},
    {"the source's nvram by another case", nullptr, L"src",
     {L"c.vmx", L"t.vmdk", L"d.vmdk", L"SRC.nvram"}, L"src\\SRC.nvram", 0},
};

class CopyCollision : public IndependentCopyTest,
                      public testing::WithParamInterface<Collision> {};

TEST_P(CopyCollision, IsRefusedBeforeAnythingIsWritten) {
  const Collision& c = GetParam();
  const Names disks = WriteDisks();
  Load(SourceVmx(disks), disks);
  if (c.existing != nullptr) folder.WriteFile(c.existing, "someone else's file");
  const FolderSnapshot before = SnapshotOf(folder);
  const bool ownFolder = std::wstring(c.chosen) == L"src";
  ui.messageAnswers = {1};
  if (ownFolder) ui.messageAnswers.push_back(0);
  for (const std::wstring& name : c.names) ui.names.push_back(name);
  Copy(c.chosen, !c.names.empty());

  ASSERT_FALSE(ui.messages.empty());
  const auto& refusal = ui.messages.back();
  EXPECT_EQ(refusal.captionId, IDS_CAPTION_ERROR);
  EXPECT_EQ(refusal.kind, MessageKind::kError);
  if (c.message != 0) {
    EXPECT_EQ(refusal.textId, c.message);
  } else {
    EXPECT_TRUE(refusal.textId == IDS_TARGETS_COINCIDE || refusal.textId == IDS_TARGET_EXISTS)
        << refusal.textId;
  }
  EXPECT_EQ(refusal.insert, folder.Windows(c.named));
  EXPECT_TRUE(ui.progressRuns.empty());
  ExpectFolderAsBefore(before);
}

INSTANTIATE_TEST_SUITE_P(Names, CopyCollision, testing::ValuesIn(kCollisions),
                         [](const testing::TestParamInfo<Collision>& p) {
                           std::string name;
                           for (const char* c = p.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST_F(IndependentCopyTest, SuspendedMachineCarriesItsStateUntrimmedAfterSayingSo) {
  const Names disks = WriteDisks();
  WriteSuspendState(kEmbedded);
  Load(SourceVmx(disks, kSuspendedLine), disks);
  ui.messageAnswers = {0};
  ui.names = {L"copy.vmx", L"c-top.vmdk", L"c-data.vmdk", L"c.nvram", L"c.vmss"};
  Copy(L"out", true);

  // Told once, instead of the trim question.
  ASSERT_EQ(ui.MessageTexts(), std::vector<int>{IDS_SUSPENDED_COPY_NOT_TRIMMED});
  EXPECT_EQ(ui.messages[0].captionId, IDS_CAPTION_CONFIRM);
  EXPECT_EQ(ui.messages[0].kind, MessageKind::kOkCancel);
  const std::string vmx = folder.ReadFile(L"out\\copy.vmx");
  EXPECT_NE(vmx.find("checkpoint.vmState = \"c.vmss\""), std::string::npos) << vmx;
  EXPECT_TRUE(folder.ReadFile(L"out\\c.vmem") == folder.ReadFile(L"src\\src.vmem"));
  EXPECT_EQ(folder.ReadFile(L"out\\copy.vmsd"), folder.ReadFile(L"src\\src.vmsd"));
  const std::string embedded = EmbeddedText(folder.Windows(L"out\\c.vmss"));
  EXPECT_NE(embedded.find("ide0:0.fileName = \"c-top.vmdk\""), std::string::npos) << embedded;
  EXPECT_NE(embedded.find("ide0:1.fileName = \"c-data.vmdk\""), std::string::npos) << embedded;
  EXPECT_NE(embedded.find("nvram = \"c.nvram\""), std::string::npos) << embedded;
  ExpectCopyReadsAsSource(L"out", {L"c-top.vmdk", L"c-data.vmdk"});
}

TEST_F(IndependentCopyTest, SuspendedMachineCancelAtTheNoticeDoesNothing) {
  const Names disks = WriteDisks();
  WriteSuspendState(kEmbedded);
  Load(SourceVmx(disks, kSuspendedLine), disks);
  const FolderSnapshot before = SnapshotOf(folder);
  ui.messageAnswers = {2};
  Copy(L"out");
  EXPECT_EQ(ui.MessageTexts(), std::vector<int>{IDS_SUSPENDED_COPY_NOT_TRIMMED});
  EXPECT_TRUE(ui.browses.empty());
  ExpectFolderAsBefore(before);
  ui.folders.clear();
}

// One way to make the n-th step of a copy fail.
struct FaultKind {
  const char* what;
  void (*arm)(test::StoppingUi& ui, long n);
  bool suspended;
};

void NoFault() {
  InjectFileFaults(-1, -1, -1);
  InjectAllocationFailureAfter(-1);
}

const FaultKind kFaultKinds[] = {
    {"writes", [](test::StoppingUi&, long n) { InjectFileFaults(-1, n, -1); }, false},
    {"reads", [](test::StoppingUi&, long n) { InjectFileFaults(n, -1, -1); }, false},
    {"flushes", [](test::StoppingUi&, long n) { InjectFileFaults(-1, -1, n); }, false},
    {"allocations", [](test::StoppingUi&, long n) { InjectAllocationFailureAfter(n); }, false},
    {"progressStop", [](test::StoppingUi& ui, long n) { ui.stopAtReport = n; }, false},
    {"suspendedWrites", [](test::StoppingUi&, long n) { InjectFileFaults(-1, n, -1); }, true},
    {"suspendedProgressStop", [](test::StoppingUi& ui, long n) { ui.stopAtReport = n; }, true},
};

class CopyFault : public IndependentCopyTest, public testing::WithParamInterface<FaultKind> {
 protected:
  void TearDown() override {
    NoFault();
    IndependentCopyTest::TearDown();
  }
};

// Every failure at every step, until the copy gets through: each leaves
// every file as it was, adds none, tells the user (a stop tells nothing
// but a stopped memory copy, which fails its step) and changes nothing in
// the document.
TEST_P(CopyFault, AtEveryStepLeavesTheFoldersAsTheyWere) {
  const FaultKind& kind = GetParam();
  const Names disks = WriteDisks();
  if (kind.suspended) WriteSuspendState(kEmbedded);
  Load(SourceVmx(disks, kind.suspended ? kSuspendedLine : ""), disks);
  const FolderSnapshot before = SnapshotOf(folder);
  long failures = 0;
  bool copied = false;
  for (long n = 0; n < 20000 && !copied; ++n) {
    ui.messages.clear();
    ui.progressRuns.clear();
    ui.reports = 0;
    ui.stopped = false;
    ui.stopAtReport = -1;
    ui.messageAnswers = {kind.suspended ? 0 : 1};
    kind.arm(ui, n);
    Copy(L"out");
    NoFault();
    copied = folder.Exists(L"out\\src.vmx") && ui.messages.size() == 1;
    if (copied) break;
    ++failures;
    SCOPED_TRACE(std::string(kind.what) + " fault " + std::to_string(n));
    const bool stoppedDiskCopy = ui.stopped && ui.messages.size() == 1;
    if (!stoppedDiskCopy) {
      ASSERT_GE(ui.messages.size(), 2u);
      EXPECT_EQ(ui.messages[1].captionId, IDS_CAPTION_ERROR);
      EXPECT_EQ(ui.messages.size(), 2u) << "nothing was left to report";
    }
    ExpectFolderAsBefore(before);
    if (HasFailure()) break;
  }
  EXPECT_TRUE(copied);
  EXPECT_GT(failures, 0) << "no fault reached the copy";
  if (copied) ExpectCopyReadsAsSource(L"out", disks);
}

INSTANTIATE_TEST_SUITE_P(Faults, CopyFault, testing::ValuesIn(kFaultKinds),
                         [](const testing::TestParamInfo<FaultKind>& p) {
                           return std::string(p.param.what);
                         });

// Another program makes one of the copy's files between the check and the
// engine's create of it: the copy fails, that file keeps its bytes, and
// everything the copy had made goes again.
const std::string kTheirs = "another program's file";

struct LateName {
  std::string engine;
  std::wstring name;
  const test::TempFolder* folder;
  bool made = false;
};

void MakeLate(const char* path, void* context) {
  auto* late = static_cast<LateName*>(context);
  if (late->made || late->engine != path) return;
  late->made = true;
  late->folder->WriteFile(late->name, kTheirs);
}

TEST_F(IndependentCopyTest, AFileMadeMeanwhileIsNeverReplaced) {
  const Names disks = WriteDisks();
  Load(SourceVmx(disks), disks);
  FolderSnapshot before = SnapshotOf(folder);
  LateName late{folder.Engine(L"out\\data.vmdk"), L"out\\data.vmdk", &folder};
  ObserveNewNames(&MakeLate, &late);
  ui.messageAnswers = {1};
  Copy(L"out");
  ObserveNewNames(nullptr, nullptr);
  ASSERT_TRUE(late.made);
  EXPECT_EQ(ui.MessageTexts(), (std::vector<int>{IDS_ASK_TRIM, IDS_VMX_WRITE_FAILED}));
  before["out/data.vmdk"] = kTheirs;
  ExpectFolderAsBefore(before);
}

// The heap failing right after the engine made a disk's files: they are
// recorded already, and removed with everything else.
TEST_F(IndependentCopyTest, AHeapFailureAfterADiskLeavesNoFileOfIt) {
  const Names disks = WriteDisks();
  Load(SourceVmx(disks), disks);
  const FolderSnapshot before = SnapshotOf(folder);
  ui.messageAnswers = {1};
  ui.failNewAfterRun = 0;
  Copy(L"out");
  test::NoNewFault();
  EXPECT_EQ(ui.MessageTexts(), (std::vector<int>{IDS_ASK_TRIM, IDS_VMX_WRITE_FAILED}));
  EXPECT_EQ(ui.progressRuns.size(), 1u);
  ExpectFolderAsBefore(before);
}

TEST_F(IndependentCopyTest, ADiskThatIsNoVmdkOrMissingRefusesBeforeWriting) {
  const Names disks = WriteDisks();
  Load(SourceVmx({L"top.vmdk", L"gone.vmdk"}), {L"top.vmdk", L"gone.vmdk"});
  const FolderSnapshot before = SnapshotOf(folder);
  ui.messageAnswers = {1};
  Copy(L"out");
  EXPECT_EQ(ui.MessageTexts(), (std::vector<int>{IDS_ASK_TRIM, IDS_VMX_WRITE_FAILED}));
  ExpectFolderAsBefore(before);
}

// Without a hardware version in the configuration each copied disk keeps
// the one its chain states. The flat disk says "4"; the top child and its
// middle name none, which would read as the engine's default ("12"), so
// the version comes from their base, which says "4" as well.
TEST_F(IndependentCopyTest, AMachineWithoutHardwareVersionKeepsEachChainsOwn) {
  const Names disks = WriteDisks();
  std::string vmx = SourceVmx(disks);
  const std::string version = "virtualHW.version = \"8\"\r\n";
  vmx.erase(vmx.find(version), version.size());
  Load(vmx, disks);
  ui.messageAnswers = {1};
  Copy(L"out");
  EXPECT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_TRIM});
  ExpectCopyReadsAsSource(L"out", {L"top.vmdk", L"data.vmdk"});
  EXPECT_NE(folder.ReadFile(L"out\\data.vmdk").find("ddb.virtualHWVersion = \"4\""),
            std::string::npos);
  const std::string top = folder.ReadFile(L"out\\top.vmdk");
  EXPECT_NE(top.find("ddb.virtualHWVersion = \"4\""), std::string::npos);
  EXPECT_EQ(top.find("ddb.virtualHWVersion = \"12\""), std::string::npos);
}

// The engine writes only three adapters; every controller the copy meets
// must come out as one of them, SATA included.
struct AdapterCase {
  const char* name;
  const char* kind;      // the slot's controller: "ide", "scsi" or "sata"
  const char* extra;     // further configuration lines
  const char* expected;  // the copy's ddb.adapterType
};

const AdapterCase kAdapters[] = {
    {"Ide", "ide", "", "ide"},
    {"ScsiWithoutModel", "scsi", "", "buslogic"},
    {"ScsiWithAModel", "scsi", "scsi0.virtualDev = \"pvscsi\"\r\n", "lsilogic"},
    {"Sata", "sata", "", "lsilogic"},
};

class CopyAdapter : public IndependentCopyTest,
                    public testing::WithParamInterface<AdapterCase> {};

TEST_P(CopyAdapter, IsWrittenAsOneTheEngineKnows) {
  const AdapterCase& c = GetParam();
  const Names disks = WriteDisks();
  std::string vmx = "config.version = \"8\"\r\nvirtualHW.version = \"8\"\r\n";
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const std::string slot = std::string(c.kind) + "0:" + std::to_string(i);
    vmx += slot + ".present = \"TRUE\"\r\n" + slot + ".fileName = \"" + WideToAnsi(disks[i]) +
           "\"\r\n";
  }
  Load(vmx + c.extra, disks);
  ui.messageAnswers = {1};
  Copy(L"out");
  ASSERT_EQ(ui.MessageTexts(), std::vector<int>{IDS_ASK_TRIM});
  ExpectCopyReadsAsSource(L"out", {L"top.vmdk", L"data.vmdk"});
  const std::string line = std::string("ddb.adapterType = \"") + c.expected + "\"";
  for (const wchar_t* disk : {L"out\\top.vmdk", L"out\\data.vmdk"}) {
    EXPECT_NE(folder.ReadFile(disk).find(line), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Controllers, CopyAdapter, testing::ValuesIn(kAdapters),
                         [](const testing::TestParamInfo<AdapterCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(IndependentCopyTest, AnUnreadableConfigurationIsToldFirst) {
  const Names disks = WriteDisks();
  Load(SourceVmx(disks), disks);
  std::filesystem::remove(folder.Native(L"src/src.vmx"));
  const FolderSnapshot before = SnapshotOf(folder);
  Copy(L"out");
  EXPECT_EQ(ui.MessageTexts(), std::vector<int>{IDS_VMX_READ_FAILED});
  ExpectFolderAsBefore(before);
  ui.folders.clear();
}

}  // namespace
}  // namespace qvt
