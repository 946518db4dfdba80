/*
 * Tests the configuration line patterns: the whole-line grammar, the per-bus controller key
 * patterns in plain and line-end-terminated forms, single-key patterns, and MatchVmxLine's three
 * outcomes. Every match goes through MatchVmxLine. The Matches helper also fails the test if the
 * matcher gives up, so a runaway pattern is caught rather than read as a rejected line. The
 * grammar is checked against listed lines, against 40000 random lines judged by a stated regex,
 * and against mebibyte-long lines. Controller captures are checked by group number: 1 is the bus,
 * 2 the unit, 3 the value.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "VmxPatterns.h"

namespace qvt {
namespace {

// Reports only a plain yes. A gave-up result counts as a test failure, and only the first 80
// characters are logged so a mebibyte line does not flood the output.
bool Matches(const boost::wregex& pattern, const std::wstring& line) {
  boost::wsmatch m;
  const VmxMatch result = MatchVmxLine(pattern, line, &m);
  EXPECT_NE(result, VmxMatch::kGaveUp) << line.substr(0, 80);
  return result == VmxMatch::kYes;
}

struct GrammarCase {
  std::wstring line;
  bool valid;
};

// Valid lines are blank, comments, or a key that may start with one dot, then "=", then a quoted
// value, a bare word or nothing, optionally followed by a comment. NULs are allowed inside quotes
// and comments.
TEST(VmxLineGrammar, AcceptsAssignmentsBlanksAndComments) {
  const GrammarCase cases[] = {
      {L"", true},
      {L"   \t ", true},
      {L"# a comment", true},
      {L"#!/usr/bin/vmware", true},
      {L"  \t# indented comment", true},
      {L"displayName = \"Server1\"", true},
      {L".encoding = \"UTF-8\"", true},
      {L"sched.scsi0:0.shares = \"normal\"", true},
      {L"pciBridge1:0.pxm = \"0\"", true},
      {L"ide0:0.fileName = \"\"", true},
      {L"key=\"no blanks\"", true},
      {L"\t key \t = \t \"v\" \t ", true},
      {L"usb_xhci.present = \"TRUE\"", true},
      {L"a-b = \"x\"", true},
      {L"memsize = \"512\" # was 256", true},
      {L"memsize = \"512\"#tight", true},
      {L"bare = word", true},
      {L"bare = 42 # comment", true},
      {L"empty =", true},
      {L"empty = ", true},
      {L"key = \"single 'quotes' and | bars # inside\"", true},
      {L"key.with.dots and blanks = \"v\"", true},
      {std::wstring(L"key = \"nul\0inside\"", 18), true},
      {std::wstring(L"key = \"v\" # nul\0in comment", 26), true},
      // A bare value with a blank, an unbalanced or an extra quote.
      {L"key = two words", false},
      {L"key = \"unbalanced", false},
      {L"key = unbalanced\"", false},
      {L"key = \"a\"\"b\"", false},
      {L"key = \"a\" trailing", false},
      // No key, no "=", or a key that starts with something else.
      {L"= \"v\"", false},
      {L"just words", false},
      {L"key \"v\"", false},
      {L"..key = \"v\"", false},
      {L":key = \"v\"", false},
      {L"key == \"v\"", false},
      {L"ke/y = \"v\"", false},
      // A CR left inside the line (a CR CR LF ending) is not blank space.
      {L"key = \"v\"\r", false},
      {L"\r", false},
  };
  for (const GrammarCase& c : cases) {
    EXPECT_EQ(Matches(VmxLineGrammar(), c.line), c.valid) << c.line;
  }
}

// The grammar as the configuration model states it, without possessive
// repeats: the matcher must accept exactly the lines this accepts.
const wchar_t kStatedGrammar[] =
    L"^([ \\t]*\\.?[\\w\\-]+[\\w.: \\t]*=[ \\t]*(\"[^\"]*\"|\\w*)[ \\t]*(#.*)?)|([ \\t]*(#.*)?)$";

// Random lines from pieces that touch each part of the grammar must get the same verdict from the
// matcher and from the stated regex.
TEST(VmxLineGrammar, AcceptsExactlyTheLinesOfTheStatedGrammar) {
  const boost::wregex stated(kStatedGrammar);
  // A fixed seed keeps the 40000 lines the same on every run.
  std::mt19937 random(20240611);
  const std::vector<std::wstring> pieces = {
      L" ",   L"\t",  L".",     L"key", L"k",   L"-",  L":",
      L"=",   L"\"",  L"\"v\"", L"#",   L"# c", L"w",  L"7",
      L"_",   L"a b", L"|",     L"'",   L"é",   L"\r", std::wstring(1, L'\0'),
      L"\"\""};
  std::size_t accepted = 0;
  for (int n = 0; n < 40000; ++n) {
    std::wstring line;
    // Each line has 0 to 7 pieces, so the empty line is among them.
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) line += pieces[random() % pieces.size()];
    // regex_match requires the whole line to match, as MatchVmxLine's whole-line use does.
    const bool expected = boost::regex_match(line, stated);
    ASSERT_EQ(Matches(VmxLineGrammar(), line), expected) << line;
    accepted += expected ? 1 : 0;
  }
  // Both kinds of line were tried.
  EXPECT_GT(accepted, 1000u);
  EXPECT_LT(accepted, 39000u);
}

// Empty strings stand for captures that are not checked, either because the line does not match or
// because the key has no unit.
struct ControllerCase {
  std::wstring line;
  VmxBus bus;
  VmxControllerKey key;
  bool matches;
  std::wstring busNumber;
  std::wstring unitNumber;
  std::wstring value;
};

// Each case names the bus and key whose pattern it is tested against, so a scsi line tested with
// the IDE pattern must not match.
TEST(VmxControllerPatterns, CaptureBusUnitAndValue) {
  using K = VmxControllerKey;
  const ControllerCase cases[] = {
      {L"ide0:1.fileName = \"a.vmdk\"", VmxBus::kIde, K::kFileName, true, L"0", L"1", L"a.vmdk"},
      {L"  scsi3:7.fileName=\"\"  # x", VmxBus::kScsi, K::kFileName, true, L"3", L"7", L""},
      {L"sata0:5.fileName = \"C:\\vm\\d.vmdk\"", VmxBus::kSata, K::kFileName, true, L"0", L"5",
       L"C:\\vm\\d.vmdk"},
      {L"scsi0:0.deviceType = \"scsi-hardDisk\"", VmxBus::kScsi, K::kDeviceType, true, L"0", L"0",
       L"scsi-hardDisk"},
      {L"ide1:0.present = \"FALSE\"", VmxBus::kIde, K::kUnitAbsent, true, L"1", L"0", L"FALSE"},
      {L"scsi0.present = \"FALSE\"", VmxBus::kScsi, K::kControllerAbsent, true, L"0", L"", L""},
      {L"ide0:0.mode = \"independent-persistent\"", VmxBus::kIde, K::kIndependent, true, L"0", L"0",
       L""},
      {L"sata1:2.mode = \"independent-nonpersistent\"", VmxBus::kSata, K::kIndependent, true, L"1",
       L"2", L""},
      // Buses and IDE units take one digit; SCSI units go to 15, SATA units
      // to 29, NVMe has buses 0 to 3 and units 0 to 14.
      {L"scsi0:10.fileName = \"ten.vmdk\"", VmxBus::kScsi, K::kFileName, true, L"0", L"10",
       L"ten.vmdk"},
      {L"scsi2:15.fileName = \"f.vmdk\"", VmxBus::kScsi, K::kFileName, true, L"2", L"15",
       L"f.vmdk"},
      {L"scsi0:16.fileName = \"x.vmdk\"", VmxBus::kScsi, K::kFileName, false, L"", L"", L""},
      {L"sata0:29.fileName = \"t.vmdk\"", VmxBus::kSata, K::kFileName, true, L"0", L"29",
       L"t.vmdk"},
      {L"sata0:30.fileName = \"x.vmdk\"", VmxBus::kSata, K::kFileName, false, L"", L"", L""},
      {L"nvme0:0.fileName = \"Windows 11 x64.vmdk\"", VmxBus::kNvme, K::kFileName, true, L"0", L"0",
       L"Windows 11 x64.vmdk"},
      {L"nvme3:14.fileName = \"n.vmdk\"", VmxBus::kNvme, K::kFileName, true, L"3", L"14",
       L"n.vmdk"},
      {L"nvme4:0.fileName = \"x.vmdk\"", VmxBus::kNvme, K::kFileName, false, L"", L"", L""},
      {L"nvme0:15.fileName = \"x.vmdk\"", VmxBus::kNvme, K::kFileName, false, L"", L"", L""},
      {L"nvme1.present = \"FALSE\"", VmxBus::kNvme, K::kControllerAbsent, true, L"1", L"", L""},
      {L"ide0:10.fileName = \"ten.vmdk\"", VmxBus::kIde, K::kFileName, false, L"", L"", L""},
      {L"ide10:0.fileName = \"ten.vmdk\"", VmxBus::kIde, K::kFileName, false, L"", L"", L""},
      {L"scsi0:05.fileName = \"x.vmdk\"", VmxBus::kScsi, K::kFileName, false, L"", L"", L""},
      // Keys and the values looked for in any case, as VMware reads them.
      {L"ide0:0.filename = \"auto detect\"", VmxBus::kIde, K::kFileName, true, L"0", L"0",
       L"auto detect"},
      {L"IDE0:0.FileName = \"a.vmdk\"", VmxBus::kIde, K::kFileName, true, L"0", L"0", L"a.vmdk"},
      {L"SCSI0:1.DEVICETYPE = \"Disk\"", VmxBus::kScsi, K::kDeviceType, true, L"0", L"1", L"Disk"},
      {L"ide0:0.PRESENT = \"false\"", VmxBus::kIde, K::kUnitAbsent, true, L"0", L"0", L""},
      {L"Sata1.Present = \"False\"", VmxBus::kSata, K::kControllerAbsent, true, L"1", L"", L""},
      {L"ide0:0.Mode = \"Independent-Persistent\"", VmxBus::kIde, K::kIndependent, true, L"0", L"0",
       L""},
      // Present TRUE and a persistent mode exclude nothing.
      {L"ide0:0.present = \"TRUE\"", VmxBus::kIde, K::kUnitAbsent, false, L"", L"", L""},
      {L"scsi0.present = \"TRUE\"", VmxBus::kScsi, K::kControllerAbsent, false, L"", L"", L""},
      {L"ide0:0.mode = \"persistent\"", VmxBus::kIde, K::kIndependent, false, L"", L"", L""},
      // The quoted form only, whole line, nothing but a comment behind it.
      {L"ide0:0.fileName = a.vmdk", VmxBus::kIde, K::kFileName, false, L"", L"", L""},
      {L"ide0:0.fileName = \"a.vmdk\" junk", VmxBus::kIde, K::kFileName, false, L"", L"", L""},
      {L"ide0:0.fileName = \"a\"b\"", VmxBus::kIde, K::kFileName, false, L"", L"", L""},
      {L"sched.ide0:0.fileName = \"a\"", VmxBus::kIde, K::kFileName, false, L"", L"", L""},
      {L"ide0:0.fileName.old = \"a\"", VmxBus::kIde, K::kFileName, false, L"", L"", L""},
      {L"ide0:0.fileName = \"a\"\n", VmxBus::kIde, K::kFileName, false, L"", L"", L""},
      // The other kinds' keys are not this kind's.
      {L"scsi0:0.fileName = \"a\"", VmxBus::kIde, K::kFileName, false, L"", L"", L""},
      {L"nvme0:0.fileName = \"a\"", VmxBus::kSata, K::kFileName, false, L"", L"", L""},
  };
  for (const ControllerCase& c : cases) {
    // The plain form takes a line that has already lost its ending. A trailing LF therefore makes
    // a line fail here.
    const boost::wregex& pattern = VmxPatternsFor(VmxLineEnd::kPlain).Controller(c.bus, c.key);
    boost::wsmatch m;
    // Checks that the matcher did not give up before judging the yes or no answer.
    ASSERT_NE(MatchVmxLine(pattern, c.line, &m), VmxMatch::kGaveUp);
    ASSERT_EQ(MatchVmxLine(pattern, c.line, &m) == VmxMatch::kYes, c.matches) << c.line;
    if (!c.matches) continue;
    EXPECT_EQ(m.str(1), c.busNumber) << c.line;
    // A controller-level present key has a bus but no unit, so group 2 is not checked.
    if (c.key == K::kControllerAbsent) continue;
    EXPECT_EQ(m.str(2), c.unitNumber) << c.line;
    // Only file names and device types capture a value. For the present and mode keys, the match
    // itself is the answer.
    if (c.key == K::kFileName || c.key == K::kDeviceType) {
      EXPECT_EQ(m.str(3), c.value) << c.line;
      // The capture's place is what the rewrite replaces.
      EXPECT_EQ(c.line.substr(static_cast<std::size_t>(m.position(3)),
                              static_cast<std::size_t>(m.length(3))),
                c.value);
    }
  }
}

struct TerminatedCase {
  std::wstring line;
  bool matches;
};

// The terminated form expects the line still carrying its ending: exactly one CR LF, CR or LF,
// with nothing after it. A missing ending or two endings fail.
TEST(VmxControllerPatterns, TerminatedFormNeedsExactlyOneLineEnd) {
  const TerminatedCase cases[] = {
      {L"ide0:0.fileName = \"a.vmdk\"\r\n", true},
      {L"ide0:0.fileName = \"a.vmdk\"\r", true},
      {L"ide0:0.fileName = \"a.vmdk\"\n", true},
      {L"ide0:0.fileName = \"a.vmdk\" # note\r\n", true},
      {L"ide0:0.fileName = \"a.vmdk\"  \t\n", true},
      {L"ide0:0.fileName = \"a.vmdk\"", false},
      {L"ide0:0.fileName = \"a.vmdk\"\n\r", false},
      {L"ide0:0.fileName = \"a.vmdk\"\r\n\r\n", false},
      {L"ide0:0.fileName = \"a.vmdk\"\n\n", false},
  };
  const boost::wregex& file =
      VmxPatternsFor(VmxLineEnd::kTerminated).Controller(VmxBus::kIde, VmxControllerKey::kFileName);
  for (const TerminatedCase& c : cases) {
    boost::wsmatch m;
    ASSERT_EQ(MatchVmxLine(file, c.line, &m) == VmxMatch::kYes, c.matches) << c.line;
    if (c.matches) {
      EXPECT_EQ(m.str(3), L"a.vmdk");
    }
  }
  // nvram follows the same rule: the terminated form needs the ending, and the plain form rejects
  // a line that still has one.
  const boost::wregex& nvram = VmxPatternsFor(VmxLineEnd::kTerminated).nvram;
  EXPECT_TRUE(Matches(nvram, L"nvram = \"x.nvram\"\r\n"));
  EXPECT_FALSE(Matches(nvram, L"nvram = \"x.nvram\""));
  EXPECT_FALSE(Matches(VmxPatternsFor(VmxLineEnd::kPlain).nvram, L"nvram = \"x.nvram\"\r\n"));
}

// Holds a pointer so one table can mix patterns taken from the file-only set and the plain key
// set.
struct SingleCase {
  const boost::wregex* pattern;
  std::wstring line;
  bool matches;
  std::wstring value;
};

TEST(VmxSinglePatterns, CaptureTheirValue) {
  const VmxFilePatterns& file = VmxFileOnlyPatterns();
  const boost::wregex* nvram = &VmxPatternsFor(VmxLineEnd::kPlain).nvram;
  const SingleCase cases[] = {
      {&file.suspendFile, L"checkpoint.vmState = \"a.vmss\"", true, L"a.vmss"},
      {&file.suspendFile, L"checkpoint.vmState = \"\"", true, L""},
      {&file.suspendFile, L"checkpoint.vmState.readOnly = \"FALSE\"", false, L""},
      {&file.suspendFile, L"checkpoint_vmState = \"a\"", false, L""},
      {nvram, L"nvram = \"Debian-System1.nvram\"", true, L"Debian-System1.nvram"},
      {nvram, L"  nvram\t=\t\"n\"\t# c", true, L"n"},
      {nvram, L"nvram.old = \"n\"", false, L""},
      {&file.displayName, L"displayName = \"Windows XP |22build|22\"", true,
       L"Windows XP |22build|22"},
      {&file.displayName, L"displayname = \"x\"", true, L"x"},  // keys in any case, as VMware reads them
      {nvram, L"NVRAM = \"N.nvram\"", true, L"N.nvram"},
      {&file.suspendFile, L"CHECKPOINT.VMSTATE = \"a.vmss\"", true, L"a.vmss"},
      {&file.hardwareVersion, L"virtualHW.version = \"20\"", true, L"20"},
      {&file.hardwareVersion, L"virtualHW.productCompatibility = \"hosted\"", false, L""},
      {&file.hardwareVersion, L"virtualHWxversion = \"7\"", false, L""},
  };
  for (const SingleCase& c : cases) {
    boost::wsmatch m;
    ASSERT_EQ(MatchVmxLine(*c.pattern, c.line, &m) == VmxMatch::kYes, c.matches) << c.line;
    if (c.matches) {
      // Group 1 is the raw value. An escape such as |22 stays as written.
      EXPECT_EQ(m.str(1), c.value) << c.line;
    }
  }
  // scsiModel captures the bus digit and the model name. It rejects other devices' virtualDev keys
  // and a two-digit bus such as scsi10.
  boost::wsmatch m;
  const std::wstring model = L"scsi1.virtualDev = \"lsisas1068\"";
  ASSERT_EQ(MatchVmxLine(file.scsiModel, model, &m), VmxMatch::kYes);
  EXPECT_EQ(m.str(1), L"1");
  EXPECT_EQ(m.str(2), L"lsisas1068");
  EXPECT_FALSE(Matches(file.scsiModel, L"ethernet0.virtualDev = \"e1000\""));
  EXPECT_FALSE(Matches(file.scsiModel, L"scsi10.virtualDev = \"pvscsi\""));
}

TEST(MatchVmxLine, AMatcherThatGivesUpIsReportedAsSuch) {
  // Nested repeats: 2^64 ways to split the line, which boost abandons.
  const boost::wregex runaway(L"(a+)+b");
  const std::wstring line(64, L'a');
  boost::wsmatch m;
  EXPECT_EQ(MatchVmxLine(runaway, line, &m), VmxMatch::kGaveUp);
}

// Every mebibyte line must be decided without the matcher giving up.
TEST(VmxLineGrammar, LongLinesAreDecidedInLinearTime) {
  // Each of these took the plainly written grammar hours at this length.
  const std::size_t n = std::size_t(1) << 20;
  const GrammarCase cases[] = {
      {std::wstring(n, L'a'), false},
      {std::wstring(n / 2, L'a') + std::wstring(n / 2, L' '), false},
      {std::wstring(n / 2, L'a') + L" = \"" + std::wstring(n / 2, L'b'), false},
      {std::wstring(n / 2, L'a') + L": : :" + std::wstring(n / 2, L'a'), false},
      {std::wstring(n, L'"'), false},
      {std::wstring(n, L'|'), false},
      {std::wstring(n, L'\0'), false},
      {L"guestinfo.userdata = \"" + std::wstring(n, L'Q') + L"\"", true},
      {L"key = \"v\" #" + std::wstring(n, L'"'), true},
      {std::wstring(n, L' '), true},
  };
  for (const GrammarCase& c : cases) {
    EXPECT_EQ(Matches(VmxLineGrammar(), c.line), c.valid) << c.line.substr(0, 40);
  }
  // None of these lines has a controller key, so every bus's file-name pattern must reject all of
  // them, including those the grammar accepts.
  const VmxKeyPatterns& keys = VmxPatternsFor(VmxLineEnd::kPlain);
  for (const GrammarCase& c : cases) {
    for (const VmxBus bus : kVmxBuses) {
      EXPECT_FALSE(Matches(keys.Controller(bus, VmxControllerKey::kFileName), c.line));
    }
  }
}

}  // namespace
}  // namespace qvt
