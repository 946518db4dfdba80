/*
 * Table-driven checks of the path helpers: splitting a path into folder, name and extension;
 * deciding whether it is absolute or valid; folding dot components; resolving against a base
 * folder; and computing a relative path back. Each case array pairs inputs with expected outputs
 * and streams the input into the failure message. Non-ASCII folder and file names appear in
 * several cases to show that wide characters pass through splitting and joining unchanged. Two
 * tests fix length limits: NormalizePath fails by returning false past its working limit, while
 * RelativePath throws std::bad_alloc.
 */
#include "PathRules.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>

namespace qvt {
namespace {

// A path and the two pieces a split is expected to give it.
struct Two {
  const wchar_t* path;
  const wchar_t* a;
  const wchar_t* b;
};

// For RelativePath: the base, the target and the expected relative result.
struct Three {
  const wchar_t* a;
  const wchar_t* b;
  const wchar_t* c;
};

TEST(SplitExtension, TakesTheLastDotOfTheFileName) {
  // The extension keeps its dot and is taken only from the part after the last backslash. A dot
  // inside a folder name such as dir.old therefore gives no extension.
  const Two cases[] = {
      {L"C:\\vm\\base.vmx", L"C:\\vm\\base", L".vmx"},
      {L"dir.old\\name", L"dir.old\\name", L""},
      {L"a.b.c", L"a.b", L".c"},
      {L"noext", L"noext", L""},
      {L"C:\\ソ\\表.vmdk", L"C:\\ソ\\表", L".vmdk"},
  };
  for (const Two& c : cases) {
    std::wstring stem, ext;
    SplitExtension(c.path, &stem, &ext);
    EXPECT_EQ(stem, c.a) << c.path;
    EXPECT_EQ(ext, c.b) << c.path;
  }
}

TEST(SplitFileName, KeepsTheBackslashWithTheFolder) {
  // The folder keeps its trailing backslash, so folder plus name rebuilds the input. A bare name
  // gives an empty folder, and a trailing backslash gives an empty name.
  const Two cases[] = {
      {L"C:\\vm\\a.vmdk", L"C:\\vm\\", L"a.vmdk"},
      {L"name.vmdk", L"", L"name.vmdk"},
      {L"C:\\vm\\", L"C:\\vm\\", L""},
  };
  for (const Two& c : cases) {
    std::wstring folder, name;
    SplitFileName(c.path, &folder, &name);
    EXPECT_EQ(folder, c.a) << c.path;
    EXPECT_EQ(name, c.b) << c.path;
  }
}

struct Four {
  const wchar_t* path;
  const wchar_t* dir;
  const wchar_t* base;
  const wchar_t* ext;
};

TEST(SplitPathParts, FollowsTheCLibraryRules) {
  // Unlike SplitExtension, this returns the extension without its dot. Forward slashes separate
  // like backslashes, and a drive prefix with no separator becomes the folder.
  const Four cases[] = {
      {L"C:\\vm\\disk.vmdk", L"C:\\vm\\", L"disk", L"vmdk"},
      {L"C:/vm/a.b.vmdk", L"C:/vm/", L"a.b", L"vmdk"},
      {L"C:disk.vmdk", L"C:", L"disk", L"vmdk"},
      {L"dir.x\\file", L"dir.x\\", L"file", L""},
      {L"file", L"", L"file", L""},
  };
  for (const Four& c : cases) {
    std::wstring dir, base, ext;
    SplitPathParts(c.path, &dir, &base, &ext);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(base, c.base) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

TEST(PathStem, DropsOnlyTheLastComponentsExtension) {
  // Text after the last dot of the final component is dropped, including an extension such as
  // .vmx_QVT. A dot in a folder name is left alone.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"C:\\vm\\base.vmss", L"C:\\vm\\base"},
      {L"C:\\vm\\base.vmx_QVT", L"C:\\vm\\base"},
      {L"C:\\vm.d\\base", L"C:\\vm.d\\base"},
      {L"C:\\vm\\a.b.vmss", L"C:\\vm\\a.b"},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(PathStem(path), stem) << path;
}

TEST(IsAbsolutePath, NeedsABackslashOrADriveWithBackslash) {
  // Absolute means a leading backslash, or a letter, a colon and a backslash. A drive with no
  // backslash after it fails, and so does a digit in place of the letter.
  EXPECT_TRUE(IsAbsolutePath(L"\\share"));
  EXPECT_TRUE(IsAbsolutePath(L"C:\\"));
  EXPECT_TRUE(IsAbsolutePath(L"d:\\vm\\a.vmdk"));
  EXPECT_FALSE(IsAbsolutePath(L""));
  EXPECT_FALSE(IsAbsolutePath(L"C:"));
  EXPECT_FALSE(IsAbsolutePath(L"C:a.vmdk"));
  EXPECT_FALSE(IsAbsolutePath(L"..\\a.vmdk"));
  EXPECT_FALSE(IsAbsolutePath(L"1:\\a"));
}

struct Normal {
  const wchar_t* path;
  const wchar_t* expected;  // nullptr: fails
};

TEST(NormalizePath, FoldsDotsAndKeepsTheRoot) {
  // Dot components fold away. Forward slashes and doubled backslashes become single backslashes,
  // and a trailing backslash goes. Climbing above the root, or above the start of a relative path,
  // fails. A UNC path keeps both of its leading backslashes.
  const Normal cases[] = {
      {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
      {L"C:\\a/b\\\\c\\", L"C:\\a\\b\\c"},
      {L"D:\\vm\\child\\..\\base\\base.vmdk", L"D:\\vm\\base\\base.vmdk"},
      {L"D:\\a\\..\\..\\..\\x", nullptr},
      {L"D:\\..", nullptr},
      {L"a\\..\\b", L"b"},
      {L"..\\b", nullptr},
      {L"\\a\\..\\b", L"\\b"},
      {L"\\\\srv\\share\\x\\..\\y", L"\\\\srv\\share\\y"},
  };
  for (const Normal& c : cases) {
    // The sentinel value shows that a failing call leaves the output untouched.
    std::wstring out = L"unchanged";
    const bool ok = NormalizePath(c.path, &out);
    if (c.expected == nullptr) {
      EXPECT_FALSE(ok) << c.path;
      EXPECT_EQ(out, L"unchanged");
    } else {
      ASSERT_TRUE(ok) << c.path;
      EXPECT_EQ(out, c.expected);
    }
  }
}

TEST(NormalizePath, FailsWhenTheResultIsLongerThanTheWorkingLimit) {
  std::wstring out;
  // "C:\\" plus 517 letters is 520 characters and passes; one more letter makes 521 and fails.
  EXPECT_TRUE(NormalizePath(L"C:\\" + std::wstring(517, L'a'), &out));
  EXPECT_FALSE(NormalizePath(L"C:\\" + std::wstring(518, L'a'), &out));
  // Only the result counts: a long path that folds short is fine.
  EXPECT_TRUE(NormalizePath(L"C:\\" + std::wstring(600, L'a') + L"\\..\\b", &out));
  EXPECT_EQ(out, L"C:\\b");
}

TEST(MakeAbsolutePath, ResolvesAgainstTheBaseFolder) {
  std::wstring out;
  // An absolute input ignores the base folder, a relative one is joined to it, and climbing past
  // the drive root fails.
  ASSERT_TRUE(MakeAbsolutePath(L"..\\base\\base.vmdk", L"D:\\vm\\child", &out));
  EXPECT_EQ(out, L"D:\\vm\\base\\base.vmdk");
  ASSERT_TRUE(MakeAbsolutePath(L"E:\\x\\y.vmdk", L"D:\\vm", &out));
  EXPECT_EQ(out, L"E:\\x\\y.vmdk");
  ASSERT_TRUE(MakeAbsolutePath(L"a.vmdk", L"D:\\ソ", &out));
  EXPECT_EQ(out, L"D:\\ソ\\a.vmdk");
  EXPECT_FALSE(MakeAbsolutePath(L"..\\..\\..\\x", L"D:\\a", &out));
}

TEST(RelativePath, ClimbsFromTheBaseFolder) {
  // The base may end in a backslash or in a file name, which is then ignored. Folder names compare
  // without case, and "D:\\a\\b\\c\\" climbs three levels to reach a file at the root.
  const Three cases[] = {
      {L"D:\\vm\\child\\", L"D:\\vm\\base\\base.vmdk", L"..\\base\\base.vmdk"},
      {L"D:\\vm\\child\\", L"D:\\vm\\child\\c.vmdk", L"c.vmdk"},
      {L"D:\\vm\\child\\c.vmx", L"D:\\vm\\base\\b.vmdk", L"..\\base\\b.vmdk"},
      {L"D:\\VM\\Child\\", L"d:\\vm\\child\\x\\c.vmdk", L"x\\c.vmdk"},
      {L"D:\\a\\b\\c\\", L"D:\\x.vmdk", L"..\\..\\..\\x.vmdk"},
      {L"D:\\ソ\\", L"D:\\ゾ\\x.vmdk", L"..\\ゾ\\x.vmdk"},
  };
  for (const Three& c : cases) EXPECT_EQ(RelativePath(c.a, c.b), c.c) << c.a << " -> " << c.b;
}

TEST(RelativePath, ResultOverTheLimitEndsTheCommand) {
  std::wstring base = L"D:";
  // The base holds 200 one-letter folders, so the result would be 200 copies of "..\\" (600
  // characters) plus 200 letters, 800 in all. That length makes RelativePath throw.
  for (int i = 0; i < 200; ++i) base += L"\\a";
  base += L"\\";
  EXPECT_THROW(RelativePath(base, L"D:\\" + std::wstring(200, L'b')), std::bad_alloc);
}

TEST(RelativeIfSameDrive, GivesTheFullPathAcrossDrives) {
  bool relative = false;
  // Drive letters compare without case. Across drives the target comes back whole but without its
  // trailing backslash, and a same-drive relative result also loses it.
  EXPECT_EQ(RelativeIfSameDrive(L"C:\\docs\\", L"c:\\docs\\tree.qvt", &relative), L"tree.qvt");
  EXPECT_TRUE(relative);
  EXPECT_EQ(RelativeIfSameDrive(L"C:\\docs\\", L"D:\\vm\\", &relative), L"D:\\vm");
  EXPECT_FALSE(relative);
  EXPECT_EQ(RelativeIfSameDrive(L"C:\\docs\\", L"C:\\vm\\base\\", &relative), L"..\\vm\\base");
  EXPECT_TRUE(IsSameDrive(L"c:\\a", L"C:\\b"));
  // An empty path matches no drive.
  EXPECT_FALSE(IsSameDrive(L"", L"C:\\b"));
}

TEST(StripTrailingBackslash, RemovesOneAtMost) {
  std::wstring p = L"C:\\vm\\\\";
  // Only one of the two trailing backslashes is removed, and an empty string is left as it is.
  StripTrailingBackslash(&p);
  EXPECT_EQ(p, L"C:\\vm\\");
  std::wstring empty;
  StripTrailingBackslash(&empty);
  EXPECT_EQ(empty, L"");
}

TEST(IsValidPath, AcceptsRelativeAndDrivePathsOnly) {
  struct Case {
    const wchar_t* path;
    bool valid;
  };
  // Valid means relative, or a letter, a colon and a backslash. Doubled backslashes, UNC and
  // root-relative forms, forward slashes, a colon elsewhere, and the characters * ? " < > | are
  // all rejected.
  const Case cases[] = {
      {L"..\\base\\b.vmdk", true}, {L"C:\\vm\\b.vmdk", true}, {L"C:\\", true},
      {L"b.vmdk", true},           {L"1:\\x", false},         {L"C:x", false},
      {L"C:\\a\\\\b", false},      {L"\\\\server\\s", false}, {L"\\a", false},
      {L"C:\\\\a", false},         {L"a/b", false},           {L"a:b", false},
      {L"a*", false},              {L"a?", false},            {L"a\"b", false},
      {L"a<b", false},             {L"a>b", false},           {L"a|b", false},
      {L"C:\\ソ\\表", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidPath(c.path), c.valid) << c.path;
}

TEST(EqualsNoCase, FoldsEachUnitAndNeedsEqualLengths) {
  EXPECT_TRUE(EqualsNoCase(L"A.VMDK", L"a.vmdk"));
  // Strings of different lengths never compare equal, even when the only difference is a trailing
  // space.
  EXPECT_FALSE(EqualsNoCase(L"a.vmdk", L"a.vmdk "));
  EXPECT_FALSE(EqualsNoCase(L"a.vmdk", L"b.vmdk"));
  EXPECT_TRUE(EqualsNoCase(L"", L""));
}

}  // namespace
}  // namespace qvt
