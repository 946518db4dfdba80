// Files that are not Virtual PC configurations, or damaged ones: each is
// refused, none is read past its end, none crashes the reader.
#include <gtest/gtest.h>

#include "VmcFile.h"
#include "VmcKit.h"
#include "VmcPaths.h"

namespace qvt::test {
namespace {

bool Reads(const TempFolder& folder, const std::string& bytes) {
  const std::wstring path = folder.WriteFile(L"x.vmc", bytes);
  tinyxml2::XMLDocument document;
  return ReadVmcFile(path, &document);
}

TEST(VmcHostileTest, EveryTruncationOfASmallFileIsRefused) {
  TempFolder folder;
  const std::string whole = VmcBytes(VmcText(MachineWithDisks(L"D:\\vm", {L"a.vhd"})));
  ASSERT_TRUE(Reads(folder, whole));
  // Only the final line end may go: the document is whole without it.
  const std::size_t lineEnd = 4;
  EXPECT_TRUE(Reads(folder, whole.substr(0, whole.size() - lineEnd)));
  for (std::size_t size = 0; size < whole.size() - lineEnd; ++size) {
    EXPECT_FALSE(Reads(folder, whole.substr(0, size))) << size;
  }
}

TEST(VmcHostileTest, FramingRefused) {
  TempFolder folder;
  const std::string good = VmcBytes("<preferences/>");
  ASSERT_TRUE(Reads(folder, good));
  EXPECT_FALSE(Reads(folder, good + "\x20"));                // odd length
  EXPECT_FALSE(Reads(folder, good.substr(2)));               // no byte-order mark
  EXPECT_FALSE(Reads(folder, "\xFE\xFF" + good.substr(2)));  // big-endian mark
  EXPECT_FALSE(Reads(folder, std::string("\xFF\xFE", 2)));   // nothing after the mark
  EXPECT_FALSE(Reads(folder, std::string("<preferences/>")));  // UTF-8
}

TEST(VmcHostileTest, SizeBoundIsTheLastByteAllowed) {
  TempFolder folder;
  const std::string head = VmcBytes("<preferences>");
  const std::string tail = VmcBytes("</preferences>").substr(2);
  std::string fill;
  while (head.size() + fill.size() + tail.size() < kVmcMaxBytes) fill += std::string(" \0", 2);
  const std::string largest = head + fill + tail;
  ASSERT_EQ(largest.size(), kVmcMaxBytes);
  EXPECT_TRUE(Reads(folder, largest));
  EXPECT_FALSE(Reads(folder, largest + " "));  // 131073 bytes
  EXPECT_FALSE(Reads(folder, head + fill + std::string(" \0", 2) + tail));
  EXPECT_FALSE(Reads(folder, std::string(16u << 20, ' ')));
}

std::string Units(const std::string& ascii, std::initializer_list<unsigned> units,
                  const std::string& after) {
  std::string bytes = VmcBytes(ascii);
  for (unsigned u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes + VmcBytes(after).substr(2);
}

TEST(VmcHostileTest, CodeUnitsThatAreNotXmlCharactersRefused) {
  TempFolder folder;
  // tinyxml2 stops at a NUL: after the root it would drop the rest unseen.
  EXPECT_FALSE(Reads(folder, Units("<preferences/>", {0}, "<!--rest-->")));
  EXPECT_FALSE(Reads(folder, Units("<preferences>", {0}, "</preferences>")));
  EXPECT_FALSE(Reads(folder, Units("<p>", {0xD842}, "</p>")));        // high alone
  EXPECT_FALSE(Reads(folder, Units("<p>", {0xDFB7}, "</p>")));        // low alone
  EXPECT_FALSE(Reads(folder, Units("<p>", {0xDFB7, 0xD842}, "</p>")));  // pair reversed
  EXPECT_FALSE(Reads(folder, Units("<p/>", {0xD842}, "")));           // high at the end
  EXPECT_TRUE(Reads(folder, Units("<p>", {0xD842, 0xDFB7}, "</p>")));
}

TEST(VmcHostileTest, ReferencesToWhatIsNotACharacterRefused) {
  TempFolder folder;
  for (const char* text : {"<p>&#0;tail</p>", "<p a=\"&#x0;tail\"/>", "<p>&#xD800;</p>",
                           "<p>&#56320;</p>", "<p>&#x110000;</p>", "<p>&#99999999999999;</p>",
                           "<p a=\"&#xFFFFFFFFFFFFFFFFFFFF;\"/>",
                           // Not references at all: a bare "&" is not XML.
                           "<p>&#;</p>", "<p>&#x;</p>", "<p>&#12x;</p>", "<p>&#65</p>",
                           "<p>R&D</p>", "<p a=\"R&D\"/>", "<p>&amp;\r\n&unknown;</p>"}) {
    EXPECT_FALSE(Reads(folder, VmcBytes(text))) << text;
  }
  // Where XML takes "&" as it stands, so does the reader.
  for (const char* text : {"<p>&#65;&#x10FFFF;&#xd7ff;&apos;&quot;</p>", "<p>&#x1F600;</p>",
                           "<p><!-- R&D --><![CDATA[R&D]]></p>", "<?pi R&D?><!DOCTYPE p [R&D]><p/>"}) {
    EXPECT_TRUE(Reads(folder, VmcBytes(text))) << text;
  }
}

TEST(VmcHostileTest, MarkupInsideAnAttributeValueRefused) {
  // "<" is no XML inside an attribute value, but tinyxml2 takes it, and an
  // opening "<![CDATA[", "<!--" or "<?" there hid a bare "&" further on
  // from the check above: tinyxml2 then put a stale byte in the value, and
  // the file printed from it was cut short there and no longer read.
  TempFolder folder;
  for (const char* text :
       {"<p a=\"<![CDATA[\r\n&x\"/>", "<p a='<!--'>R&D</p>", "<p a=\"<?\" b=\"&\"/>",
        "<p><q a=\"<b>\"/></p>", "<p a=\"x\" b='<'/>"}) {
    EXPECT_FALSE(Reads(folder, VmcBytes(text))) << text;
  }
  // Quotes, ">" and references inside a value are still read.
  for (const char* text : {"<p a='\"&lt;>' b=\"'&#60;\">&gt;<q c=\">\"/></p>"}) {
    tinyxml2::XMLDocument document;
    ASSERT_TRUE(ParseVmcBytes(VmcBytes(text), &document)) << text;
    tinyxml2::XMLDocument again;
    EXPECT_TRUE(ParseVmcBytes(VmcFileBytes(document), &again)) << text;
  }
}

TEST(VmcHostileTest, CharacterAboveTheBmpFromAReferenceWrittenAsAPair) {
  tinyxml2::XMLDocument document;
  ASSERT_TRUE(ParseVmcBytes(VmcBytes("<p a=\"&#x1F600;\">&#x1F600;<!--x--></p>"), &document));
  const std::string pair = Units("", {0xD83D, 0xDE00}, "").substr(2);
  // Nothing after the character is lost.
  EXPECT_EQ(VmcFileBytes(document),
            VmcBytes("<p a=\"") + pair + VmcBytes("\">").substr(2) + pair +
                VmcBytes("<!--x--></p>\r\n").substr(2));
}

TEST(VmcHostileTest, SurrogatePairWrittenBackAsItWasRead) {
  const std::string bytes = Units("<p>", {0xD842, 0xDFB7}, "</p>");
  tinyxml2::XMLDocument document;
  ASSERT_TRUE(ParseVmcBytes(bytes, &document));
  EXPECT_EQ(VmcFileBytes(document), Units("<p>", {0xD842, 0xDFB7}, "</p>\r\n"));
}

TEST(VmcHostileTest, MalformedXmlRefused) {
  TempFolder folder;
  for (const char* text : {"", "<preferences>", "<a></b>", "<a x=\"1></a>", "text only",
                           "<a/>trailing text", "<!-- only a comment -->",
                           "<?xml version=\"1.0\"?>"}) {
    EXPECT_FALSE(Reads(folder, VmcBytes(text))) << text;
  }
}

TEST(VmcHostileTest, DeepNestingRefusedWithoutOverflow) {
  TempFolder folder;
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<e>";
  for (int i = 0; i < 5000; ++i) deep += "</e>";
  EXPECT_FALSE(Reads(folder, VmcBytes(deep)));
  std::vector<std::wstring> disks;
  EXPECT_FALSE(ReadVmcDiskList(folder.Windows(L"x.vmc"), &disks));
}

TEST(VmcHostileTest, NestingWithinTheLimitPrintsBack) {
  std::string nested;
  for (int i = 0; i < 90; ++i) nested += "<e>";
  for (int i = 0; i < 90; ++i) nested += "</e>";
  tinyxml2::XMLDocument document;
  ASSERT_TRUE(ParseVmcBytes(VmcBytes(nested), &document));
  tinyxml2::XMLDocument again;
  ASSERT_TRUE(ParseVmcBytes(VmcFileBytes(document), &again));
  EXPECT_EQ(PrintVmcDocument(again), PrintVmcDocument(document));
}

std::string Utf8OfBytes(const std::string& bytes) {
  std::wstring text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                        static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return Utf8Of(text);
}

// Damage anywhere in a realistic file: what still reads prints into a file
// that reads again and prints the same, so a rewrite never makes a file the
// program itself cannot take.
TEST(VmcHostileTest, DamagedFilesThatStillReadPrintStably) {
  VmcMachine machine = MachineWithDisks(L"D:\\vm", {L"a.vhd", L"b.vhd"});
  machine.controllers[0].drives[0].undo = VmcPathPair{L"D:\\vm\\a.vud", L".\\a.vud"};
  machine.savedState = VmcPathPair{L"D:\\vm\\x.vsv", L".\\x.vsv"};
  machine.prolog = "<!DOCTYPE preferences>\r\n";
  machine.extraHardware = "\t\t<m a='\"'>t<![CDATA[c]]><e/>&amp;<!--k--></m>\r\n";
  const std::string good = VmcBytes(VmcText(machine));
  // Bytes that make markup: each damage puts one where another was.
  const char kInserts[] = "<>&/!?[]-\"'=; \r\n\tax#";
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int stillRead = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    for (int k = 0, n = 1 + static_cast<int>(next() % 3); k < n; ++k) {
      const std::size_t at = 2 + (next() % ((bytes.size() - 2) / 2)) * 2;
      bytes[at] = kInserts[next() % (sizeof kInserts - 1)];
      bytes[at + 1] = '\0';
    }
    tinyxml2::XMLDocument document;
    if (!ParseVmcBytes(bytes, &document)) continue;
    ++stillRead;
    const std::string printed = VmcFileBytes(document);
    tinyxml2::XMLDocument again;
    ASSERT_TRUE(ParseVmcBytes(printed, &again)) << round;
    ASSERT_EQ(VmcFileBytes(again), printed) << round << "\n" << Utf8OfBytes(bytes);
  }
  EXPECT_GT(stillRead, 100);
}

}  // namespace
}  // namespace qvt::test
