#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "CodePage.h"
#include "FileReplace.h"
#include "PlayerMru.h"
#include "TempFolder.h"
#include "TextForms.h"
#include "XmlText.h"

namespace qvt {
namespace {

const wchar_t kMachine[] = L"C:\\VMs\\dev\\dev.vmx";
const wchar_t kTitle[] = L"dev";

// Lines each followed by `end`.
std::string Text(std::initializer_list<const char*> lines, const char* end = "\r\n") {
  std::string out;
  for (const char* line : lines) out.append(line).append(end);
  return out;
}

// The rewritten file, or "<refused>".
std::string Rewrite(const std::string& bytes, const std::wstring& machine = kMachine,
                    const std::wstring& title = kTitle) {
  std::string out = "<untouched>";
  if (!RewritePlayerMru(bytes, machine, title, &out)) {
    return out == "<untouched>" ? "<refused>" : "<refused, output changed>";
  }
  return out;
}

TEST(PlayerMru, PutsTheMachineFirstAndRenumbersTheList) {
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"a file without a list gets the entry at its end",
       Text({"pref.autoFit = \"TRUE\"", "", "# a comment"}),
       Text({"pref.autoFit = \"TRUE\"", "", "# a comment",
             "pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM0.displayname = \"dev\""})},
      {"an empty file", "",
       Text({"pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM0.displayname = \"dev\""})},
      {"entry 3 of 0 to 5: those before move down, those after keep their numbers",
       Text({"pref.autoFit = \"TRUE\"",
             "pref.mruVM0.filename = \"C:\\VMs\\a\\a.vmx\"", "pref.mruVM0.displayname = \"a\"",
             "pref.mruVM1.filename = \"C:\\VMs\\b\\b.vmx\"", "pref.mruVM1.displayname = \"b\"",
             "# between the entries",
             "pref.mruVM2.filename = \"C:\\VMs\\c\\c.vmx\"", "pref.mruVM2.displayname = \"c\"",
             "pref.mruVM3.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM3.displayname = \"old\"",
             "",
             "pref.mruVM4.filename = \"C:\\VMs\\e\\e.vmx\"", "pref.mruVM4.displayname = \"e\"",
             "pref.mruVM5.filename = \"C:\\VMs\\f\\f.vmx\"", "pref.mruVM5.displayname = \"f\"",
             "pref.view = \"library\""}),
       Text({"pref.autoFit = \"TRUE\"",
             "pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM0.displayname = \"dev\"",
             "pref.mruVM1.filename = \"C:\\VMs\\a\\a.vmx\"", "pref.mruVM1.displayname = \"a\"",
             "pref.mruVM2.filename = \"C:\\VMs\\b\\b.vmx\"", "pref.mruVM2.displayname = \"b\"",
             "# between the entries",
             "pref.mruVM3.filename = \"C:\\VMs\\c\\c.vmx\"", "pref.mruVM3.displayname = \"c\"",
             "",
             "pref.mruVM4.filename = \"C:\\VMs\\e\\e.vmx\"", "pref.mruVM4.displayname = \"e\"",
             "pref.mruVM5.filename = \"C:\\VMs\\f\\f.vmx\"", "pref.mruVM5.displayname = \"f\"",
             "pref.view = \"library\""})},
      {"a machine not in the list: every entry moves down",
       Text({"# Player", "pref.mruVM0.filename = \"C:\\VMs\\a\\a.vmx\"",
             "pref.mruVM0.displayname = \"a\"", "pref.mruVM1.displayname = \"b\"",
             "pref.mruVM1.filename = \"C:\\VMs\\b\\b.vmx\"", "pref.view = \"library\""}),
       Text({"# Player", "pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"",
             "pref.mruVM0.displayname = \"dev\"", "pref.mruVM1.filename = \"C:\\VMs\\a\\a.vmx\"",
             "pref.mruVM1.displayname = \"a\"", "pref.mruVM2.displayname = \"b\"",
             "pref.mruVM2.filename = \"C:\\VMs\\b\\b.vmx\"", "pref.view = \"library\""})},
      {"the path is compared without regard to case, and so are the keys",
       Text({"PREF.MRUVM0.FILENAME = \"C:\\VMs\\a\\a.vmx\"", "Pref.MruVm1.FileName=\"c:\\vms\\DEV\\Dev.VMX\"",
             "pref.mruVM1.DisplayName = \"old\""}),
       Text({"pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM0.displayname = \"dev\"",
             "PREF.MRUVM1.FILENAME = \"C:\\VMs\\a\\a.vmx\""})},
      {"blanks, a comment after the value and a number with leading zeros",
       Text({"\t pref.mruVM00.filename\t=  \"C:\\VMs\\a\\a.vmx\"  # first",
             "pref.mruVM01.filename = \"C:\\VMs\\dev\\dev.vmx\" #mine"}),
       Text({"pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM0.displayname = \"dev\"",
             "\t pref.mruVM1.filename\t=  \"C:\\VMs\\a\\a.vmx\"  # first"})},
      {"when several lines name the machine the last one counts",
       Text({"pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM1.filename = \"C:\\VMs\\a\\a.vmx\"",
             "pref.mruVM2.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM3.filename = \"C:\\VMs\\b\\b.vmx\""}),
       Text({"pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM0.displayname = \"dev\"",
             "pref.mruVM1.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM2.filename = \"C:\\VMs\\a\\a.vmx\"",
             "pref.mruVM3.filename = \"C:\\VMs\\b\\b.vmx\""})},
      {"lines that only look like list lines are left alone",
       Text({"pref.mruVM.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM1x.filename = \"x\"",
             "pref.mruVM1.file-name = \"x\"", "pref.mruVM1.filename = \"x\" trailing",
             "pref.mruVM1.filename = x", "xpref.mruVM1.filename = \"x\"", "# pref.mruVM1.filename = \"x\""}),
       Text({"pref.mruVM.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM1x.filename = \"x\"",
             "pref.mruVM1.file-name = \"x\"", "pref.mruVM1.filename = \"x\" trailing",
             "pref.mruVM1.filename = x", "xpref.mruVM1.filename = \"x\"", "# pref.mruVM1.filename = \"x\"",
             "pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM0.displayname = \"dev\""})},
  };
  for (const auto& c : cases) EXPECT_EQ(Rewrite(c.before), c.after) << c.what;
}

// Player's own file: UTF-8 by its ".encoding" line, "displayName" and
// "index" in every entry, and settings of its own around the list.
TEST(PlayerMru, APlayerFileStaysUtf8AndKeepsEveryOtherByte) {
  const std::string before = Text({
      ".encoding = \"UTF-8\"",
      "pref.keyboardAndMouse.vmHotKey.enabled = \"FALSE\"",
      "pref.vmplayer.fullscreen.autohide = \"TRUE\"",
      "hints.hideAll = \"FALSE\"",
      "pref.mruVM0.filename = \"D:\\Virtual Machines\\Windows 11\\Windows 11.vmx\"",
      "pref.mruVM0.displayName = \"Windows 11\"",
      "pref.mruVM0.index = \"0\"",
      "pref.mruVM1.filename = \"D:\\Virtual Machines\\Ubuntu\\Ubuntu.vmx\"",
      "pref.mruVM1.displayName = \"Ubuntu 64 ビット\"",
      "pref.mruVM1.index = \"1\"",
      "pref.mruVM2.filename = \"D:\\仮想マシン\\開発用マシン\\開発用マシン.vmx\"",
      "pref.mruVM2.displayName = \"開発用マシン\"",
      "pref.mruVM2.index = \"2\"",
      "pref.mruVM3.filename = \"E:\\old\\old.vmx\"",
      "pref.mruVM3.displayName = \"old\"",
      "pref.mruVM3.index = \"3\"",
      "hint.loader.mitigations.wsAndFusion = \"TRUE\"",
      "pref.lastUpdateCheckSec = \"1702449012\"",
  });
  const std::string after = Text({
      ".encoding = \"UTF-8\"",
      "pref.keyboardAndMouse.vmHotKey.enabled = \"FALSE\"",
      "pref.vmplayer.fullscreen.autohide = \"TRUE\"",
      "hints.hideAll = \"FALSE\"",
      "pref.mruVM0.filename = \"D:\\仮想マシン\\開発用マシン\\開発用マシン.vmx\"",
      "pref.mruVM0.displayname = \"開発用マシン (子) |22設定|22\"",
      "pref.mruVM0.index = \"0\"",
      "pref.mruVM1.filename = \"D:\\Virtual Machines\\Windows 11\\Windows 11.vmx\"",
      "pref.mruVM1.displayName = \"Windows 11\"",
      "pref.mruVM1.index = \"1\"",
      "pref.mruVM2.filename = \"D:\\Virtual Machines\\Ubuntu\\Ubuntu.vmx\"",
      "pref.mruVM2.displayName = \"Ubuntu 64 ビット\"",
      "pref.mruVM2.index = \"2\"",
      "pref.mruVM3.filename = \"E:\\old\\old.vmx\"",
      "pref.mruVM3.displayName = \"old\"",
      "pref.mruVM3.index = \"3\"",
      "hint.loader.mitigations.wsAndFusion = \"TRUE\"",
      "pref.lastUpdateCheckSec = \"1702449012\"",
  });
  const std::string result = Rewrite(before, L"D:\\仮想マシン\\開発用マシン\\開発用マシン.vmx",
                                     L"開発用マシン (子) \"設定\"");
  EXPECT_EQ(result, after);
  std::wstring decoded;
  EXPECT_TRUE(xml::Utf8ToWide(result, &decoded));
}

TEST(PlayerMru, IndexValuesFollowTheirEntryOnlyWhenTheyRepeatItsNumber) {
  const std::string before = Text({
      "pref.mruVM0.filename = \"C:\\VMs\\a\\a.vmx\"", "pref.mruVM0.index = \"0\"",
      "pref.mruVM1.filename = \"C:\\VMs\\b\\b.vmx\"", "pref.mruVM1.INDEX = \"7\"",
      "pref.mruVM2.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM2.index = \"2\"",
      "pref.mruVM2.lastOpened = \"x\"",
      "pref.mruVM3.filename = \"C:\\VMs\\c\\c.vmx\"", "pref.mruVM3.index = \"3\""});
  const std::string after = Text({
      "pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"", "pref.mruVM0.displayname = \"dev\"",
      "pref.mruVM0.index = \"0\"",
      "pref.mruVM1.filename = \"C:\\VMs\\a\\a.vmx\"", "pref.mruVM1.index = \"1\"",
      "pref.mruVM2.filename = \"C:\\VMs\\b\\b.vmx\"", "pref.mruVM2.INDEX = \"7\"",
      "pref.mruVM3.filename = \"C:\\VMs\\c\\c.vmx\"", "pref.mruVM3.index = \"3\""});
  EXPECT_EQ(Rewrite(before), after);
}

TEST(PlayerMru, TheFileIsUtf8ByItsMarkOrItsEncodingLine) {
  const std::string entry = "pref.mruVM0.filename = \"C:\\VMs\\a\\a.vmx\"\r\n";
  const std::string added =
      "pref.mruVM0.filename = \"C:\\仮想\\開発.vmx\"\r\npref.mruVM0.displayname = \"開発\"\r\n";
  const std::string moved = "pref.mruVM1.filename = \"C:\\VMs\\a\\a.vmx\"\r\n";
  const struct {
    const char* what;
    std::string head;
  } cases[] = {
      {"a byte order mark", "\xEF\xBB\xBF"},
      {"the encoding line", ".encoding = \"UTF-8\"\r\n"},
      {"the encoding line in other capitals and blanks", "\t.ENCODING\t=\"utf-8\" # Player\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rewrite(c.head + entry, L"C:\\仮想\\開発.vmx", L"開発"), c.head + added + moved)
        << c.what;
  }
  // The encoding line counts wherever it stands, after the list too.
  EXPECT_EQ(Rewrite(entry + ".encoding = \"UTF-8\"\r\n", L"C:\\仮想\\開発.vmx", L"開発"),
            added + moved + ".encoding = \"UTF-8\"\r\n");
  // An entry in UTF-8 names the machine it spells.
  EXPECT_EQ(Rewrite("\xEF\xBB\xBFpref.mruVM0.filename = \"C:\\仮想\\開発.vmx\"\n",
                    L"C:\\仮想\\開発.vmx", L"開発"),
            "\xEF\xBB\xBFpref.mruVM0.filename = \"C:\\仮想\\開発.vmx\"\n"
            "pref.mruVM0.displayname = \"開発\"\n");
}

TEST(PlayerMru, ANameTheAnsiCodePageLacksIsRefused) {
  const std::wstring path = L"C:\\VMs\\\u0E01\\x.vmx";
  if (platform::AnsiToWide(platform::WideToAnsi(path)) == path) {
    GTEST_SKIP() << "the ANSI code page here can write U+0E01";
  }
  const std::string file = Text({"pref.mruVM0.filename = \"C:\\VMs\\a\\a.vmx\""});
  EXPECT_EQ(Rewrite(file, path, L"x"), "<refused>");
  EXPECT_EQ(Rewrite(file, L"C:\\VMs\\x.vmx", L"\u0E01"), "<refused>");
  // UTF-8 can write it.
  EXPECT_NE(Rewrite(".encoding = \"UTF-8\"\n" + file, path, L"\u0E01"), "<refused>");
}

TEST(PlayerMru, AUtf16FileIsRefused) {
  for (const char* mark : {"\xFF\xFE", "\xFE\xFF"}) {
    EXPECT_EQ(Rewrite(std::string(mark) + Utf8ToUtf16Bytes("a = \"1\"\r\n", mark[0] == '\xFF')),
              "<refused>");
  }
}

TEST(PlayerMru, LineEndsAreKeptAndNewLinesTakeTheFilesOwn) {
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"LF only", "a = \"1\"\npref.mruVM0.filename = \"C:\\x.vmx\"\nb = \"2\"\n",
       "a = \"1\"\npref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"\npref.mruVM0.displayname = \"dev\"\n"
       "pref.mruVM1.filename = \"C:\\x.vmx\"\nb = \"2\"\n"},
      {"CR LF", "a = \"1\"\r\npref.mruVM0.filename = \"C:\\x.vmx\"\r\n",
       "a = \"1\"\r\npref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"\r\npref.mruVM0.displayname = \"dev\"\r\n"
       "pref.mruVM1.filename = \"C:\\x.vmx\"\r\n"},
      {"mixed: each line keeps its own, new lines take the first one's",
       "a = \"1\"\nb = \"2\"\r\npref.mruVM0.filename = \"C:\\x.vmx\"\r\nc\n",
       "a = \"1\"\nb = \"2\"\r\npref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"\n"
       "pref.mruVM0.displayname = \"dev\"\npref.mruVM1.filename = \"C:\\x.vmx\"\r\nc\n"},
      {"a renumbered last line without a line end keeps none",
       "a = \"1\"\npref.mruVM0.filename = \"C:\\x.vmx\"",
       "a = \"1\"\npref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"\npref.mruVM0.displayname = \"dev\"\n"
       "pref.mruVM1.filename = \"C:\\x.vmx\""},
      {"appended after a last line without a line end, which gets one", "a = \"1\"\nb = \"2\"",
       "a = \"1\"\nb = \"2\"\npref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"\n"
       "pref.mruVM0.displayname = \"dev\"\n"},
      {"a one-line file without a line end gets CR LF", "a = \"1\"",
       "a = \"1\"\r\npref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"\r\n"
       "pref.mruVM0.displayname = \"dev\"\r\n"},
      {"a lone CR is part of its line", "a\rb\n", "a\rb\npref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"\n"
       "pref.mruVM0.displayname = \"dev\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rewrite(c.before), c.after) << c.what;
}

TEST(PlayerMru, EscapedValuesAreComparedAndWrittenAsPlayerEscapes) {
  const std::wstring odd = L"C:\\VMs\\a\"b|c#d\\x.vmx";
  const std::string file = Text({"pref.mruVM0.filename = \"C:\\VMs\\a\\a.vmx\"",
                                 "pref.mruVM1.filename = \"c:\\vms\\A|22B|7CC|23D\\X.VMX\"",
                                 "pref.mruVM2.filename = \"C:\\bad|zz\\x.vmx\""});
  EXPECT_EQ(Rewrite(file, odd, L"line\r\nbreak"),
            Text({"pref.mruVM0.filename = \"C:\\VMs\\a|22b|7Cc|23d\\x.vmx\"",
                  "pref.mruVM0.displayname = \"line|0D|0Abreak\"",
                  "pref.mruVM1.filename = \"C:\\VMs\\a\\a.vmx\"",
                  "pref.mruVM2.filename = \"C:\\bad|zz\\x.vmx\""}));
  // A value that does not unescape is compared as it stands.
  EXPECT_EQ(Rewrite(file, L"C:\\bad|zz\\x.vmx", L"t"),
            Text({"pref.mruVM0.filename = \"C:\\bad|7Czz\\x.vmx\"", "pref.mruVM0.displayname = \"t\"",
                  "pref.mruVM1.filename = \"C:\\VMs\\a\\a.vmx\"",
                  "pref.mruVM2.filename = \"c:\\vms\\A|22B|7CC|23D\\X.VMX\""}));
}

TEST(PlayerMru, NumbersBeyond32BitsRefuseTheRewrite) {
  const struct {
    const char* what;
    std::string file;
    bool refused;
  } cases[] = {
      {"a number past the largest", "pref.mruVM2147483648.filename = \"C:\\x.vmx\"\n", true},
      {"a number of twenty digits", "pref.mruVM99999999999999999999.displayname = \"x\"\n", true},
      {"the largest moved down",
       "pref.mruVM0.filename = \"C:\\x.vmx\"\npref.mruVM2147483647.filename = \"C:\\y.vmx\"\n", true},
      {"the largest number after the machine stays",
       "pref.mruVM0.filename = \"C:\\VMs\\dev\\dev.vmx\"\npref.mruVM2147483647.filename = \"C:\\y.vmx\"\n",
       false},
      {"the largest number is the machine's, dropped",
       "pref.mruVM0.filename = \"C:\\x.vmx\"\npref.mruVM2147483647.filename = \"C:\\VMs\\dev\\dev.vmx\"\n",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rewrite(c.file) == "<refused>", c.refused) << c.what << ": " << Rewrite(c.file);
  }
}

// Writes through the system but fails one chosen call.
class FailingWriter : public CFileWriter {
 public:
  enum class Step { kCreate, kWrite, kFlush, kMove };
  explicit FailingWriter(Step step) : step_(step) {}

  bool Create(const std::wstring& path, platform::NativeFile* file) override {
    return step_ != Step::kCreate && CFileWriter::Create(path, file);
  }
  bool WriteAt(platform::NativeFile file, std::uint64_t offset, std::uint32_t length,
               const void* data) override {
    return step_ != Step::kWrite && CFileWriter::WriteAt(file, offset, length, data);
  }
  bool Flush(platform::NativeFile file) override {
    return step_ != Step::kFlush && CFileWriter::Flush(file);
  }
  bool MoveReplacing(const std::wstring& from, const std::wstring& to) override {
    return step_ != Step::kMove && CFileWriter::MoveReplacing(from, to);
  }

 private:
  Step step_;
};

class PlayerMruFile : public testing::Test {
 protected:
  test::TempFolder folder;
  CQVTNode node;
  const std::string before = Text({"# Player", "pref.mruVM0.filename = \"C:\\x.vmx\""});

  void SetUp() override {
    node.directory = L"C:\\VMs\\dev";
    node.vmxFile = L"dev.vmx";
    node.title = L"dev";
  }
};

TEST_F(PlayerMruFile, RewritesTheFileInPlaceOfTheOld) {
  const std::wstring ini = folder.WriteFile(L"preferences.ini", before);
  ASSERT_TRUE(UpdatePlayerMru(node, ini));
  EXPECT_EQ(folder.ReadFile(L"preferences.ini"), Rewrite(before));
  EXPECT_FALSE(folder.Exists(L"preferences.ini_QVT_SAVE"));
}

TEST_F(PlayerMruFile, AFailedWriteLeavesTheFileAsItWas) {
  const std::wstring ini = folder.WriteFile(L"preferences.ini", before);
  for (const auto step : {FailingWriter::Step::kCreate, FailingWriter::Step::kWrite,
                          FailingWriter::Step::kFlush, FailingWriter::Step::kMove}) {
    FailingWriter files(step);
    EXPECT_FALSE(UpdatePlayerMru(node, ini, files)) << static_cast<int>(step);
    EXPECT_EQ(folder.ReadFile(L"preferences.ini"), before) << static_cast<int>(step);
    EXPECT_FALSE(folder.Exists(L"preferences.ini_QVT_SAVE")) << static_cast<int>(step);
  }
}

TEST_F(PlayerMruFile, AFileThatCannotBeReadOrRewrittenFails) {
  // Missing: nothing is made in its place.
  EXPECT_FALSE(UpdatePlayerMru(node, folder.Windows(L"missing.ini")));
  EXPECT_FALSE(folder.Exists(L"missing.ini"));
  EXPECT_FALSE(folder.Exists(L"missing.ini_QVT_SAVE"));
  // A folder of that name.
  std::filesystem::create_directory(folder.Native(L"folder.ini"));
  EXPECT_FALSE(UpdatePlayerMru(node, folder.Windows(L"folder.ini")));
  // A number that does not convert.
  const std::string overflow = "pref.mruVM4294967296.filename = \"C:\\x.vmx\"\r\n";
  const std::wstring ini = folder.WriteFile(L"preferences.ini", overflow);
  EXPECT_FALSE(UpdatePlayerMru(node, ini));
  EXPECT_EQ(folder.ReadFile(L"preferences.ini"), overflow);
  EXPECT_FALSE(folder.Exists(L"preferences.ini_QVT_SAVE"));
}

TEST_F(PlayerMruFile, AFileLargerThanTheLimitIsNotRead) {
  const std::wstring ini = folder.WriteFile(L"big.ini", "# big\n");
  std::filesystem::resize_file(folder.Native(L"big.ini"), kMaxPreferencesBytes + 1);
  EXPECT_FALSE(UpdatePlayerMru(node, ini));
  EXPECT_EQ(std::filesystem::file_size(folder.Native(L"big.ini")), kMaxPreferencesBytes + 1);
  EXPECT_FALSE(folder.Exists(L"big.ini_QVT_SAVE"));
}

}  // namespace
}  // namespace qvt
