/*
 * Checks how VmxSlotTable turns configuration lines into disk slots, which of those slots count as
 * hard disks, and two lookups: version to index and slot to adapter kind. Each count case feeds
 * its lines through Scan one at a time. It then lists the disks as short keys (a letter for the
 * bus kind, then the bus number, then the unit number), once without independent disks and once
 * with them. A second test opens one slot to show that later values replace earlier ones, while
 * every fileName line is recorded with its place in the line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VmxSlots.h"

namespace qvt {
namespace {

// Scans the lines into a table, as the readers do.
VmxSlotTable ScanAll(const std::vector<std::wstring>& lines) {
  VmxSlotTable table;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The index passed to Scan is the zero-based position in the vector, and the location test
    // below relies on this numbering. A kGaveUp result fails the test, but scanning goes on with
    // the next line.
    EXPECT_NE(table.Scan(VmxPatternsFor(VmxLineEnd::kPlain), lines[i], i), VmxMatch::kGaveUp);
  }
  return table;
}

std::vector<std::wstring> DiskKeys(const VmxSlotTable& table, bool includeIndependent) {
  std::vector<std::wstring> keys;
  // HardDisks yields slots in key order (IDE, SCSI, SATA, then NVMe, with units compared as
  // numbers), so each expected vector is written in that order.
  for (const VmxSlotTable::Disk& d : table.HardDisks(includeIndependent)) {
    keys.push_back(VmxSlotKey(*d.id));
  }
  return keys;
}

// One scenario: the input lines, the expected disk keys with the independence flag off and with it
// on, and a label printed on failure.
struct CountCase {
  const char* what;
  std::vector<std::wstring> lines;
  std::vector<std::wstring> disks;  // without independent disks
  std::vector<std::wstring> withIndependent;
};

TEST(VmxSlotTable, CountsSlotsAsHardDisksByTypePresenceAndMode) {
  // In the absent-controller case, scsi0.present FALSE drops units 0 and 9 of that bus and leaves
  // only s10. In the type case, the empty deviceType and mixed-case "Disk" still count as disks,
  // while cdrom, rawDisk, plainDisk and passthru types do not.
  const CountCase cases[] = {
      {"a slot without a device type is a disk",
       {L"scsi0:0.fileName = \"a.vmdk\""},
       {L"s00"},
       {L"s00"}},
      {"disk types, in any case",
       {L"ide0:0.fileName = \"a\"", L"ide0:0.deviceType = \"disk\"", L"ide0:1.fileName = \"b\"",
        L"ide0:1.deviceType = \"vmdk\"", L"ide1:0.fileName = \"c\"",
        L"ide1:0.deviceType = \"ata-hardDisk\"", L"ide1:1.fileName = \"d\"",
        L"ide1:1.deviceType = \"\"", L"scsi0:0.fileName = \"e\"",
        L"scsi0:0.deviceType = \"scsi-hardDisk\"", L"scsi0:1.fileName = \"f\"",
        L"scsi0:1.deviceType = \"Disk\""},
       {L"i00", L"i01", L"i10", L"i11", L"s00", L"s01"},
       {L"i00", L"i01", L"i10", L"i11", L"s00", L"s01"}},
      {"other types are not disks",
       {L"ide1:0.fileName = \"auto detect\"", L"ide1:0.deviceType = \"atapi-cdrom\"",
        L"sata0:1.fileName = \"x.iso\"", L"sata0:1.deviceType = \"cdrom-image\"",
        L"ide0:0.fileName = \"r\"", L"ide0:0.deviceType = \"rawDisk\"", L"ide0:1.fileName = \"p\"",
        L"ide0:1.deviceType = \"plainDisk\"", L"scsi0:3.fileName = \"/dev/sg1\"",
        L"scsi0:3.deviceType = \"scsi-passthru\""},
       {},
       {}},
      {"a device type alone makes a slot", {L"sata0:2.deviceType = \"disk\""}, {L"t02"}, {L"t02"}},
      {"an absent controller excludes its whole bus",
       {L"scsi0.present = \"FALSE\"", L"scsi0:0.fileName = \"a\"", L"scsi0:9.fileName = \"b\"",
        L"scsi1:0.fileName = \"c\""},
       {L"s10"},
       {L"s10"}},
      {"an absent unit excludes only itself",
       {L"scsi0:1.present = \"FALSE\"", L"scsi0:0.fileName = \"a\"", L"scsi0:1.fileName = \"b\"",
        L"scsi0:2.fileName = \"c\""},
       {L"s00", L"s02"},
       {L"s00", L"s02"}},
      {"exclusions apply whatever their place in the file",
       {L"ide0:0.fileName = \"a\"", L"sata0:0.fileName = \"b\"", L"ide0:0.present = \"FALSE\"",
        L"sata0.present = \"FALSE\""},
       {},
       {}},
      {"present TRUE excludes nothing",
       {L"ide0.present = \"TRUE\"", L"ide0:0.present = \"TRUE\"", L"ide0:0.fileName = \"a\""},
       {L"i00"},
       {L"i00"}},
      {"an exclusion names one kind only",
       {L"ide0.present = \"FALSE\"", L"scsi0:0.present = \"FALSE\"", L"scsi0:0.fileName = \"a\"",
        L"sata0:0.fileName = \"b\"", L"ide1:0.fileName = \"c\""},
       {L"i10", L"t00"},
       {L"i10", L"t00"}},
      {"independent disks only with the flag",
       {L"ide0:0.fileName = \"a\"", L"ide0:0.mode = \"independent-persistent\"",
        L"ide0:1.fileName = \"b\"", L"ide0:1.mode = \"independent-nonpersistent\"",
        L"ide1:0.fileName = \"c\"", L"ide1:0.mode = \"persistent\""},
       {L"i10"},
       {L"i00", L"i01", L"i10"}},
      {"key order: IDE, SCSI, SATA, each by bus and unit",
       {L"sata1:0.fileName = \"a\"", L"sata0:1.fileName = \"b\"", L"scsi2:0.fileName = \"c\"",
        L"scsi0:3.fileName = \"d\"", L"ide1:1.fileName = \"e\"", L"ide0:1.fileName = \"f\""},
       {L"i01", L"i11", L"s03", L"s20", L"t01", L"t10"},
       {L"i01", L"i11", L"s03", L"s20", L"t01", L"t10"}},
      {"NVMe last; units by number, not by digits",
       {L"nvme0:0.fileName = \"a\"", L"sata0:12.fileName = \"b\"", L"sata0:2.fileName = \"c\"",
        L"scsi0:10.fileName = \"d\"", L"scsi0:9.fileName = \"e\"", L"scsi1:0.fileName = \"f\""},
       {L"s09", L"s010", L"s10", L"t02", L"t012", L"n00"},
       {L"s09", L"s010", L"s10", L"t02", L"t012", L"n00"}},
  };
  for (const CountCase& c : cases) {
    const VmxSlotTable table = ScanAll(c.lines);
    // The label is streamed into each failure so a mismatch names its scenario.
    EXPECT_EQ(DiskKeys(table, false), c.disks) << c.what;
    EXPECT_EQ(DiskKeys(table, true), c.withIndependent) << c.what;
  }
}

TEST(VmxSlotTable, LaterLinesReplaceEarlierValuesAndEveryFileLineIsKept) {
  // The slot line "other" is skipped, and the indented fileName at index 3 still matches. The
  // early cdrom-raw type is later replaced by "disk", so the slot ends up counted.
  const VmxSlotTable table = ScanAll(
      {L"ide0:0.deviceType = \"cdrom-raw\"", L"ide0:0.fileName = \"first.vmdk\"", L"other = \"x\"",
       L"  ide0:0.fileName = \"second.vmdk\"", L"ide0:0.deviceType = \"disk\""});
  ASSERT_EQ(table.Slots().size(), 1u);
  const DiskSlot& slot = table.Slots().at(VmxSlotId{VmxBus::kIde, 0, 0});
  EXPECT_EQ(slot.fileName, L"second.vmdk");
  EXPECT_EQ(slot.deviceType, L"disk");
  // Position is the index of the first character inside the quotes, and length leaves out the
  // quotes. "ide0:0.fileName = " is 18 characters, so "first.vmdk" starts at 19 and is 10 long.
  // Two leading spaces move the second value to 21, with length 11.
  ASSERT_EQ(slot.fileNameLines.size(), 2u);
  EXPECT_EQ(slot.fileNameLines[0].line, 1u);
  EXPECT_EQ(slot.fileNameLines[0].position, 19u);
  EXPECT_EQ(slot.fileNameLines[0].length, 10u);
  EXPECT_EQ(slot.fileNameLines[1].line, 3u);
  EXPECT_EQ(slot.fileNameLines[1].position, 21u);
  EXPECT_EQ(slot.fileNameLines[1].length, 11u);
  EXPECT_EQ(DiskKeys(table, false), std::vector<std::wstring>{L"i00"});
}

TEST(VmxHardwareIndex, MapsVersionsToTheEngineCodes) {
  // Versions 3 to 12 map in step to 0 to 9. Any other text, including 13 and above, a leading
  // zero, a trailing space, "2", empty or non-numeric text, gets 7, the same as "10".
  const struct {
    std::wstring version;
    std::int32_t index;
  } cases[] = {{L"3", 0},  {L"4", 1},  {L"5", 2},  {L"6", 3},  {L"7", 4},  {L"8", 5},
               {L"9", 6},  {L"10", 7}, {L"11", 8}, {L"12", 9}, {L"13", 7}, {L"14", 7},
               {L"20", 7}, {L"", 7},   {L"07", 7}, {L"2", 7},  {L"4 ", 7}, {L"x", 7}};
  for (const auto& c : cases) EXPECT_EQ(VmxHardwareIndex(c.version), c.index) << c.version;
}

TEST(VmxAdapterKind, FollowsTheControllerKindAndTheScsiModelLine) {
  // SCSI bus numbers that have a model line; only bus 1 here.
  const std::set<int> busesWithModel = {1};
  const struct {
    VmxSlotId id;
    std::int32_t kind;
  } cases[] = {{{VmxBus::kIde, 0, 0}, 0},   {{VmxBus::kIde, 1, 3}, 0},
               {{VmxBus::kScsi, 0, 0}, 1},  {{VmxBus::kScsi, 1, 5}, 2},
               {{VmxBus::kScsi, 1, 15}, 2}, {{VmxBus::kScsi, 2, 0}, 1},
               {{VmxBus::kSata, 0, 0}, -1}, {{VmxBus::kSata, 1, 29}, -1},
               {{VmxBus::kNvme, 0, 0}, -1}, {{VmxBus::kNvme, 3, 14}, -1}};
  // IDE gives 0 on any bus. SCSI gives 1, or 2 when its bus is in the model set. SATA and NVMe
  // give -1. The unit numbers in these cases do not change the result.
  for (const auto& c : cases) {
    EXPECT_EQ(VmxAdapterKind(c.id, busesWithModel), c.kind) << VmxSlotKey(c.id);
  }
}

}  // namespace
}  // namespace qvt
