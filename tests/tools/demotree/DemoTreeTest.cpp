#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ByteBuffer.h"
#include "DemoTree.h"
#include "QvtDocument.h"
#include "SettingsFile.h"
#include "PathForms.h"
#include "TempFolder.h"
#include "TextEncoding.h"
#include "TextForms.h"
#include "VmdkImage.h"
#include "VmxDiskList.h"

namespace qvt::demotree {
namespace {

using test::TempFolder;

const ChildTimes kTimes = {platform::LocalTime{2026, 12, 13, 9, 5, 0},
                           platform::LocalTime{2026, 12, 13, 9, 20, 30},
                           platform::LocalTime{2026, 12, 13, 10, 0, 59}};
const std::wstring kDev = L"base_QVT20261213090500";
const std::wstring kClean = L"base_QVT20261213092030";
const std::wstring kTools = L"base_QVT20261213100059";

// The configuration files are written in the locale's charset; the
// Japanese titles need one that holds them.
class JapaneseLocale {
 public:
  JapaneseLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, "ja_JP.UTF-8") != nullptr ||
          std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  }
  ~JapaneseLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  JapaneseLocale(const JapaneseLocale&) = delete;
  JapaneseLocale& operator=(const JapaneseLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

int Shell(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, n);
  return pclose(pipe);
}

bool HaveQemuImg() {
  std::string ignored;
  return Shell("qemu-img --version", &ignored) == 0;
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Every file under the folder with its bytes (the demo's disks are small).
std::map<std::string, std::string> Contents(const TempFolder& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Native())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[std::filesystem::relative(entry.path(), dir.Native()).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

class DemoTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveQemuImg()) GTEST_SKIP() << "qemu-img is not installed; it makes the base disk";
    if (!locale_.ok()) GTEST_SKIP() << "no UTF-8 locale for the Japanese titles";
    std::filesystem::create_directory(dir_.Native(L"vm"));
    std::string log;
    ASSERT_EQ(Shell("qemu-img create -q -f vmdk -o subformat=monolithicSparse,adapter_type=lsilogic " +
                      Quoted(dir_.Native(L"vm/base.vmdk")) + " 8M",
                  &log),
              0)
        << log;
  }

  std::wstring Vm(const std::wstring& name) const { return dir_.Windows(L"vm\\" + name); }

  std::wstring ParentHint(const std::wstring& disk) const {
    VmdkImage* image = nullptr;
    const std::string path = dir_.Engine(L"vm\\" + disk);
    if (VmdkImageOpen(&image, path.c_str(), true, VMDK_PARENT_NONE, nullptr, nullptr) != DISK_OK) {
      return L"(does not open)";
    }
    char storage[600];
    ByteBuffer hint;
    BufferInit(&hint, storage, sizeof storage);
    const DiskResult r = VmdkImageParentHint(image, &hint, ENC_SHIFT_JIS);
    VmdkImageClose(image);
    if (r != DISK_OK) return L"(no hint)";
    return std::wstring(hint.data, hint.data + hint.length);
  }

  JapaneseLocale locale_;
  TempFolder dir_;
};

TEST_F(DemoTreeTest, WritesTheTreeTheDocumentReadsBack) {
  std::wstring error;
  ASSERT_TRUE(BuildDemoTree(dir_.Windows(), kTimes, nullptr, &error)) << WideToUtf8(error);

  std::wstring type;
  std::shared_ptr<CQVTNode> root;
  ASSERT_TRUE(LoadDocument(dir_.Windows(L"demo.qvt"), &type, &root));
  EXPECT_EQ(type, L"VMware");
  ASSERT_EQ(root->children.size(), 2u);
  const CQVTNode& dev = *root->children[0];
  const CQVTNode& clean = *root->children[1];
  ASSERT_EQ(dev.children.size(), 1u);
  EXPECT_TRUE(clean.children.empty());
  const CQVTNode& tools = *dev.children[0];
  EXPECT_TRUE(tools.children.empty());

  EXPECT_EQ(root->title, L"ベースマシン (base)");
  EXPECT_EQ(dev.title, L"開発環境 (dev)");
  EXPECT_EQ(clean.title, L"test-clean");
  EXPECT_EQ(tools.title, L"開発環境 - ツール入り");

  // One multi-line explanation and a window position, which the child of
  // that machine inherits as creating a child copies it.
  EXPECT_NE(dev.explanation.find(L"\r\n"), std::wstring::npos);
  EXPECT_TRUE(dev.hasWindowPos);
  EXPECT_EQ(dev.windowPos.x, 120);
  EXPECT_EQ(dev.windowPos.y, 80);
  EXPECT_TRUE(tools.hasWindowPos);
  EXPECT_FALSE(root->hasWindowPos);
  EXPECT_FALSE(clean.hasWindowPos);

  // Every machine in the same folder, stored relative, so the demo can move.
  const std::string bytes = dir_.ReadFile(L"demo.qvt");
  for (const CQVTNode* node : std::vector<const CQVTNode*>{root.get(), &dev, &clean, &tools}) {
    EXPECT_EQ(node->directory, dir_.Windows(L"vm"));
    EXPECT_FALSE(node->directoryAbsolute);
  }
  EXPECT_EQ(bytes.find(WideToUtf8(dir_.Windows())), std::string::npos);

  // The child names follow the time-stamp rule, one time per child.
  EXPECT_EQ(root->vmxFile, L"base.vmx");
  EXPECT_EQ(dev.vmxFile, kDev + L".vmx");
  EXPECT_EQ(clean.vmxFile, kClean + L".vmx");
  EXPECT_EQ(tools.vmxFile, kTools + L".vmx");
  EXPECT_EQ(tools.hardDiskList, std::vector<std::wstring>{kTools + L".vmdk"});

  // Each configuration names the node's disks and carries its title.
  for (const CQVTNode* node : std::vector<const CQVTNode*>{root.get(), &dev, &clean, &tools}) {
    std::vector<std::wstring> disks;
    std::wstring displayName;
    ASSERT_TRUE(ReadVmxDiskList(Vm(node->vmxFile), false, &disks, &displayName));
    EXPECT_EQ(disks, node->hardDiskList);
    EXPECT_EQ(displayName, node->title);
  }

  // Each child disk leads to its parent's disk.
  EXPECT_EQ(ParentHint(kDev + L".vmdk"), L"base.vmdk");
  EXPECT_EQ(ParentHint(kClean + L".vmdk"), L"base.vmdk");
  EXPECT_EQ(ParentHint(kTools + L".vmdk"), kDev + L".vmdk");
}

TEST_F(DemoTreeTest, QemuImgFollowsTheChainAndReadsTheBase) {
  std::wstring error;
  ASSERT_TRUE(BuildDemoTree(dir_.Windows(), kTimes, nullptr, &error)) << WideToUtf8(error);
  const std::filesystem::path vm = dir_.Native(L"vm");
  std::string log;
  ASSERT_EQ(Shell("cd " + Quoted(vm) + " && qemu-img info --backing-chain " +
                    test::ToNative(kTools + L".vmdk").string(),
                &log),
            0)
      << log;
  const std::size_t toDev = log.find("backing file: " + test::ToNative(kDev + L".vmdk").string());
  const std::size_t toBase = log.find("backing file: base.vmdk");
  EXPECT_NE(toDev, std::string::npos) << log;
  EXPECT_NE(toBase, std::string::npos) << log;
  EXPECT_LT(toDev, toBase) << log;
  for (const std::wstring& disk : {kDev, kClean, kTools}) {
    const std::string name = test::ToNative(disk + L".vmdk").string();
    EXPECT_EQ(Shell("cd " + Quoted(vm) + " && qemu-img check " + name, &log), 0) << log;
    EXPECT_EQ(Shell("cd " + Quoted(vm) + " && qemu-img compare base.vmdk " + name, &log), 0) << log;
  }
}

TEST_F(DemoTreeTest, SettingsFileOpensTheDocument) {
  std::wstring error;
  ASSERT_TRUE(BuildDemoTree(dir_.Windows(), kTimes, nullptr, &error)) << WideToUtf8(error);
  SettingsFileRead read;
  ASSERT_TRUE(ReadSettingsFile(dir_.Windows() + L"\\", &read));
  ASSERT_EQ(read.startList.size(), 1u);
  EXPECT_EQ(read.startList[0].path, dir_.Windows(L"demo.qvt"));
  EXPECT_EQ(read.startList[0].storedPath, L"demo.qvt");
  EXPECT_FALSE(read.startList[0].pathAbsolute);
  EXPECT_EQ(read.tabIndex, 0);
  EXPECT_TRUE(read.placementRead);
}

// A file of the same name as one the tree needs is never overwritten, and
// what the build wrote before it found the file is removed again.
TEST_F(DemoTreeTest, RefusesAFileThatIsThereAndLeavesTheFolderAsItWas) {
  const std::vector<std::wstring> planted = {
      L"vm\\base.vmx", L"vm\\" + kDev + L".vmx", L"vm\\" + kClean + L".vmdk",
      L"vm\\" + kTools + L".vmx", L"vm\\" + kTools + L".vmdk", L"demo.qvt", L"QVT.DAT"};
  for (const std::wstring& name : planted) {
    SCOPED_TRACE(WideToUtf8(name));
    dir_.WriteFile(name, "the user's own file\n");
    const auto before = Contents(dir_);
    std::wstring error;
    EXPECT_FALSE(BuildDemoTree(dir_.Windows(), kTimes, nullptr, &error));
    EXPECT_NE(error.find(L"refusing to overwrite"), std::wstring::npos);
    EXPECT_EQ(Contents(dir_), before);
    std::filesystem::remove(test::ToNative(dir_.Windows(name)));
  }
}

TEST_F(DemoTreeTest, WritesNothingWithoutTheBaseDisk) {
  std::filesystem::remove(dir_.Native(L"vm/base.vmdk"));
  std::wstring error;
  EXPECT_FALSE(BuildDemoTree(dir_.Windows(), kTimes, nullptr, &error));
  EXPECT_NE(error.find(L"base disk"), std::wstring::npos);
  EXPECT_TRUE(Contents(dir_).empty());
}

TEST_F(DemoTreeTest, RefusesTwoChildrenOfOneTime) {
  ChildTimes same = kTimes;
  same[2] = same[0];
  std::wstring error;
  EXPECT_FALSE(BuildDemoTree(dir_.Windows(), same, nullptr, &error));
  EXPECT_EQ(Contents(dir_).size(), 1u);  // the base disk alone
}

TEST(DemoTreeStampTest, TakesFourteenDigitsOfAValidTime) {
  struct Case {
    const wchar_t* text;
    bool ok;
  };
  const Case cases[] = {
      {L"20261213235959", true},  {L"20260101000000", true},  {L"2026121323595", false},
      {L"202612132359590", false}, {L"2026121323595x", false}, {L"20261313000000", false},
      {L"20261200000000", false}, {L"20261213240000", false}, {L"20261213006000", false},
      {L"20261213000060", false}, {L"", false},
  };
  for (const Case& c : cases) {
    platform::LocalTime time{};
    EXPECT_EQ(ParseStamp(c.text, &time), c.ok) << WideToUtf8(c.text);
  }
  platform::LocalTime time{};
  ASSERT_TRUE(ParseStamp(L"20261213095907", &time));
  EXPECT_EQ(time.year, 2026);
  EXPECT_EQ(time.month, 12);
  EXPECT_EQ(time.day, 13);
  EXPECT_EQ(time.hour, 9);
  EXPECT_EQ(time.minute, 59);
  EXPECT_EQ(time.second, 7);
}

}  // namespace
}  // namespace qvt::demotree
