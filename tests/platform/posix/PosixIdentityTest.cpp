// On POSIX a second name of a file comes from a symbolic link to its folder
// or a hard link: identity sees through both, the text does not.
#include <unistd.h>

#include <string>

#include "FileIdentity.h"
#include "PlatformFile.h"
#include "PlatformTestSupport.h"

namespace qvt::platform::test {
namespace {

class PosixIdentityTest : public FolderTest {
 protected:
  std::string Native(const std::wstring& path) {
    std::string native;
    EXPECT_TRUE(NativePathFromWindows(path, &native));
    return native;
  }
};

TEST_F(PosixIdentityTest, SeesThroughALinkedFolderAndAHardLink) {
  ASSERT_TRUE(DirectoryCreate(Child(L"vm")));
  const std::wstring disk = Child(L"vm\\base.vmdk");
  ASSERT_TRUE(WriteWholeFile(disk, "grains"));
  ASSERT_EQ(symlink(Native(Child(L"vm")).c_str(), Native(Child(L"alias")).c_str()), 0);
  ASSERT_EQ(link(Native(disk).c_str(), Native(Child(L"hard.vmdk")).c_str()), 0);

  FileIdentity direct, throughFolder, throughHardLink;
  ASSERT_TRUE(FileIdentityOf(disk, &direct));
  ASSERT_TRUE(FileIdentityOf(Child(L"alias\\base.vmdk"), &throughFolder));
  ASSERT_TRUE(FileIdentityOf(Child(L"hard.vmdk"), &throughHardLink));
  EXPECT_EQ(throughFolder, direct);
  EXPECT_EQ(throughHardLink, direct);
}

TEST_F(PosixIdentityTest, ABrokenLinkHasNone) {
  ASSERT_EQ(symlink(Native(Child(L"gone")).c_str(), Native(Child(L"dangling.vmdk")).c_str()), 0);
  FileIdentity identity;
  EXPECT_FALSE(FileIdentityOf(Child(L"dangling.vmdk"), &identity));
}

}  // namespace
}  // namespace qvt::platform::test
