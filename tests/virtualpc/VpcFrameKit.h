// A Virtual PC document on real files for the frame tests: machines whose
// .vmc files the Vmc kit writes and whose disks are VHD chains made by the
// engine, with data written at every level, loaded into a CVirtualPCFrame
// over the frame test kit's stand-ins.
#ifndef QVT_TESTS_VIRTUALPC_VPCFRAMEKIT_H
#define QVT_TESTS_VIRTUALPC_VPCFRAMEKIT_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestKit.h"
#include "TempFolder.h"
#include "VirtualPCFrame.h"
#include "VmcKit.h"

namespace qvt::test {

// Every file under a folder (relative path with "/" -> bytes).
using FolderSnapshot = std::map<std::string, std::string>;
FolderSnapshot SnapshotOf(const TempFolder& folder);

// qemu-img on the PATH (never under Windows), run with the arguments: its
// status and output.
bool QemuAvailable();
int RunTool(const std::string& command, std::string* output);
std::string ShellQuoted(const std::string& text);
// The native form of a path in the test folder, as UTF-8.
std::string NativeOf(const std::wstring& windowsPath);

class VpcFrameTest : public testing::Test {
 protected:
  TempFolder folder;
  FrameParts parts;
  CVirtualPCFrame frame{parts.main, parts.tree, parts.ui};
  std::shared_ptr<CQVTNode> root;

  void SetUp() override;

  // A dynamic VHD of 1360 sectors at `name` (Windows path inside the temp
  // folder) with a pattern of `seed` over its first 300 KiB.
  void WriteBaseDisk(const std::wstring& name, std::uint8_t seed);
  // The root machine "base": base.vmc naming `disks` (each made with
  // WriteBaseDisk unless `makeDisks` is false), a saved state base.vsv when
  // `savedState`, loaded as a new document tree.qvt, the root selected.
  void LoadBase(const std::vector<std::wstring>& disks, bool savedState = false,
                bool makeDisks = true);
  // Creates a child of `parent` in the subfolder `sub` of the temp folder
  // (made here) and returns it; fails the test when none was added.
  CQVTNode* CreateChild(CQVTNode& parent, const std::wstring& sub);
  // Writes a pattern of `seed` into each of the node's disks at `offset`.
  void WriteInto(const CQVTNode& node, std::uint64_t offset, std::uint32_t length,
                 std::uint8_t seed);
  // The node's disks, each read whole through its chain (engine).
  std::vector<std::string> Views(const CQVTNode& node);
  void Select(const CQVTNode& node);
  // The document as saved.
  std::shared_ptr<CQVTNode> Saved();
  std::vector<int> Messages() const { return parts.ui.MessageTexts(); }
};

std::string EngineView(const std::wstring& path);

}  // namespace qvt::test

#endif
