/*
 * Checks ReadVmxDiskList against product configuration fixtures and small hand-written texts. Each
 * case is written to a temporary m.vmx, read back, and the returned disk names and display name
 * are compared with the expected ones. The fixture cases read each file twice: once without
 * independent disks and once with them. Both reads reuse the same output vector, so the second
 * read must replace its contents rather than append to them. The invalid-line cases prefill both
 * outputs and require them untouched afterwards, so a read that fails changes neither output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "VmxDiskList.h"
#include "VmxFixtures.h"

namespace qvt {
namespace {

using Names = std::vector<std::wstring>;

// One fixture file and its expected results. An empty disks list next to a non-empty
// withIndependent list, as in the gsx and transient cases, means the reader counts every disk of
// that file as independent.
struct FixtureCase {
  const char* file;
  Names disks;  // without independent disks
  Names withIndependent;
  std::wstring displayName;
};

// A reader may fail the whole file on any line the grammar rejects. Passing these fixtures shows
// that configurations written by real products stay within it.
TEST(ReadVmxDiskList, ReadsTheDisksAndDisplayNameOfProductConfigurations) {
  const FixtureCase cases[] = {
      // ESX types its SCSI disk "scsi-hardDisk"; the SATA unit is a CD-ROM.
      {"esx-in-the-wild-12.vmx",
       {L"Auto-esx8.0-rhell9.3-efi-with-empty-cdrom.vmdk"},
       {L"Auto-esx8.0-rhell9.3-efi-with-empty-cdrom.vmdk"},
       L"Auto-esx8.0-rhell9.3-efi-with-empty-cdrom"},
      // The lower-case "filename" line is the IDE CD-ROM's.
      {"fusion-in-the-wild-1.vmx", {L"ATTM_VM.vmdk"}, {L"ATTM_VM.vmdk"}, L"ATTM_VM"},
      {"gsx-in-the-wild-1.vmx", {}, {L"Debian-System1-0-cl2.vmdk"}, L"Server1"},
      // The independent line comes long after the file name.
      {"gsx-in-the-wild-3.vmx", {}, {L"Debian-System1-0-cl1.vmdk"}, L"Router"},
      {"harddisk-transient.vmx", {}, {L"harddisk.vmdk"}, L"test"},
      {"workstation4-hw3.vmx",
       {L"winNT.vmdk", L"winNT-scsi.vmdk"},
       {L"winNT.vmdk", L"winNT-scsi.vmdk"},
       L"Windows NT"},
      {"player-hw7-suspended.vmx",
       {L"Windows XP Professional.vmdk", L"Windows XP Professional-0.vmdk"},
       {L"Windows XP Professional.vmdk", L"Windows XP Professional-0.vmdk"},
       L"Windows XP \"build\" | SP3"},
      // SATA is named first in the file but comes after IDE.
      {"workstation-hw11-sata.vmx",
       {L"Ubuntu 64-bit.vmdk"},
       {L"Ubuntu 64-bit-shared.vmdk", L"Ubuntu 64-bit.vmdk"},
       L"Ubuntu 64-bit"},
      {"workstation-hw12-multi.vmx",
       {L"Windows Server 2012.vmdk", L"Windows Server 2012-log.vmdk",
        L"Windows Server 2012-data.vmdk"},
       {L"Windows Server 2012.vmdk", L"Windows Server 2012-log.vmdk",
        L"Windows Server 2012-data.vmdk"},
       L"Windows Server 2012"},
  };
  // One folder serves every case; each iteration writes m.vmx again with the next fixture's bytes.
  test::TempFolder folder;
  for (const FixtureCase& c : cases) {
    const std::wstring path = folder.WriteFile(L"m.vmx", test::FixtureBytes(c.file));
    Names disks;
    std::wstring displayName;
    // ASSERT ends the test at the first fixture that cannot be read, and the file name is streamed
    // in so the failure names it.
    ASSERT_TRUE(ReadVmxDiskList(path, false, &disks, &displayName)) << c.file;
    EXPECT_EQ(disks, c.disks) << c.file;
    EXPECT_EQ(displayName, c.displayName) << c.file;
    // disks and displayName still hold the first read's results. The exact comparison on the next
    // line therefore also proves the second read replaced them.
    ASSERT_TRUE(ReadVmxDiskList(path, true, &disks, &displayName)) << c.file;
    EXPECT_EQ(disks, c.withIndependent) << c.file;
  }
}

// A case built from literal text rather than a fixture; what labels the case in failure messages.
struct TextCase {
  const char* what;
  std::string text;
  Names disks;
  std::wstring displayName;
};

// Names use a bar plus two upper-case hex digits as an escape, as the cases show: |7C becomes a
// bar, |22 a quote, |23 a hash. A file name whose escape cannot be undone is kept as written,
// while such a display name becomes empty. Disks come back ordered by unit number, so 10 sorts
// after 1.
TEST(ReadVmxDiskList, NamesAreUnescapedWhereTheyCanBe) {
  const TextCase cases[] = {
      {"bar code", "ide0:0.fileName = \"a|7Cb.vmdk\"\n", {L"a|b.vmdk"}, L""},
      {"lower-case digits keep the raw text",
       "ide0:0.fileName = \"a|7cb.vmdk\"\n",
       {L"a|7cb.vmdk"},
       L""},
      {"display name unescaped", "displayName = \"say |22hi|22 |231\"\n", {}, L"say \"hi\" #1"},
      {"a display name that cannot be unescaped is empty", "displayName = \"bad|zz\"\n", {}, L""},
      {"the last display name counts",
       "displayName = \"one\"\ndisplayName = \"two\"\n",
       {},
       L"two"},
      {"absolute and relative names as written",
       "scsi0:0.fileName = \"D:\\vm\\base.vmdk\"\nscsi0:1.fileName = \"..\\base\\b.vmdk\"\n",
       {L"D:\\vm\\base.vmdk", L"..\\base\\b.vmdk"},
       L""},
      {"the last file name of a slot counts",
       "ide0:0.fileName = \"old.vmdk\"\nide0:0.fileName = \"new.vmdk\"\n",
       {L"new.vmdk"},
       L""},
      {"a device type without a file name gives an empty entry",
       "ide0:0.deviceType = \"disk\"\nide0:1.fileName = \"b.vmdk\"\n",
       {L"", L"b.vmdk"},
       L""},
      {"unit 10 comes after unit 1",
       "scsi0:10.fileName = \"ten.vmdk\"\nscsi0:1.fileName = \"one.vmdk\"\n",
       {L"one.vmdk", L"ten.vmdk"},
       L""},
      {"no disks at all", "config.version = \"8\"\n", {}, L""},
      {"an empty file", "", {}, L""},
      {"CR LF line ends and no line end at the end",
       "ide0:0.fileName = \"a.vmdk\"\r\ndisplayName = \"x\"",
       {L"a.vmdk"},
       L"x"},
  };
  test::TempFolder folder;
  for (const TextCase& c : cases) {
    const std::wstring path = folder.WriteFile(L"m.vmx", c.text);
    Names disks;
    // Prefilled so that the cases expecting an empty display name prove the read clears it rather
    // than leaving the old value.
    std::wstring displayName = L"was set";
    ASSERT_TRUE(ReadVmxDiskList(path, false, &disks, &displayName)) << c.what;
    EXPECT_EQ(disks, c.disks) << c.what;
    EXPECT_EQ(displayName, c.displayName) << c.what;
  }
}

// Each text contains an otherwise readable disk line next to one line the grammar rejects. The
// read must fail as a whole and report no partial list.
TEST(ReadVmxDiskList, OneInvalidLineFailsTheWholeRead) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"bare value with a blank", "ide0:0.fileName = \"a.vmdk\"\nannotation = two words\n"},
      {"unbalanced quote", "ide0:0.fileName = \"a.vmdk\nide0:1.fileName = \"b.vmdk\"\n"},
      {"text after the value", "displayName = \"x\" y\n"},
      {"a line of words", "ide0:0.fileName = \"a.vmdk\"\nthis is not a setting\n"},
      {"a CR left in the line", "ide0:0.fileName = \"a.vmdk\"\r\r\n"},
      {"a NUL outside the quotes", std::string("key = \"v\"\0\n", 11)},
  };
  test::TempFolder folder;
  for (const auto& c : cases) {
    const std::wstring path = folder.WriteFile(L"m.vmx", c.text);
    // Prefilled outputs must survive a failed read unchanged. Together with the checks below, this
    // shows results are written only after every line has passed.
    Names disks = {L"kept"};
    std::wstring displayName = L"kept";
    EXPECT_FALSE(ReadVmxDiskList(path, true, &disks, &displayName)) << c.what;
    EXPECT_EQ(disks, Names{L"kept"}) << c.what;
    EXPECT_EQ(displayName, L"kept") << c.what;
  }
}

// A path that does not exist and a path that names a folder both fail. The null display-name
// pointer is accepted in both calls.
TEST(ReadVmxDiskList, FailsForAFileThatCannotBeRead) {
  test::TempFolder folder;
  Names disks;
  EXPECT_FALSE(ReadVmxDiskList(folder.Windows(L"missing.vmx"), false, &disks, nullptr));
  EXPECT_FALSE(ReadVmxDiskList(folder.Windows(), false, &disks, nullptr)) << "a folder";
}

// A null display-name pointer skips that output while the disk list is still filled.
TEST(ReadVmxDiskList, DisplayNameMayBeLeftOut) {
  test::TempFolder folder;
  const std::wstring path = folder.WriteFile(L"m.vmx", "ide0:0.fileName = \"a.vmdk\"\n");
  Names disks;
  ASSERT_TRUE(ReadVmxDiskList(path, false, &disks, nullptr));
  EXPECT_EQ(disks, Names{L"a.vmdk"});
}

}  // namespace
}  // namespace qvt
