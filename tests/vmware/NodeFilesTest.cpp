#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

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
    WriteChildConfig("checkpoint.vmState = \"state\\\\child.vmss\"\nnvram = \"child.nvram\"\n");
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
  DeleteNodeFiles(*child, false);
  Names gone = kMachine;
  gone.insert(L"vm\\child.nvram");
  EXPECT_EQ(Left(), Without(AllFiles(), gone));
}

TEST_F(DeleteNodeFilesTest, AnNvramTheParentNamesTooStays) {
  WriteChildConfig("checkpoint.vmState = \"state\\\\child.vmss\"\nnvram = \"base.nvram\"\n");
  TakeStock();
  DeleteNodeFiles(*child, false);
  EXPECT_EQ(Left(), Without(AllFiles(), kMachine));
  EXPECT_TRUE(folder.Exists(L"vm\\base.nvram"));
}

TEST_F(DeleteNodeFilesTest, NvramValuesAreComparedExactly) {
  // Another spelling of the parent's name is another value.
  WriteChildConfig("nvram = \"BASE.nvram\"\n");
  folder.WriteFile(L"vm\\BASE.nvram", "x");
  TakeStock();
  DeleteNodeFiles(*child, false);
  EXPECT_FALSE(folder.Exists(L"vm\\BASE.nvram"));
  EXPECT_TRUE(folder.Exists(L"vm\\base.nvram"));
}

TEST_F(DeleteNodeFilesTest, AnUnreadableParentConfigurationSharesNothing) {
  WriteChildConfig("nvram = \"base.nvram\"\n");
  std::filesystem::remove(folder.Native(L"base\\base.vmx"));
  DeleteNodeFiles(*child, false);
  EXPECT_FALSE(folder.Exists(L"vm\\base.nvram"));
}

TEST_F(DeleteNodeFilesTest, ARootDeletesItsNvram) {
  TakeStock();
  DeleteNodeFiles(*parent, false);
  EXPECT_EQ(Left(), Without(AllFiles(), {L"base\\base.vmx", L"base\\base.vmsd",
                                         L"base\\base.nvram", L"base\\base.vmdk",
                                         L"base\\base-flat.vmdk"}));
}

TEST_F(DeleteNodeFilesTest, AnUnreadableConfigurationNamesNoStateFiles) {
  std::filesystem::remove(folder.Native(L"vm\\child.vmx"));
  TakeStock();
  DeleteNodeFiles(*child, false);
  Names gone = kMachine;
  gone.erase(L"vm\\child.vmx");
  gone.erase(L"vm\\state\\child.vmss");
  gone.erase(L"vm\\state\\child.vmem");
  EXPECT_EQ(Left(), Without(AllFiles(), gone));
}

TEST_F(DeleteNodeFilesTest, ADiskThatCannotBeMadeAbsoluteDeletesNothing) {
  child->hardDiskList = {L"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\child.vmdk",
                         L"data.vmdk"};
  DeleteNodeFiles(*child, false);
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
  DeleteNodeFiles(*child, true);
  unsetenv("XDG_DATA_HOME");
  for (const std::wstring& name : kMachine) EXPECT_FALSE(folder.Exists(name)) << name.size();
  EXPECT_EQ(folder.ReadFile(L"data\\Trash\\files\\child.nvram"), "x");
  EXPECT_EQ(folder.ReadFile(L"data\\Trash\\files\\child-s002.vmdk"), "x");
  EXPECT_EQ(folder.ReadFile(L"data\\Trash\\files\\child.vmdk"), kSplitDisk);
#endif
}

}  // namespace
}  // namespace qvt
