// The disks that current VMware products write: NVMe, ESX device types,
// SCSI and SATA units of two digits, keys in any case. A child's
// configuration must name a new disk for every one of them, or be refused;
// it must never be left naming a disk of its parent.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "TextForms.h"
#include "VmxChildWriter.h"
#include "VmxDiskList.h"
#include "VmxEmbedded.h"
#include "VmxFixtures.h"
#include "VmxTestKit.h"

namespace qvt {
namespace {

using Names = std::vector<std::wstring>;
using Lines = std::vector<std::string>;

// Builds the new names "child0.vmdk", "child1.vmdk", and so on, one for each slot. Slot i gets
// "child" + i, which is why every expected fileName line in KindsCases names childN for the Nth
// listed disk. For example, a count of 3 gives child0 to child2.
Names ChildNames(std::size_t count) {
  Names names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(L"child" + std::to_wstring(i) + L".vmdk");
  return names;
}

// Lowers one byte at a time. The cast to unsigned char keeps bytes of 0x80 and above from reaching
// std::tolower as negative values, which would be undefined behaviour.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Copies each wide character into one char. The result is only meaningful for ASCII text, which
// all the parent disk names in KindsCases are.
std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

// Every quoted text of the configuration, in lower case: what the child
// could still be pointing at.
std::vector<std::string> QuotedValues(const std::string& text) {
  // Collects values by pairing quotes in order: the 1st with the 2nd, the 3rd with the 4th, and so
  // on. Quotes inside a trailing # comment are collected too. For example, `scsi0:0.fileName =
  // "Child0.vmdk"` yields "child0.vmdk".
  std::vector<std::string> values;
  for (const std::string& line : test::SplitConfigLines(text)) {
    // The search for the next opening quote starts just past the closing one, so a value is never
    // used as the opening of the next pair.
    for (std::size_t open = line.find('"'); open != std::string::npos;) {
      const std::size_t close = line.find('"', open + 1);
      // An unmatched opening quote ends the scan of that line; the text after it is not collected.
      if (close == std::string::npos) break;
      values.push_back(Lower(line.substr(open + 1, close - open - 1)));
      open = line.find('"', close + 1);
    }
  }
  return values;
}

// Fails the test for every parent disk the configuration still names,
// except those in `shared` (independent disks, left as they are on purpose).
void ExpectNoParentDisk(const std::string& text, const Names& parentDisks, const Names& shared,
                        const std::string& what) {
  // The match is case-insensitive but must cover a whole quoted value. So "Debian 12.vmdk" is
  // caught by a value "debian 12.vmdk", but not by a longer path that merely ends in it.
  for (const std::wstring& disk : parentDisks) {
    bool isShared = false;
    // Shared names are compared exactly, with case, against the parent's list, as KindsCase writes
    // them.
    for (const std::wstring& s : shared) isShared = isShared || s == disk;
    if (isShared) continue;
    for (const std::string& value : QuotedValues(text)) {
      // One expectation per value, so every leftover occurrence is reported, not just the first
      // one.
      EXPECT_NE(value, Lower(Narrow(disk))) << what << ": still names the parent's disk";
    }
  }
}

// One line of the expected child, given as the full text that replaces the fixture's line.
struct Change {
  std::size_t line;  // from 1, as an editor counts
  std::string text;
};

// One fixture with everything the tests expect of it. disks and withIndependent are in slot order,
// as ReadVmxDiskList returns them. adapters is compared as is with what WriteChildVmx fills in,
// and holds one entry per entry of disks. changes lists only the lines its fixture has: two cases
// have no suspend line to change.
struct KindsCase {
  const char* file;
  Names disks;  // without independent disks
  Names withIndependent;
  Names shared;  // names the child keeps without independent disks
  std::vector<std::int32_t> adapters;
  std::vector<Change> changes;  // a child with every disk, nvram and suspend renamed
};

// The exact lines a child gets when AChildNamesANewDiskForEveryDiskOfItsParent passes
// "child.nvram" and "child.vmss". TheSuspendFilesCopyNamesANewDiskForEveryDisk also compares
// against kSuspend to drop that change.
const std::string kNvram = "nvram = \"child.nvram\"";
const std::string kSuspend = "checkpoint.vmState = \"child.vmss\"";

std::vector<KindsCase> KindsCases() {
  return {
      {"workstation17-nvme.vmx",
       {L"Windows 11 x64.vmdk", L"Windows 11 x64-0.vmdk"},
       {L"Windows 11 x64.vmdk", L"Windows 11 x64-0.vmdk"},
       {},
       {-1, -1},
       {{10, kNvram},
        {29, "nvme0:0.fileName = \"child0.vmdk\""},
        {31, "nvme0:1.fileName = \"child1.vmdk\""},
        {65, kSuspend}}},
      {"esxi7-scsi-hardDisk.vmx",
       {L"db01.vmdk", L"db01_1.vmdk", L"db01_2.vmdk", L"db01_3.vmdk", L"db01_4.vmdk",
        L"db01_5.vmdk"},
       {L"db01.vmdk", L"db01_1.vmdk", L"db01_2.vmdk", L"db01_3.vmdk", L"db01_4.vmdk",
        L"db01_5.vmdk"},
       {},
       {2, 2, 2, 2, 2, 2},
       {{22, "scsi0:0.fileName = \"child0.vmdk\""},
        {27, "scsi0:1.fileName = \"child1.vmdk\""},
        {34, "scsi1:0.fileName = \"child2.vmdk\""},
        {39, "scsi1:2.fileName = \"child3.vmdk\""},
        {42, "scsi1:10.fileName = \"child4.vmdk\""},
        {46, "scsi1:15.fileName = \"child5.vmdk\""},
        {67, kNvram}}},
      {"workstation17-sata-units.vmx",
       {L"Rocky Linux 9.vmdk", L"Rocky Linux 9-0.vmdk", L"Rocky Linux 9-1.vmdk",
        L"Rocky Linux 9-2.vmdk", L"Rocky Linux 9-3.vmdk"},
       {L"Rocky Linux 9.vmdk", L"Rocky Linux 9-0.vmdk", L"Rocky Linux 9-1.vmdk",
        L"Rocky Linux 9-2.vmdk", L"Rocky Linux 9-3.vmdk"},
       {},
       {-1, -1, -1, -1, -1},
       {{7, kNvram},
        {13, "sata0:0.fileName = \"child0.vmdk\""},
        {18, "sata0:2.fileName = \"child1.vmdk\""},
        {20, "sata0:12.fileName = \"child2.vmdk\""},
        {22, "sata0:29.fileName = \"child3.vmdk\""},
        {25, "sata1:3.fileName = \"child4.vmdk\""}}},
      // The absent unit's and the absent controller's disks are not the
      // machine's; the independent one is shared unless asked for.
      {"fusion13-hand-edited-case.vmx",
       {L"Debian 12.vmdk", L"Debian 12-data.vmdk"},
       {L"Debian 12.vmdk", L"Debian 12-data.vmdk", L"Debian 12-scratch.vmdk"},
       {L"Debian 12-scratch.vmdk"},
       {2, 2},
       {{6, kNvram},
        {12, "scsi0:0.filename = \"child0.vmdk\""},
        {14, "SCSI0:1.FileName = \"child1.vmdk\""},
        {30, kSuspend}}},
      // Lines in no order: IDE, SCSI, SATA, NVMe, each by bus and then unit
      // number (2 before 10).
      {"workstation17-mixed.vmx",
       {L"Lab Server 2022-ide.vmdk", L"Lab Server 2022-scsi-2.vmdk",
        L"Lab Server 2022-scsi-10.vmdk", L"Lab Server 2022-sata-1.vmdk",
        L"Lab Server 2022-sata-11.vmdk", L"Lab Server 2022.vmdk", L"Lab Server 2022-nvme-14.vmdk"},
       {L"Lab Server 2022-ide.vmdk", L"Lab Server 2022-scsi-2.vmdk",
        L"Lab Server 2022-scsi-10.vmdk", L"Lab Server 2022-sata-1.vmdk",
        L"Lab Server 2022-sata-11.vmdk", L"Lab Server 2022.vmdk", L"Lab Server 2022-nvme-14.vmdk"},
       {},
       {0, 2, 2, -1, -1, -1, -1},
       {{6, kNvram},
        {10, "nvme1:14.fileName = \"child6.vmdk\""},
        {13, "nvme0:0.fileName = \"child5.vmdk\""},
        {16, "sata0:11.fileName = \"child4.vmdk\""},
        {18, "sata0:1.fileName = \"child3.vmdk\""},
        {25, "scsi0:10.fileName = \"child2.vmdk\""},
        {27, "scsi0:2.fileName = \"child1.vmdk\""},
        {31, "ide0:1.fileName = \"child0.vmdk\""},
        {42, kSuspend}}},
  };
}

// Applies the changes to the fixture's lines, counting from 1. A line past the end fails the test
// and stops the loop before it can index out of range. The EXPECT_NE catches a change whose text
// already equals the fixture's line, which would prove nothing.
std::vector<std::string> Expected(const std::string& source, const std::vector<Change>& changes,
                                  const std::string& what) {
  std::vector<std::string> expected = test::SplitConfigLines(source);
  for (const Change& change : changes) {
    EXPECT_LE(change.line, expected.size()) << what;
    if (change.line > expected.size()) break;
    EXPECT_NE(expected[change.line - 1], change.text) << what << " line " << change.line;
    expected[change.line - 1] = change.text;
  }
  return expected;
}

TEST(VmxDiskKinds, ListsEveryDiskOfCurrentProductsInSlotOrder) {
  test::TempFolder folder;
  for (const KindsCase& c : KindsCases()) {
    const std::wstring path = folder.WriteFile(L"m.vmx", test::FixtureBytes(c.file));
    Names disks;
    ASSERT_TRUE(ReadVmxDiskList(path, false, &disks, nullptr)) << c.file;
    EXPECT_EQ(disks, c.disks) << c.file;
    ASSERT_TRUE(ReadVmxDiskList(path, true, &disks, nullptr)) << c.file;
    EXPECT_EQ(disks, c.withIndependent) << c.file;
  }
}

// No case's changes include a displayName line, so the empty title leaves the display name as it
// is. hwIndex is handed over as an out-parameter, but its value is not checked.
TEST(VmxDiskKinds, AChildNamesANewDiskForEveryDiskOfItsParent) {
  test::TempFolder folder;
  for (const KindsCase& c : KindsCases()) {
    const std::string source = test::FixtureBytes(c.file);
    const std::wstring parent = folder.WriteFile(L"parent.vmx", source);
    const Names fresh = ChildNames(c.disks.size());
    std::int32_t hwIndex = 99;
    std::vector<std::int32_t> adapters;
    // Without this, every case after the first would find the previous case's child already at
    // this path.
    std::filesystem::remove(folder.Native(L"child.vmx"));  // a child is always a new file
    ASSERT_TRUE(WriteChildVmx(parent, c.disks, folder.Windows(L"child.vmx"), fresh, L"child.vmss",
                              L"child.nvram", false, L"", false, &hwIndex, &adapters))
        << c.file;
    EXPECT_EQ(adapters, c.adapters) << c.file;
    const std::string child = folder.ReadFile(L"child.vmx");
    // Comparing split lines keeps the check independent of the terminators the writer uses.
    // ExpectNoParentDisk then also scans lines the changes do not mention.
    EXPECT_EQ(test::SplitConfigLines(child), Expected(source, c.changes, c.file)) << c.file;
    ExpectNoParentDisk(child, c.disks, c.shared, c.file);

    // Read back, the child's disks are the new ones, slot for slot.
    Names childDisks;
    // Reading the child back closes the loop: the slot order the writer used must be the one the
    // reader sees.
    ASSERT_TRUE(ReadVmxDiskList(folder.Windows(L"child.vmx"), false, &childDisks, nullptr));
    EXPECT_EQ(childDisks, fresh) << c.file;
  }
}

// With true for independent disks, every disk of withIndependent is renamed, and shared is passed
// empty. So even the hand-edited case's scratch disk must not remain in the child.
TEST(VmxDiskKinds, WithIndependentDisksTheChildSharesNone) {
  test::TempFolder folder;
  for (const KindsCase& c : KindsCases()) {
    const std::wstring parent = folder.WriteFile(L"parent.vmx", test::FixtureBytes(c.file));
    std::filesystem::remove(folder.Native(L"child.vmx"));
    ASSERT_TRUE(WriteChildVmx(parent, c.withIndependent, folder.Windows(L"child.vmx"),
                              ChildNames(c.withIndependent.size()), L"", L"", false, L"", true))
        << c.file;
    ExpectNoParentDisk(folder.ReadFile(L"child.vmx"), c.withIndependent, {}, c.file);
  }
}

// The copy is rewritten in place as lines that keep their CR LF. The test passes "child.nvram", so
// the nvram change still applies to the copy, while the suspend line stays as in the fixture.
TEST(VmxDiskKinds, TheSuspendFilesCopyNamesANewDiskForEveryDisk) {
  for (const KindsCase& c : KindsCases()) {
    const std::string source = test::FixtureBytes(c.file);
    Lines lines;
    for (const std::string& line : test::SplitConfigLines(source)) lines.push_back(line + "\r\n");
    ASSERT_TRUE(
        RewriteEmbeddedVmx(&lines, c.disks, ChildNames(c.disks.size()), L"child.nvram", false))
        << c.file;
    // The copy's suspend value is not rewritten.
    std::vector<Change> changes;
    for (const Change& change : c.changes) {
      if (change.text != kSuspend) changes.push_back(change);
    }
    Lines expected;
    // Expected works on lines without terminators, so each is given its CR LF back before
    // comparing.
    for (const std::string& line : Expected(source, changes, c.file)) {
      expected.push_back(line + "\r\n");
    }
    EXPECT_EQ(lines, expected) << c.file;
  }
}

// A configuration written inline with bare LF line ends, and the disks it must list without
// independent disks.
struct TextCase {
  const char* what;
  std::string text;
  Names disks;  // without independent disks
};

TEST(VmxDiskKinds, RecognisesUnitsKindsTypesAndKeysAsVmwareDoes) {
  // Traced from the cases below: the SCSI units listed are 0 to 15, SATA units 0 to 29, NVMe buses
  // 0 to 3 with units 0 to 14. The order is IDE, SCSI, SATA, NVMe; within a kind, by bus and then
  // by unit as a number, so s9 comes before s10. A unit or controller with present set to false in
  // any case, an independent mode, and a raw, plain, CD-ROM or passthrough device type each keep a
  // disk off the list.
  const TextCase cases[] = {
      {"SCSI units up to 15, unit 7 included",
       "scsi0:7.fileName = \"u7\"\nscsi0:15.fileName = \"u15\"\nscsi0:16.fileName = \"u16\"\n",
       {L"u7", L"u15"}},
      {"SATA units up to 29",
       "sata1:29.fileName = \"u29\"\nsata1:30.fileName = \"u30\"\nsata0:10.fileName = \"u10\"\n",
       {L"u10", L"u29"}},
      {"NVMe buses 0 to 3, units 0 to 14",
       "nvme3:14.fileName = \"b3u14\"\nnvme4:0.fileName = \"b4\"\nnvme0:15.fileName = \"u15\"\n"
       "nvme0:0.fileName = \"b0u0\"\n",
       {L"b0u0", L"b3u14"}},
      {"NVMe after SATA, SATA after SCSI",
       "nvme0:0.fileName = \"n\"\nsata0:0.fileName = \"t\"\nscsi0:0.fileName = \"s\"\n",
       {L"s", L"t", L"n"}},
      {"units in numeric order within their bus",
       "scsi0:10.fileName = \"s10\"\nscsi0:9.fileName = \"s9\"\nscsi1:0.fileName = \"s1-0\"\n"
       "sata0:20.fileName = \"t20\"\nsata0:3.fileName = \"t3\"\n",
       {L"s9", L"s10", L"s1-0", L"t3", L"t20"}},
      {"hard-disk device types in any case",
       "scsi0:0.fileName = \"a\"\nscsi0:0.deviceType = \"scsi-hardDisk\"\n"
       "scsi0:1.fileName = \"b\"\nscsi0:1.deviceType = \"SCSI-HARDDISK\"\n"
       "ide0:0.fileName = \"c\"\nide0:0.deviceType = \"Disk\"\n"
       "sata0:0.fileName = \"d\"\nsata0:0.deviceType = \"VMDK\"\n"
       "nvme0:0.fileName = \"e\"\nnvme0:0.deviceType = \"ata-harddisk\"\n",
       {L"c", L"a", L"b", L"d", L"e"}},
      {"CD-ROMs, floppies and other devices are not disks",
       "sata0:1.fileName = \"x.iso\"\nsata0:1.deviceType = \"CDROM-IMAGE\"\n"
       "ide1:0.fileName = \"auto detect\"\nide1:0.deviceType = \"cdrom-raw\"\n"
       "ide1:1.fileName = \"auto detect\"\nide1:1.deviceType = \"atapi-cdrom\"\n"
       "scsi0:3.fileName = \"/dev/sg1\"\nscsi0:3.deviceType = \"scsi-passthru\"\n"
       "floppy0.fileName = \"a.flp\"\n",
       {}},
      {"raw and plain disks are not listed",
       "scsi0:0.fileName = \"a\"\nscsi0:1.fileName = \"r\"\nscsi0:1.deviceType = \"rawDisk\"\n"
       "nvme0:0.fileName = \"p\"\nnvme0:0.deviceType = \"PlainDisk\"\n",
       {L"a"}},
      {"keys in any case",
       "scsi0:0.filename = \"a\"\nSCSI0:1.FileName = \"b\"\nNVME0:0.FILENAME = \"c\"\n"
       "Sata0:2.fileName = \"d\"\n",
       {L"a", L"b", L"d", L"c"}},
      {"absent units and controllers in any case",
       "scsi0:0.fileName = \"a\"\nscsi0:0.PRESENT = \"false\"\nscsi0:1.fileName = \"b\"\n"
       "NVME0.Present = \"False\"\nnvme0:0.fileName = \"c\"\nnvme1:2.fileName = \"d\"\n"
       "nvme1:2.present = \"FALSE\"\nnvme1:3.fileName = \"e\"\nsata0:12.fileName = \"f\"\n"
       "sata0:12.present = \"FALSE\"\n",
       {L"b", L"e"}},
      {"independent disks of every kind in any case",
       "nvme0:0.fileName = \"a\"\nnvme0:0.mode = \"independent-persistent\"\n"
       "scsi0:12.fileName = \"b\"\nSCSI0:12.MODE = \"Independent-NonPersistent\"\n"
       "sata0:0.fileName = \"c\"\n",
       {L"c"}},
  };
  // One folder for all cases; each case writes m.vmx again.
  test::TempFolder folder;
  for (const TextCase& c : cases) {
    const std::wstring path = folder.WriteFile(L"m.vmx", c.text);
    Names disks;
    // The read succeeds even when nothing is a disk, as in the CD-ROM case, and then yields an
    // empty list.
    ASSERT_TRUE(ReadVmxDiskList(path, false, &disks, nullptr)) << c.what;
    EXPECT_EQ(disks, c.disks) << c.what;
  }
}

// Writes `source` as parent.vmx and a child of it as child.vmx; whether it
// was written and what it holds.
struct ChildRun {
  // What WriteChildVmx returned.
  bool ok = false;
  // Whether child.vmx exists afterwards, which a refused write must never leave behind.
  bool exists = false;
  std::string child;
};

// Each call gets a new folder, so runs cannot see each other's files. The "copy" subfolder lets a
// child be written beside the parent's folder rather than in it. Suspend, nvram and title are
// passed empty.
ChildRun WriteChild(const std::string& source, const Names& oldDisks, const Names& newDisks,
                    bool includeIndependent, const std::wstring& childName = L"child.vmx") {
  test::TempFolder folder;
  std::filesystem::create_directory(folder.Native(L"copy"));
  const std::wstring parent = folder.WriteFile(L"parent.vmx", source);
  ChildRun run;
  run.ok = WriteChildVmx(parent, oldDisks, folder.Windows(childName), newDisks, L"", L"", false,
                         L"", includeIndependent);
  run.exists = folder.Exists(childName);
  run.child = folder.ReadFile(childName);
  // Checked whether or not the child was written: neither outcome may touch the parent.
  EXPECT_EQ(folder.ReadFile(L"parent.vmx"), source) << "the parent changed";
  return run;
}

// The copy inside a suspend file, each line ended by CR LF, of a parent and
// a child in `folder`.
bool RewriteCopy(const std::string& source, const Names& oldDisks, const Names& newDisks,
                 bool includeIndependent, Lines* lines, const std::wstring& folder = L"") {
  // Lines are appended to *lines, each with CR LF, as in a suspend file's copy; the callers pass
  // an empty vector.
  for (const std::string& line : test::SplitConfigLines(source)) lines->push_back(line + "\r\n");
  const Lines before = *lines;
  // The folder is passed twice. The safety-net test gives the parent's folder here, which includes
  // a case that names the disk by its absolute path; the others give an empty one.
  const bool ok = RewriteEmbeddedVmx(lines, oldDisks, newDisks, L"", includeIndependent, nullptr,
                                     folder, folder);
  // A refusal must be all or nothing: not one line of the copy may have been changed.
  if (!ok) {
    EXPECT_EQ(*lines, before) << "a refused copy changed";
  }
  return ok;
}

// A configuration for which both the file writer and the embedded rewrite must refuse.
struct RefusalCase {
  const char* what;
  std::string source;
  Names oldDisks;
  bool includeIndependent;
};

// A raw or plain disk refuses the child even when it is not in oldDisks, as in the first and
// fourth cases. The last case shows an independent raw disk refused only once independent disks
// are included. Compare ARawDiskTheChildDoesNotUseStaysAsItIs, where it passes with false.
TEST(VmxDiskKinds, AMachineWithARawOrPlainDiskGetsNoChild) {
  const RefusalCase cases[] = {
      {"Workstation's physical disk",
       test::FixtureBytes("workstation17-physical-disk.vmx"),
       {L"Dual Boot Linux.vmdk"},
       false},
      {"a physical disk, listed as well",
       test::FixtureBytes("workstation17-physical-disk.vmx"),
       {L"Dual Boot Linux.vmdk", L"PhysicalDrive1.vmdk"},
       false},
      {"a plain disk of an old GSX machine",
       "ide0:0.fileName = \"gsx.vmdk\"\nide0:1.fileName = \"data.pln\"\n"
       "ide0:1.deviceType = \"plainDisk\"\n",
       {L"gsx.vmdk"},
       false},
      {"device types in any case",
       "nvme0:0.fileName = \"raw.vmdk\"\nnvme0:0.deviceType = \"RAWDISK\"\n",
       {},
       false},
      {"an independent raw disk once independent disks are included",
       "scsi0:0.fileName = \"raw.vmdk\"\nscsi0:0.deviceType = \"rawDisk\"\n"
       "scsi0:0.mode = \"independent-persistent\"\n",
       {},
       true},
  };
  for (const RefusalCase& c : cases) {
    const ChildRun run =
        WriteChild(c.source, c.oldDisks, ChildNames(c.oldDisks.size()), c.includeIndependent);
    EXPECT_FALSE(run.ok) << c.what;
    EXPECT_FALSE(run.exists) << c.what;
    Lines lines;
    EXPECT_FALSE(RewriteCopy(c.source, c.oldDisks, ChildNames(c.oldDisks.size()),
                             c.includeIndependent, &lines))
        << c.what;
  }
}

// The raw disk is independent with independent disks left out, or its unit is absent, or its
// controller is absent. In each case it is not the child's, so the child is written and the raw
// disk's lines are kept byte for byte.
TEST(VmxDiskKinds, ARawDiskTheChildDoesNotUseStaysAsItIs) {
  const struct {
    const char* what;
    std::string source;
  } cases[] = {
      {"independent, and independent disks left out",
       "scsi0:0.fileName = \"a.vmdk\"\nscsi0:1.fileName = \"raw.vmdk\"\n"
       "scsi0:1.deviceType = \"rawDisk\"\nscsi0:1.mode = \"independent-persistent\"\n"},
      {"its unit absent",
       "scsi0:0.fileName = \"a.vmdk\"\nscsi0:1.fileName = \"raw.vmdk\"\n"
       "scsi0:1.deviceType = \"rawDisk\"\nscsi0:1.present = \"FALSE\"\n"},
      {"its controller absent",
       "scsi0:0.fileName = \"a.vmdk\"\nsata0:1.fileName = \"raw.vmdk\"\n"
       "sata0:1.deviceType = \"rawDisk\"\nsata0.present = \"FALSE\"\n"},
  };
  for (const auto& c : cases) {
    const ChildRun run = WriteChild(c.source, {L"a.vmdk"}, {L"c.vmdk"}, false);
    ASSERT_TRUE(run.ok) << c.what;
    std::string expected = c.source;
    // The first "a.vmdk" is always scsi0:0's value, because "raw.vmdk" does not contain it. The 6
    // is the length of "a.vmdk".
    expected.replace(expected.find("a.vmdk"), 6, "c.vmdk");
    EXPECT_EQ(test::SplitConfigLines(run.child), test::SplitConfigLines(expected)) << c.what;
  }
}

// A parent whose configuration still names one of its disks in a place the slot rules do not
// rename.
struct NetCase {
  const char* what;
  std::string source;  // "@" stands for the parent's folder
  Names oldDisks;
  Names newDisks;
};

// Each case leaves the parent's disk where no listed slot renames it: SCSI units 16 and 20, past
// the last unit of 15; a bare value; trailing text; an absent unit; an unknown device type; a
// relative path that reaches the same file; an absolute path. The last case asks for a new name
// equal to a parent disk, ignoring case. Every case must be refused, for the file and for the copy
// alike.
TEST(VmxChildSafetyNet, NoChildIsLeftNamingItsParentsDisk) {
  const NetCase cases[] = {
      {"a unit past the last one",
       "scsi0:0.fileName = \"base.vmdk\"\nscsi0:16.fileName = \"BASE.vmdk\"\n",
       {L"base.vmdk"},
       {L"c.vmdk"}},
      {"a bare value",
       "ide0:0.fileName = \"base.vmdk\"\nide0:1.fileName = base.vmdk\n",
       {L"base.vmdk"},
       {L"c.vmdk"}},
      {"text after the value",
       "ide0:0.fileName = \"base.vmdk\"\nide0:1.fileName = \"base.vmdk\" x\n",
       {L"base.vmdk"},
       {L"c.vmdk"}},
      {"an absent unit naming the same disk",
       "ide0:0.fileName = \"base.vmdk\"\nide0:1.fileName = \"base.vmdk\"\n"
       "ide0:1.present = \"FALSE\"\n",
       {L"base.vmdk"},
       {L"c.vmdk"}},
      {"a device type the rules do not know",
       "scsi0:0.fileName = \"base.vmdk\"\nscsi0:0.deviceType = \"sparse-hardDisk\"\n",
       {L"base.vmdk"},
       {L"c.vmdk"}},
      {"the same file by another relative path",
       "scsi0:0.fileName = \"base.vmdk\"\nscsi0:16.fileName = \".\\sub\\..\\Base.vmdk\"\n",
       {L"base.vmdk"},
       {L"c.vmdk"}},
      {"the same file by its absolute path",
       "scsi0:0.fileName = \"base.vmdk\"\nscsi0:20.fileName = \"@\\base.vmdk\"\n",
       {L"base.vmdk"},
       {L"c.vmdk"}},
      {"a new name that is the parent's own",
       "ide0:0.fileName = \"base.vmdk\"\nide0:1.fileName = \"other.vmdk\"\n",
       {L"other.vmdk", L"base.vmdk"},
       {L"c.vmdk", L"BASE.VMDK"}},
  };
  for (const NetCase& c : cases) {
    test::TempFolder folder;
    std::string source = c.source;
    const std::size_t at = source.find('@');
    // Only the first "@" is replaced, with the folder in ANSI bytes, so the path compares as the
    // reader would decode it.
    if (at != std::string::npos) source.replace(at, 1, WideToAnsi(folder.Windows()));
    const std::wstring parent = folder.WriteFile(L"parent.vmx", source);
    EXPECT_FALSE(WriteChildVmx(parent, c.oldDisks, folder.Windows(L"child.vmx"), c.newDisks, L"",
                               L"", false, L"", false))
        << c.what;
    EXPECT_FALSE(folder.Exists(L"child.vmx")) << c.what;
    Lines lines;
    EXPECT_FALSE(RewriteCopy(source, c.oldDisks, c.newDisks, false, &lines, folder.Windows()))
        << c.what;
  }
}

TEST(VmxChildSafetyNet, SharedIndependentDisksAndCopiesElsewhereAreFine) {
  // Independent disks are shared by design while they are left out.
  const std::string shared =
      "ide0:0.fileName = \"base.vmdk\"\nide0:1.fileName = \"shared.vmdk\"\n"
      "ide0:1.mode = \"independent-persistent\"\n";
  // shared.vmdk is independent and independent disks are left out. So its new name s2.vmdk is not
  // used, and the child keeps the shared file. The bare LF line ends of the source come out as CR
  // LF.
  ChildRun run = WriteChild(shared, {L"base.vmdk", L"shared.vmdk"}, {L"c.vmdk", L"s2.vmdk"}, false);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.child,
            "ide0:0.fileName = \"c.vmdk\"\r\nide0:1.fileName = \"shared.vmdk\"\r\n"
            "ide0:1.mode = \"independent-persistent\"\r\n");
  Lines lines;
  ASSERT_TRUE(
      RewriteCopy(shared, {L"base.vmdk", L"shared.vmdk"}, {L"c.vmdk", L"s2.vmdk"}, false, &lines));

  // A copy in another folder may keep the names: they are its own files.
  const std::string base = "nvme0:0.fileName = \"base.vmdk\"\n";
  // The child lives in "copy", so a relative "base.vmdk" names a file beside it, not the parent's;
  // keeping the name is allowed.
  run = WriteChild(base, {L"base.vmdk"}, {L"base.vmdk"}, false, L"copy\\copy.vmx");
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.child, "nvme0:0.fileName = \"base.vmdk\"\r\n");

  // Comments are not values.
  const std::string commented =
      "# was base.vmdk\nide0:0.fileName = \"base.vmdk\" # base.vmdk\nannotation = \"x\" "
      "#base.vmdk\n";
  // Text after # is not part of a value. Compare the "text after the value" case in
  // NoChildIsLeftNamingItsParentsDisk, where `"base.vmdk" x` is refused.
  run = WriteChild(commented, {L"base.vmdk"}, {L"c.vmdk"}, false);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.child,
            "# was base.vmdk\r\nide0:0.fileName = \"c.vmdk\" # base.vmdk\r\n"
            "annotation = \"x\" #base.vmdk\r\n");
}

// write is what the check, the file writer and the embedded rewrite must all report. read is what
// ReadVmxDiskList reports from the configuration alone: it is kNone for every reason that depends
// on the lists a caller passes.
struct ReasonCase {
  const char* what;
  std::string source;
  Names oldDisks;
  Names newDisks;
  VmxChildError write;  // WriteChildVmx and RewriteEmbeddedVmx
  VmxChildError read;   // what ReadVmxDiskList foresees
};

// The case with a plain disk before a disk without a name shows that kRawDisk wins when both
// apply.
TEST(VmxChildError, TellsWhyAChildCannotBeWritten) {
  using E = VmxChildError;
  const ReasonCase cases[] = {
      {"a child can be written",
       "nvme0:0.fileName = \"a.vmdk\"\n",
       {L"a.vmdk"},
       {L"c.vmdk"},
       E::kNone,
       E::kNone},
      {"a raw disk",
       "scsi0:1.fileName = \"PhysicalDrive1.vmdk\"\nscsi0:1.deviceType = \"rawDisk\"\n",
       {},
       {},
       E::kRawDisk,
       E::kRawDisk},
      {"a plain disk before a disk without a name",
       "ide0:0.deviceType = \"disk\"\nide0:1.fileName = \"d.pln\"\nide0:1.deviceType = "
       "\"plainDisk\"\n",
       {L""},
       {L"c.vmdk"},
       E::kRawDisk,
       E::kRawDisk},
      {"a disk without a file name",
       "sata0:12.deviceType = \"disk\"\n",
       {L""},
       {L"c.vmdk"},
       E::kDiskWithoutName,
       E::kDiskWithoutName},
      {"a file name that cannot be unescaped",
       "scsi0:10.fileName = \"a|7cb.vmdk\"\n",
       {L"a|7cb.vmdk"},
       {L"c.vmdk"},
       E::kBadDiskName,
       E::kBadDiskName},
      {"a disk the old list does not hold",
       "nvme0:0.fileName = \"a.vmdk\"\n",
       {},
       {},
       E::kUnknownDisk,
       E::kNone},
      {"a parent disk still named",
       "scsi0:0.fileName = \"a.vmdk\"\nscsi0:16.fileName = \"a.vmdk\"\n",
       {L"a.vmdk"},
       {L"c.vmdk"},
       E::kParentDiskNamed,
       E::kNone},
      {"lists of different lengths",
       "nvme0:0.fileName = \"a.vmdk\"\n",
       {L"a.vmdk"},
       {},
       E::kListsDiffer,
       E::kNone},
      {"a new name the code page cannot hold",
       "nvme0:0.fileName = \"a.vmdk\"\n",
       {L"a.vmdk"},
       {L"\xD55C.vmdk"},
       E::kUnwritableName,
       E::kNone},
  };
  test::TempFolder folder;
  for (const ReasonCase& c : cases) {
    const std::wstring parent = folder.WriteFile(L"parent.vmx", c.source);
    // Asked beforehand, the same answer, and nothing written.
    EXPECT_EQ(CheckChildVmx(parent, c.oldDisks, folder.Windows(L"child.vmx"), c.newDisks, L"", L"",
                            false, L"", false),
              c.write)
        << c.what;
    EXPECT_FALSE(folder.Exists(L"child.vmx")) << c.what;
    // Seeded with a value no case expects, so each call is shown to set the error, kNone included.
    E error = E::kMatcherGaveUp;
    EXPECT_EQ(WriteChildVmx(parent, c.oldDisks, folder.Windows(L"child.vmx"), c.newDisks, L"", L"",
                            false, L"", false, nullptr, nullptr, &error),
              c.write == E::kNone)
        << c.what;
    EXPECT_EQ(error, c.write) << c.what;
    EXPECT_EQ(folder.Exists(L"child.vmx"), c.write == E::kNone) << c.what;
    // Removed so the next case's Exists check sees only its own child.
    std::filesystem::remove(folder.Native(L"child.vmx"));

    Lines lines;
    // Bare LF here, unlike the CR LF of the other tests, so the embedded rewrite is also tried on
    // lines ended only by LF.
    for (const std::string& line : test::SplitConfigLines(c.source)) lines.push_back(line + "\n");
    error = E::kMatcherGaveUp;
    EXPECT_EQ(RewriteEmbeddedVmx(&lines, c.oldDisks, c.newDisks, L"", false, &error),
              c.write == E::kNone)
        << c.what;
    EXPECT_EQ(error, c.write) << c.what;

    Names disks;
    error = E::kMatcherGaveUp;
    // The read succeeds even when it foresees a refusal such as a raw disk; the reason comes only
    // through the error.
    ASSERT_TRUE(ReadVmxDiskList(parent, false, &disks, nullptr, &error)) << c.what;
    EXPECT_EQ(error, c.read) << c.what;
  }
}

// A missing source gives kSourceUnreadable. A target that is the parent under another case, or one
// in a folder that does not exist, gives kTargetUnwritable. The error is not reset between calls,
// so each expectation shows the latest call set it.
TEST(VmxChildError, TellsWhyFilesCannotBeUsed) {
  test::TempFolder folder;
  const std::wstring parent = folder.WriteFile(L"parent.vmx", "memsize = \"256\"\n");
  VmxChildError error = VmxChildError::kNone;
  EXPECT_FALSE(WriteChildVmx(folder.Windows(L"missing.vmx"), {}, folder.Windows(L"child.vmx"), {},
                             L"", L"", false, L"", false, nullptr, nullptr, &error));
  EXPECT_EQ(error, VmxChildError::kSourceUnreadable);
  EXPECT_FALSE(WriteChildVmx(parent, {}, folder.Windows(L"PARENT.vmx"), {}, L"", L"", false, L"",
                             false, nullptr, nullptr, &error));
  EXPECT_EQ(error, VmxChildError::kTargetUnwritable);
  EXPECT_FALSE(WriteChildVmx(parent, {}, folder.Windows(L"no folder\\child.vmx"), {}, L"", L"",
                             false, L"", false, nullptr, nullptr, &error));
  EXPECT_EQ(error, VmxChildError::kTargetUnwritable);
}

}  // namespace
}  // namespace qvt
