// A child's configuration rewritten from its parent's: where its disks and
// saved state are named, what is emptied, and that everything else is
// carried through as it was.
#include <gtest/gtest.h>

#include "SparseTestKit.h"
#include "VmcPaths.h"

#include "VmcChild.h"
#include "VmcElements.h"
#include "VmcFile.h"
#include "VmcKit.h"

namespace qvt::test {
namespace {

using tinyxml2::XMLElement;

// Each test gets a temporary folder with a parent folder "p" and a child folder "c". parentFolder
// and childFolder hold their Windows spellings, which are what the configuration texts carry,
// while Native names are used to create the folders on the host.
class ChildVmcTest : public testing::Test {
 protected:
  TempFolder folder;
  std::wstring parentFolder;
  std::wstring childFolder;

  void SetUp() override {
    std::filesystem::create_directory(folder.Native(L"p"));
    std::filesystem::create_directory(folder.Native(L"c"));
    parentFolder = folder.Windows(L"p");
    childFolder = folder.Windows(L"c");
  }

  // Writes each named file with placeholder bytes so that disk exists, then writes the
  // configuration as p\base.vmc and returns its path. A file left out of the list stays missing,
  // which is how a test makes an unresolved disk.
  std::wstring WriteParent(const VmcMachine& machine,
                           const std::vector<std::wstring>& files) {
    for (const std::wstring& f : files) folder.WriteFile(L"p\\" + f, "data");
    return WriteVmc(folder, L"p\\base.vmc", machine);
  }

  // parentDisks and childDisks pair up by index: the child's disk replaces the parent entry at the
  // same index. The output always goes to c\child.vmc. The result is parsed into child only on
  // success, so after a failure child keeps whatever it held. bytes receives made, which starts
  // empty, whatever the result.
  VmcChildError Make(const std::wstring& source, const std::vector<std::wstring>& parentDisks,
                     const std::vector<std::wstring>& childDisks, const std::wstring& savedState,
                     tinyxml2::XMLDocument* child, std::string* bytes = nullptr) {
    std::string made;
    const VmcChildError error = MakeChildVmc(source, childFolder + L"\\child.vmc", parentDisks,
                                             childDisks, savedState, &made);
    if (error == VmcChildError::kNone) {
      // EXPECT rather than ASSERT, because this helper returns a value; the caller still asserts
      // on the returned error.
      EXPECT_TRUE(ParseVmcBytes(made, child));
    }
    if (bytes != nullptr) *bytes = made;
    return error;
  }

  static std::vector<XMLElement*> Disks(tinyxml2::XMLDocument* document) {
    return HardDiskLocations(FindIdeAdapter(document));
  }
  static std::wstring Member(XMLElement* location, const char* pair, const char* member) {
    XMLElement* p = location->FirstChildElement(pair);
    return p == nullptr ? L"<none>" : ElementText(p->FirstChildElement(member));
  }
};

TEST_F(ChildVmcTest, DisksNamedInTheChildFolderAndUndoEmptied) {
  VmcMachine machine = MachineWithDisks(parentFolder, {L"a.vhd", L"b.vhd"});
  machine.controllers[0].drives[0].undo = VmcPathPair{parentFolder + L"\\a.vud", L".\\a.vud"};
  const std::wstring source = WriteParent(machine, {L"a.vhd", L"a.vud", L"b.vhd"});

  tinyxml2::XMLDocument child;
  ASSERT_EQ(Make(source, {L".\\a.vud", L".\\b.vhd"}, {L".\\a_1.vhd", L".\\b_1.vhd"}, L"", &child),
            VmcChildError::kNone);
  const std::vector<XMLElement*> disks = Disks(&child);
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(Member(disks[0], "pathname", "relative"), L".\\a_1.vhd");
  EXPECT_EQ(Member(disks[0], "pathname", "absolute"), childFolder + L"\\a_1.vhd");
  EXPECT_EQ(Member(disks[0], "undo_pathname", "relative"), L"");
  EXPECT_EQ(Member(disks[0], "undo_pathname", "absolute"), L"");
  // The emptied members stay, with their attributes.
  EXPECT_STREQ(disks[0]->FirstChildElement("undo_pathname")->FirstChildElement("relative")
                   ->Attribute("type"), "string");
  EXPECT_EQ(Member(disks[1], "pathname", "relative"), L".\\b_1.vhd");
  EXPECT_EQ(Member(disks[1], "pathname", "absolute"), childFolder + L"\\b_1.vhd");
}

// The parent entry has only an absolute member and is listed by that absolute path; the child
// gains both members.
TEST_F(ChildVmcTest, AbsoluteOnlyParentGetsBothMembersInTheChild) {
  VmcMachine machine;
  VmcDrive drive;
  drive.pathname = VmcPathPair{parentFolder + L"\\a.vhd", std::nullopt};
  machine.controllers = {VmcController{"0", {drive}}};
  const std::wstring source = WriteParent(machine, {L"a.vhd"});
  tinyxml2::XMLDocument child;
  ASSERT_EQ(Make(source, {parentFolder + L"\\a.vhd"}, {L".\\a_1.vhd"}, L"", &child),
            VmcChildError::kNone);
  const std::vector<XMLElement*> disks = Disks(&child);
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(Member(disks[0], "pathname", "relative"), L".\\a_1.vhd");
  EXPECT_EQ(Member(disks[0], "pathname", "absolute"), childFolder + L"\\a_1.vhd");
}

// A drive with only an undo pair still gets a full pathname pair in the child, and its undo texts
// are emptied.
TEST_F(ChildVmcTest, DiskNamedOnlyByItsUndoPairGetsAPathname) {
  VmcMachine machine;
  VmcDrive drive;
  drive.undo = VmcPathPair{parentFolder + L"\\a.vud", L".\\a.vud"};
  machine.controllers = {VmcController{"0", {drive}}};
  const std::wstring source = WriteParent(machine, {L"a.vud"});
  tinyxml2::XMLDocument child;
  ASSERT_EQ(Make(source, {L".\\a.vud"}, {L".\\a_1.vhd"}, L"", &child), VmcChildError::kNone);
  const std::vector<XMLElement*> disks = Disks(&child);
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(Member(disks[0], "undo_pathname", "relative"), L"");
  EXPECT_EQ(Member(disks[0], "pathname", "relative"), L".\\a_1.vhd");
  EXPECT_EQ(Member(disks[0], "pathname", "absolute"), childFolder + L"\\a_1.vhd");
}

// Only a.vhd is listed. s.vhd, at location "1", and gone.vhd, whose file is never written, must
// come through with their parent-folder texts unchanged.
TEST_F(ChildVmcTest, PositionOneAndUnresolvedDisksLeftAsTheyWere) {
  VmcMachine machine = MachineWithDisks(parentFolder, {L"a.vhd"});
  VmcDrive second;
  second.location = "1";
  second.pathname = VmcPathPair{parentFolder + L"\\s.vhd", L".\\s.vhd"};
  VmcDrive gone;
  gone.pathname = VmcPathPair{parentFolder + L"\\gone.vhd", L".\\gone.vhd"};
  machine.controllers[0].drives.push_back(second);
  machine.controllers[1].drives.push_back(gone);
  const std::wstring source = WriteParent(machine, {L"a.vhd", L"s.vhd"});
  tinyxml2::XMLDocument child;
  ASSERT_EQ(Make(source, {L".\\a.vhd"}, {L".\\a_1.vhd"}, L"", &child), VmcChildError::kNone);
  XMLElement* controller = FindIdeAdapter(&child)->FirstChildElement("ide_controller");
  // The second location element under the first controller is the drive at location "1".
  XMLElement* untouched = controller->FirstChildElement("location")->NextSiblingElement("location");
  EXPECT_EQ(Member(untouched, "pathname", "relative"), L".\\s.vhd");
  EXPECT_EQ(Member(untouched, "pathname", "absolute"), parentFolder + L"\\s.vhd");
  // gone.vhd sits on the second controller; its file does not exist, so its entry is carried
  // through as it was.
  XMLElement* unresolved = controller->NextSiblingElement("ide_controller")->FirstChildElement("location");
  EXPECT_EQ(Member(unresolved, "pathname", "relative"), L".\\gone.vhd");
}

TEST_F(ChildVmcTest, RefusesADiskNotInTheParentsList) {
  const std::wstring source = WriteParent(MachineWithDisks(parentFolder, {L"a.vhd", L"b.vhd"}),
                                          {L"a.vhd", L"b.vhd"});
  tinyxml2::XMLDocument child;
  // Exact comparison: another spelling of the same file is not the entry.
  EXPECT_EQ(Make(source, {L".\\a.vhd", L".\\B.vhd"}, {L".\\a1.vhd", L".\\b1.vhd"}, L"", &child),
            VmcChildError::kDiskNotListed);
  // Here the parent's b.vhd, which exists on disk, is absent from the given list, and that is
  // refused as well.
  EXPECT_EQ(Make(source, {L".\\a.vhd"}, {L".\\a1.vhd"}, L"", &child),
            VmcChildError::kDiskNotListed);
}

TEST_F(ChildVmcTest, StructuralFailures) {
  // Each case rewrites the same p\base.vmc, so every Make reads the machine set up just before it.
  VmcMachine noAdapter = MachineWithDisks(parentFolder, {});
  noAdapter.ideAdapter = false;
  tinyxml2::XMLDocument child;
  EXPECT_EQ(Make(WriteParent(noAdapter, {}), {}, {}, L"", &child), VmcChildError::kNoIdeAdapter);
  // A saved state to name needs both members of the saved state's path.
  VmcMachine noState = MachineWithDisks(parentFolder, {});
  // The saved-state path itself is never used; the parent has nothing to put it in, so the call
  // fails first.
  const std::wstring state = childFolder + L"\\base.vsv";
  EXPECT_EQ(Make(WriteParent(noState, {}), {}, {}, state, &child),
            VmcChildError::kNoSavedStatePath);
  // An empty absolute member and no relative member is refused in the same way as having no
  // saved-state path at all.
  noState.savedState = VmcPathPair{L"", std::nullopt};
  EXPECT_EQ(Make(WriteParent(noState, {}), {}, {}, state, &child),
            VmcChildError::kNoSavedStatePath);
  // p\missing.vmc is never written, so reading the source fails.
  EXPECT_EQ(Make(folder.Windows(L"p\\missing.vmc"), {}, {}, L"", &child), VmcChildError::kRead);
}

// A 600-character saved-state name overruns the working limit. The result must be kNoMemory rather
// than a thrown exception, and the output string must not be written.
TEST_F(ChildVmcTest, PathPastTheWorkingLimitIsOutOfMemoryNotAnException) {
  VmcMachine machine = MachineWithDisks(parentFolder, {L"a.vhd"});
  machine.savedState = VmcPathPair{parentFolder + L"\\base.vsv", L".\\base.vsv"};
  const std::wstring source = WriteParent(machine, {L"a.vhd", L"base.vsv"});
  std::string bytes = "untouched";
  const std::wstring state = childFolder + L"\\" + std::wstring(600, L's') + L".vsv";
  EXPECT_EQ(MakeChildVmc(source, childFolder + L"\\child.vmc", {L".\\a.vhd"}, {L".\\a1.vhd"},
                         state, &bytes),
            VmcChildError::kNoMemory);
  // bytes began as "untouched", so this shows a failed call leaves the output as it was.
  EXPECT_EQ(bytes, "untouched");
}

// name becomes the suffix of the instantiated test's name; state is relative to the temporary
// folder and turned into a Windows path there.
struct SavedStateCase {
  const char* name;
  std::wstring state;     // below the temp folder
  std::wstring relative;  // expected in the child
};

// Paths at or below the child folder get a ".\" prefix, even a one-letter name. A path above the
// child folder starts with "..\" and gets no prefix.
const SavedStateCase kSavedStateCases[] = {
    {"BesideTheConfiguration", L"c\\base_1.vsv", L".\\base_1.vsv"},
    {"ShortNameStillPrefixed", L"c\\s", L".\\s"},
    {"InASubfolder", L"c\\state\\base.vsv", L".\\state\\base.vsv"},
    {"UpwardsNotPrefixed", L"p\\base.vsv", L"..\\p\\base.vsv"},
};

// Inherits ChildVmcTest, so its SetUp creates p and c before each case.
class ChildSavedStateTest : public ChildVmcTest,
                            public testing::WithParamInterface<SavedStateCase> {};

// The absolute member stores the given path as it is; the relative member is computed from the
// folder of child.vmc.
TEST_P(ChildSavedStateTest, NamedRelativeToTheChildFolder) {
  VmcMachine machine = MachineWithDisks(parentFolder, {L"a.vhd"});
  machine.savedState = VmcPathPair{parentFolder + L"\\base.vsv", L".\\base.vsv"};
  const std::wstring source = WriteParent(machine, {L"a.vhd", L"base.vsv"});
  tinyxml2::XMLDocument child;
  const std::wstring state = folder.Windows(GetParam().state);
  ASSERT_EQ(Make(source, {L".\\a.vhd"}, {L".\\a1.vhd"}, state, &child), VmcChildError::kNone);
  XMLElement* path = FindSavedStatePath(&child);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(ElementText(path->FirstChildElement("relative")), GetParam().relative);
  EXPECT_EQ(ElementText(path->FirstChildElement("absolute")), state);
}

// The name generator uses each case's name, so a failing case shows as, for example,
// .../UpwardsNotPrefixed.
INSTANTIATE_TEST_SUITE_P(Cases, ChildSavedStateTest, testing::ValuesIn(kSavedStateCases),
                         [](const testing::TestParamInfo<SavedStateCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

// The parent carries a prolog, non-ASCII text, a comment holding a character beyond the BMP,
// CDATA, entity references and an extra per-drive element. The child must match the parent byte
// for byte except for the two disk texts.
TEST_F(ChildVmcTest, EverythingElseCarriedThroughByteForByte) {
  VmcMachine machine = MachineWithDisks(parentFolder, {L"a.vhd"});
  machine.prolog = "<!DOCTYPE preferences>\r\n<!-- written by hand -->\r\n";
  machine.extraPreferences =
      "\t<vendor_note lang=\"ja\" note='say \"hi\"'>仮想マシン &amp; &lt;設定&gt;</vendor_note>\r\n"
      "\t<!-- 𠮷 keeps its pair -->\r\n";
  machine.extraHardware =
      "\t\t<unknown_device a=\"1\" b=\"&amp;&lt;\"><![CDATA[raw <text> & more]]></unknown_device>\r\n";
  machine.controllers[0].drives[0].extra = "\t\t\t\t\t\t<note type=\"string\">keep</note>\r\n";
  const std::wstring source = WriteParent(machine, {L"a.vhd"});

  tinyxml2::XMLDocument child;
  std::string bytes;
  ASSERT_EQ(Make(source, {L".\\a.vhd"}, {L".\\a_1.vhd"}, L"", &child, &bytes),
            VmcChildError::kNone);
  // The child's file is the parent's with only the disk texts replaced.
  std::string expected = VmcText(machine);
  // Replaces the first occurrence only; if the text is missing, the assertion message shows what
  // was searched for.
  const auto replace = [&expected](const std::string& from, const std::string& to) {
    const std::size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  // The absolute text is matched with its closing tag, so only the pathname member of disk a is
  // replaced.
  replace(Utf8Of(parentFolder) + "\\a.vhd</absolute>", Utf8Of(childFolder) + "\\a_1.vhd</absolute>");
  replace(".\\a.vhd</relative>", ".\\a_1.vhd</relative>");
  // VmcBytes encodes the edited text the way the files are written, so the comparison covers the
  // encoding too, not only the markup.
  EXPECT_EQ(bytes, VmcBytes(expected));
}

// Names with markup characters, in a folder with one: the child's file is
// well-formed for another reader, holds the same values, and names disks
// that the program finds again.
TEST(ChildVmcEscapeTest, MarkupCharactersInPathsSurviveTheRewrite) {
  // The folder names and the disk name contain "&" and "'", which must be escaped in the markup
  // and restored on reading.
  TempFolder folder;
  std::filesystem::create_directory(folder.Native(L"R&D's"));
  std::filesystem::create_directory(folder.Native(L"c&d"));
  const std::wstring parentFolder = folder.Windows(L"R&D's");
  const std::wstring childFolder = folder.Windows(L"c&d");
  const std::wstring disk = L"a&b'c.vhd";
  VmcMachine machine = MachineWithDisks(parentFolder, {disk});
  machine.extraPreferences = "\t<note a=\"&amp;&lt;&gt;&quot;'\">&lt;&amp;&gt;</note>\r\n";
  folder.WriteFile(L"R&D's\\" + disk, "vhd");
  const std::wstring source = WriteVmc(folder, L"R&D's\\base.vmc", machine);

  std::string bytes;
  ASSERT_EQ(MakeChildVmc(source, childFolder + L"\\child.vmc", {L".\\" + disk},
                         {L".\\a&b'c_1.vhd"}, L"", &bytes),
            VmcChildError::kNone);
  // The child's bytes are written out and its renamed disk is created, so ReadVmcDiskList can
  // resolve the entry and return its relative name.
  const std::wstring child = folder.WriteFile(L"c&d\\child.vmc", bytes);
  folder.WriteFile(L"c&d\\a&b'c_1.vhd", "vhd");
  std::vector<std::wstring> disks;
  ASSERT_TRUE(ReadVmcDiskList(child, &disks));
  EXPECT_EQ(disks, std::vector<std::wstring>{L".\\a&b'c_1.vhd"});

  // The skip comes after the in-program checks, so those still count when xmllint is absent.
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xmllint is not installed";
  }
  // The native path contains "&" and "'", so it is quoted for the shell.
  const std::string file = Quote(folder.Native(L"c&d\\child.vmc").string());
  // stderr is merged into out, so a failed xmllint run shows its message. xmllint's string output
  // ends in a newline, hence the "\n" in each expected value.
  const auto xpath = [&file](const std::string& expression) {
    std::string out;
    EXPECT_EQ(test::Run("xmllint --xpath '" + expression + "' " + file + " 2>&1", &out), 0) << out;
    return out;
  };
  // The attribute was written with the references &amp;&lt;&gt;&quot; and must come back as these
  // five characters.
  EXPECT_EQ(xpath("string(//note/@a)"), "&<>\"'\n");
  EXPECT_EQ(xpath("string(//note)"), "<&>\n");
  EXPECT_EQ(xpath("string(//location/pathname/absolute)"),
            Utf8Of(childFolder) + "\\a&b'c_1.vhd\n");
}

}  // namespace
}  // namespace qvt::test
