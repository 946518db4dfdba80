// A QVT.DAT that QVT could not read is not lost at exit: it stays beside
// the new file under the first free backup name, whose bytes are never
// overwritten.
#include <string>
#include <vector>

#include "RunningQvt.h"
#include "SettingsText.h"

namespace qvt::gui {
namespace {

// Settings text with two elements. It is the source of every damage case and also serves as the
// file that needs no backup.
std::string HealthyFile() {
  GivenSettings given;
  given.elements.push_back({"VMwarePlayer", L"C:\\vm\\vmplayer.exe", true});
  given.elements.push_back({"secondExecute", L"C:\\二番目.exe", true});
  return given.Text();
}

struct DamageCase {
  const char* name;
  std::string bytes;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::vector<DamageCase> DamageCases() {
  const std::string healthy = HealthyFile();
  std::string noPlayer = healthy;
  // Erases the VMwarePlayer element's line through its CRLF, so the file stays well-formed XML but
  // lacks that element.
  const std::size_t at = noPlayer.find("<VMwarePlayer>");
  noPlayer.erase(at, noPlayer.find("\r\n", at) + 2 - at);
  static const char kBinary[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe";
  // Built with an explicit length so the embedded zero bytes are kept. sizeof - 1 drops only the
  // literal's terminating zero.
  const std::string binary(kBinary, sizeof(kBinary) - 1);
  // The truncated case keeps the first half; a 300-byte file gives 150 bytes.
  return {
      {"TruncatedXml", healthy.substr(0, healthy.size() / 2)},
      {"WithoutVMwarePlayer", noPlayer},
      {"NotXmlAtAll", binary},
      {"AnotherRoot", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<qvt>\r\n</qvt>\r\n"},
  };
}

// A fresh file as QVT writes it.
void ExpectFreshFile(const std::string& file, const std::string& damaged) {
  // rfind(..., 0) == 0 checks that the file starts with "<?xml". A fresh file must also contain
  // the VMwarePlayer element and close with </qvtData>, which the AnotherRoot case lacks.
  EXPECT_NE(file, damaged);
  EXPECT_EQ(file.rfind("<?xml", 0), 0u) << file;
  EXPECT_NE(file.find("<VMwarePlayer>"), std::string::npos) << file;
  EXPECT_NE(file.find("</qvtData>"), std::string::npos) << file;
}

class DamagedSettings : public QvtSandboxTest, public testing::WithParamInterface<DamageCase> {
 protected:
  void RunOnce() {
    ASSERT_NE(StartSandboxQvt(), nullptr);
    ASSERT_TRUE(ExitSandboxQvt());
  }
  // On a missing file this records a non-fatal failure and returns an empty string, so the test
  // goes on to its other checks.
  std::string Bytes(const std::wstring& name) {
    std::string bytes;
    EXPECT_TRUE(sandbox_.ReadFile(name, &bytes)) << "no file " << testing::PrintToString(name);
    return bytes;
  }
};

TEST_P(DamagedSettings, IsKeptAsQvtDatBadBesideAFreshFile) {
  const std::string damaged = GetParam().bytes;
  ASSERT_TRUE(sandbox_.WriteSettings(damaged));
  RunOnce();
  // Comparing with == inside EXPECT_TRUE means a mismatch prints only the message, not the raw
  // bytes.
  EXPECT_TRUE(Bytes(L"QVT.DAT.bad") == damaged) << "the backup does not hold the exact bytes";
  ExpectFreshFile(sandbox_.ReadSettings(), damaged);
  EXPECT_FALSE(sandbox_.FileExists(L"QVT.DAT.bad.1"));
}

// QVT.DAT.bad and .bad.1 are already taken, so the damaged bytes must land in .bad.2, with both
// older files untouched and no .bad.3 created.
TEST_P(DamagedSettings, GoesToTheFirstFreeBackupNameLeavingOlderBackupsAlone) {
  const std::string damaged = GetParam().bytes;
  const std::string older = "older backup, not QVT's to overwrite\r\n";
  const std::string oldest = "oldest backup\r\n";
  ASSERT_TRUE(sandbox_.WriteSettings(damaged));
  ASSERT_TRUE(sandbox_.WriteFile(L"QVT.DAT.bad", oldest));
  ASSERT_TRUE(sandbox_.WriteFile(L"QVT.DAT.bad.1", older));
  RunOnce();
  EXPECT_EQ(Bytes(L"QVT.DAT.bad"), oldest);
  EXPECT_EQ(Bytes(L"QVT.DAT.bad.1"), older);
  EXPECT_TRUE(Bytes(L"QVT.DAT.bad.2") == damaged) << "the backup does not hold the exact bytes";
  ExpectFreshFile(sandbox_.ReadSettings(), damaged);
  EXPECT_FALSE(sandbox_.FileExists(L"QVT.DAT.bad.3"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSettings, testing::ValuesIn(DamageCases()),
                         [](const testing::TestParamInfo<DamageCase>& caseInfo) {
                           // Each instance is named after its case, for example
                           // Cases/DamagedSettings.IsKeptAsQvtDatBadBesideAFreshFile/TruncatedXml.
                           return std::string(caseInfo.param.name);
                         });

using SettingsBackup = QvtSandboxTest;

// While another program holds the damaged file open, it can be neither
// moved aside nor replaced: QVT then writes nothing, and leaves no file of
// its own behind.
TEST_F(SettingsBackup, ADamagedFileThatCannotBeMovedAsideIsLeftAsItIs) {
  const std::string damaged = DamageCases()[0].bytes;
  ASSERT_TRUE(sandbox_.WriteSettings(damaged));
  ASSERT_NE(StartSandboxQvt(), nullptr);
  // Only FILE_SHARE_READ is granted, so while this handle is open no other process can rename,
  // delete or write QVT.DAT.
  HANDLE held = CreateFileW(sandbox_.PathOf(kSettingsFileName).c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const bool ended = ExitSandboxQvt();
  // The handle is closed before ASSERT_TRUE(ended), so it is released even when a failed exit ends
  // the test.
  CloseHandle(held);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(sandbox_.ReadSettings() == damaged) << "the damaged QVT.DAT was changed";
  const std::vector<std::wstring> expected = {L"QVT.DAT", L"QVT.exe"};
  EXPECT_EQ(sandbox_.FileNames(), expected);
}

TEST_F(SettingsBackup, AnExistingBackupIsNotOverwrittenByTheNextOne) {
  const std::string older = "the backup of an earlier damaged file\r\n";
  const std::string damaged = DamageCases()[0].bytes;
  ASSERT_TRUE(sandbox_.WriteFile(L"QVT.DAT.bad", older));
  ASSERT_TRUE(sandbox_.WriteSettings(damaged));
  ASSERT_NE(StartSandboxQvt(), nullptr);
  ASSERT_TRUE(ExitSandboxQvt());
  std::string bytes;
  ASSERT_TRUE(sandbox_.ReadFile(L"QVT.DAT.bad", &bytes));
  EXPECT_EQ(bytes, older);
  ASSERT_TRUE(sandbox_.ReadFile(L"QVT.DAT.bad.1", &bytes)) << "no QVT.DAT.bad.1";
  EXPECT_TRUE(bytes == damaged);
}

// With no QVT.DAT to begin with, passing "" as the damaged bytes only requires the fresh file to
// be non-empty. The second run checks that a healthy file's secondExecute survives the rewrite.
TEST_F(SettingsBackup, AHealthyOrMissingFileMakesNoBackup) {
  ASSERT_NE(StartSandboxQvt(), nullptr);
  ASSERT_TRUE(ExitSandboxQvt());
  EXPECT_FALSE(sandbox_.FileExists(L"QVT.DAT.bad")) << "a missing QVT.DAT needs no backup";
  const std::string first = sandbox_.ReadSettings();
  ExpectFreshFile(first, "");

  ASSERT_TRUE(sandbox_.WriteSettings(HealthyFile()));
  ASSERT_NE(StartSandboxQvt(), nullptr);
  ASSERT_TRUE(ExitSandboxQvt());
  EXPECT_FALSE(sandbox_.FileExists(L"QVT.DAT.bad")) << "a healthy QVT.DAT needs no backup";
  EXPECT_NE(sandbox_.ReadSettings().find(TextElement("secondExecute", L"C:\\二番目.exe")),
            std::string::npos)
      << "the healthy file's settings were not kept";
}

}  // namespace
}  // namespace qvt::gui
