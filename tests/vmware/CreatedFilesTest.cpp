#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CreatedFiles.h"
#include "ReadOnlyMark.h"
#include "TempFolder.h"

namespace qvt {
namespace {

using Names = std::vector<std::wstring>;

// Files "a" and "b", folders "one" and "two" holding a file each (no file
// deletion removes them), and a file nobody recorded.
class CreatedFilesTest : public testing::Test {
 protected:
  test::TempFolder folder;
  CreatedFiles created;

  void SetUp() override {
    folder.WriteFile(L"a", "a");
    folder.WriteFile(L"b", "b");
    for (const wchar_t* name : {L"one", L"two"}) {
      std::filesystem::create_directory(folder.Native(name));
      folder.WriteFile(std::wstring(name) + L"\\inside", "x");
    }
    folder.WriteFile(L"mine", "not recorded");
  }
};

TEST_F(CreatedFilesTest, DeletesWhatExistsNewestFirstAndReturnsWhatStayed) {
  for (const wchar_t* name : {L"one", L"a", L"never", L"two", L"b"}) {
    created.Add(folder.Windows(name));
  }
  // The absent "never" is skipped, not reported as left.
  EXPECT_EQ(created.DeleteAll(), (Names{folder.Windows(L"two"), folder.Windows(L"one")}));
  EXPECT_TRUE(created.Paths().empty());
  EXPECT_FALSE(folder.Exists(L"a"));
  EXPECT_FALSE(folder.Exists(L"b"));
  EXPECT_EQ(folder.ReadFile(L"one\\inside"), "x");
  EXPECT_EQ(folder.ReadFile(L"two\\inside"), "x");
  EXPECT_EQ(folder.ReadFile(L"mine"), "not recorded");
}

// A copy of a read-only file is read-only too, and Windows deletes no such
// file: the undo lifts the mark of its own files, and only of those.
TEST_F(CreatedFilesTest, DeletesItsReadOnlyFilesAndLeavesOthersMarked) {
  ASSERT_TRUE(SetReadOnlyFile(folder.Windows(L"a"), true));
  ASSERT_TRUE(SetReadOnlyFile(folder.Windows(L"mine"), true));
  created.Add(folder.Windows(L"a"));
  EXPECT_TRUE(created.DeleteAll().empty());
  EXPECT_FALSE(folder.Exists(L"a"));
  bool readOnly = false;
  ASSERT_TRUE(IsReadOnlyFile(folder.Windows(L"mine"), &readOnly));
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(folder.ReadFile(L"mine"), "not recorded");
  // The temporary folder goes after the test, on Windows too.
  EXPECT_TRUE(SetReadOnlyFile(folder.Windows(L"mine"), false));
}

TEST_F(CreatedFilesTest, KeepLeavesEverything) {
  created.Add(folder.Windows(L"a"));
  created.Add(folder.Windows(L"b"));
  created.Keep();
  EXPECT_TRUE(created.Paths().empty());
  EXPECT_TRUE(created.DeleteAll().empty());
  EXPECT_EQ(folder.ReadFile(L"a"), "a");
  EXPECT_EQ(folder.ReadFile(L"b"), "b");
}

}  // namespace
}  // namespace qvt
