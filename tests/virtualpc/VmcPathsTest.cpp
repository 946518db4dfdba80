// The disks a new document lists from a .vmc and the saved state a child
// copies: which positions count, which member of a pair names the file, and
// the text that is listed.
#include <gtest/gtest.h>

#include <functional>

#include "VmcKit.h"
#include "VmcPaths.h"

namespace qvt::test {
namespace {

// files are created in the folder before the .vmc is read. machine and expected both receive the
// folder's Windows path, so absolute texts can be built inside it.
struct DiskListCase {
  const char* name;
  std::vector<std::wstring> files;  // made in the folder before reading
  std::function<VmcMachine(const std::wstring& folder)> machine;
  std::function<std::vector<std::wstring>(const std::wstring& folder)> expected;
};

// Builds a drive with VmcDrive's defaults, location "0" and drive type "1", plus a pathname pair;
// either member may be absent.
VmcDrive Disk(std::optional<std::wstring> absolute, std::optional<std::wstring> relative) {
  VmcDrive drive;
  drive.pathname = VmcPathPair{std::move(absolute), std::move(relative)};
  return drive;
}

VmcMachine OneController(std::vector<VmcDrive> drives) {
  VmcMachine machine;
  machine.controllers = {VmcController{"0", std::move(drives)}};
  return machine;
}

// A file inside the folder, with the folders it lies in.
void MakeFile(const TempFolder& folder, const std::wstring& name) {
  // Creating the parent folders lets an entry such as "sub\\keep" make a folder that "sub\\..\\"
  // path texts can pass through.
  std::filesystem::create_directories(folder.Native(name).parent_path());
  folder.WriteFile(name, "data");
}

// Each case names the files that exist and the expected listed texts. A relative member is listed
// when it names a file, and the absolute member only as a fallback. Texts are kept as stored, not
// canonicalised.
const DiskListCase kDiskListCases[] = {
    {"DocumentOrderAcrossControllers",
     {L"a.vhd", L"b.vhd", L"c.vhd"},
     [](const std::wstring& f) { return MachineWithDisks(f, {L"a.vhd", L"b.vhd", L"c.vhd"}); },
     [](const std::wstring&) {
       // MachineWithDisks puts a and c on controller 0 and b on controller 1, so document order
       // gives a, c, b.
       return std::vector<std::wstring>{L".\\a.vhd", L".\\c.vhd", L".\\b.vhd"};
     }},
    {"SecondPositionCdRomAndNoIdIgnored",
     {L"a.vhd", L"b.vhd", L"cd.iso", L"n.vhd"},
     [](const std::wstring& f) {
       // Only a is expected. The location "1" drive, the drive-type "2" drive, and the drive whose
       // location has no id are all skipped, even though their files exist.
       VmcDrive second = Disk(f + L"\\b.vhd", L".\\b.vhd");
       second.location = "1";
       VmcDrive cd = Disk(f + L"\\cd.iso", L".\\cd.iso");
       cd.driveType = "2";
       VmcDrive noId = Disk(f + L"\\n.vhd", L".\\n.vhd");
       noId.location = "";
       VmcMachine m = OneController({Disk(f + L"\\a.vhd", L".\\a.vhd"), second, noId});
       m.controllers.push_back(VmcController{"1", {cd}});
       return m;
     },
     [](const std::wstring&) { return std::vector<std::wstring>{L".\\a.vhd"}; }},
    {"UndoDiskListedInsteadOfItsBase",
     {L"a.vhd", L"a_undo.vud"},
     [](const std::wstring& f) {
       // The undo's relative member names an existing file, so the undo disk is listed in place of
       // its base.
       VmcDrive d = Disk(f + L"\\a.vhd", L".\\a.vhd");
       d.undo = VmcPathPair{f + L"\\a_undo.vud", L".\\a_undo.vud"};
       return OneController({d});
     },
     [](const std::wstring&) { return std::vector<std::wstring>{L".\\a_undo.vud"}; }},
    {"UndoThatNamesNothingFallsBackToTheBase",
     {L"a.vhd"},
     [](const std::wstring& f) {
       VmcDrive d = Disk(f + L"\\a.vhd", L".\\a.vhd");
       // gone.vud is never created, so the undo names nothing and the base's relative text is
       // listed.
       d.undo = VmcPathPair{f + L"\\gone.vud", L".\\gone.vud"};
       return OneController({d});
     },
     [](const std::wstring&) { return std::vector<std::wstring>{L".\\a.vhd"}; }},
    {"AbsoluteOnlyListsTheAbsoluteTextAsStored",
     {L"a.vhd", L"sub\\keep"},
     [](const std::wstring& f) { return OneController({Disk(f + L"\\sub\\..\\a.vhd", std::nullopt)}); },
     [](const std::wstring& f) { return std::vector<std::wstring>{f + L"\\sub\\..\\a.vhd"}; }},
    {"RelativeNamingNothingFallsBackToAbsolute",
     {L"a.vhd"},
     [](const std::wstring& f) { return OneController({Disk(f + L"\\a.vhd", L".\\moved.vhd")}); },
     [](const std::wstring& f) { return std::vector<std::wstring>{f + L"\\a.vhd"}; }},
    {"EmptyRelativeFallsBackToAbsolute",
     {L"a.vhd"},
     [](const std::wstring& f) { return OneController({Disk(f + L"\\a.vhd", L"")}); },
     [](const std::wstring& f) { return std::vector<std::wstring>{f + L"\\a.vhd"}; }},
    {"RelativeTextKeptAsStored",
     {L"a.vhd", L"sub\\keep"},
     [](const std::wstring& f) { return OneController({Disk(f + L"\\x.vhd", L"sub\\..\\a.vhd")}); },
     [](const std::wstring&) { return std::vector<std::wstring>{L"sub\\..\\a.vhd"}; }},
    {"NothingResolvingIsNotListed",
     {L"b.vhd"},
     [](const std::wstring& f) {
       // a.vhd is never created, so only b.vhd is listed.
       return OneController({Disk(f + L"\\a.vhd", L".\\a.vhd"), Disk(f + L"\\b.vhd", L".\\b.vhd")});
     },
     [](const std::wstring&) { return std::vector<std::wstring>{L".\\b.vhd"}; }},
    {"InvalidAbsolutePathIsNotTried",
     {},
     [](const std::wstring& f) { return OneController({Disk(f + L"\\a?.vhd", std::nullopt)}); },
     [](const std::wstring&) { return std::vector<std::wstring>{}; }},
    {"NoControllersGivesAnEmptyList",
     {},
     [](const std::wstring&) { return VmcMachine{}; },
     [](const std::wstring&) { return std::vector<std::wstring>{}; }},
};

class DiskListTest : public testing::TestWithParam<DiskListCase> {};

// The list starts with "kept", which shows that ReadVmcDiskList appends to the list instead of
// replacing it.
TEST_P(DiskListTest, ListsTheResolvedTextOfEveryHardDisk) {
  TempFolder folder;
  for (const std::wstring& file : GetParam().files) MakeFile(folder, file);
  const std::wstring vmc = WriteVmc(folder, L"base.vmc", GetParam().machine(folder.Windows()));
  std::vector<std::wstring> disks{L"kept"};
  ASSERT_TRUE(ReadVmcDiskList(vmc, &disks));
  std::vector<std::wstring> expected{L"kept"};
  for (const std::wstring& d : GetParam().expected(folder.Windows())) expected.push_back(d);
  EXPECT_EQ(disks, expected);
}

// Each instance is named after the case's name field, so a failure shows which rule broke.
INSTANTIATE_TEST_SUITE_P(Cases, DiskListTest, testing::ValuesIn(kDiskListCases),
                         [](const testing::TestParamInfo<DiskListCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

// Without <ide_adapter> the read returns false, and so does a missing file. In both cases the list
// keeps only "kept".
TEST(DiskListFailureTest, RefusedWithoutAnIdeAdapterAndLeavesTheListAlone) {
  TempFolder folder;
  VmcMachine machine = MachineWithDisks(folder.Windows(), {L"a.vhd"});
  machine.ideAdapter = false;
  folder.WriteFile(L"a.vhd", "vhd");
  const std::wstring vmc = WriteVmc(folder, L"base.vmc", machine);
  std::vector<std::wstring> disks{L"kept"};
  EXPECT_FALSE(ReadVmcDiskList(vmc, &disks));
  EXPECT_FALSE(ReadVmcDiskList(folder.Windows(L"missing.vmc"), &disks));
  EXPECT_EQ(disks, std::vector<std::wstring>{L"kept"});
}

// expected is a name inside the folder; the test turns it into a full Windows path, while an empty
// value expects an empty result.
struct SavedStateCase {
  const char* name;
  std::vector<std::wstring> files;
  std::function<std::optional<VmcPathPair>(const std::wstring& folder)> pair;
  std::wstring expected;  // inside the folder; empty: none
};

// Unlike disks, the saved state comes back as a full, canonical path. The relative member is
// preferred when it names a file and the absolute member is the fallback. Nothing existing, empty
// members or no element all give an empty path.
const SavedStateCase kSavedStateCases[] = {
    {"RelativeMadeFull", {L"base.vsv"},
     [](const std::wstring& f) { return VmcPathPair{f + L"\\other.vsv", L".\\base.vsv"}; },
     L"base.vsv"},
    {"RelativeThroughASubfolderMadeCanonical", {L"base.vsv", L"sub\\keep"},
     [](const std::wstring&) { return VmcPathPair{std::nullopt, L".\\sub\\..\\base.vsv"}; },
     L"base.vsv"},
    {"AbsoluteWhenRelativeNamesNothing", {L"base.vsv"},
     [](const std::wstring& f) { return VmcPathPair{f + L"\\base.vsv", L".\\moved.vsv"}; },
     L"base.vsv"},
    {"NothingResolvingIsNoSavedState", {},
     [](const std::wstring& f) { return VmcPathPair{f + L"\\base.vsv", L".\\base.vsv"}; },
     L""},
    {"EmptyMembersAreNoSavedState", {L"base.vsv"},
     [](const std::wstring&) { return VmcPathPair{L"", L""}; }, L""},
    {"NoSavedStateElement", {L"base.vsv"},
     [](const std::wstring&) { return std::optional<VmcPathPair>(); }, L""},
};

class SavedStateTest : public testing::TestWithParam<SavedStateCase> {};

TEST_P(SavedStateTest, GivesTheFullPathOfAnExistingSavedState) {
  TempFolder folder;
  for (const std::wstring& file : GetParam().files) MakeFile(folder, file);
  // With no disk names, both controllers are printed as empty elements, so only the saved state
  // varies between cases.
  VmcMachine machine = MachineWithDisks(folder.Windows(), {});
  machine.savedState = GetParam().pair(folder.Windows());
  const std::wstring vmc = WriteVmc(folder, L"base.vmc", machine);
  // Starting from "stale" shows that the output is overwritten. ASSERT_TRUE shows that an empty
  // result still counts as success.
  std::wstring state = L"stale";
  ASSERT_TRUE(ReadSavedStatePath(vmc, &state));
  EXPECT_EQ(state, GetParam().expected.empty() ? L"" : folder.Windows(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, SavedStateTest, testing::ValuesIn(kSavedStateCases),
                         [](const testing::TestParamInfo<SavedStateCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

// plain.vmc holds plain bytes without FF FE. Both it and a missing file make ReadSavedStatePath
// return false.
TEST(SavedStateFailureTest, AFileThatDoesNotReadFails) {
  TempFolder folder;
  folder.WriteFile(L"plain.vmc", "<preferences/>");
  std::wstring state;
  EXPECT_FALSE(ReadSavedStatePath(folder.Windows(L"plain.vmc"), &state));
  EXPECT_FALSE(ReadSavedStatePath(folder.Windows(L"missing.vmc"), &state));
}

}  // namespace
}  // namespace qvt::test
