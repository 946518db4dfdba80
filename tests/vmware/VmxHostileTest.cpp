// Hostile configurations: huge lines, odd bytes, missing terminators. Each
// operation gives its documented result, touches no file it should not, and
// finishes (the matching is linear, so a long line costs time in proportion).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "PathRules.h"
#include "TempFolder.h"
#include "VmxChildWriter.h"
#include "VmxDiskList.h"
#include "VmxDisplayName.h"
#include "VmxEmbedded.h"
#include "VmxStateFiles.h"
#include "VmxTestKit.h"
#include "VmxText.h"

namespace qvt {
namespace {

using namespace std::string_literals;
using Names = std::vector<std::wstring>;

// One mebibyte, the length of the long lines and values below.
const std::size_t kMiB = std::size_t(1) << 20;

// Appends piece until the string is at least bytes long, then cuts it to exactly bytes. For
// example, Repeat("ab", 5) builds "ababab" and returns "ababa". The last append can overshoot by
// up to piece.size() - 1 bytes, which is why that much extra is reserved.
std::string Repeat(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  out.resize(bytes);
  return out;
}

// A long line and whether ReadVmxDiskList should accept the configuration that contains it.
struct LongLineCase {
  const char* what;
  std::string line;
  bool valid;  // for the disk-list grammar
};

// The invalid lines break the grammar by having no "=", by having unbalanced quotes, or by an
// unclosed value. The valid ones are a quoted value, blanks only, or a comment, whatever bytes
// each contains.
std::vector<LongLineCase> LongLines() {
  return {
      {"a word without \"=\"", std::string(kMiB, 'a'), false},
      {"quotes", std::string(kMiB, '"'), false},
      {"bars", std::string(kMiB, '|'), false},
      {"NULs", std::string(kMiB, '\0'), false},
      {"quotes, bars and NULs", Repeat("\"|\0|"s, kMiB), false},
      {"a key and an unclosed value", "annotation = \"" + std::string(kMiB, 'x'), false},
      {"a long quoted value", "guestinfo.userdata = \"" + Repeat("QUJD|7C", kMiB) + "\"", true},
      {"blanks", std::string(kMiB, ' '), true},
      {"a comment of quotes and NULs", "# " + Repeat("\"\0|#"s, kMiB), true},
      // Shorter: here the time goes to the code page's byte-by-byte recovery,
      // which is the platform's, not to the matching.
      {"bytes no code page decodes", "#" + Repeat("\xFF\x81\xFE", kMiB / 8), true},
  };
}

// Each long line sits in an otherwise ordinary configuration: between its
// keys, or as its last line without a line end.
const std::vector<std::string> kParentKeys = {"ide0:0.fileName = \"a.vmdk\"", "nvram = \"p.nvram\"",
                                              "checkpoint.vmState = \"p.vmss\"",
                                              "displayName = \"p\""};
// The same four keys as the parent's with the child's names. A child written from the parent must
// match these line for line.
const std::vector<std::string> kChildKeys = {"ide0:0.fileName = \"c.vmdk\"", "nvram = \"c.nvram\"",
                                             "checkpoint.vmState = \"c.vmss\"",
                                             "displayName = \"c\""};

// keys is taken by value, so the shared key lists stay unchanged. The line goes either after the
// first two keys or at the very end.
std::vector<std::string> Around(const std::string& line, bool last, std::vector<std::string> keys) {
  keys.insert(last ? keys.end() : keys.begin() + 2, line);
  return keys;
}

// Joins the lines with LF. Without a line end at the end, only the final LF is dropped.
std::string Text(const std::vector<std::string>& lines, bool lineEndAtTheEnd) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!lineEndAtTheEnd) text.pop_back();
  return text;
}

// Every long line, placed both among the keys and as an unterminated last line, goes through the
// disk-list reader, the state-file reader, the child writer and the display-name rewrite.
TEST(HostileVmx, OneMebibyteLinesAreReadAndKeptByteForByte) {
  for (const LongLineCase& c : LongLines()) {
    for (const bool last : {false, true}) {
      test::TempFolder folder;
      const std::vector<std::string> lines = Around(c.line, last, kParentKeys);
      // A long line that comes last is written without a line end, which tests the unterminated
      // final line.
      const std::string source = Text(lines, !last);
      const std::wstring parent = folder.WriteFile(L"p.vmx", source);

      Names disks;
      // Only the disk-list reader applies the grammar. The state-file read below must succeed even
      // for the invalid lines.
      EXPECT_EQ(ReadVmxDiskList(parent, false, &disks, nullptr), c.valid) << c.what;
      if (c.valid) {
        EXPECT_EQ(disks, Names{L"a.vmdk"}) << c.what;
      }
      std::wstring suspend;
      std::wstring nvram;
      ASSERT_TRUE(ReadVmxStateFiles(parent, &suspend, &nvram)) << c.what;
      EXPECT_EQ(suspend, L"p.vmss");
      EXPECT_EQ(nvram, L"p.nvram");

      // The parent's single disk a.vmdk maps to c.vmdk, and the child's state files and display
      // name come from the other arguments.
      ASSERT_TRUE(WriteChildVmx(parent, {L"a.vmdk"}, folder.Windows(L"c.vmx"), {L"c.vmdk"},
                                L"c.vmss", L"c.nvram", true, L"c", false))
          << c.what;
      // The comparison uses == inside EXPECT_TRUE, so a failure does not print a mebibyte of text.
      // The child has the same lines in the same order with the child's values, each ending in CR
      // LF, and the long line is copied byte for byte.
      EXPECT_TRUE(folder.ReadFile(L"c.vmx") == test::JoinCrLf(Around(c.line, last, kChildKeys)))
          << c.what;

      CQVTNode node;
      node.directory = folder.Windows();
      node.vmxFile = L"p.vmx";
      node.title = L"T";
      // The rename must change only the displayName line and leave the long line in place.
      ASSERT_TRUE(WriteVmxDisplayName(node)) << c.what;
      std::vector<std::string> renamed = lines;
      for (std::string& line : renamed) {
        if (line == "displayName = \"p\"") line = "displayName = \"T\"";
      }
      EXPECT_TRUE(folder.ReadFile(L"p.vmx") == test::JoinCrLf(renamed)) << c.what;
    }
  }
}

TEST(HostileVmx, OneMebibyteValuesAndCommentsOnTheKeysItEdits) {
  test::TempFolder folder;
  const std::wstring longName(kMiB, L'n');
  // The comment mixes a quote, a bar, a NUL and a non-ASCII byte. It sits behind values that the
  // writer replaces, so the writer must find where each value ends without being misled by what
  // follows.
  const std::string comment = " # " + Repeat("\"|\0\xFF"s, kMiB);
  const std::string source = "ide0:0.fileName = \"" + std::string(kMiB, 'n') + "\"\n" +
                             "ide0:1.fileName = \"b.vmdk\"" + comment + "\n" + "nvram = \"" +
                             std::string(kMiB, 'v') + "\"" + comment + "\n";
  const std::wstring parent = folder.WriteFile(L"p.vmx", source);
  Names disks;
  // The mebibyte file name comes back whole, with no escape in it to undo.
  ASSERT_TRUE(ReadVmxDiskList(parent, false, &disks, nullptr));
  EXPECT_TRUE(disks == (Names{longName, L"b.vmdk"}));
  // The empty suspend-file argument is allowed. The expected text shows both new file names and
  // the new nvram value taking the old values' places while each long comment stays behind them.
  ASSERT_TRUE(WriteChildVmx(parent, disks, folder.Windows(L"c.vmx"), {L"a2.vmdk", L"b2.vmdk"}, L"",
                            L"n2", false, L"", false));
  EXPECT_TRUE(folder.ReadFile(L"c.vmx") ==
              "ide0:0.fileName = \"a2.vmdk\"\r\nide0:1.fileName = \"b2.vmdk\"" + comment +
                  "\r\nnvram = \"n2\"" + comment + "\r\n");

  // Each line keeps its own ending: CR LF, LF, or none for the last. The line of bare quotes
  // breaks the grammar, yet the rewrite below succeeds and leaves it as it was.
  std::vector<std::string> lines = {"ide0:1.fileName = \"b.vmdk\"" + comment + "\r\n",
                                    "nvram = \"x\"" + comment + "\n", std::string(kMiB, '"')};
  // The rewrite edits the vector in place, replacing only the quoted values and keeping each
  // line's comment and ending.
  ASSERT_TRUE(RewriteEmbeddedVmx(&lines, {L"b.vmdk"}, {L"b3.vmdk"}, L"n3", false));
  EXPECT_TRUE(lines == (std::vector<std::string>{"ide0:1.fileName = \"b3.vmdk\"" + comment + "\r\n",
                                                 "nvram = \"n3\"" + comment + "\n",
                                                 std::string(kMiB, '"')}));
}

// The filler after the trailing "#" is a comment, so both files are valid and differ only in size.
TEST(HostileVmx, AFileOverTheSizeLimitIsRefusedAndNothingIsWritten) {
  test::TempFolder folder;
  const std::string head = "ide0:0.fileName = \"a.vmdk\"\nnvram = \"n\"\n#";
  // Exactly kMaxVmxFileBytes long: still accepted.
  const std::wstring atLimit =
      folder.WriteFile(L"limit.vmx", head + std::string(kMaxVmxFileBytes - head.size(), 'x'));
  // One byte over the limit: every reader and the child writer refuse it, and no child file
  // appears.
  const std::wstring over =
      folder.WriteFile(L"over.vmx", head + std::string(kMaxVmxFileBytes + 1 - head.size(), 'x'));

  std::wstring suspend;
  std::wstring nvram;
  EXPECT_TRUE(ReadVmxStateFiles(atLimit, &suspend, &nvram));
  EXPECT_EQ(nvram, L"n");
  EXPECT_FALSE(ReadVmxStateFiles(over, &suspend, &nvram));
  Names disks;
  EXPECT_FALSE(ReadVmxDiskList(over, false, &disks, nullptr));
  EXPECT_FALSE(WriteChildVmx(over, {L"a.vmdk"}, folder.Windows(L"c.vmx"), {L"c.vmdk"}, L"", L"",
                             false, L"", false));
  EXPECT_FALSE(folder.Exists(L"c.vmx"));
}

// Random configurations built from the pieces the patterns look for, odd
// bytes and broken lines among them.
class ConfigurationMaker {
 public:
  // A fixed seed makes every run produce the same 300 configurations.
  explicit ConfigurationMaker(unsigned seed) : random_(seed) {}

  // Builds 0 to 29 lines, about one in six of them junk and one in eight ending in CR LF.
  std::string Make() {
    std::string text;
    const int lines = Pick(30);
    for (int i = 0; i < lines; ++i) {
      text += Pick(6) == 0 ? Junk() : Assignment();
      text += Pick(8) == 0 ? "\r\n" : "\n";
    }
    // If the last line ended in CR LF, pop_back removes only the LF and leaves a lone CR at the
    // end.
    if (Pick(2) == 0 && !text.empty()) text.pop_back();  // no line end at the end
    return text;
  }

 private:
  // The result lies in the range 0 to n - 1.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  // Picks one element of a fixed array, with N taken from the array's type.
  template <std::size_t N>
  std::string From(const char* const (&pieces)[N]) {
    return pieces[Pick(static_cast<int>(N))];
  }

  // Builds a line from an optional indent, a key, an "=" with or without blanks around it, and a
  // quoted value. The keys include upper- and mixed-case spellings and units near the bus limits.
  std::string Assignment() {
    static const char* const kKeys[] = {"ide0:0.fileName",
                                        "ide0:1.fileName",
                                        "scsi0:0.fileName",
                                        "sata1:9.fileName",
                                        "scsi0:0.deviceType",
                                        "ide0:1.deviceType",
                                        "ide0:0.present",
                                        "scsi0.present",
                                        "sata1.present",
                                        "ide0:1.mode",
                                        "scsi0:0.mode",
                                        "nvram",
                                        "checkpoint.vmState",
                                        "displayName",
                                        "virtualHW.version",
                                        "scsi0.virtualDev",
                                        "memsize",
                                        "scsi0:10.fileName",
                                        "nvme0:0.fileName",
                                        "NVME0:1.FileName",
                                        "sata0:12.fileName",
                                        "scsi0:15.filename",
                                        "nvme0.present",
                                        "nvme0:1.mode",
                                        "SCSI0:0.DeviceType"};
    // Some values are escapes: |7C is valid, the lower-case |7c is not, and a lone bar is cut
    // short. Joining two values, such as "a.vmdk" and "|", can end a name in a cut escape.
    static const char* const kValues[] = {"a.vmdk",      "A.VMDK",
                                          "b|7Cc.vmdk",  "bad|7c",
                                          "|",           "FALSE",
                                          "TRUE",        "disk",
                                          "cdrom-image", "independent-persistent",
                                          "11",          "",
                                          "x#y",         "\xFF\x81",
                                          "\x1A",        "scsi-hardDisk",
                                          "rawDisk",     "false"};
    std::string line = Pick(4) == 0 ? " \t" : "";
    line += From(kKeys);
    line += Pick(3) == 0 ? "=" : " = ";
    // About one value in three is two pieces joined, which produces escapes and names that no
    // single piece contains.
    line += "\"" + From(kValues) + (Pick(3) == 0 ? From(kValues) : "") + "\"";
    // The s suffix keeps the embedded NUL, which a plain char pointer would cut off.
    if (Pick(5) == 0) line += " # c\"\0|"s;
    return line;
  }

  // Glues up to 11 fragments together, so most of these lines break the grammar. About one in four
  // also gets a NUL.
  std::string Junk() {
    static const char* const kPieces[] = {
        "\"", "|", "#", "=", " ", "\r", "\xFF", "key", "ide0:0.fileName", "\x81", "|7C"};
    std::string line;
    const int n = Pick(12);
    for (int i = 0; i < n; ++i) line += From(kPieces);
    if (Pick(4) == 0) line.push_back('\0');
    return line;
  }

  std::mt19937 random_;
};

// What a child's disk list must be: each of the parent's disks replaced by
// the new name at the first index equal to it.
Names ExpectedChildDisks(const Names& disks, const Names& fresh) {
  // For each parent disk d, takes the fresh name at the first index whose disk equals d ignoring
  // case. For example, disks {A.VMDK, a.vmdk} with fresh {n0, n1} give {n0, n0}.
  Names out;
  for (const std::wstring& d : disks) {
    for (std::size_t j = 0; j < disks.size(); ++j) {
      if (EqualsNoCase(disks[j], d)) {
        out.push_back(fresh[j]);
        break;
      }
    }
  }
  return out;
}

// Whatever each call returns, the parent file must stay unchanged. A child file must exist exactly
// when its write succeeded, and a written child must name only the new files.
TEST(HostileVmx, RandomConfigurationsGiveConsistentResults) {
  ConfigurationMaker maker(77);
  test::TempFolder folder;
  int childrenWritten = 0;
  for (int n = 0; n < 300; ++n) {
    const std::string source = maker.Make();
    const std::wstring parent = folder.WriteFile(L"p.vmx", source);
    // Even and odd runs alternate the independent-disk setting, so each configuration kind is
    // tried with both.
    const bool includeIndependent = n % 2 == 0;

    Names disks;
    const bool listed = ReadVmxDiskList(parent, includeIndependent, &disks, nullptr);
    std::wstring suspend;
    std::wstring nvram;
    ReadVmxStateFiles(parent, &suspend, &nvram);

    // When the list cannot be read, two fixed names still drive the writer; the second one holds a
    // bar, which must be escaped when written.
    Names oldDisks = listed ? disks : Names{L"a.vmdk", L"b|c.vmdk"};
    Names fresh;
    for (std::size_t i = 0; i < oldDisks.size(); ++i) fresh.push_back(L"n" + std::to_wstring(i));
    // Removes the previous iteration's child, so the Exists check below reflects only this write.
    DeletePath(folder.Windows(L"c.vmx"), false);
    const bool written = WriteChildVmx(parent, oldDisks, folder.Windows(L"c.vmx"), fresh, L"s.vmss",
                                       L"n.nvram", n % 3 == 0, L"t", includeIndependent);
    ASSERT_EQ(folder.ReadFile(L"p.vmx"), source) << "the source changed";
    // A failed write leaves no child file behind.
    ASSERT_EQ(folder.Exists(L"c.vmx"), written);
    if (written) {
      ++childrenWritten;
      // The child names only the new state files...
      ASSERT_TRUE(ReadVmxStateFiles(folder.Windows(L"c.vmx"), &suspend, &nvram)) << n;
      // Either the parent had no such line, or the child carries the new name.
      EXPECT_TRUE(suspend.empty() || suspend == L"s.vmss") << n;
      EXPECT_TRUE(nvram.empty() || nvram == L"n.nvram") << n;
      // ...and, where the parent's list could be read, only the new disks.
      if (listed) {
        Names childDisks;
        ASSERT_TRUE(
            ReadVmxDiskList(folder.Windows(L"c.vmx"), includeIndependent, &childDisks, nullptr))
            << n;
        // A parent list holding the same disk twice ignoring case maps both entries to the first
        // one's new name.
        EXPECT_EQ(childDisks, ExpectedChildDisks(disks, fresh)) << n;
      }
    }

    // Splits the text keeping each line's ending: CR LF, a lone CR, or LF, with a last piece that
    // has no ending. For example, "a\r\nb\rc" becomes "a\r\n", "b\r" and "c".
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < source.size();) {
      // As the suspend file's copy is split: CR LF, CR or LF ends a line.
      const std::size_t end = source.find_first_of("\r\n", at);
      std::size_t stop = end == std::string::npos ? source.size() : end + 1;
      if (end != std::string::npos && source[end] == '\r' && stop < source.size() &&
          source[stop] == '\n') {
        ++stop;
      }
      lines.push_back(source.substr(at, stop - at));
      at = stop;
    }
    const std::vector<std::string> before = lines;
    // A failed rewrite must leave the vector exactly as it was. A successful one may change lines
    // but never their number.
    if (!RewriteEmbeddedVmx(&lines, oldDisks, fresh, L"n.nvram", includeIndependent)) {
      ASSERT_EQ(lines, before) << n;
    } else {
      ASSERT_EQ(lines.size(), before.size()) << n;
    }
  }
  // The maker gives both kinds of file.
  EXPECT_GT(childrenWritten, 20);
  EXPECT_LT(childrenWritten, 280);
}

}  // namespace
}  // namespace qvt
