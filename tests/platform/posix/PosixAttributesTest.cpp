// On POSIX the read-only mark is the owner's write permission alone: the
// other permissions stay as the user set them.
#include <sys/stat.h>

#include <string>

#include "FileAttributes.h"
#include "PlatformFile.h"
#include "PlatformTestSupport.h"

namespace qvt::platform::test {
namespace {

class PosixAttributesTest : public FolderTest {
 protected:
  mode_t ModeOf(const std::wstring& path) {
    std::string native;
    struct stat info {};
    EXPECT_TRUE(NativePathFromWindows(path, &native));
    EXPECT_EQ(stat(native.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
  void SetMode(const std::wstring& path, mode_t mode) {
    std::string native;
    ASSERT_TRUE(NativePathFromWindows(path, &native));
    ASSERT_EQ(chmod(native.c_str(), mode), 0);
  }
};

TEST_F(PosixAttributesTest, TogglesOnlyTheOwnersWriteBit) {
  const std::wstring path = Child(L"f");
  ASSERT_TRUE(WriteWholeFile(path, "x"));
  struct Case {
    mode_t before;
    bool readOnly;
    mode_t after;
  };
  const Case cases[] = {
      {0640, true, 0440}, {0440, false, 0640}, {0466, false, 0666},
      {0662, true, 0462}, {0444, true, 0444},  {0604, false, 0604},
  };
  for (const Case& c : cases) {
    SetMode(path, c.before);
    bool readOnly = false;
    ASSERT_TRUE(FileIsReadOnly(path, &readOnly));
    EXPECT_EQ(readOnly, (c.before & S_IWUSR) == 0) << std::oct << c.before;
    ASSERT_TRUE(FileSetReadOnly(path, c.readOnly)) << std::oct << c.before;
    EXPECT_EQ(ModeOf(path), c.after) << std::oct << c.before;
  }
  SetMode(path, 0600);
}

}  // namespace
}  // namespace qvt::platform::test
