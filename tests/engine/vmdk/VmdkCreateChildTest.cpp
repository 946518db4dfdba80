// Child disks made by the engine over parents that qemu-img made, checked by
// qemu-img itself and read back through the engine.
#include "VmdkCreateChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "FileLayer.h"
#include "ImageHandle.h"
#include "SparseTestKit.h"
#include "TempFolder.h"

namespace qvt {
namespace {

using test::TempFolder;

constexpr std::uint32_t kDiskBytes = 4 * 1024 * 1024;

std::string ReadNative(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole disk as the engine sees it through its chain.
std::string EngineRaw(const std::string& path, DiskResult* result) {
  VmdkImage* image = nullptr;
  *result = VmdkImageOpen(&image, path.c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr);
  if (*result != DISK_OK) return std::string();
  std::string raw(image->capacity * 512ull, '\0');
  *result = VmdkImageRead(image, 0, static_cast<std::uint32_t>(raw.size()), &raw[0]);
  VmdkImageClose(image);
  return raw;
}

DiskResult CreateChildOf(const std::string& parentPath, const std::string& childPath,
                         bool absolute) {
  VmdkImage* parent = nullptr;
  DiskResult r = VmdkImageOpen(&parent, parentPath.c_str(), true, VMDK_PARENT_OPEN, nullptr,
                               nullptr);
  if (r != DISK_OK) return r;
  r = VmdkCreateChild(parent, parentPath.c_str(), childPath.c_str(), absolute);
  VmdkImageClose(parent);
  return r;
}

class ChildOverQemuParent : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not installed";
  }
  std::string Native(const std::wstring& name) const { return dir_.Native(name).string(); }
  TempFolder dir_;
};

TEST_P(ChildOverQemuParent, IsAValidDeltaThatQemuFollowsAndTheEngineReads) {
  const std::string parent = Native(L"p.vmdk");
  const std::string child = Native(L"c.vmdk");
  ASSERT_EQ(test::Run("qemu-img create -q -f vmdk -o subformat=" + std::string(GetParam()) + " " +
                      test::Quote(parent) + " 4M"),
            0);
  if (std::string(GetParam()) != "streamOptimized") {
    ASSERT_EQ(test::Run("qemu-io -f vmdk -c 'write -P 0x5a 64k 192k' -c 'write -P 0xa5 3M 4k' " +
                        test::Quote(parent)),
              0);
  }
  ASSERT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"c.vmdk"), false), DISK_OK);

  std::string log;
  EXPECT_EQ(test::Run("qemu-img check -f vmdk " + test::Quote(child), &log), 0) << log;
  ASSERT_EQ(test::Run("qemu-img info --backing-chain " + test::Quote(child), &log), 0) << log;
  EXPECT_NE(log.find("backing file: p.vmdk"), std::string::npos) << log;
  EXPECT_EQ(test::Run("qemu-img compare " + test::Quote(child) + " " + test::Quote(parent), &log),
            0)
      << "a new child reads as its parent: " << log;

  // Writes by qemu into the child show through the engine, over the parent.
  ASSERT_EQ(test::Run("qemu-io -f vmdk -c 'write -P 0x11 100k 8k' -c 'write -P 0x22 4032k 64k' " +
                      test::Quote(child)),
            0);
  ASSERT_EQ(test::Run("qemu-img convert -O raw " + test::Quote(child) + " " +
                      test::Quote(Native(L"c.raw"))),
            0);
  DiskResult r = DISK_OK;
  const std::string raw = EngineRaw(dir_.Engine(L"c.vmdk"), &r);
  ASSERT_EQ(r, DISK_OK);
  EXPECT_TRUE(raw == ReadNative(dir_.Native(L"c.raw"))) << "engine and qemu disagree on the child";
}

INSTANTIATE_TEST_SUITE_P(Subformats, ChildOverQemuParent,
                         testing::Values("monolithicSparse", "twoGbMaxExtentSparse",
                                         "monolithicFlat", "twoGbMaxExtentFlat",
                                         "streamOptimized"));

// Over 2 GiB a split flat parent has several extents; each of the child's
// sparse extent lines must come without the parent's flat offset, which
// readers refuse on a sparse line.
TEST_F(ChildOverQemuParent, OfASplitFlatParentWithSeveralExtentsIsReadByQemu) {
  const std::string parent = Native(L"p.vmdk");
  const std::string child = Native(L"c.vmdk");
  ASSERT_EQ(test::Run("qemu-img create -q -f vmdk -o subformat=twoGbMaxExtentFlat " +
                      test::Quote(parent) + " 3G"),
            0);
  ASSERT_EQ(test::Run("qemu-io -f vmdk -c 'write -P 0x5a 2500M 64k' " + test::Quote(parent)), 0);
  ASSERT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"c.vmdk"), false), DISK_OK);
  const std::string text = ReadNative(dir_.Native(L"c.vmdk"));
  EXPECT_NE(text.find("RW 4194304 SPARSE \"c-s001.vmdk\"\n"), std::string::npos) << text;
  std::string log;
  EXPECT_EQ(test::Run("qemu-img check -f vmdk " + test::Quote(child), &log), 0) << log;
  EXPECT_EQ(test::Run("qemu-io -f vmdk -c 'read -P 0x5a 2500M 64k' " + test::Quote(child), &log),
            0)
      << log;
}

class ChildDescriptor : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img and qemu-io are not installed";
  }
  void MakeParent(const char* subformat, const std::wstring& name) {
    ASSERT_EQ(test::Run("qemu-img create -q -f vmdk -o subformat=" + std::string(subformat) + " " +
                        test::Quote(dir_.Native(name).string()) + " 4M"),
              0);
  }
  std::string Descriptor(const std::wstring& name) const {
    const std::string bytes = dir_.ReadFile(name);
    const std::size_t at = bytes.find("# Disk DescriptorFile");
    if (at == std::string::npos) return std::string();
    return bytes.substr(at, bytes.find('\0', at) - at);
  }
  TempFolder dir_;
};

TEST_F(ChildDescriptor, CarriesANewCidTheParentsCidAndNoDiskDatabase) {
  MakeParent("monolithicFlat", L"p.vmdk");
  ASSERT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"c.vmdk"), false), DISK_OK);
  const std::string parent = dir_.ReadFile(L"p.vmdk");
  const std::string child = Descriptor(L"c.vmdk");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(parent, m, std::regex("\nCID=([0-9a-f]{1,8})\n")));
  const std::string parentCid = m[1];
  EXPECT_NE(child.find("parentCID=" + parentCid), std::string::npos) << child;
  EXPECT_TRUE(std::regex_search(child, std::regex("\nCID=[0-9a-f]{8}\n"))) << child;
  EXPECT_NE(child.find("createType=\"monolithicSparse\""), std::string::npos) << child;
  EXPECT_NE(child.find("parentFileNameHint=\"p.vmdk\""), std::string::npos) << child;
  EXPECT_NE(child.find("RW 8192 SPARSE \"c.vmdk\""), std::string::npos) << child;
  EXPECT_EQ(child.find("ddb."), std::string::npos) << child;
  // The embedded descriptor area is 20 sectors behind the header.
  const std::string file = dir_.ReadFile(L"c.vmdk");
  ASSERT_GE(file.size(), 512u);
  EXPECT_EQ(static_cast<unsigned char>(file[36]), 20u);
}

TEST_F(ChildDescriptor, SplitParentGetsOneNumberedExtentPerParentExtent) {
  // 5 GiB in 2 GiB extents: three of them (no data is written).
  ASSERT_EQ(test::Run("qemu-img create -q -f vmdk -o subformat=twoGbMaxExtentSparse " +
                      test::Quote(dir_.Native(L"p.vmdk").string()) + " 5G"),
            0);
  ASSERT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"c.vmdk"), false), DISK_OK);
  const std::string child = dir_.ReadFile(L"c.vmdk");
  for (const char* name : {"c-s001.vmdk", "c-s002.vmdk", "c-s003.vmdk"}) {
    EXPECT_NE(child.find(std::string("\"") + name + "\""), std::string::npos) << child;
    EXPECT_TRUE(dir_.Exists(std::wstring(name, name + std::strlen(name)))) << name;
  }
  EXPECT_NE(child.find("createType=\"twoGbMaxExtentSparse\""), std::string::npos);
  std::string log;
  EXPECT_EQ(test::Run("qemu-img check -f vmdk " + test::Quote(dir_.Native(L"c.vmdk").string()),
                      &log),
            0)
      << log;
}

TEST_F(ChildDescriptor, HintIsRelativeFromASubFolderAndAbsoluteWhenAsked) {
  MakeParent("monolithicSparse", L"p.vmdk");
  std::filesystem::create_directory(dir_.Native(L"sub"));
  ASSERT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"sub\\c.vmdk"), false), DISK_OK);
  EXPECT_NE(Descriptor(L"sub\\c.vmdk").find("parentFileNameHint=\"..\\p.vmdk\""),
            std::string::npos);
  DiskResult r = DISK_OK;
  const std::string childRaw = EngineRaw(dir_.Engine(L"sub\\c.vmdk"), &r);
  ASSERT_EQ(r, DISK_OK) << "the engine follows the relative hint";
  EXPECT_EQ(childRaw.size(), kDiskBytes);

  ASSERT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"sub\\a.vmdk"), true), DISK_OK);
  EXPECT_NE(Descriptor(L"sub\\a.vmdk").find("parentFileNameHint=\"" + dir_.Engine(L"p.vmdk") + "\""),
            std::string::npos);
}

TEST_F(ChildDescriptor, ChildOfAChildChainsToTheBase) {
  MakeParent("monolithicSparse", L"p.vmdk");
  ASSERT_EQ(test::Run("qemu-io -f vmdk -c 'write -P 0x77 0 64k' " +
                      test::Quote(dir_.Native(L"p.vmdk").string())),
            0);
  ASSERT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"c1.vmdk"), false), DISK_OK);
  ASSERT_EQ(CreateChildOf(dir_.Engine(L"c1.vmdk"), dir_.Engine(L"c2.vmdk"), false), DISK_OK);
  std::string log;
  ASSERT_EQ(test::Run("qemu-img info --backing-chain " +
                      test::Quote(dir_.Native(L"c2.vmdk").string()), &log),
            0);
  EXPECT_NE(log.find("backing file: c1.vmdk"), std::string::npos) << log;
  EXPECT_NE(log.find("backing file: p.vmdk"), std::string::npos) << log;
  EXPECT_EQ(test::Run("qemu-img compare " + test::Quote(dir_.Native(L"c2.vmdk").string()) + " " +
                      test::Quote(dir_.Native(L"p.vmdk").string())),
            0);
}

TEST_F(ChildDescriptor, TextTooLongForTheEmbeddedAreaFailsBeforeAnythingIsWritten) {
  MakeParent("monolithicFlat", L"p.vmdk");
  // A comment of 11 000 bytes: kept by the rewrite, too long for 20 sectors.
  std::string text = dir_.ReadFile(L"p.vmdk");
  text += "# " + std::string(11000, 'x') + "\n";
  dir_.WriteFile(L"p.vmdk", text);
  EXPECT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"c.vmdk"), false), DISK_E_LIMIT);
  EXPECT_FALSE(dir_.Exists(L"c.vmdk"));
}

TEST_F(ChildDescriptor, VmfsParentIsRefusedBeforeAnythingIsWritten) {
  MakeParent("monolithicFlat", L"p.vmdk");
  std::string text = dir_.ReadFile(L"p.vmdk");
  text = std::regex_replace(text, std::regex("createType=\"monolithicFlat\""), "createType=\"vmfs\"");
  dir_.WriteFile(L"p.vmdk", text);
  EXPECT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"c.vmdk"), false),
            DISK_E_UNSUPPORTED);
  EXPECT_FALSE(dir_.Exists(L"c.vmdk"));
}

// qemu-img reads a line behind the extent's name as one more extent of the
// same file; the engine cannot read it, so it refuses the parent rather
// than read a disk of another size, and no child (which would keep the
// line) is written.
TEST_F(ChildDescriptor, ParentWithAnExtentLineQemuCountsAndTheEngineCannotReadGetsNoChild) {
  ASSERT_EQ(test::Run("qemu-img create -q -f vmdk -o subformat=twoGbMaxExtentSparse " +
                      test::Quote(dir_.Native(L"p.vmdk").string()) + " 1M"),
            0);
  std::string text = dir_.ReadFile(L"p.vmdk");
  const std::string good = "RW 2048 SPARSE \"p-s001.vmdk\"\n";
  const std::size_t at = text.find(good);
  ASSERT_NE(at, std::string::npos) << text;
  text.insert(at + good.size(), "RW 2048 SPARSE \"p-s001.vmdk\" x \"y.vmdk\"\n");
  dir_.WriteFile(L"p.vmdk", text);
  std::string log;
  ASSERT_EQ(test::Run("qemu-img info " + test::Quote(dir_.Native(L"p.vmdk").string()), &log), 0)
      << log;
  EXPECT_NE(log.find("2 MiB"), std::string::npos) << log;
  EXPECT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"c.vmdk"), false), DISK_E_FORMAT);
  EXPECT_FALSE(dir_.Exists(L"c.vmdk"));
  EXPECT_FALSE(dir_.Exists(L"c-s001.vmdk"));
}

// The parent's CID goes into the child's parentCID byte for byte: the child
// is written in the parent's encoding, so a CID that is text of that
// encoding needs no conversion. One that is not (a byte no UTF-8 text has,
// under encoding="UTF-8") marks a damaged descriptor, and no child is made.
struct CidCase {
  const char* what;
  const char* encodingLine;
  std::string cid;
  DiskResult result;
};

void PrintTo(const CidCase& c, std::ostream* os) { *os << c.what; }

class ChildOfParentCid : public testing::TestWithParam<CidCase> {
 protected:
  TempFolder dir_;
};

TEST_P(ChildOfParentCid, IsCarriedUnchangedOrRefused) {
  const CidCase& c = GetParam();
  dir_.WriteFile(L"p-flat.vmdk", std::string(2048 * 512, '\0'));
  dir_.WriteFile(L"p.vmdk", std::string("# Disk DescriptorFile\nversion=1\n") + c.encodingLine +
                                "CID=" + c.cid +
                                "\nparentCID=ffffffff\ncreateType=\"monolithicFlat\"\n"
                                "RW 2048 FLAT \"p-flat.vmdk\" 0\n"
                                "ddb.adapterType = \"lsilogic\"\n");
  ASSERT_EQ(CreateChildOf(dir_.Engine(L"p.vmdk"), dir_.Engine(L"c.vmdk"), false), c.result);
  if (c.result != DISK_OK) {
    EXPECT_FALSE(dir_.Exists(L"c.vmdk"));
    return;
  }
  const std::string child = dir_.ReadFile(L"c.vmdk");
  EXPECT_NE(child.find("\nparentCID=" + c.cid + "\n"), std::string::npos) << child;
  DiskResult r = DISK_OK;
  EXPECT_EQ(EngineRaw(dir_.Engine(L"c.vmdk"), &r).size(), 2048u * 512) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Cids, ChildOfParentCid,
    testing::Values(CidCase{"eight hex digits", "", "1a2b3c4d", DISK_OK},
                    CidCase{"one digit", "", "1", DISK_OK},
                    CidCase{"UTF-8 text in a UTF-8 descriptor", "encoding=\"UTF-8\"\n",
                            "12\xC3\xA9", DISK_OK},
                    CidCase{"Shift_JIS text in a Shift_JIS descriptor",
                            "encoding=\"Shift_JIS\"\n", "12\x82\xA0", DISK_OK},
                    CidCase{"no UTF-8 text in a UTF-8 descriptor", "encoding=\"UTF-8\"\n",
                            "12\x82\xA0", DISK_E_FORMAT}));

// The listing names exactly the files the creation then writes, so that a
// caller checking the listed names first never has a file replaced that it
// did not check.
struct ListedLayout {
  const char* what;
  const char* createType;  // of the parent
  int extents;             // parent extents
  const wchar_t* child;    // the child's path inside the output folder
};

class ChildFileListing : public testing::TestWithParam<ListedLayout> {
 protected:
  // A parent of flat extents written here, so that no peer tool is needed.
  void WriteFlatParent(const ListedLayout& layout) {
    std::string extentLines;
    const std::uint32_t sectors = 2048u / static_cast<std::uint32_t>(layout.extents);
    for (int i = 1; i <= layout.extents; ++i) {
      const std::string name = "p-f00" + std::to_string(i) + ".vmdk";
      dir_.WriteFile(L"parent\\" + std::wstring(name.begin(), name.end()),
                     std::string(sectors * 512, '\0'));
      extentLines += "RW " + std::to_string(sectors) + " FLAT \"" + name + "\" 0\n";
    }
    dir_.WriteFile(L"parent\\p.vmdk", std::string("# Disk DescriptorFile\nversion=1\n"
                                                  "CID=1234abcd\nparentCID=ffffffff\n"
                                                  "createType=\"") +
                                          layout.createType + "\"\n\n" + extentLines +
                                          "\nddb.adapterType = \"ide\"\n");
  }

  TempFolder dir_;
};

bool CollectName(const char* path, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(path);
  return true;
}

TEST_P(ChildFileListing, NamesEveryFileTheCreationWritesAndNoOther) {
  const ListedLayout& layout = GetParam();
  std::filesystem::create_directories(dir_.Native(L"parent"));
  std::filesystem::create_directories(dir_.Native(L"out"));
  if (std::string(layout.createType) == "twoGbMaxExtentSparse") {
    if (!test::PeerToolsAvailable()) GTEST_SKIP() << "qemu-img is not installed";
    // 5 GiB in 2 GiB extents: three of them.
    ASSERT_EQ(test::Run("qemu-img create -q -f vmdk -o subformat=twoGbMaxExtentSparse " +
                        test::Quote(dir_.Native(L"parent\\p.vmdk").string()) + " 5G"),
              0);
  } else {
    WriteFlatParent(layout);
  }
  const std::string parentPath = dir_.Engine(L"parent\\p.vmdk");
  const std::string childPath = dir_.Engine(std::wstring(L"out\\") + layout.child);
  VmdkImage* parent = nullptr;
  ASSERT_EQ(VmdkImageOpen(&parent, parentPath.c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr),
            DISK_OK);
  std::vector<std::string> listed;
  const DiskResult listing = VmdkListChildFiles(parent, childPath.c_str(), &CollectName, &listed);
  const DiskResult made = VmdkCreateChild(parent, parentPath.c_str(), childPath.c_str(), false);
  VmdkImageClose(parent);
  ASSERT_EQ(listing, DISK_OK);
  ASSERT_EQ(made, DISK_OK);

  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed[0], childPath) << "the descriptor (or only file) comes first";
  const std::string folder = dir_.Engine(L"out\\");
  std::set<std::string> listedNames;
  for (const std::string& path : listed) {
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << path;
    listedNames.insert(path.substr(folder.size()));
  }
  EXPECT_EQ(listedNames.size(), listed.size()) << "no file is listed twice";
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Native(L"out"))) {
    written.insert(entry.path().filename().string());
  }
  EXPECT_EQ(listedNames, written) << layout.what;
  EXPECT_EQ(listed.size(), layout.extents == 1 ? 1u : 1u + layout.extents) << layout.what;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ChildFileListing,
    testing::Values(ListedLayout{"monolithic", "monolithicFlat", 1, L"c.vmdk"},
                    ListedLayout{"split flat", "twoGbMaxExtentFlat", 3, L"c.vmdk"},
                    ListedLayout{"split without extension", "twoGbMaxExtentFlat", 2, L"c"},
                    ListedLayout{"split sparse", "twoGbMaxExtentSparse", 3, L"c.vmdk"}),
    [](const testing::TestParamInfo<ListedLayout>& param) {
      std::string name = param.param.what;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST(ChildFileListingStop, AFalseAnswerStopsTheListing) {
  TempFolder dir;
  std::string extentLines;
  for (int i = 1; i <= 2; ++i) {
    const std::string name = "p-f00" + std::to_string(i) + ".vmdk";
    dir.WriteFile(std::wstring(name.begin(), name.end()), std::string(1024 * 512, '\0'));
    extentLines += "RW 1024 FLAT \"" + name + "\" 0\n";
  }
  dir.WriteFile(L"p.vmdk", "# Disk DescriptorFile\nversion=1\nCID=1234abcd\nparentCID=ffffffff\n"
                           "createType=\"twoGbMaxExtentFlat\"\n\n" +
                               extentLines + "\nddb.adapterType = \"ide\"\n");
  VmdkImage* parent = nullptr;
  ASSERT_EQ(VmdkImageOpen(&parent, dir.Engine(L"p.vmdk").c_str(), true, VMDK_PARENT_OPEN, nullptr,
                          nullptr),
            DISK_OK);
  int calls = 0;
  const DiskResult result = VmdkListChildFiles(
      parent, dir.Engine(L"c.vmdk").c_str(),
      [](const char*, void* context) { return ++*static_cast<int*>(context) < 2; }, &calls);
  VmdkImageClose(parent);
  EXPECT_EQ(result, DISK_CANCELLED);
  EXPECT_EQ(calls, 2);
}

// A child never replaces anything and never leaves part of itself behind.
// The parents are flat disks the test writes (no peer tool): "p1.vmdk" has
// one extent (a single-file child), "p3.vmdk" three (a descriptor and three
// extents). Each run writes into a folder of its own.
class ChildOwnFiles : public testing::Test {
 protected:
  void SetUp() override {
    WriteParent(L"p1.vmdk", 1);
    WriteParent(L"p3.vmdk", 3);
  }
  void TearDown() override { InjectFileFaults(-1, -1, -1); }
  void WriteParent(const std::wstring& descriptor, int extents) {
    std::string extentLines;
    const std::uint32_t sectors = 3072u / static_cast<std::uint32_t>(extents);
    for (int i = 1; i <= extents; ++i) {
      const std::string name = "p" + std::to_string(extents) + "-f00" + std::to_string(i) + ".vmdk";
      dir_.WriteFile(std::wstring(name.begin(), name.end()), std::string(sectors * 512, '\0'));
      extentLines += "RW " + std::to_string(sectors) + " FLAT \"" + name + "\" 0\n";
    }
    dir_.WriteFile(descriptor, std::string("# Disk DescriptorFile\nversion=1\nCID=1234abcd\n"
                                           "parentCID=ffffffff\ncreateType=\"") +
                                   (extents == 1 ? "monolithicFlat" : "twoGbMaxExtentFlat") +
                                   "\"\n\n" + extentLines + "\nddb.adapterType = \"ide\"\n");
  }
  // A new empty folder for one run; its name.
  std::wstring NewFolder() {
    const std::wstring name = L"out" + std::to_wstring(++folders_);
    std::filesystem::create_directories(dir_.Native(name));
    return name;
  }
  DiskResult Create(int extents, const std::wstring& folder) {
    return CreateChildOf(dir_.Engine(extents == 1 ? L"p1.vmdk" : L"p3.vmdk"),
                         dir_.Engine(folder + L"\\c.vmdk"), false);
  }
  std::set<std::string> Names(const std::wstring& folder) const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Native(folder))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  TempFolder dir_;
  int folders_ = 0;
};

TEST_F(ChildOwnFiles, ATakenNameFailsTheCreationAndIsLeftAsItWas) {
  struct Case {
    int extents;
    const char* taken;  // as if someone made it after the caller's check
  };
  const Case cases[] = {{1, "c.vmdk"}, {3, "c.vmdk"}, {3, "c-s001.vmdk"}, {3, "c-s003.vmdk"}};
  for (const Case& c : cases) {
    const std::wstring folder = NewFolder();
    const std::wstring taken = folder + L"\\" + std::wstring(c.taken, c.taken + std::strlen(c.taken));
    const std::string theirs = "someone else's " + std::string(c.taken);
    dir_.WriteFile(taken, theirs);
    EXPECT_EQ(Create(c.extents, folder), DISK_E_CREATE) << c.extents << " " << c.taken;
    EXPECT_EQ(dir_.ReadFile(taken), theirs) << c.extents << " " << c.taken;
    EXPECT_EQ(Names(folder), std::set<std::string>{c.taken})
        << "the files the creation made before the taken one stay behind";
  }
}

// Every write and then every flush fails in turn, from the first on, until
// the creation gets through: each failed run leaves its folder empty, and
// the run that gets through has made every file.
TEST_F(ChildOwnFiles, AFailureAtAnyStepRemovesEveryFileTheCallMade) {
  for (const int extents : {1, 3}) {
    for (const bool flushes : {false, true}) {
      bool done = false;
      for (long passes = 0; passes < 500 && !done; ++passes) {
        const std::wstring folder = NewFolder();
        if (flushes) {
          InjectFileFaults(-1, -1, passes);
        } else {
          InjectFileFaults(-1, passes);
        }
        const DiskResult r = Create(extents, folder);
        InjectFileFaults(-1, -1, -1);
        done = r == DISK_OK;
        if (done) {
          EXPECT_EQ(Names(folder).size(), extents == 1 ? 1u : 4u);
        } else {
          EXPECT_TRUE(Names(folder).empty())
              << extents << " extents, " << (flushes ? "flush " : "write ") << passes;
        }
      }
      EXPECT_TRUE(done) << "never got through: " << extents << " extents";
    }
  }
}

}  // namespace
}  // namespace qvt
