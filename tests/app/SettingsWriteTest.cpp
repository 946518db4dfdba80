/*
 * Checks the settings file writer, from text in memory to bytes on disk. SampleContents fills
 * every record with values that need escaping, signs or path rewriting, and SettingsText must turn
 * them into one exact byte string that ParseSettingsText reads back. StoredDocumentPath decides
 * whether a tab's path is written relative to the executable folder, and the round-trip cases
 * check that reading and saving again keeps both the path and its kind. WriteSettingsFile goes
 * through a CFileWriter, so CFaultyWriter can fail each counted step and log the order of create,
 * write, flush, close, replace and folder flush.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsFile.h"
#include "TempFolder.h"
#include "TextForms.h"

namespace qvt {
namespace {

using test::TempFolder;

// Ends every line with CR LF, the last one included: {"a", "b"} gives "a\r\nb\r\n", the line ends
// SettingsText is expected to produce.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

SettingsFileContents SampleContents() {
  SettingsFileContents c;
  Settings& s = c.settings;
  s.VMwarePlayer = L"C:\\Program Files\\VMware\\vmplayer.exe";
  s.secondExecute = L"D:\\ツール\\run.exe";
  s.secondExecuteLeafNodeOnly = false;
  s.secondExecuteName = L"別の実行(&X)";
  s.executeFunction = 1;
  s.renameVmxExtension = true;
  s.fileDeleteAllowUndo = true;
  s.setDisplayName = false;
  s.createIndependentDiskChild = true;
  s.preventFragment = true;
  s.preferencesIni = L"C:\\Users\\u\\AppData\\Roaming\\VMware\\preferences.ini";
  s.datQvtAbsolute = false;
  s.qvtNodeAbsolute = true;
  HardDiskExecuteSettings& h = c.hardDisk;
  h.hardDiskExecute1Path = L"C:\\a.exe";
  h.hardDiskExecute1LeafNodeOnly = false;
  h.hardDiskExecute1Name = L"A(&A)";
  h.hardDiskExecute2Path = L"";
  h.hardDiskExecute2LeafNodeOnly = true;
  // "]]>" would end a CDATA section early, so the expected text splits it in two: "<![CDATA[]]]]>"
  // holds "]]" and "<![CDATA[>]]>" holds ">".
  h.hardDiskExecute2Name = L"]]>";
  // Fields in order are length 44, flags 2, showCmd 3, minimum point (-1, -1), maximum point
  // (-32000, -32000), then the normal rectangle left -1920, top 10, right -100, bottom 1000; each
  // comes out as a signed decimal.
  c.placement =
      WindowPlacementRecord{44, 2, 3, {-1, -1}, {-32000, -32000}, {-1920, 10, -100, 1000}};
  // Each band is id, cx and newRow; newRow is written as <break> with 0 or 1.
  c.bands = {BandRecord{59392, 640, false}, BandRecord{59393, 0, true}};
  c.tabIndex = 1;
  // The first tab keeps its D: path because it is stored absolute; the second, not absolute, is
  // written as "..\docs\tree.qvt" against the folder C:\QVT\.
  c.tabs = {OpenTabRecord{L"基本", L"D:\\vm\\基本.qvt", true},
            OpenTabRecord{L"隣", L"C:\\docs\\tree.qvt", false}};
  return c;
}

// Element order is fixed: window data first, then the settings and hard-disk fields, then tabIndex
// and qvtList; booleans become 0 or 1 and every text value sits in CDATA, even an empty one.
TEST(SettingsWriting, ProducesExactlyTheDocumentedBytes) {
  const std::string expected = Lines({
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
      "<qvtData>",
      "<windowData>",
      "<windowPlacement>",
      "<length>44</length>",
      "<flags>2</flags>",
      "<showCmd>3</showCmd>",
      "<ptMinPosition>",
      "<x>-1</x>",
      "<y>-1</y>",
      "</ptMinPosition>",
      "<ptMaxPosition>",
      "<x>-32000</x>",
      "<y>-32000</y>",
      "</ptMaxPosition>",
      "<rcNormalPosition>",
      "<left>-1920</left>",
      "<top>10</top>",
      "<right>-100</right>",
      "<bottom>1000</bottom>",
      "</rcNormalPosition>",
      "</windowPlacement>",
      "<bandInfoList>",
      "<bandInfo>",
      "<id>59392</id>",
      "<cx>640</cx>",
      "<break>0</break>",
      "</bandInfo>",
      "<bandInfo>",
      "<id>59393</id>",
      "<cx>0</cx>",
      "<break>1</break>",
      "</bandInfo>",
      "</bandInfoList>",
      "</windowData>",
      R"(<VMwarePlayer><![CDATA[C:\Program Files\VMware\vmplayer.exe]]></VMwarePlayer>)",
      R"(<secondExecute><![CDATA[D:\ツール\run.exe]]></secondExecute>)",
      "<secondExecuteLeafNodeOnly>0</secondExecuteLeafNodeOnly>",
      "<secondExecuteName><![CDATA[別の実行(&X)]]></secondExecuteName>",
      "<executeFunction>1</executeFunction>",
      "<renameVmxExtension>1</renameVmxExtension>",
      "<fileDeleteAllowUndo>1</fileDeleteAllowUndo>",
      "<setDisplayName>0</setDisplayName>",
      "<createIndependentDiskChild>1</createIndependentDiskChild>",
      "<preventFragment>1</preventFragment>",
      R"(<preferencesIni><![CDATA[C:\Users\u\AppData\Roaming\VMware\preferences.ini]]></preferencesIni>)",
      "<datQvtAbsolute>0</datQvtAbsolute>",
      "<qvtNodeAbsolute>1</qvtNodeAbsolute>",
      R"(<hardDiskExecute1Path><![CDATA[C:\a.exe]]></hardDiskExecute1Path>)",
      "<hardDiskExecute1LeafNodeOnly>0</hardDiskExecute1LeafNodeOnly>",
      "<hardDiskExecute1Name><![CDATA[A(&A)]]></hardDiskExecute1Name>",
      "<hardDiskExecute2Path><![CDATA[]]></hardDiskExecute2Path>",
      "<hardDiskExecute2LeafNodeOnly>1</hardDiskExecute2LeafNodeOnly>",
      "<hardDiskExecute2Name><![CDATA[]]]]><![CDATA[>]]></hardDiskExecute2Name>",
      "<tabIndex>1</tabIndex>",
      "<qvtList>",
      "<qvt>",
      "<title><![CDATA[基本]]></title>",
      R"(<path><![CDATA[D:\vm\基本.qvt]]></path>)",
      "</qvt>",
      "<qvt>",
      "<title><![CDATA[隣]]></title>",
      R"(<path><![CDATA[..\docs\tree.qvt]]></path>)",
      "</qvt>",
      "</qvtList>",
      "</qvtData>",
  });
  // This folder is the base for the second tab's relative path; any other folder would change the
  // expected "..\docs\tree.qvt".
  EXPECT_EQ(SettingsText(SampleContents(), L"C:\\QVT\\"), expected);
}

// Default contents have no tabs and no bands, yet the text must still hold both list elements,
// empty, and reading it gives an empty start list with tabIndex -1.
TEST(SettingsWriting, NoOpenDocumentsGiveTabIndexMinusOneAndAnEmptyList) {
  SettingsFileContents none;
  const std::string text = SettingsText(none, L"C:\\QVT\\");
  EXPECT_NE(text.find("\r\n<tabIndex>-1</tabIndex>\r\n<qvtList>\r\n</qvtList>\r\n</qvtData>\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("<bandInfoList>\r\n</bandInfoList>\r\n"), std::string::npos);

  SettingsFileRead read;
  ASSERT_TRUE(ParseSettingsText(text, L"C:\\QVT\\", &read));
  EXPECT_TRUE(read.startList.empty());
  EXPECT_EQ(read.tabIndex, -1);
}

// One storage case: the trace label, the folder the path is made relative to, the tab's path,
// whether the tab asks for absolute storage, and the text expected in the file.
struct PathCase {
  const char* what;
  const wchar_t* executableFolder;
  const wchar_t* documentPath;
  bool absolute;
  const wchar_t* stored;
};

TEST(SettingsWriting, StoresDocumentPathsAbsoluteOrRelativeToTheExecutable) {
  const PathCase cases[] = {
      {"absolute", L"C:\\QVT\\", L"C:\\QVT\\a.qvt", true, L"C:\\QVT\\a.qvt"},
      {"beside", L"C:\\QVT\\", L"C:\\QVT\\a.qvt", false, L"a.qvt"},
      {"below", L"C:\\QVT\\", L"C:\\QVT\\docs\\a.qvt", false, L"docs\\a.qvt"},
      {"sibling", L"C:\\Tools\\QVT\\", L"C:\\Tools\\vm\\a.qvt", false, L"..\\vm\\a.qvt"},
      {"far", L"C:\\Tools\\QVT\\", L"C:\\a.qvt", false, L"..\\..\\a.qvt"},
      {"folder without backslash", L"C:\\QVT", L"C:\\QVT\\a.qvt", false, L"a.qvt"},
      {"other drive", L"C:\\QVT\\", L"D:\\vm\\a.qvt", false, L"D:\\vm\\a.qvt"},
      {"other server", L"\\\\a\\s\\QVT\\", L"\\\\b\\t\\a.qvt", false, L"\\\\b\\t\\a.qvt"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    const OpenTabRecord tab{L"t", c.documentPath, c.absolute};
    EXPECT_EQ(StoredDocumentPath(tab, c.executableFolder), c.stored);

    SettingsFileContents contents;
    contents.tabs = {tab};
    contents.tabIndex = 0;
    SettingsFileRead read;
    ASSERT_TRUE(
        ParseSettingsText(SettingsText(contents, c.executableFolder), c.executableFolder, &read));
    ASSERT_EQ(read.startList.size(), 1u);
    EXPECT_EQ(read.startList[0].path, c.documentPath);
    // After reading, pathAbsolute is true exactly when the stored text is the full path, so "other
    // drive" and "other server", though they ask for relative storage, come back absolute.
    EXPECT_EQ(read.startList[0].pathAbsolute, std::wstring(c.stored) == c.documentPath);
  }
}

// Start-list paths the program never writes but may find: text beside the
// CDATA section is part of the path, and forward slashes separate like
// backslashes. The exit's save of the opened tab writes the path so that it
// reads back as the same path, and saving again changes no byte.
TEST(SettingsWriting, AnOpenedStartListPathReadsBackAsTheSamePathAfterTheExitsSave) {
  const std::wstring exeFolder = L"C:\\QVT\\";
  SettingsFileContents contents;
  contents.tabs = {OpenTabRecord{L"t", L"C:\\QVT\\x.qvt", true}};
  contents.tabIndex = 0;
  const std::string written = SettingsText(contents, exeFolder);
  // This is the element the writer made for the tab; each case swaps hand-written text in at its
  // offset so the rest of the file stays as written.
  const std::string element = R"(<path><![CDATA[C:\QVT\x.qvt]]></path>)";
  const std::size_t at = written.find(element);
  ASSERT_NE(at, std::string::npos) << written;
  // As the expected paths show, text outside the CDATA section joins the path and "/" reads like
  // "\". Only the last case, whose text begins with "D:\", resolves as absolute; the other three
  // are joined to C:\QVT\.
  const struct {
    const char* element;
    const wchar_t* path;
  } cases[] = {
      {R"(<path>/<![CDATA[D:\trees\abs.qvt]]></path>)", L"C:\\QVT\\D:\\trees\\abs.qvt"},
      {R"(<path><![CDATA[D:/trees/abs.qvt]]></path>)", L"C:\\QVT\\D:\\trees\\abs.qvt"},
      {R"(<path><![CDATA[D:]]></path>)", L"C:\\QVT\\D:"},
      {R"(<path>D:\<![CDATA[trees\abs.qvt]]></path>)", L"D:\\trees\\abs.qvt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    // std::string(written) is a copy, so every case starts from the unchanged written text.
    const std::string text = std::string(written).replace(at, element.size(), c.element);
    SettingsFileRead first;
    ASSERT_TRUE(ParseSettingsText(text, exeFolder, &first));
    ASSERT_EQ(first.startList.size(), 1u);
    EXPECT_EQ(first.startList[0].path, c.path);
    // The tab opened, with the path's form as it was read.
    for (const bool absolute : {first.startList[0].pathAbsolute, false, true}) {
      // Saves the path that was read three ways: with the kind it was read with, forced relative,
      // and forced absolute.
      SettingsFileContents atExit;
      atExit.tabs = {OpenTabRecord{L"t", first.startList[0].path, absolute}};
      atExit.tabIndex = 0;
      const std::string saved = SettingsText(atExit, exeFolder);
      SettingsFileRead second;
      ASSERT_TRUE(ParseSettingsText(saved, exeFolder, &second));
      ASSERT_EQ(second.startList.size(), 1u);
      EXPECT_EQ(second.startList[0].path, c.path) << absolute;
      // A path read as absolute stays absolute after a save that asked for relative, and asking
      // for absolute always gives absolute.
      EXPECT_EQ(second.startList[0].pathAbsolute, absolute || first.startList[0].pathAbsolute);
      // The record now holds what the save read back; for the relative choice, saving it again
      // must give the same bytes as the first save.
      atExit.tabs[0].datPathAbsolute = second.startList[0].pathAbsolute;
      atExit.tabs[0].documentPath = second.startList[0].path;
      if (!absolute) {
        EXPECT_EQ(SettingsText(atExit, exeFolder), saved);
      }
    }
  }
}

// Compares each Settings field, copyNvram included, which SampleContents leaves at its default on
// both sides.
void ExpectSameSettings(const Settings& a, const Settings& b) {
  EXPECT_EQ(a.VMwarePlayer, b.VMwarePlayer);
  EXPECT_EQ(a.secondExecute, b.secondExecute);
  EXPECT_EQ(a.secondExecuteLeafNodeOnly, b.secondExecuteLeafNodeOnly);
  EXPECT_EQ(a.secondExecuteName, b.secondExecuteName);
  EXPECT_EQ(a.executeFunction, b.executeFunction);
  EXPECT_EQ(a.renameVmxExtension, b.renameVmxExtension);
  EXPECT_EQ(a.fileDeleteAllowUndo, b.fileDeleteAllowUndo);
  EXPECT_EQ(a.setDisplayName, b.setDisplayName);
  EXPECT_EQ(a.createIndependentDiskChild, b.createIndependentDiskChild);
  EXPECT_EQ(a.preventFragment, b.preventFragment);
  EXPECT_EQ(a.preferencesIni, b.preferencesIni);
  EXPECT_EQ(a.copyNvram, b.copyNvram);
  EXPECT_EQ(a.datQvtAbsolute, b.datQvtAbsolute);
  EXPECT_EQ(a.qvtNodeAbsolute, b.qvtNodeAbsolute);
}

void ExpectSameHardDisk(const HardDiskExecuteSettings& a, const HardDiskExecuteSettings& b) {
  EXPECT_EQ(a.hardDiskExecute1Path, b.hardDiskExecute1Path);
  EXPECT_EQ(a.hardDiskExecute1LeafNodeOnly, b.hardDiskExecute1LeafNodeOnly);
  EXPECT_EQ(a.hardDiskExecute1Name, b.hardDiskExecute1Name);
  EXPECT_EQ(a.hardDiskExecute2Path, b.hardDiskExecute2Path);
  EXPECT_EQ(a.hardDiskExecute2LeafNodeOnly, b.hardDiskExecute2LeafNodeOnly);
  EXPECT_EQ(a.hardDiskExecute2Name, b.hardDiskExecute2Name);
}

void ExpectSamePlacement(const WindowPlacementRecord& a, const WindowPlacementRecord& b) {
  EXPECT_EQ(a.length, b.length);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.showCmd, b.showCmd);
  EXPECT_EQ(a.ptMinPosition.x, b.ptMinPosition.x);
  EXPECT_EQ(a.ptMinPosition.y, b.ptMinPosition.y);
  EXPECT_EQ(a.ptMaxPosition.x, b.ptMaxPosition.x);
  EXPECT_EQ(a.ptMaxPosition.y, b.ptMaxPosition.y);
  EXPECT_EQ(a.rcNormalPosition.left, b.rcNormalPosition.left);
  EXPECT_EQ(a.rcNormalPosition.top, b.rcNormalPosition.top);
  EXPECT_EQ(a.rcNormalPosition.right, b.rcNormalPosition.right);
  EXPECT_EQ(a.rcNormalPosition.bottom, b.rcNormalPosition.bottom);
}

// Goes through the real file in a temporary folder, under a QVT subfolder that has to exist before
// the write.
TEST(SettingsRoundTrip, AWrittenFileReadsBackToTheSameRecordsAndStartList) {
  TempFolder dir;
  const std::wstring exeFolder = dir.Windows(L"QVT") + L"\\";
  ASSERT_TRUE(platform::DirectoryCreate(dir.Windows(L"QVT")));
  // A drive other than the temporary folder's has no relative form.
  const std::wstring otherDrive = exeFolder[0] == L'C' ? L"D" : L"C";
  SettingsFileContents contents = SampleContents();
  // Empty and multi-line text values must also survive the file.
  contents.settings.secondExecuteName = L"";
  contents.settings.preferencesIni = L"1行目\r\n2行目";  // nothing stops a dialog from it
  // Four tabs. The first two, in a sibling folder and in the executable folder itself, get
  // relative paths, and the third asks for absolute. The fourth has "]]>" in its title and path
  // and lies on a drive with no relative form, so it has to come back absolute.
  contents.tabs = {
      OpenTabRecord{L"隣の木", dir.Windows(L"docs\\隣.qvt"), false},
      OpenTabRecord{L"", dir.Windows(L"QVT\\beside.qvt"), false},
      OpenTabRecord{L"abs", L"D:\\vm\\a.qvt", true},
      OpenTabRecord{L"]]>", otherDrive + L":\\x]]>y.qvt", false},
  };
  contents.tabIndex = 3;
  // Without a writer argument, WriteSettingsFile uses the real file system.
  ASSERT_TRUE(WriteSettingsFile(exeFolder, contents));
  EXPECT_TRUE(dir.Exists(L"QVT\\QVT.DAT"));
  // After a success only QVT.DAT is present, with no QVT.DAT_QVT_SAVE beside it, and its bytes
  // equal SettingsText for the same folder.
  EXPECT_FALSE(dir.Exists(L"QVT\\QVT.DAT_QVT_SAVE"));
  EXPECT_EQ(dir.ReadFile(L"QVT\\QVT.DAT"), SettingsText(contents, exeFolder));

  SettingsFileRead read;
  ASSERT_TRUE(ReadSettingsFile(exeFolder, &read));
  contents.settings.preferencesIni = L"1行目\n2行目";  // text values keep LF line ends
  ExpectSameSettings(contents.settings, read.settings);
  ExpectSameHardDisk(contents.hardDisk, read.hardDisk);
  EXPECT_TRUE(read.placementRead);
  ExpectSamePlacement(contents.placement, read.placement);
  ASSERT_EQ(read.bands.size(), contents.bands.size());
  for (std::size_t i = 0; i < read.bands.size(); ++i) {
    EXPECT_EQ(read.bands[i].id, contents.bands[i].id);
    EXPECT_EQ(read.bands[i].cx, contents.bands[i].cx);
    EXPECT_EQ(read.bands[i].newRow, contents.bands[i].newRow);
  }
  EXPECT_EQ(read.tabIndex, 3);
  ASSERT_EQ(read.startList.size(), contents.tabs.size());
  // Expected kinds: the first two were written relative, the third asked for absolute, and the
  // fourth has no relative form.
  const bool absolute[] = {false, false, true, true};
  for (std::size_t i = 0; i < read.startList.size(); ++i) {
    EXPECT_EQ(read.startList[i].title, contents.tabs[i].title);
    EXPECT_EQ(read.startList[i].path, contents.tabs[i].documentPath);
    EXPECT_EQ(read.startList[i].pathAbsolute, absolute[i]);
  }
}

// Fails the step numbered `failAt` (from 1) of a replacement, or only the
// folder's flush at its end, and records every call in order.
class CFaultyWriter : public CFileWriter {
 public:
  // failAt 0 never matches, since steps_ is already 1 at the first counted call, so
  // CFaultyWriter(0) only records calls.
  explicit CFaultyWriter(int failAt, bool failFolder = false)
      : failAt_(failAt), failFolder_(failFolder) {}
  int steps() const { return steps_; }
  const std::vector<std::string>& calls() const { return calls_; }
  // Each counted override records the call first and calls the base only if Step passes, so a
  // failed step never reaches the disk.
  bool Create(const std::wstring& path, platform::NativeFile* file) override {
    calls_.push_back("create");
    return Step() && CFileWriter::Create(path, file);
  }
  bool WriteAt(platform::NativeFile file, std::uint64_t offset, std::uint32_t length,
               const void* data) override {
    calls_.push_back("write");
    return Step() && CFileWriter::WriteAt(file, offset, length, data);
  }
  bool Flush(platform::NativeFile file) override {
    calls_.push_back("flush");
    return Step() && CFileWriter::Flush(file);
  }
  // Close is not a step and cannot fail here; it always passes on to the base.
  void Close(platform::NativeFile* file) override {
    calls_.push_back("close");
    CFileWriter::Close(file);
  }
  bool MoveReplacing(const std::wstring& from, const std::wstring& to) override {
    calls_.push_back("replace");
    return Step() && CFileWriter::MoveReplacing(from, to);
  }
  // Not a counted step: it fails only when failFolder_ is set.
  bool FlushFolder(const std::wstring& path) override {
    calls_.push_back("flush-folder");
    return !failFolder_ && CFileWriter::FlushFolder(path);
  }

 private:
  // Counts every step that can fail; with failAt 3, create is step 1, write step 2, and flush,
  // step 3, returns false.
  bool Step() { return ++steps_ != failAt_; }
  int failAt_;
  bool failFolder_;
  int steps_ = 0;
  std::vector<std::string> calls_;
};

// The first write leaves known bytes. Each of the four counted steps is then failed in turn, and
// the old file must survive unchanged with no side file left.
TEST(SettingsWriting, AFailedWriteKeepsThePreviousFile) {
  TempFolder dir;
  const std::wstring exeFolder = dir.Windows() + L"\\";
  SettingsFileContents before;
  before.settings.VMwarePlayer = L"before.exe";
  ASSERT_TRUE(WriteSettingsFile(exeFolder, before));
  const std::string beforeBytes = dir.ReadFile(L"QVT.DAT");

  const SettingsFileContents after = SampleContents();
  for (int failAt = 1; failAt <= 4; ++failAt) {
    SCOPED_TRACE(failAt);
    CFaultyWriter faulty(failAt);
    EXPECT_FALSE(WriteSettingsFile(exeFolder, after, faulty));
    // A step count equal to failAt shows that the writer stops at the first failed step.
    EXPECT_EQ(faulty.steps(), failAt);
    EXPECT_EQ(dir.ReadFile(L"QVT.DAT"), beforeBytes);
    EXPECT_FALSE(dir.Exists(L"QVT.DAT_QVT_SAVE"));
  }
  CFaultyWriter none(0);
  ASSERT_TRUE(WriteSettingsFile(exeFolder, after, none));
  // The whole text goes out in a single write call.
  EXPECT_EQ(none.steps(), 4) << "create, one write, flush, replace";
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT"), SettingsText(after, exeFolder));
}

// The new file is on the disk before it takes the name, and the name is on
// the disk before the write counts as done.
TEST(SettingsWriting, TheNewFileIsFlushedBeforeItReplacesTheOldOne) {
  TempFolder dir;
  const std::wstring exeFolder = dir.Windows() + L"\\";
  CFaultyWriter files(0);
  ASSERT_TRUE(WriteSettingsFile(exeFolder, SampleContents(), files));
  // close comes after the flush and before the replace, and the folder flush, which is not
  // counted, comes last.
  const std::vector<std::string> expected = {"create", "write",   "flush",
                                             "close",  "replace", "flush-folder"};
  EXPECT_EQ(files.calls(), expected);
}

// Only the folder's flush fails: the new file has taken the name, whole,
// but the write is not reported as done.
TEST(SettingsWriting, AFolderThatCannotBeFlushedFailsTheWrite) {
  TempFolder dir;
  const std::wstring exeFolder = dir.Windows() + L"\\";
  ASSERT_TRUE(WriteSettingsFile(exeFolder, SettingsFileContents()));
  // Every counted step passes and only FlushFolder returns false.
  CFaultyWriter files(0, true);
  EXPECT_FALSE(WriteSettingsFile(exeFolder, SampleContents(), files));
  // The replace has already happened, so QVT.DAT holds the new bytes even though the write
  // returned false.
  EXPECT_EQ(dir.ReadFile(L"QVT.DAT"), SettingsText(SampleContents(), exeFolder));
  EXPECT_FALSE(dir.Exists(L"QVT.DAT_QVT_SAVE"));
}

// An empty folder gives an empty path and stops before any step, and a missing trailing backslash
// is added. A folder that does not exist makes the real write fail.
TEST(SettingsWriting, WithoutAnExecutableFolderNothingIsWritten) {
  EXPECT_EQ(SettingsFilePath(L""), L"");
  EXPECT_EQ(SettingsFilePath(L"C:\\QVT\\"), L"C:\\QVT\\QVT.DAT");
  EXPECT_EQ(SettingsFilePath(L"C:\\QVT"), L"C:\\QVT\\QVT.DAT");
  CFaultyWriter files(0);
  EXPECT_FALSE(WriteSettingsFile(L"", SampleContents(), files));
  EXPECT_EQ(files.steps(), 0);
  TempFolder dir;
  EXPECT_FALSE(WriteSettingsFile(dir.Windows(L"missing\\"), SampleContents()));
}

}  // namespace
}  // namespace qvt
