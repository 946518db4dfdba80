// On Windows the other spellings of a file are its case variants and its
// 8.3 short name: identity sees through them.
#include <windows.h>

#include <string>

#include "FileIdentity.h"
#include "PlatformFile.h"
#include "PlatformTestSupport.h"

namespace qvt::platform::test {
namespace {

class Win32IdentityTest : public FolderTest {};

TEST_F(Win32IdentityTest, SeesThroughCaseAndTheShortName) {
  const std::wstring disk = Child(L"Long Disk Name-000001.vmdk");
  ASSERT_TRUE(WriteWholeFile(disk, "grains"));
  FileIdentity direct, upper;
  ASSERT_TRUE(FileIdentityOf(disk, &direct));
  ASSERT_TRUE(FileIdentityOf(Child(L"LONG DISK NAME-000001.VMDK"), &upper));
  EXPECT_EQ(upper, direct);

  wchar_t shortName[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(disk.c_str(), shortName, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || disk == shortName) {
    GTEST_SKIP() << "this volume gives no 8.3 names";
  }
  FileIdentity viaShort;
  ASSERT_TRUE(FileIdentityOf(shortName, &viaShort));
  EXPECT_EQ(viaShort, direct);
}

}  // namespace
}  // namespace qvt::platform::test
