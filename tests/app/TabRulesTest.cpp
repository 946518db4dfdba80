#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SettingsFile.h"
#include "StartList.h"
#include "TabRules.h"

namespace qvt {
namespace {

TEST(TabKeys, CtrlTabMovesOneTabWithoutWrappingAround) {
  struct Case {
    int count;
    int selected;
    bool backward;
    int expected;
  };
  const Case cases[] = {
      {3, 0, false, 1}, {3, 1, false, 2}, {3, 2, false, -1},  // last: stays
      {3, 2, true, 1},  {3, 1, true, 0},  {3, 0, true, -1},   // first: stays
      {1, 0, false, -1}, {1, 0, true, -1},                    // a single tab
      {0, -1, false, -1}, {0, -1, true, -1},                  // no tabs
      {3, -1, false, -1}, {3, -1, true, -1},                  // no selection
      {3, 5, true, -1},                                       // stale selection
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextTabIndex(c.count, c.selected, c.backward), c.expected)
        << c.count << " tabs, selected " << c.selected << (c.backward ? " back" : " forward");
  }
}

TEST(OpenDocuments, PathsAreComparedAsTheFileSystemDoes) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  };
  const Case cases[] = {
      {L"C:\\vm\\tree.qvt", L"C:\\vm\\tree.qvt", true},
      {L"C:\\VM\\Tree.QVT", L"c:\\vm\\tree.qvt", true},
      {L"C:\\vm\\tree.qvt", L"C:/vm/tree.qvt", true},
      {L"C:\\vm\\x\\..\\tree.qvt", L"C:\\vm\\.\\tree.qvt", true},
      {L"C:\\vm\\\\tree.qvt", L"C:\\vm\\tree.qvt", true},
      {L"\\\\server\\share\\t.qvt", L"\\\\SERVER\\share\\T.qvt", true},
      {L"C:\\vm\\木.qvt", L"C:\\vm\\木.qvt", true},
      {L"C:\\vm\\tree.qvt", L"D:\\vm\\tree.qvt", false},
      {L"C:\\vm\\tree.qvt", L"C:\\vm\\tree2.qvt", false},
      {L"C:\\vm\\tree.qvt", L"C:\\vm\\tree.qvt.bak", false},
      {L"C:\\vm\\a\\tree.qvt", L"C:\\vm\\b\\tree.qvt", false},
      {L"C:\\vm\\木.qvt", L"C:\\vm\\本.qvt", false},
      // A path that cannot be normalised still equals itself only.
      {L"C:\\..\\..\\t.qvt", L"C:\\..\\..\\t.qvt", true},
      {L"C:\\..\\..\\t.qvt", L"C:\\t.qvt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameDocumentPath(c.a, c.b), c.same) << testing::PrintToString(c.a) << " "
                                                  << testing::PrintToString(c.b);
    EXPECT_EQ(SameDocumentPath(c.b, c.a), c.same);
  }
}

TEST(OpenDocuments, FindsTheTabOfADocumentThatIsOpenAlready) {
  const std::vector<std::wstring> open = {L"C:\\a\\one.qvt", L"D:\\b\\two.qvt",
                                          L"C:\\a\\three.qvt"};
  EXPECT_EQ(FindOpenDocument(open, L"c:\\A\\ONE.qvt"), 0);
  EXPECT_EQ(FindOpenDocument(open, L"D:\\b\\c\\..\\two.qvt"), 1);
  EXPECT_EQ(FindOpenDocument(open, L"C:/a/three.qvt"), 2);
  EXPECT_EQ(FindOpenDocument(open, L"C:\\a\\four.qvt"), -1);
  EXPECT_EQ(FindOpenDocument({}, L"C:\\a\\one.qvt"), -1);
}

TEST(OpenDocuments, TheTabOfAnOpenedFileIsItsNameWithTheExtension) {
  EXPECT_EQ(DocumentTabText(L"C:\\vm\\tree.qvt"), L"tree.qvt");
  EXPECT_EQ(DocumentTabText(L"C:\\仮想\\木.QVT"), L"木.QVT");
  EXPECT_EQ(DocumentTabText(L"C:\\vm.d\\tree"), L"tree");
  EXPECT_EQ(DocumentTabText(L"\\\\server\\share\\a.b.qvt"), L"a.b.qvt");
}

TEST(TabEditDialogValues, ShowThePathAsQvtDatWouldStoreIt) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* document;
    const wchar_t* relative;  // null: no relative form
  };
  const Case cases[] = {
      {L"C:\\Tools\\QVT\\", L"C:\\Tools\\QVT\\tree.qvt", L"tree.qvt"},
      {L"C:\\Tools\\QVT\\", L"C:\\Tools\\QVT\\docs\\tree.qvt", L"docs\\tree.qvt"},
      {L"C:\\Tools\\QVT\\", L"C:\\Tools\\vm\\tree.qvt", L"..\\vm\\tree.qvt"},
      {L"C:\\Tools\\QVT\\", L"c:\\tools\\qvt\\木.qvt", L"木.qvt"},
      {L"C:\\Tools\\QVT", L"C:\\tree.qvt", L"..\\..\\tree.qvt"},
      {L"C:\\Tools\\QVT\\", L"D:\\vm\\tree.qvt", nullptr},
      {L"\\\\one\\share\\QVT\\", L"\\\\two\\share\\tree.qvt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.document)));
    for (const bool absolute : {false, true}) {
      TabEditFields fields;
      ASSERT_TRUE(TabEditInput(L"タイトル", c.document, absolute, c.folder, &fields));
      EXPECT_EQ(fields.title, L"タイトル");
      EXPECT_EQ(fields.path.absolutePath, c.document);
      EXPECT_EQ(fields.path.relativeExists, c.relative != nullptr);
      EXPECT_EQ(fields.path.relativePath, c.relative != nullptr ? c.relative : c.document);
      EXPECT_EQ(fields.path.storeAbsolute, absolute);
      // What the dialog shows for "relative" is what the exit will write.
      if (c.relative != nullptr) {
        EXPECT_EQ(StoredDocumentPath(OpenTabRecord{L"", c.document, false}, c.folder),
                  fields.path.relativePath);
      }
    }
  }
}

TEST(TabEditDialogValues, AnUnknownExecutableFolderOffersNoDialog) {
  TabEditFields fields;
  fields.title = L"unchanged";
  EXPECT_FALSE(TabEditInput(L"t", L"C:\\vm\\tree.qvt", true, L"", &fields));
  EXPECT_EQ(fields.title, L"unchanged");
}

TEST(TabEditDialogValues, TheChoiceIsTakenOnlyWhenARelativeFormExists) {
  struct Case {
    bool relativeExists;
    bool chosenAbsolute;
    bool current;
    bool expected;
  };
  const Case cases[] = {
      {true, true, false, true},    {true, false, true, false},
      {true, true, true, true},     {true, false, false, false},
      {false, false, true, true},   {false, true, false, false},
  };
  for (const Case& c : cases) {
    TabEditFields edited;
    edited.path.relativeExists = c.relativeExists;
    edited.path.storeAbsolute = c.chosenAbsolute;
    EXPECT_EQ(TabEditDatPathAbsolute(edited, c.current), c.expected)
        << c.relativeExists << c.chosenAbsolute << c.current;
  }
}

TEST(TabRemoval, TheTabThatTakesTheRemovedSelectedPlaceIsSelected) {
  struct Case {
    int removed;
    int remaining;
    int expected;
  };
  const Case cases[] = {
      {0, 0, -1},  // the only tab: nothing left to select
      {0, 2, 0},   // the first: the one after it moved into its place
      {1, 2, 1},   // a middle one: likewise
      {2, 2, 1},   // the last: the new last one
      {7, 2, 1},   // an index past the end counts as the last
      {-1, 2, 0},  // and one before the start as the first
      {3, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TabAfterSelectedRemoved(c.removed, c.remaining), c.expected)
        << c.removed << " of " << c.remaining;
  }
}

ExitTab Tab(const wchar_t* title, const wchar_t* path, bool absolute, bool known = true) {
  return ExitTab{known, OpenTabRecord{title, path, absolute}};
}

TEST(ExitTabs, OnlyTabsWithAKnownFrameAreWrittenAndTheSelectionFollowsThem) {
  const std::vector<ExitTab> strip = {Tab(L"a", L"C:\\a.qvt", true),
                                      Tab(L"lost", L"C:\\lost.qvt", true, false),
                                      Tab(L"b", L"C:\\b.qvt", false)};
  struct Case {
    int selected;
    std::int32_t tabIndex;
  };
  const Case cases[] = {{0, 0}, {1, -1}, {2, 1}, {-1, -1}, {3, -1}};
  for (const Case& c : cases) {
    std::vector<OpenTabRecord> tabs;
    std::int32_t tabIndex = 99;
    ExitTabList(strip, c.selected, {}, &tabs, &tabIndex);
    EXPECT_EQ(tabIndex, c.tabIndex) << c.selected;
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].title, L"a");
    EXPECT_EQ(tabs[1].title, L"b");
    EXPECT_EQ(tabs[1].documentPath, L"C:\\b.qvt");
    EXPECT_FALSE(tabs[1].datPathAbsolute);
  }
  std::vector<OpenTabRecord> tabs = {OpenTabRecord{}};
  std::int32_t tabIndex = 5;
  ExitTabList({}, -1, {}, &tabs, &tabIndex);
  EXPECT_TRUE(tabs.empty());
  EXPECT_EQ(tabIndex, -1);
}

// The tabs written at exit are the start list of the next run: same
// documents, same titles, each path kind kept, the same tab selected.
TEST(ExitTabs, TheWrittenListOpensTheSameDocumentsNextTime) {
  const std::wstring folder = L"C:\\Tools\\QVT\\";
  const std::vector<ExitTab> strip = {Tab(L"絶対", L"C:\\vm\\a.qvt", true),
                                      Tab(L"相対", L"C:\\Tools\\vm\\木.qvt", false),
                                      Tab(L"他のドライブ", L"D:\\vm\\c.qvt", false)};
  SettingsFileContents contents;
  ExitTabList(strip, 1, {}, &contents.tabs, &contents.tabIndex);
  const std::string text = SettingsText(contents, folder);
  EXPECT_NE(text.find("<path><![CDATA[C:\\vm\\a.qvt]]></path>"), std::string::npos) << text;
  EXPECT_NE(text.find("<path><![CDATA[..\\vm\\"), std::string::npos) << text;
  EXPECT_NE(text.find("<path><![CDATA[D:\\vm\\c.qvt]]></path>"), std::string::npos) << text;

  SettingsFileRead read;
  ASSERT_TRUE(ParseSettingsText(text, folder, &read));
  EXPECT_EQ(read.tabIndex, 1);
  ASSERT_EQ(read.startList.size(), strip.size());
  for (std::size_t i = 0; i < strip.size(); ++i) {
    EXPECT_EQ(read.startList[i].title, strip[i].record.title);
    EXPECT_EQ(read.startList[i].path, strip[i].record.documentPath);
  }
  EXPECT_TRUE(read.startList[0].pathAbsolute);
  EXPECT_FALSE(read.startList[1].pathAbsolute);
  // No relative form on another drive: stored, and so read back, absolute.
  EXPECT_TRUE(read.startList[2].pathAbsolute);
}

// A start-list entry this build cannot open (a document type without a
// frame yet) is reported but not lost: the list written at exit holds it
// after the open tabs, exactly as it was read, and the saved tab index
// still names the open tab that was selected. The next run reads the same
// entries in the same order.
TEST(ExitTabs, StartListEntriesKeptUnopenedSurviveTheExit) {
  const std::wstring folder = L"C:\\Tools\\QVT\\";
  // Relative forms the exit write would not make itself: the stored text
  // must come back, not a recomputed one.
  const std::string dat =
      "<qvtData><VMwarePlayer><![CDATA[]]></VMwarePlayer><tabIndex>3</tabIndex><qvtList>"
      "<qvt><title>VPC 1</title><path>.\\vpc\\..\\vpc\\one.qvt</path></qvt>"
      "<qvt><title>開く</title><path>C:\\vm\\a.qvt</path></qvt>"
      "<qvt><title>VPC 2</title><path>D:\\pc\\Two.QVT</path></qvt>"
      "<qvt><title>選ぶ</title><path>..\\vm\\b.qvt</path></qvt>"
      "<qvt><title>壊れ</title><path>C:\\vm\\broken.qvt</path></qvt>"
      "<qvt><title>VPC 3</title><path>sub/three.qvt</path></qvt>"
      "</qvtList></qvtData>";
  SettingsFileRead first;
  ASSERT_TRUE(ParseSettingsText(dat, folder, &first));
  ASSERT_EQ(first.startList.size(), 6u);

  // Entries 0, 2 and 5 read but have no frame; 4 does not read at all.
  const std::vector<StartLoad> outcomes = {StartLoad::kKept,   StartLoad::kOpened,
                                           StartLoad::kKept,   StartLoad::kOpened,
                                           StartLoad::kFailed, StartLoad::kKept};
  std::vector<ExitTab> strip;
  std::vector<std::wstring> reported;
  std::size_t position = 0;
  const StartListResult opened = OpenStartList(
      first.startList, first.tabIndex,
      [&](const StartListEntry& entry) {
        const StartLoad outcome = outcomes[position++];
        if (outcome == StartLoad::kOpened) {
          strip.push_back(ExitTab{true, OpenTabRecord{entry.title, entry.path, entry.pathAbsolute}});
        }
        return outcome;
      },
      [&](const StartListEntry& entry) { reported.push_back(entry.title); });
  // Kept entries are told of like failures.
  EXPECT_EQ(reported, (std::vector<std::wstring>{L"VPC 1", L"VPC 2", L"壊れ", L"VPC 3"}));
  ASSERT_EQ(strip.size(), 2u);
  EXPECT_EQ(opened.selectTab, 1);
  ASSERT_EQ(opened.kept.size(), 3u);

  SettingsFileContents contents;
  ExitTabList(strip, opened.selectTab, opened.kept, &contents.tabs, &contents.tabIndex);
  const std::string text = SettingsText(contents, folder);
  EXPECT_NE(text.find("<path><![CDATA[.\\vpc\\..\\vpc\\one.qvt]]></path>"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<path><![CDATA[D:\\pc\\Two.QVT]]></path>"), std::string::npos) << text;
  EXPECT_NE(text.find("<path><![CDATA[sub/three.qvt]]></path>"), std::string::npos) << text;
  EXPECT_EQ(text.find("broken"), std::string::npos) << text;

  SettingsFileRead next;
  ASSERT_TRUE(ParseSettingsText(text, folder, &next));
  // The open tabs first, the selected one still selected, then the kept
  // entries in their order.
  EXPECT_EQ(next.tabIndex, 1);
  const std::vector<std::size_t> order = {1, 3, 0, 2, 5};
  ASSERT_EQ(next.startList.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const StartListEntry& was = first.startList[order[i]];
    const StartListEntry& now = next.startList[i];
    EXPECT_EQ(now.title, was.title) << i;
    EXPECT_EQ(now.path, was.path) << i;
    EXPECT_EQ(now.pathAbsolute, was.pathAbsolute) << i;
    EXPECT_EQ(now.storedPath, was.storedPath) << i;
  }
}

}  // namespace
}  // namespace qvt
