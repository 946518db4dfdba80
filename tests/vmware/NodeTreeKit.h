// Trees of real VMware machines for the delete and merge tests: each node a
// folder with its configuration, nvram and disks (bases written here, child
// disks made by the engine), data written into each level, loaded into a
// CVMwareFrame over scripted stand-ins; and the checks every operation must
// pass: every disk that stays reads as before through its chain, a refused,
// failed or cancelled operation leaves every file byte-identical.
#ifndef QVT_TESTS_VMWARE_NODETREEKIT_H
#define QVT_TESTS_VMWARE_NODETREEKIT_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CreateChildKit.h"
#include "FrameTestKit.h"
#include "TempFolder.h"
#include "VMwareFrame.h"

namespace qvt::test {

// The scripted user, who can also stop the progress dialog of one engine
// run: the run numbered `stopRun` (0 first) is answered "stop" at its first
// report.
class StoppingFrameUi : public ScriptedFrameUi {
 public:
  int stopRun = -1;
  int runs = 0;
  // Memory runs short inside the run numbered `allocationFaultRun`: its
  // allocations after the first `allocationFaultAfter` fail, until the run
  // ends and has freed what it held.
  int allocationFaultRun = -1;
  long allocationFaultAfter = -1;
  int RunWithProgress(const ProgressWorker& worker, const std::wstring* line1,
                      const std::wstring* line2) override;
};

// A fault the engine's file layer or heap gives at its n-th chance; with
// no `inject`, memory runs short inside engine run `run`. Chances are tried
// every `stride`.
struct EngineFault {
  std::string name;
  void (*inject)(long n);
  int run;
  long stride;
};
// Write, flush, name and read faults, and memory running short in each of
// the first `runs` engine runs.
std::vector<EngineFault> EngineFaults(int runs);

class NodeTreeTest : public testing::Test {
 protected:
  TempFolder folder;
  TempFolder scratch;  // qemu's output, outside the folder the tests compare
  FakeMainFrame main;
  FakeTreeView tree;
  StoppingFrameUi ui;
  CVMwareFrame frame{main, tree, ui};
  std::shared_ptr<CQVTNode> root;

  void SetUp() override;
  void TearDown() override;

  // A machine in folder `name` with configuration name.vmx, nvram
  // name.nvram, and one base disk name.vmdk (monolithicFlat, or
  // monolithicSparse when `sparse`) holding `pattern` in its first 64 KiB.
  // The first call makes the root.
  CQVTNode& AddBase(const std::wstring& name, bool sparse, char pattern,
                    CQVTNode* parent = nullptr);
  // A machine in folder `name` whose disks are the engine's children of
  // `parent`'s disks (name.vmdk, name-2.vmdk, ...), each with `pattern`
  // written at `offset` (64 KiB) by the engine and, when qemu is there, 1 KiB
  // more written by qemu-io across the end of that range, so that grains of
  // both writers are in the trees.
  CQVTNode& AddChild(CQVTNode& parent, const std::wstring& name, char pattern,
                     std::uint32_t offset);
  // 1 KiB of `pattern` at `offset`, written by qemu-io through the chain
  // the hints name.
  void WriteWithQemu(const std::wstring& disk, std::uint32_t offset, char pattern) const;
  // Writes the node's configuration again with `extra` lines.
  void WriteConfig(const CQVTNode& node, const std::string& extra = std::string());
  // Back to an empty folder, no document, a user with nothing asked, and
  // no fault injected; for tests that run one operation many times.
  void Reset();
  // Arms `fault` at its n-th chance, and takes every fault away again.
  void Arm(const EngineFault& fault, long n);
  static void Disarm();
  // Attaches the tree, fills the view, saves doc.qvt, selects `selected`.
  void Load(const CQVTNode& selected);
  TreeItem ItemOf(const CQVTNode& node) const { return tree.ItemOf(&node); }

  // Absolute path of a node's disk.
  static std::wstring DiskOf(const CQVTNode& node, std::size_t index = 0);
  // Every disk of every node, read through its chain.
  using Contents = std::map<std::wstring, std::string>;
  Contents ReadAll() const;
  // Every disk of `before` that is still listed by a node reads as before.
  void ExpectReadAsBefore(const Contents& before) const;
  // Nothing was written, changed, added or removed under the folder.
  void ExpectFilesUnchanged(const FolderSnapshot& before) const;
  // No "_QVT_TEMP" or "_QVT_DEL" file anywhere under the folder.
  void ExpectNoTemporaryFiles() const;
  // The titles of the saved document, one line per node, indented by level.
  std::string SavedOutline() const;
  // The titles of the document in memory, likewise.
  std::string Outline() const;
  // The node titled `title` in the document in memory.
  CQVTNode* Node(const std::wstring& title) const;
  // qemu-img check on a disk's own file (its parent left out), when
  // qemu-img is there.
  void ExpectQemuCheckPasses(const std::wstring& disk) const;
  // qemu's reading of a disk down the chain its parent hints name, each
  // hint resolved here as Windows resolves it (relative to the folder of
  // the disk that names it); false when a hint leads nowhere or qemu-img
  // fails.
  bool QemuReadThroughHints(const std::wstring& disk, std::string* bytes) const;
  // qemu's image of `disk` with that chain, as a json: name; empty when a
  // hint leads outside the folder.
  std::string QemuChainImage(const std::wstring& disk) const;
  // The disk's parentFileNameHint (engine form); "" for a base disk.
  std::string HintOf(const std::wstring& disk) const;
};

}  // namespace qvt::test

#endif
