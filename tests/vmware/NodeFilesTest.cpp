#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "NodeFiles.h"
#include "QvtNode.h"
#include "TempFolder.h"

namespace qvt {
namespace {

using Names = std::set<std::wstring>;

const char kSplitDisk[] =
    "# Disk DescriptorFile\n"
    "version=1\n"
    "CID=1\n"
    "parentCID=ffffffff\n"
    "createType=\"twoGbMaxExtentSparse\"\n"
    "RW 8 SPARSE \"child-s001.vmdk\"\n"
    "RW 8 SPARSE \"child-s002.vmdk\"\n"
    "ddb.adapterType = \"ide\"\n";

const char kFlatDisk[] =
    "version=1\n"
    "CID=1\n"
    "parentCID=ffffffff\n"
    "createType=\"monolithicFlat\"\n"
    "RW 8 FLAT \"data-flat.vmdk\" 0\n"
    "ddb.adapterType = \"ide\"\n";

const char kBaseDisk[] =
    "version=1\n"
    "CID=2\n"
    "parentCID=ffffffff\n"
    "createType=\"monolithicFlat\"\n"
    "RW 8 FLAT \"base-flat.vmdk\" 0\n"
    "ddb.adapterType = \"ide\"\n";

// A parent in "base" and its child in "vm", each with a full set of files,
// and files of neither beside them.
class DeleteNodeFilesTest : public testing::Test {
 protected:
  test::TempFolder folder;
  std::shared_ptr<CQVTNode> parent = std::make_shared<CQVTNode>();
  CQVTNode* child = nullptr;

  void SetUp() override {
    std::filesystem::create_directory(folder.Native(L"base"));
    std::filesystem::create_directory(folder.Native(L"vm"));
    std::filesystem::create_directory(folder.Native(L"vm\\state"));
    parent->title = L"base";
    parent->directory = folder.Windows(L"base");
    parent->vmxFile = L"base.vmx";
    parent->hardDiskList = {L"base.vmdk"};
    WriteParentConfig("nvram = \"base.nvram\"\n");
    folder.WriteFile(L"base\\base.vmdk", kBaseDisk);
    for (const wchar_t* name :
         {L"base\\base-flat.vmdk", L"base\\base.nvram", L"base\\base.vmsd"}) {
      folder.WriteFile(name, "parent");
    }

    auto node = std::make_shared<CQVTNode>();
    node->title = L"child";
    node->directory = folder.Windows(L"vm");
    node->vmxFile = L"child.vmx";
    node->hardDiskList = {L"child.vmdk", folder.Windows(L"vm\\data.vmdk")};
    parent->AppendChild(node);
    child = node.get();
    WriteChildConfig("checkpoint.vmState = \"state\\child.vmss\"\nnvram = \"child.nvram\"\n");
    folder.WriteFile(L"vm\\child.vmdk", kSplitDisk);
    folder.WriteFile(L"vm\\data.vmdk", kFlatDisk);
    for (const wchar_t* name :
         {L"vm\\child-s001.vmdk", L"vm\\child-s002.vmdk", L"vm\\data-flat.vmdk",
          L"vm\\state\\child.vmss", L"vm\\state\\child.vmem", L"vm\\child.nvram",
          L"vm\\child.vmx.lck", L"vm\\child.vmsd", L"vm\\child.vmxf",
          // Not the machine's: they stay.
          L"vm\\child-s003.vmdk", L"vm\\child.log", L"vm\\child.vmss", L"vm\\child.vmem",
          L"vm\\other.vmx", L"vm\\base.nvram", L"vm\\state\\other.vmss"}) {
      folder.WriteFile(name, "x");
    }
  }

  void WriteParentConfig(const std::string& text) { folder.WriteFile(L"base\\base.vmx", text); }
  void WriteChildConfig(const std::string& text) { folder.WriteFile(L"vm\\child.vmx", text); }

  // Every file left under the test folder, as Windows-form names inside it.
  Names Left() const {
    Names names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Native())) {
      if (!entry.is_regular_file()) continue;
      std::wstring name = std::filesystem::relative(entry.path(), folder.Native()).wstring();
      std::replace(name.begin(), name.end(), L'/', L'\\');
      names.insert(name);
    }
    return names;
  }

  Names AllFiles() const { return all_; }
  void TakeStock() { all_ = Left(); }
  static Names Without(Names names, const Names& gone) {
    for (const std::wstring& name : gone) {
      EXPECT_EQ(names.erase(name), 1u) << "no such file in the fixture";
    }
    return names;
  }

  const Names kMachine{L"vm\\child.vmx",        L"vm\\child.vmx.lck",    L"vm\\child.vmsd",
                       L"vm\\child.vmxf",       L"vm\\state\\child.vmss", L"vm\\state\\child.vmem",
                       L"vm\\child.vmdk",       L"vm\\child-s001.vmdk",  L"vm\\child-s002.vmdk",
                       L"vm\\data.vmdk",        L"vm\\data-flat.vmdk"};

 private:
  Names all_;
};

TEST_F(DeleteNodeFilesTest, RemovesExactlyTheMachinesFiles) {
  TakeStock();
  EXPECT_TRUE(DeleteNodeFiles(*child, false, OtherNodesFiles(*parent, *child, true)).empty());
  Names gone = kMachine;
  gone.insert(L"vm\\child.nvram");
  EXPECT_EQ(Left(), Without(AllFiles(), gone));
}

TEST_F(DeleteNodeFilesTest, ListsEveryFileItWouldDelete) {
  const std::wstring vm = folder.Windows(L"vm");
  EXPECT_EQ(NodeFilePaths(*child),
            (std::vector<std::wstring>{
                vm + L"\\state\\child.vmss", vm + L"\\state\\child.vmem", vm + L"\\child.nvram",
                vm + L"\\child.vmx", vm + L"\\child.vmx.lck", vm + L"\\child.vmsd",
                vm + L"\\child.vmxf", vm + L"\\child.vmdk", vm + L"\\child-s001.vmdk",
                vm + L"\\child-s002.vmdk", vm + L"\\data.vmdk", vm + L"\\data-flat.vmdk"}));
}

// The files a deletion leaves alone: another node's, under whatever
// spelling this node names them.
TEST_F(DeleteNodeFilesTest, FilesAnotherNodeUsesStay) {
  // The child names the parent's nvram; the parent lists the child's flat
  // disk in other case, and its split disk through a linked folder.
  WriteChildConfig(
      "checkpoint.vmState = \"state\\child.vmss\"\n"
      "nvram = \"..\\base\\base.nvram\"\n");
  std::error_code linked;
  std::filesystem::create_directory_symlink(folder.Native(L"vm"), folder.Native(L"alias"), linked);
  // Without a second path to the folder, the other case stands in for it.
  parent->hardDiskList = {L"base.vmdk", L"..\\VM\\DATA.VMDK",
                          linked ? L"..\\vm\\CHILD-S002.vmdk" : L"..\\alias\\child-s002.vmdk"};
  TakeStock();
  const std::vector<std::wstring> keep = OtherNodesFiles(*parent, *child, true);
  EXPECT_TRUE(DeleteNodeFiles(*child, false, keep).empty());
  Names gone = kMachine;
  for (const wchar_t* name : {L"vm\\data.vmdk", L"vm\\data-flat.vmdk", L"vm\\child.vmdk",
                              L"vm\\child-s001.vmdk", L"vm\\child-s002.vmdk"}) {
    gone.erase(name);
  }
  EXPECT_EQ(Left(), Without(AllFiles(), gone)) << "a disk with one file in use keeps them all";
  EXPECT_TRUE(folder.Exists(L"base\\base.nvram"));
}

TEST_F(DeleteNodeFilesTest, ASameNamedNvramInItsOwnFolderIsItsOwn) {
  // The name equals the parent's, the file is another.
  WriteChildConfig("nvram = \"base.nvram\"\n");
  EXPECT_TRUE(DeleteNodeFiles(*child, false, OtherNodesFiles(*parent, *child, true)).empty());
  EXPECT_FALSE(folder.Exists(L"vm\\base.nvram"));
  EXPECT_TRUE(folder.Exists(L"base\\base.nvram"));
}

// Files a running machine holds cannot be deleted; a folder in a file's
// place does the same on any system, for any user.
TEST_F(DeleteNodeFilesTest, ReportsTheFilesThatCouldNotBeDeleted) {
  for (const wchar_t* name : {L"vm\\child.vmx.lck", L"vm\\child-s002.vmdk"}) {
    std::filesystem::remove(folder.Native(name));
    std::filesystem::create_directories(folder.Native(name));
    folder.WriteFile(std::wstring(name) + L"\\held", "x");
  }
  const std::vector<std::wstring> left = DeleteNodeFiles(*child, false, {});
  EXPECT_EQ(left, (std::vector<std::wstring>{folder.Windows(L"vm\\child.vmx.lck"),
                                             folder.Windows(L"vm\\child-s002.vmdk"),
                                             folder.Windows(L"vm\\child.vmdk")}));
  EXPECT_FALSE(folder.Exists(L"vm\\child.vmx"));
  EXPECT_FALSE(folder.Exists(L"vm\\data.vmdk")) << "the next disk still goes";
  EXPECT_TRUE(folder.Exists(L"vm\\child.vmdk"));
}

TEST_F(DeleteNodeFilesTest, OtherNodesAreEveryNodeButTheOneOrItsSubtree) {
  auto grandchild = std::make_shared<CQVTNode>();
  grandchild->directory = folder.Windows(L"grand");
  grandchild->vmxFile = L"grand.vmx";
  grandchild->hardDiskList = {L"grand.vmdk"};
  auto sibling = std::make_shared<CQVTNode>();
  sibling->directory = folder.Windows(L"sib");
  sibling->vmxFile = L"sib.vmx";
  child->AppendChild(grandchild);
  parent->AppendChild(sibling);
  const std::wstring grandDisk = folder.Windows(L"grand\\grand.vmdk");
  const std::wstring siblingConfig = folder.Windows(L"sib\\sib.vmx");
  const std::wstring parentDisk = folder.Windows(L"base\\base.vmdk");
  const std::wstring childConfig = folder.Windows(L"vm\\child.vmx");
  auto has = [](const std::vector<std::wstring>& files, const std::wstring& file) {
    return std::find(files.begin(), files.end(), file) != files.end();
  };
  const std::vector<std::wstring> withSubtree = OtherNodesFiles(*parent, *child, false);
  EXPECT_TRUE(has(withSubtree, grandDisk));
  EXPECT_TRUE(has(withSubtree, siblingConfig));
  EXPECT_TRUE(has(withSubtree, parentDisk));
  EXPECT_TRUE(has(withSubtree, folder.Windows(L"base\\base-flat.vmdk")));
  EXPECT_FALSE(has(withSubtree, childConfig));
  const std::vector<std::wstring> withoutSubtree = OtherNodesFiles(*parent, *child, true);
  EXPECT_FALSE(has(withoutSubtree, grandDisk));
  EXPECT_TRUE(has(withoutSubtree, siblingConfig));
  EXPECT_FALSE(has(withoutSubtree, childConfig));
  EXPECT_FALSE(has(OtherNodesFiles(*parent, *parent, true), siblingConfig));
}

TEST_F(DeleteNodeFilesTest, ARootDeletesItsNvram) {
  TakeStock();
  EXPECT_TRUE(DeleteNodeFiles(*parent, false, {}).empty());
  EXPECT_EQ(Left(), Without(AllFiles(), {L"base\\base.vmx", L"base\\base.vmsd",
                                         L"base\\base.nvram", L"base\\base.vmdk",
                                         L"base\\base-flat.vmdk"}));
}

TEST_F(DeleteNodeFilesTest, AnUnreadableConfigurationNamesNoStateFiles) {
  std::filesystem::remove(folder.Native(L"vm\\child.vmx"));
  TakeStock();
  EXPECT_TRUE(DeleteNodeFiles(*child, false, {}).empty());
  Names gone = kMachine;
  gone.erase(L"vm\\child.vmx");
  gone.erase(L"vm\\state\\child.vmss");
  gone.erase(L"vm\\state\\child.vmem");
  EXPECT_EQ(Left(), Without(AllFiles(), gone));
}

TEST_F(DeleteNodeFilesTest, ADiskThatCannotBeMadeAbsoluteDeletesNothing) {
  child->hardDiskList = {L"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\child.vmdk",
                         L"data.vmdk"};
  EXPECT_TRUE(DeleteNodeFiles(*child, false, {}).empty());
  EXPECT_TRUE(folder.Exists(L"vm\\child.vmdk"));
  EXPECT_TRUE(folder.Exists(L"vm\\child-s001.vmdk"));
  EXPECT_FALSE(folder.Exists(L"vm\\data.vmdk"));
  EXPECT_FALSE(folder.Exists(L"vm\\data-flat.vmdk"));
}

TEST_F(DeleteNodeFilesTest, TheRecycleBinKeepsTheFilesRestorable) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows recycle bin is the user's own; only the POSIX one can be "
                  "pointed at a test folder";
#else
  const std::string data = (folder.Native() / "data").string();
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  EXPECT_TRUE(DeleteNodeFiles(*child, true, {}).empty());
  unsetenv("XDG_DATA_HOME");
  for (const std::wstring& name : kMachine) EXPECT_FALSE(folder.Exists(name)) << name;
  EXPECT_EQ(folder.ReadFile(L"data\\Trash\\files\\child.nvram"), "x");
  EXPECT_EQ(folder.ReadFile(L"data\\Trash\\files\\child-s002.vmdk"), "x");
  EXPECT_EQ(folder.ReadFile(L"data\\Trash\\files\\child.vmdk"), kSplitDisk);
#endif
}

}  // namespace
}  // namespace qvt
