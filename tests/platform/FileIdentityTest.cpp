// File identity: one file under any of its names, two files never alike.
#include "FileIdentity.h"
#include "PlatformFile.h"
#include "PlatformTestSupport.h"

namespace qvt::platform::test {
namespace {

class FileIdentityTest : public FolderTest {};

TEST_F(FileIdentityTest, TellsFilesApartAndKnowsTheSameOne) {
  const std::wstring first = Child(L"base.vmdk");
  const std::wstring second = Child(L"base-s001.vmdk");
  ASSERT_TRUE(WriteWholeFile(first, "one"));
  ASSERT_TRUE(WriteWholeFile(second, "one"));
  FileIdentity a, again, b, folder;
  ASSERT_TRUE(FileIdentityOf(first, &a));
  ASSERT_TRUE(FileIdentityOf(first, &again));
  ASSERT_TRUE(FileIdentityOf(second, &b));
  ASSERT_TRUE(FileIdentityOf(Folder(), &folder)) << "a folder has an identity too";
  EXPECT_EQ(a, again);
  EXPECT_NE(a, b) << "equal contents make no equal files";
  EXPECT_NE(a, folder);
  // A renamed file stays the same file under its new name.
  const std::wstring moved = Child(L"moved.vmdk");
  ASSERT_TRUE(FileMove(first, moved));
  FileIdentity afterMove;
  ASSERT_TRUE(FileIdentityOf(moved, &afterMove));
  EXPECT_EQ(afterMove, a);
}

TEST_F(FileIdentityTest, AFileThatIsNotThereHasNone) {
  FileIdentity identity;
  identity.volume = 7;
  identity.file = 9;
  EXPECT_FALSE(FileIdentityOf(Child(L"missing.vmdk"), &identity));
  EXPECT_FALSE(FileIdentityOf(Child(L"missing\\inside.vmdk"), &identity));
  EXPECT_FALSE(FileIdentityOf(L"", &identity));
  EXPECT_EQ(identity.volume, 7u) << "a failed look leaves the record alone";
  EXPECT_EQ(identity.file, 9u);
}

}  // namespace
}  // namespace qvt::platform::test
