// The parent links of disks as the delete and merge operations read them,
// and the check that no disk left behind still reads through one that goes,
// on chains the engine and qemu-img make and on descriptors written by hand
// where a hint must take a particular form.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildDiskKit.h"
#include "CreateChildKit.h"
#include "DiskChain.h"
#include "TempFolder.h"

namespace qvt::test {
namespace {

// A child descriptor whose extent is never opened here: only its hint
// matters to the links.
std::string ChildDescriptor(const std::string& hint, const std::string& encoding = "Shift_JIS") {
  return "# Disk DescriptorFile\n"
         "version=1\n"
         "encoding=\"" + encoding + "\"\n"
         "CID=2345bcde\n"
         "parentCID=1234abcd\n"
         "createType=\"monolithicSparse\"\n"
         "parentFileNameHint=\"" + hint + "\"\n"
         "\n"
         "# Extent description\n"
         "RW 2048 SPARSE \"child-data.vmdk\"\n"
         "\n"
         "# The Disk Data Base\n"
         "#DDB\n"
         "\n"
         "ddb.virtualHWVersion = \"4\"\n";
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out += static_cast<char>(c);
  return out;
}

class DiskChainTest : public testing::Test {
 protected:
  TempFolder folder;

  std::wstring Path(const std::wstring& name) const { return folder.Windows(name); }
  void HandChild(const std::wstring& name, const std::string& hint,
                 const std::string& encoding = "Shift_JIS") {
    std::filesystem::create_directories(folder.Native(name).parent_path());
    folder.WriteFile(name, ChildDescriptor(hint, encoding));
  }
  // base.vmdk (flat) <- mid.vmdk <- leaf.vmdk, all made by the engine.
  void MakeThreeLevels() {
    ASSERT_TRUE(WriteFlatBase(folder, L"base.vmdk"));
    ASSERT_TRUE(MakeChildDisk(folder, L"base.vmdk", L"mid.vmdk"));
    ASSERT_TRUE(MakeChildDisk(folder, L"mid.vmdk", L"leaf.vmdk"));
  }
};

TEST_F(DiskChainTest, ReadsTheParentOfEngineChildren) {
  ASSERT_TRUE(WriteFlatBase(folder, L"base.vmdk"));
  ASSERT_TRUE(MakeChildDisk(folder, L"base.vmdk", L"same.vmdk"));
  ASSERT_TRUE(MakeChildDisk(folder, L"base.vmdk", L"sub\\deeper\\child.vmdk"));

  std::wstring parent = L"untouched";
  EXPECT_EQ(ReadParentPath(Path(L"base.vmdk"), &parent), kNoParent);
  EXPECT_EQ(parent, L"untouched");
  ASSERT_EQ(ReadParentPath(Path(L"same.vmdk"), &parent), kParentFound);
  EXPECT_EQ(parent, Path(L"base.vmdk"));
  // Its hint climbs two folders ("..\..\base.vmdk"): the result is normalised.
  ASSERT_EQ(ReadParentPath(Path(L"sub\\deeper\\child.vmdk"), &parent), kParentFound);
  EXPECT_EQ(parent, Path(L"base.vmdk"));

  bool isChild = true;
  ASSERT_TRUE(IsChildDisk(Path(L"base.vmdk"), &isChild));
  EXPECT_FALSE(isChild);
  ASSERT_TRUE(IsChildDisk(Path(L"same.vmdk"), &isChild));
  EXPECT_TRUE(isChild);
  bool flat = false;
  ASSERT_TRUE(HasFlatBase(Path(L"sub\\deeper\\child.vmdk"), &flat));
  EXPECT_TRUE(flat) << "the chain ends in the flat base";
}

TEST_F(DiskChainTest, ResolvesEachFormOfHint) {
  ASSERT_TRUE(WriteFlatBase(folder, L"vm\\base.vmdk"));
  const std::string absolute = Narrow(Path(L"vm\\base.vmdk"));
  struct Case {
    const char* what;
    std::wstring child;
    std::string hint;
    std::wstring expected;
  };
  const Case cases[] = {
      {"absolute", L"a\\abs.vmdk", absolute, Path(L"vm\\base.vmdk")},
      {"relative, climbing", L"a\\rel.vmdk", "..\\vm\\base.vmdk", Path(L"vm\\base.vmdk")},
      {"relative with dots", L"vm\\dots.vmdk", ".\\x\\..\\base.vmdk", Path(L"vm\\base.vmdk")},
      // The text is kept as written; only the comparisons ignore case.
      {"other case", L"vm\\case.vmdk", "BASE.VMDK", Path(L"vm\\BASE.VMDK")},
  };
  for (const Case& c : cases) {
    HandChild(c.child, c.hint);
    std::wstring parent;
    ASSERT_EQ(ReadParentPath(Path(c.child), &parent), kParentFound) << c.what;
    EXPECT_EQ(parent, c.expected) << c.what;
  }
}

TEST_F(DiskChainTest, ReadsAUtf8HintAsUtf8) {
  // "親.vmdk" in UTF-8.
  HandChild(L"child.vmdk", "\xE8\xA6\xAA.vmdk", "UTF-8");
  std::wstring parent;
  ASSERT_EQ(ReadParentPath(Path(L"child.vmdk"), &parent), kParentFound);
  EXPECT_EQ(parent, Path(L"\x89AA.vmdk"));
}

TEST_F(DiskChainTest, RefusesWhatIsNoChildDescriptorOrNoPath) {
  folder.WriteFile(L"garbage.vmdk", std::string(4096, '\x7f'));
  folder.WriteFile(L"empty.vmdk", "");
  HandChild(L"wild.vmdk", "base*.vmdk");
  HandChild(L"posix.vmdk", "/var/lib/base.vmdk");
  HandChild(L"blank.vmdk", "");
  HandChild(L"above.vmdk", "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\base.vmdk");
  for (const wchar_t* name : {L"missing.vmdk", L"garbage.vmdk", L"empty.vmdk", L"wild.vmdk",
                              L"posix.vmdk", L"blank.vmdk", L"above.vmdk"}) {
    std::wstring parent = L"untouched";
    EXPECT_EQ(ReadParentPath(Path(name), &parent), kParentReadError) << Narrow(name);
    EXPECT_EQ(parent, L"untouched") << Narrow(name);
  }
  bool flag = false;
  EXPECT_FALSE(IsChildDisk(Path(L"missing.vmdk"), &flag));
  EXPECT_FALSE(IsChildDisk(Path(L"garbage.vmdk"), &flag));
  EXPECT_FALSE(HasFlatBase(Path(L"missing.vmdk"), &flag));
  HandChild(L"orphan.vmdk", "gone.vmdk");
  EXPECT_FALSE(HasFlatBase(Path(L"orphan.vmdk"), &flag)) << "the chain breaks at its parent";
}

TEST_F(DiskChainTest, FindsEveryDiskThatReadsThroughOneThatGoes) {
  MakeThreeLevels();
  const std::wstring base = Path(L"base.vmdk");
  const std::wstring mid = Path(L"mid.vmdk");
  const std::wstring leaf = Path(L"leaf.vmdk");
  struct Case {
    const char* what;
    std::vector<std::wstring> remaining;
    std::vector<std::wstring> going;
    bool found;
    std::wstring disk;
    std::wstring through;
  };
  const Case cases[] = {
      {"the direct parent goes", {leaf}, {mid}, true, leaf, mid},
      {"the grandparent goes", {leaf}, {base}, true, leaf, base},
      {"the first that reaches is named", {base, mid, leaf}, {base}, true, mid, base},
      {"only children go", {base, mid}, {leaf}, false, L"", L""},
      {"a base reads through nothing", {base}, {mid, leaf}, false, L"", L""},
      {"the disk itself is not a link", {mid}, {mid}, false, L"", L""},
      {"nothing goes", {leaf}, {}, false, L"", L""},
  };
  for (const Case& c : cases) {
    const ChainConflict conflict = FindChainThrough(c.remaining, c.going);
    EXPECT_EQ(conflict.found, c.found) << c.what;
    EXPECT_EQ(conflict.disk, c.disk) << c.what;
    EXPECT_EQ(conflict.through, c.through) << c.what;
  }
}

// The faults this check exists for: a child whose hint names the going disk
// in another spelling. Compared as text, none of them matches.
TEST_F(DiskChainTest, SeesThroughOtherSpellingsOfTheGoingDisk) {
  ASSERT_TRUE(WriteFlatBase(folder, L"vm\\base.vmdk"));
  ASSERT_TRUE(MakeChildDisk(folder, L"vm\\base.vmdk", L"vm\\mid.vmdk"));
  HandChild(L"child\\case.vmdk", Narrow(Path(L"VM\\MID.VMDK")));
  std::vector<std::wstring> children = {L"child\\case.vmdk"};
  // A second path to the same folder, where the system gives one.
  std::error_code linked;
  std::filesystem::create_directory_symlink(folder.Native(L"vm"), folder.Native(L"alias"), linked);
  if (!linked) {
    HandChild(L"child\\linked.vmdk", Narrow(Path(L"alias\\mid.vmdk")));
    HandChild(L"child\\deep.vmdk", "..\\alias\\..\\alias\\mid.vmdk");
    children.push_back(L"child\\linked.vmdk");
    children.push_back(L"child\\deep.vmdk");
  }
  const std::vector<std::wstring> going = {Path(L"vm\\mid.vmdk")};
  for (const std::wstring& name : children) {
    std::wstring parent;
    ASSERT_EQ(ReadParentPath(Path(name), &parent), kParentFound) << Narrow(name);
    const ChainConflict conflict = FindChainThrough({Path(name)}, going);
    EXPECT_TRUE(conflict.found) << Narrow(name);
    EXPECT_EQ(conflict.disk, Path(name));
    EXPECT_EQ(conflict.through, going[0]) << "the going disk is named as the caller gave it";
  }
  if (linked) GTEST_SKIP() << "no symbolic link to a folder here: " << linked.message();
  // Through the other spelling the walk goes on to the base as well.
  EXPECT_TRUE(FindChainThrough({Path(L"child\\linked.vmdk")}, {Path(L"vm\\base.vmdk")}).found);
  EXPECT_FALSE(ContainsPathNoCase(going, Path(L"alias\\mid.vmdk")))
      << "the text alone would have let it pass";
}

TEST_F(DiskChainTest, ALoopOfHintsEnds) {
  HandChild(L"a.vmdk", "b.vmdk");
  HandChild(L"b.vmdk", "a.vmdk");
  HandChild(L"self.vmdk", "SELF.vmdk");
  const ChainConflict none =
      FindChainThrough({Path(L"a.vmdk"), Path(L"self.vmdk")}, {Path(L"elsewhere.vmdk")});
  EXPECT_FALSE(none.found);
  EXPECT_TRUE(FindChainThrough({Path(L"a.vmdk")}, {Path(L"b.vmdk")}).found);
}

// A link that is there but cannot be read may still read through a going
// disk: the walk reports it instead of taking it for the end of the chain.
// A link that is not there at all ends the walk.
TEST_F(DiskChainTest, AnUnreadableLinkIsAConflictAndAMissingOneEndsTheWalk) {
  MakeThreeLevels();
  folder.WriteFile(L"mid.vmdk", std::string(1024, '\x7f'));
  const ChainConflict unreadable = FindChainThrough({Path(L"leaf.vmdk")}, {Path(L"base.vmdk")});
  EXPECT_TRUE(unreadable.found);
  EXPECT_TRUE(unreadable.unreadable);
  EXPECT_EQ(unreadable.disk, Path(L"leaf.vmdk"));
  EXPECT_EQ(unreadable.through, Path(L"mid.vmdk"));
  // The link itself going is seen before it would be read.
  const ChainConflict reached = FindChainThrough({Path(L"leaf.vmdk")}, {Path(L"mid.vmdk")});
  EXPECT_TRUE(reached.found);
  EXPECT_FALSE(reached.unreadable);
  // A remaining disk that cannot be read is itself the unknown link.
  const ChainConflict self = FindChainThrough({Path(L"mid.vmdk")}, {Path(L"base.vmdk")});
  EXPECT_TRUE(self.unreadable);
  EXPECT_EQ(self.through, Path(L"mid.vmdk"));

  std::filesystem::remove(folder.Native(L"mid.vmdk"));
  EXPECT_TRUE(FindChainThrough({Path(L"leaf.vmdk")}, {Path(L"MID.vmdk")}).found);
  const ChainConflict missing =
      FindChainThrough({Path(L"leaf.vmdk"), Path(L"nothing.vmdk")}, {Path(L"base.vmdk")});
  EXPECT_FALSE(missing.found);
  EXPECT_FALSE(missing.unreadable);
}

TEST_F(DiskChainTest, ReadsQemuImgChains) {
  if (!QemuImgAvailable()) GTEST_SKIP() << "qemu-img is not installed";
  std::string output;
  const std::string split = "create -q -f vmdk -o subformat=twoGbMaxExtentSparse ";
  ASSERT_EQ(Qemu(split + Quoted(folder.Native(L"base.vmdk")) + " 1M", &output), 0) << output;
  // qemu-img writes the backing name as it is given.
  ASSERT_EQ(Qemu(split + "-b base.vmdk -F vmdk " + Quoted(folder.Native(L"mid.vmdk")), &output), 0)
      << output;
  ASSERT_EQ(Qemu(split + "-b mid.vmdk -F vmdk " + Quoted(folder.Native(L"leaf.vmdk")), &output),
            0)
      << output;
  ASSERT_EQ(Qemu("create -q -f vmdk -b base.vmdk -F vmdk " + Quoted(folder.Native(L"single.vmdk")),
                 &output),
            0)
      << output;
  // qemu-img gives its children the geometry and adapter lines of a base,
  // which this program's descriptor reader refuses for a child; without
  // them the descriptors are a VMware child's.
  for (const wchar_t* name : {L"mid.vmdk", L"leaf.vmdk"}) {
    std::string text = folder.ReadFile(name);
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(at, end - at);
      if (line.rfind("ddb.geometry.", 0) != 0 && line.rfind("ddb.adapterType", 0) != 0) {
        kept += line;
      }
      at = end;
    }
    folder.WriteFile(name, kept);
  }
  std::wstring parent;
  EXPECT_EQ(ReadParentPath(Path(L"single.vmdk"), &parent), kParentReadError)
      << "the embedded descriptor keeps the lines this reader refuses";
  ASSERT_EQ(ReadParentPath(Path(L"leaf.vmdk"), &parent), kParentFound);
  EXPECT_EQ(parent, Path(L"mid.vmdk"));
  bool flat = true;
  ASSERT_TRUE(HasFlatBase(Path(L"leaf.vmdk"), &flat));
  EXPECT_FALSE(flat) << "qemu-img makes sparse bases";
  const ChainConflict conflict = FindChainThrough({Path(L"leaf.vmdk")}, {Path(L"base.vmdk")});
  EXPECT_TRUE(conflict.found);
  EXPECT_EQ(conflict.disk, Path(L"leaf.vmdk"));
  EXPECT_FALSE(FindChainThrough({Path(L"base.vmdk")}, {Path(L"mid.vmdk")}).found);
}

TEST(NodeDiskPathsTest, MakesEveryEntryAbsoluteInOrder) {
  CQVTNode node;
  node.directory = L"Z:\\vms\\child";
  node.hardDiskList = {L"disk.vmdk", L"", L"..\\base\\other.vmdk", L"Z:\\elsewhere\\x.vmdk",
                       L"..\\..\\..\\..\\too-high.vmdk"};
  EXPECT_EQ(NodeDiskPaths(node),
            (std::vector<std::wstring>{L"Z:\\vms\\child\\disk.vmdk", L"Z:\\vms\\base\\other.vmdk",
                                       L"Z:\\elsewhere\\x.vmdk"}));
  EXPECT_TRUE(ContainsPathNoCase(NodeDiskPaths(node), L"z:\\VMS\\base\\OTHER.vmdk"));
  EXPECT_FALSE(ContainsPathNoCase(NodeDiskPaths(node), L"Z:\\vms\\base\\other.vmdk2"));
}

}  // namespace
}  // namespace qvt::test
