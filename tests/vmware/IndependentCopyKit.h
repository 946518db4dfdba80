// A VMware document on real files for the independent-copy tests: a
// machine "src" whose first disk is a chain of three (a flat base, a middle
// child and a top child, each level holding data of its own) and whose
// second is a flat base, loaded into a CVMwareFrame over a user who answers
// from a script and can stop the progress dialog at any report.
#ifndef QVT_TESTS_VMWARE_INDEPENDENTCOPYKIT_H
#define QVT_TESTS_VMWARE_INDEPENDENTCOPYKIT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CreateChildKit.h"
#include "FrameTestKit.h"
#include "TempFolder.h"
#include "VMwareFrame.h"

namespace qvt::test {

// The scripted user, whose progress answer turns to stop at one report
// counted over every progress run of the operation.
class StoppingUi : public ScriptedFrameUi {
 public:
  long stopAtReport = -1;  // -1: never
  // The progress run (counted from 0) after which the next C++ allocation
  // fails; -1: none.
  long failNewAfterRun = -1;
  long reports = 0;
  bool stopped = false;
  int RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                      const std::wstring* line2) override;
};

class IndependentCopyTest : public testing::Test {
 protected:
  TempFolder folder;
  FakeMainFrame main;
  FakeTreeView tree;
  StoppingUi ui;
  CVMwareFrame frame{main, tree, ui};
  std::shared_ptr<CQVTNode> root;

  void SetUp() override;
  void TearDown() override;

  // The source's configuration text: hardware version 8, `disks` on ide0:0,
  // ide0:1, ..., nvram "src.nvram", and `extra` lines.
  static std::string SourceVmx(const std::vector<std::wstring>& disks,
                               const std::string& extra = std::string());
  // src\base.vmdk (flat) <- src\mid.vmdk <- src\top.vmdk, with data written
  // at each level, and src\data.vmdk (flat); the two disk entries.
  std::vector<std::wstring> WriteDisks();
  // src.vmss (configuration copy `embedded`), src.vmem and src.vmsd.
  void WriteSuspendState(const std::string& embedded);
  static constexpr const char* kSuspendedLine = "checkpoint.vmState = \"src.vmss\"\r\n";
  // Writes src\<vmxFile> and src\src.nvram, makes the node, loads the
  // document and selects the node.
  void Load(const std::string& vmx, const std::vector<std::wstring>& disks,
            const std::wstring& vmxFile = L"src.vmx");
  // Runs the command with the folder answer (a name inside the temp folder).
  void Copy(const std::wstring& chosenFolder, bool shiftHeld = false);

  // What the source's disk `index` reads through its chain.
  std::string SourceBytes(std::size_t index);
  // Each disk of the copy (its names in `copyDisks`, in folder `at`) reads
  // as the source's, and has no parent.
  void ExpectCopyReadsAsSource(const std::wstring& at, const std::vector<std::wstring>& copyDisks);
  // Every file is as in `before`, none was added, the document untouched.
  void ExpectFolderAsBefore(const FolderSnapshot& before);
};

}  // namespace qvt::test

#endif
