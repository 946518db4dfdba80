// A file that another program makes after the child's names were checked,
// just before the command creates that very file (the user has the whole
// progress dialog to do it in): the command fails, the other program's file
// keeps its bytes, and everything the command had made goes again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CreateChildKit.h"
#include "FileLayer.h"
#include "FileSystem.h"
#include "StringTable.h"
#include "resource.h"

namespace qvt {
namespace {

using test::CreateChildTest;

const std::string kEmbedded =
    "config.version = \"8\"\r\nide0:0.present = \"TRUE\"\r\nide0:0.fileName = \"base.vmdk\"\r\n"
    "ide0:1.present = \"TRUE\"\r\nide0:1.fileName = \"split.vmdk\"\r\nnvram = \"base.nvram\"\r\n";

const std::string kTheirs = "another program's file";

struct Race {
  const char* what;
  const wchar_t* late;  // the file that appears, inside the temp folder
  int message;
};

// Makes `late` at the moment the command is about to create it, through the
// hooks of both file layers the command writes with.
class LateFile {
 public:
  LateFile(const test::TempFolder& folder, const std::wstring& late)
      : folder_(folder), late_(late), windows_(folder.Windows(late)),
        engine_(folder.Engine(late)) {
    ObserveNewFiles(&OnWide, this);
    ObserveNewNames(&OnEngine, this);
  }
  ~LateFile() {
    ObserveNewFiles(nullptr, nullptr);
    ObserveNewNames(nullptr, nullptr);
  }
  LateFile(const LateFile&) = delete;
  LateFile& operator=(const LateFile&) = delete;
  bool Made() const { return made_; }

 private:
  void Make() {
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

  const test::TempFolder& folder_;
  const std::wstring late_;
  const std::wstring windows_;
  const std::string engine_;
  bool made_ = false;
};

class CreateChildRace : public CreateChildTest, public testing::WithParamInterface<Race> {};

TEST_P(CreateChildRace, FailsAndLeavesTheOtherProgramsFileAlone) {
  const Race& r = GetParam();
  // A suspended parent with a single-file disk and a split disk: every kind
  // of file a child gets is made.
  WritePatternDisk(L"base\\base.vmdk");
  WritePatternDisk(L"base\\split.vmdk", 2);
  WriteSuspendState(kEmbedded);
  LoadParent(ParentVmx({L"base.vmdk", L"split.vmdk"}, kSuspendedLine),
             {L"base.vmdk", L"split.vmdk"});
  test::FolderSnapshot expected = test::SnapshotOf(folder);
  parts.ui.messageAnswers = {0};
  parts.ui.names = {L"c.vmx", L"c.vmdk", L"d.vmdk", L"c.nvram", L"c.vmss"};
  {
    LateFile late(folder, r.late);
    Create(L"child", true);
    ASSERT_TRUE(late.Made()) << "the command never created " << r.what;
  }

  ASSERT_EQ(parts.ui.MessageTexts(),
            (std::vector<int>{IDS_ASK_RELATIVE_PARENT_PATH, r.message}));
  EXPECT_EQ(parts.ui.messages.back().kind, MessageKind::kError);
  EXPECT_EQ(folder.ReadFile(r.late), kTheirs) << "the other program's file was changed";
  // Everything as before, the late file added: no file of the command's own
  // is left, and none of the user's changed.
  expected[folder.Native(r.late).lexically_relative(folder.Native()).generic_string()] = kTheirs;
  const test::FolderSnapshot after = test::SnapshotOf(folder);
  for (const auto& file : after) {
    const auto was = expected.find(file.first);
    EXPECT_TRUE(was != expected.end()) << file.first << " was left behind";
    if (was != expected.end()) {
      EXPECT_TRUE(was->second == file.second) << file.first << " was changed";
    }
  }
  EXPECT_EQ(after.size(), expected.size()) << "a file was removed";
  EXPECT_TRUE(Parent().children.empty());
  EXPECT_EQ(parts.tree.ItemCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CreateChildRace,
    testing::Values(Race{"nvram", L"child\\c.nvram", IDS_SUSPEND_COPY_FAILED},
                    Race{"suspend", L"child\\c.vmss", IDS_SUSPEND_COPY_FAILED},
                    Race{"memory", L"child\\c.vmem", IDS_SUSPEND_COPY_FAILED},
                    Race{"snapshotList", L"child\\c.vmsd", IDS_SUSPEND_COPY_FAILED},
                    Race{"config", L"child\\c.vmx", IDS_VMX_WRITE_FAILED},
                    Race{"singleFileDisk", L"child\\c.vmdk", IDS_VMX_WRITE_FAILED},
                    Race{"descriptorOfSplitDisk", L"child\\d.vmdk", IDS_VMX_WRITE_FAILED},
                    Race{"extent", L"child\\d-s002.vmdk", IDS_VMX_WRITE_FAILED}),
    [](const testing::TestParamInfo<Race>& param) { return std::string(param.param.what); });

}  // namespace
}  // namespace qvt
