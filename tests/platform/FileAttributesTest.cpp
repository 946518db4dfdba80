// The read-only mark: read, set, cleared, and carried by a copy.
#include "FileAttributes.h"
#include "PlatformFile.h"
#include "PlatformTestSupport.h"

namespace qvt::platform::test {
namespace {

class FileAttributesTest : public FolderTest {};

TEST_F(FileAttributesTest, SetsAndClearsTheMark) {
  const std::wstring path = Child(L"nvram.bin");
  ASSERT_TRUE(WriteWholeFile(path, "bios"));
  // Starts true so the test sees FileIsReadOnly actually write false.
  bool readOnly = true;
  ASSERT_TRUE(FileIsReadOnly(path, &readOnly));
  EXPECT_FALSE(readOnly) << "a new file is writable";

  ASSERT_TRUE(FileSetReadOnly(path, true));
  ASSERT_TRUE(FileIsReadOnly(path, &readOnly));
  EXPECT_TRUE(readOnly);
  ASSERT_TRUE(FileSetReadOnly(path, true)) << "setting it twice is no error";

  ASSERT_TRUE(FileSetReadOnly(path, false));
  ASSERT_TRUE(FileIsReadOnly(path, &readOnly));
  EXPECT_FALSE(readOnly);
  NativeFile file;
  // Opening for writing shows the mark is gone for the file itself, not only in the attribute
  // read.
  ASSERT_TRUE(FileOpen(path, FileAccess::kReadWriteAlone, &file)) << "writable again";
  FileClose(&file);
  std::string bytes;
  // Setting and clearing the mark leaves the content untouched.
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  EXPECT_EQ(bytes, "bios");
}

TEST_F(FileAttributesTest, AMissingFileHasNoMark) {
  bool readOnly = false;
  EXPECT_FALSE(FileIsReadOnly(Child(L"missing"), &readOnly));
  EXPECT_FALSE(FileSetReadOnly(Child(L"missing"), true));
  // A failed set must not create the file as a side effect.
  EXPECT_FALSE(PathExists(Child(L"missing"))) << "setting the mark makes no file";
}

// Either copy keeps its source's mark: whoever rewrites a copy has to lift
// it.
TEST_F(FileAttributesTest, ACopyCarriesTheMark) {
  const std::wstring source = Child(L"source.bin");
  ASSERT_TRUE(WriteWholeFile(source, "bios"));
  ASSERT_TRUE(FileSetReadOnly(source, true));
  // Runs both the replacing and the exclusive copy from the same marked source.
  for (const bool createNew : {false, true}) {
    const std::wstring target = Child(createNew ? L"new.bin" : L"target.bin");
    ASSERT_EQ((createNew ? FileCopyNewWithProgress : FileCopyWithProgress)(source, target, nullptr,
                                                                          nullptr),
              kCopyDone)
        << "exclusive: " << createNew;
    bool readOnly = false;
    ASSERT_TRUE(FileIsReadOnly(target, &readOnly));
    EXPECT_TRUE(readOnly) << "exclusive: " << createNew;
    // Windows deletes no read-only file, and the folder goes after the test.
    EXPECT_TRUE(FileSetReadOnly(target, false));
  }
  // The source gets its mark lifted too, so the folder can be removed after the test.
  EXPECT_TRUE(FileSetReadOnly(source, false));
}

}  // namespace
}  // namespace qvt::platform::test
