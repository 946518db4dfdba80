// A VMware document on real files for the child-creation tests: a parent
// machine "base" in its own folder with flat disks whose data is a pattern,
// loaded into a CVMwareFrame over the frame test kit's stand-ins, and the
// checks every created child must pass.
#ifndef QVT_TESTS_VMWARE_CREATECHILDKIT_H
#define QVT_TESTS_VMWARE_CREATECHILDKIT_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestKit.h"
#include "TempFolder.h"
#include "VMwareFrame.h"

namespace qvt::test {

// Every file under a folder (relative path with "/" between its parts ->
// bytes).
using FolderSnapshot = std::map<std::string, std::string>;
FolderSnapshot SnapshotOf(const TempFolder& folder);
// Every file of `before` is in `after` with the same bytes, and no other.
void ExpectSameFiles(const FolderSnapshot& before, const FolderSnapshot& after);

// The whole disk as the engine reads it through its chain; false when it
// does not open or read.
bool ReadDiskThroughChain(const std::string& enginePath, std::string* bytes);

// qemu-img on the PATH (never under Windows); `Qemu` runs it with the
// arguments and gives its status and output, `QemuIo` the same for qemu-io,
// which comes with it.
bool QemuImgAvailable();
int Qemu(const std::string& arguments, std::string* output);
int QemuIo(const std::string& arguments, std::string* output);
std::string Quoted(const std::filesystem::path& path);

class CreateChildTest : public testing::Test {
 protected:
  TempFolder folder;
  FrameParts parts;
  CVMwareFrame frame{parts.main, parts.tree, parts.ui};
  std::shared_ptr<CQVTNode> root;

  void SetUp() override;
  void TearDown() override;

  // The parent's configuration text: displayName, the disks of `disks` on
  // ide0:0, ide0:1, ..., nvram "base.nvram", and `extra` lines.
  static std::string ParentVmx(const std::vector<std::wstring>& disks,
                               const std::string& extra = std::string());
  // Writes a flat base disk (`extents` extents) at `name` inside the temp
  // folder and fills its data with a pattern that differs per disk.
  void WritePatternDisk(const std::wstring& name, int extents = 1);
  // The state files of a suspended "base": base.vmss (its configuration
  // copy `embeddedText` in a block of `blockSize` bytes), base.vmem (3 MiB)
  // and base.vmsd.
  void WriteSuspendState(const std::string& embeddedText, std::uint32_t blockSize = 4096);
  // The configuration line that makes "base" suspended.
  static constexpr const char* kSuspendedLine = "checkpoint.vmState = \"base.vmss\"\r\n";
  // Makes the parent: base\base.vmx (`vmx`), node titled `title` with the
  // given disk list, loads the document and selects the parent.
  void LoadParent(const std::string& vmx, const std::vector<std::wstring>& disks,
                  const std::wstring& vmxFile = L"base.vmx",
                  const std::wstring& title = L"base");
  // Runs the command with the folder answer (a name inside the temp folder).
  void Create(const std::wstring& chosenFolder, bool shiftHeld = false);

  CQVTNode& Parent() { return *root; }
  // The only child; fails the test when there is none.
  CQVTNode* Child();
  // The suffix the child's names got ("_QVT" and 14 digits).
  std::wstring SuffixOf(const CQVTNode& child) const;
  std::shared_ptr<CQVTNode> Saved();
  // Each child disk reads as its parent disk through the engine.
  void ExpectChildDisksReadAsParents(const CQVTNode& child);
  // Nothing was written, changed or removed, no node was added and the
  // document was not saved.
  void ExpectNothingChanged(const FolderSnapshot& before);
};

}  // namespace qvt::test

#endif
