// A copy that never replaces anything: its files are listed before it is
// made, exactly those are made, a name found taken fails the copy with
// that file untouched, and the count of files made tells the caller which
// are its own to remove after a failure or a stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "VmdkCopy.h"
#include "VmdkCopyTestKit.h"
#include "ZeroImage.h"

namespace qvt {
namespace {

struct NewCopyCase {
  const char* name;
  std::uint32_t split;
  std::uint32_t kind;
  std::vector<std::uint32_t> sizes;
};

const NewCopyCase kCases[] = {
    {"singleSparse", 0, kVmdkLayoutSparse, {4096}},
    {"splitSparse", 1, kVmdkLayoutSparse, {2048, 2048}},
    {"flat", 0, kVmdkLayoutFlat, {4096}},
    {"splitFlat", 1, kVmdkLayoutFlat, {1024, 1024, 2048}},
};

bool Collect(const char* path, void* context) {
  const std::string text(path);
  static_cast<std::vector<std::string>*>(context)->push_back(text.substr(text.rfind('\\') + 1));
  return true;
}

// Counts the reports and answers stop at the one numbered `at` (from 0).
struct Stop {
  std::uint32_t at;
  std::uint32_t seen = 0;
};

bool StopAt(std::uint32_t, std::uint32_t, void* context) {
  auto* stop = static_cast<Stop*>(context);
  return stop->seen++ != stop->at;
}

std::set<std::string> FilesIn(const test::TempFolder& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Native())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class VmdkCopyNew : public testing::TestWithParam<NewCopyCase> {
 protected:
  void SetUp() override { ASSERT_EQ(ZeroImageOpen(&source_, 4096, 16, 63), DISK_OK); }
  void TearDown() override { ImageClose(&source_); }

  std::vector<std::string> Listed(const test::TempFolder& dir, const VmdkLayout& layout) {
    std::vector<std::string> names;
    EXPECT_EQ(VmdkListCopyFiles(dir.Engine(L"copy.vmdk").c_str(), &source_, layout, &Collect,
                                &names),
              DISK_OK);
    return names;
  }

  ImageHandle source_ = NoImage();
};

TEST_P(VmdkCopyNew, MakesExactlyTheListedFiles) {
  const NewCopyCase& c = GetParam();
  const test::TestLayout layout = test::GivenLayout(c.split, c.kind, false, c.sizes);
  test::TempFolder dir;
  const std::vector<std::string> names = Listed(dir, layout.layout);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "copy.vmdk");
  EXPECT_TRUE(FilesIn(dir).empty()) << "listing writes nothing";
  std::uint32_t made = 99;
  ASSERT_EQ(VmdkCopyImageNew(dir.Engine(L"copy.vmdk").c_str(), &source_, nullptr, nullptr, nullptr,
                             layout.layout, &made),
            DISK_OK);
  EXPECT_EQ(made, names.size());
  EXPECT_EQ(FilesIn(dir), std::set<std::string>(names.begin(), names.end()));
}

TEST_P(VmdkCopyNew, ATakenNameFailsTheCopyAndKeepsItsBytes) {
  const NewCopyCase& c = GetParam();
  const test::TestLayout layout = test::GivenLayout(c.split, c.kind, false, c.sizes);
  std::vector<std::string> names;
  {
    test::TempFolder probe;
    names = Listed(probe, layout.layout);
  }
  for (std::size_t taken = 0; taken < names.size(); ++taken) {
    SCOPED_TRACE(names[taken]);
    test::TempFolder dir;
    const std::wstring takenName(names[taken].begin(), names[taken].end());
    dir.WriteFile(takenName, "someone else's");
    std::uint32_t made = 99;
    EXPECT_EQ(VmdkCopyImageNew(dir.Engine(L"copy.vmdk").c_str(), &source_, nullptr, nullptr,
                               nullptr, layout.layout, &made),
              DISK_E_CREATE);
    EXPECT_EQ(made, taken) << "the files before the taken one were made";
    EXPECT_EQ(dir.ReadFile(takenName), "someone else's");
    std::set<std::string> expected(names.begin(), names.begin() + taken);
    expected.insert(names[taken]);
    EXPECT_EQ(FilesIn(dir), expected);
  }
}

// Stops at each report in turn: wherever the copy stands, the count names
// exactly the files on the disk, and a later stop has made more of them.
TEST_P(VmdkCopyNew, AStopCountsWhatWasMade) {
  const NewCopyCase& c = GetParam();
  const test::TestLayout layout = test::GivenLayout(c.split, c.kind, false, c.sizes);
  Stop never{0xFFFFFFFFu};
  {
    test::TempFolder dir;
    std::uint32_t made = 0;
    ASSERT_EQ(VmdkCopyImageNew(dir.Engine(L"copy.vmdk").c_str(), &source_, nullptr, &StopAt,
                               &never, layout.layout, &made),
              DISK_OK);
  }
  const std::uint32_t reports = never.seen;
  ASSERT_GT(reports, 0u);
  std::vector<std::uint32_t> counts;
  for (std::uint32_t stopAt = 0; stopAt < reports; ++stopAt) {
    SCOPED_TRACE(stopAt);
    test::TempFolder dir;
    const std::vector<std::string> names = Listed(dir, layout.layout);
    Stop stop{stopAt};
    std::uint32_t made = 99;
    EXPECT_EQ(VmdkCopyImageNew(dir.Engine(L"copy.vmdk").c_str(), &source_, nullptr, &StopAt,
                               &stop, layout.layout, &made),
              DISK_CANCELLED);
    ASSERT_LE(made, names.size());
    EXPECT_EQ(FilesIn(dir), std::set<std::string>(names.begin(), names.begin() + made));
    counts.push_back(made);
  }
  for (std::size_t k = 1; k < counts.size(); ++k) EXPECT_GE(counts[k], counts[k - 1]);
  EXPECT_GT(counts.back(), counts.front()) << "a stop partway counts the files made so far";
}

INSTANTIATE_TEST_SUITE_P(Layouts, VmdkCopyNew, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<NewCopyCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace qvt
