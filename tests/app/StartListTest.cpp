/*
 * Checks OpenStartList, which calls a loader for each start-list entry in order and reports each
 * entry that gave no tab through a second callback. From the saved index it works out which tab to
 * select, and it returns the entries the loader kept for the exit list. StartLoadOf maps a
 * document's open outcome onto the loader's result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "StartList.h"

namespace qvt {
namespace {

// Builds count entries with distinct titles and paths; entries at even positions are absolute and
// those at odd positions relative.
std::vector<StartListEntry> Entries(int count) {
  std::vector<StartListEntry> entries;
  for (int i = 0; i < count; ++i) {
    StartListEntry entry;
    entry.title = L"t" + std::to_wstring(i);
    entry.path = L"C:\\docs\\d" + std::to_wstring(i) + L".qvt";
    entry.pathAbsolute = (i % 2) == 0;
    entries.push_back(entry);
  }
  return entries;
}

// failing and skipped hold loader call positions; tabIndex is the saved index, and selectTab and
// tabIndexAfter are the expected results.
struct Case {
  const char* name;
  int entries;
  std::set<int> failing;
  std::set<int> skipped;
  std::int32_t tabIndex;
  std::int32_t selectTab;
  std::int32_t tabIndexAfter;
};

// Entries that gave no tab are counted out of the saved index. In the first case entry 0 fails and
// entries 1 and 2 become tabs 0 and 1, so saved index 2 selects tab 1. A failing saved tab gives
// the nearest open tab before it, or the first open one if none is before it. An index that is
// negative or past the tabs gives 0, and no open tab gives -1.
TEST(StartListOpening, SelectsTheSavedTabCountingOutTheEntriesThatGaveNoTab) {
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const Case cases[] = {
      {"first of three fails, index 2", 3, {0}, {}, 2, 1, 1},
      {"all open, index kept", 3, {}, {}, 1, 1, 1},
      {"index beyond the tabs", 3, {}, {}, 7, 0, 0},
      {"index exactly the tab count", 3, {}, {}, 3, 0, 0},
      {"no saved selection", 3, {}, {}, -1, 0, 0},
      {"saved tab fails: the one before it", 3, {1}, {}, 1, 0, 0},
      {"saved first tab fails: the first", 3, {0}, {}, 0, 0, 0},
      {"failure after the saved tab", 3, {2}, {}, 1, 1, 1},
      {"two failures before", 4, {0, 1}, {}, 2, 0, 0},
      {"failures on both sides", 5, {0, 3}, {}, 2, 1, 1},
      {"three failures before the saved tab", 5, {1, 2, 3}, {}, 4, 1, 1},
      {"misses before a failing saved tab", 5, {1, 2, 3}, {}, 3, 0, 0},
      {"miss after a failing saved tab", 4, {1, 2}, {}, 1, 0, 0},
      {"skipped counts out without a message", 3, {}, {0}, 2, 1, 1},
      {"every entry fails", 3, {0, 1, 2}, {}, 1, -1, -1},
      {"empty list", 0, {}, {}, 0, -1, -1},
      {"lowest index does not wrap", 2, {0}, {}, kMin, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<StartListEntry> entries = Entries(c.entries);
    std::vector<std::wstring> loaded;
    std::vector<std::wstring> reported;
    // position counts loader calls, so the case sets refer to call order, and the check below ties
    // that order to list order.
    int position = 0;
    const StartListResult result = OpenStartList(
        entries, c.tabIndex,
        [&](const StartListEntry& entry) {
          loaded.push_back(entry.path);
          const int at = position++;
          if (c.failing.count(at) != 0) return StartLoad::kFailed;
          if (c.skipped.count(at) != 0) return StartLoad::kSkipped;
          return StartLoad::kOpened;
        },
        [&](const StartListEntry& entry) { reported.push_back(entry.path); });
    EXPECT_EQ(result.selectTab, c.selectTab);
    EXPECT_EQ(result.tabIndex, c.tabIndexAfter);

    // Every entry is tried, in order; each failure is told with its own
    // entry, a skipped one is not.
    ASSERT_EQ(loaded.size(), entries.size());
    std::vector<std::wstring> expectReported;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(loaded[i], entries[i].path);
      if (c.failing.count(static_cast<int>(i)) != 0) expectReported.push_back(entries[i].path);
    }
    EXPECT_EQ(reported, expectReported);
  }
}

// An entry whose document this build cannot show is told of as a failure
// and gives no tab, but comes back whole, in list order, for the exit list.
TEST(StartListOpening, EntriesWithoutAFrameAreToldAndKept) {
  // Distinct storedPath values show that the kept entries come back with every field as it was.
  std::vector<StartListEntry> entries = Entries(5);
  for (StartListEntry& entry : entries) entry.storedPath = L"stored " + entry.title;
  const StartLoad outcomes[] = {StartLoad::kOpened, StartLoad::kKept, StartLoad::kFailed,
                                StartLoad::kKept, StartLoad::kOpened};
  std::size_t position = 0;
  std::vector<std::wstring> reported;
  // The saved tab is a kept one: the open tab before it is chosen.
  const StartListResult result = OpenStartList(
      entries, 1, [&](const StartListEntry&) { return outcomes[position++]; },
      [&](const StartListEntry& entry) { reported.push_back(entry.title); });
  // t1 and t3 are kept and t2 failed; all three are reported, in list order.
  EXPECT_EQ(reported, (std::vector<std::wstring>{L"t1", L"t2", L"t3"}));
  // Saved index 1 names entry 1, which is kept, so the open tab before it, entry 0 as tab 0, is
  // selected.
  EXPECT_EQ(result.tabIndex, 0);
  EXPECT_EQ(result.selectTab, 0);
  ASSERT_EQ(result.kept.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // kept[0] is entry 1 and kept[1] is entry 3.
    const StartListEntry& was = entries[i == 0 ? 1 : 3];
    EXPECT_EQ(result.kept[i].title, was.title);
    EXPECT_EQ(result.kept[i].path, was.path);
    EXPECT_EQ(result.kept[i].pathAbsolute, was.pathAbsolute);
    EXPECT_EQ(result.kept[i].storedPath, was.storedPath);
  }
}

TEST(StartListOpening, OnlyADocumentWithoutAFrameIsKept) {
  EXPECT_EQ(StartLoadOf(DocumentOpen::kOpened), StartLoad::kOpened);
  EXPECT_EQ(StartLoadOf(DocumentOpen::kNoFrame), StartLoad::kKept);
  // Unreadable, or a tree that did not fill: a plain failure, which the
  // exit list does not hold.
  EXPECT_EQ(StartLoadOf(DocumentOpen::kFailed), StartLoad::kFailed);
}

// When every entry opens, the failure callback must not run.
TEST(StartListOpening, TheLoaderSeesEachEntryWhole) {
  const std::vector<StartListEntry> entries = Entries(2);
  std::vector<StartListEntry> seen;
  OpenStartList(
      entries, 0,
      [&](const StartListEntry& entry) {
        seen.push_back(entry);
        return StartLoad::kOpened;
      },
      [](const StartListEntry&) { ADD_FAILURE() << "nothing failed"; });
  ASSERT_EQ(seen.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].title, entries[i].title);
    EXPECT_EQ(seen[i].path, entries[i].path);
    EXPECT_EQ(seen[i].pathAbsolute, entries[i].pathAbsolute);
  }
}

}  // namespace
}  // namespace qvt
