/*
 * Tests the XML text helpers: writing a wide string as one CDATA element line, reading child text
 * back through tinyxml2, and strict parsing of decimal numbers, 0/1 bools and UTF-8. Writing and
 * reading are checked together as round trips: AppendTextElement's output is wrapped in a root,
 * parsed with ParseBytes, and ChildText must give the value back. Every failing case also checks
 * that the out-parameter keeps the value it had before the call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "XmlText.h"

namespace qvt::xml {
namespace {

// The output is UTF-8 and ends in CRLF. A "]]>" in the value is cut after its "]]", so the ">"
// opens a new section: "a]]>b" becomes "a]]" in one section and ">b" in the next. "]] >]>" has no
// closing mark and stays whole. CRLF is kept, a lone LF becomes CRLF, and a lone CR becomes
// "&#13;" between two sections.
TEST(TextElements, AreOneCdataSectionPerLineSplitOnlyAtTheClosingMark) {
  struct Case {
    std::wstring value;
    std::string line;
  };
  const Case cases[] = {
      {L"", "<t><![CDATA[]]></t>\r\n"},
      {L"plain", "<t><![CDATA[plain]]></t>\r\n"},
      {L"a]]>b", "<t><![CDATA[a]]]]><![CDATA[>b]]></t>\r\n"},
      {L"]]>", "<t><![CDATA[]]]]><![CDATA[>]]></t>\r\n"},
      {L"]] >]>", "<t><![CDATA[]] >]>]]></t>\r\n"},
      {L"<&\"'>", "<t><![CDATA[<&\"'>]]></t>\r\n"},
      {L"a\r\nb\nc\rd", "<t><![CDATA[a\r\nb\r\nc]]>&#13;<![CDATA[d]]></t>\r\n"},
      {L"仮想", "<t><![CDATA[\xE4\xBB\xAE\xE6\x83\xB3]]></t>\r\n"},
  };
  for (const Case& c : cases) {
    // The string starts empty, so the comparison covers the whole line that was appended.
    std::string out;
    AppendTextElement(&out, "t", c.value);
    EXPECT_EQ(out, c.line);
  }
}

// Whatever the writer split into sections must read back as one string, including repeated marks
// and a trailing "]]" with no ">" after it.
TEST(TextElements, ReadBackJoinsTheSplitSections) {
  const std::wstring values[] = {L"a]]>b", L"]]>", L"]]>]]>", L"x]]", L"]]]]>>"};
  for (const std::wstring& value : values) {
    // The element is put inside "<r>" because ChildText looks among the children of the document's
    // root element.
    std::string text = "<r>";
    AppendTextElement(&text, "t", value);
    text += "</r>";
    tinyxml2::XMLDocument document;
    ASSERT_TRUE(ParseBytes(text, &document));
    std::wstring back;
    ASSERT_TRUE(ChildText(*document.RootElement(), "t", &back));
    EXPECT_EQ(back, value);
  }
}

TEST(TextElements, CarriageReturnsReadFromTheFileReadBackAfterWriting) {
  struct Case {
    const char* element;
    std::wstring value;
  };
  // "&#13;" is the only way a CR survives the reader's line-end handling; a
  // CR it puts right before a line end is part of that line end.
  const Case cases[] = {
      {"<t><![CDATA[a]]>&#13;<![CDATA[b]]></t>", L"a\rb"},
      {"<t>&#13;</t>", L"\r"},
      {"<t>a&#13;&#13;</t>", L"a\r\r"},
      {"<t>a&#13;\nb</t>", L"a\nb"},
      {"<t>a&#13;&#13;\r\nb&#13;&#10;c</t>", L"a\nb\nc"},
      {"<t>&#13;a&#13;\n&#13;</t>", L"\ra\n\r"},
  };
  for (const Case& c : cases) {
    tinyxml2::XMLDocument first;
    ASSERT_TRUE(ParseBytes(std::string("<r>") + c.element + "</r>", &first)) << c.element;
    std::wstring read;
    ASSERT_TRUE(ChildText(*first.RootElement(), "t", &read));
    // The first read is checked against the expected value, and the rewritten text is checked
    // against that read, so writing must keep every CR the reader let through.
    EXPECT_EQ(read, c.value) << c.element;
    std::string text = "<r>";
    AppendTextElement(&text, "t", read);
    text += "</r>";
    tinyxml2::XMLDocument second;
    ASSERT_TRUE(ParseBytes(text, &second));
    std::wstring back;
    ASSERT_TRUE(ChildText(*second.RootElement(), "t", &back));
    EXPECT_EQ(back, read) << c.element;
  }
}

TEST(TextElements, AnElementWithoutTextCountsAsMissing) {
  tinyxml2::XMLDocument document;
  ASSERT_TRUE(
      ParseBytes("<r><a/><b></b><c><!--x-->t</c><d><e/>t</d><f><![CDATA[]]></f>"
                 "<g>t<!--x--><![CDATA[u]]></g><h>&lt;&amp;</h></r>",
                 &document));
  const tinyxml2::XMLElement& r = *document.RootElement();
  std::wstring text = L"unchanged";
  // These fail because they are empty, start with a comment or an element instead of text, or are
  // absent; none of them may write to `text`.
  for (const char* name : {"a", "b", "c", "d", "missing"}) {
    EXPECT_FALSE(ChildText(r, name, &text)) << name;
  }
  EXPECT_EQ(text, L"unchanged");
  // An empty CDATA section is text that is present, so it succeeds and gives an empty string.
  ASSERT_TRUE(ChildText(r, "f", &text));
  EXPECT_EQ(text, L"");
  ASSERT_TRUE(ChildText(r, "g", &text));
  EXPECT_EQ(text, L"t") << "the text ends at the first node that is not text";
  // Entity references come back decoded.
  ASSERT_TRUE(ChildText(r, "h", &text));
  EXPECT_EQ(text, L"<&");
}

TEST(Numbers, SignedAreDecimalWithinThirtyTwoBits) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // The smallest value is written as "-2147483647 - 1" because the literal 2147483648 does not fit
  // in an int. Only an optional "-" followed by ASCII digits is accepted; leading zeros are fine,
  // but "+", spaces, exponents, hex, fractions and a full-width digit are all refused.
  const Case cases[] = {
      {"0", true, 0},
      {"-1", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"007", true, 7},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1e3", false, 0},
      {"0x1", false, 0},
      {"1.0", false, 0},
      {"１", false, 0},
  };
  for (const Case& c : cases) {
    // The sentinel 99 shows that a refused text leaves the target unchanged.
    std::int32_t value = 99;
    EXPECT_EQ(ParseSigned(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 99) << c.text;
  }
}

// Any sign is refused, even "-0", and the range goes up to 4294967295.
TEST(Numbers, UnsignedRefuseSigns) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"0", true, 0},           {"4294967295", true, 4294967295u},
      {"4294967296", false, 0}, {"-1", false, 0},
      {"-0", false, 0},         {"", false, 0},
      {"12a", false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t value = 99;
    EXPECT_EQ(ParseUnsigned(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 99u) << c.text;
  }
}

// Only the exact texts "0" and "1" count; "01", "true", an empty element and the missing "g" all
// fail without writing.
TEST(Numbers, BoolsAreZeroOrOne) {
  tinyxml2::XMLDocument document;
  ASSERT_TRUE(ParseBytes("<r><a>0</a><b>1</b><c>2</c><d>01</d><e>true</e><f/></r>", &document));
  const tinyxml2::XMLElement& r = *document.RootElement();
  bool value = true;
  ASSERT_TRUE(ChildBool(r, "a", &value));
  EXPECT_FALSE(value);
  ASSERT_TRUE(ChildBool(r, "b", &value));
  EXPECT_TRUE(value);
  for (const char* name : {"c", "d", "e", "f", "g"}) {
    bool untouched = false;
    EXPECT_FALSE(ChildBool(r, name, &untouched)) << name;
    EXPECT_FALSE(untouched);
  }
}

TEST(Utf8, DecodesEveryLengthAndRefusesDamage) {
  std::wstring out;
  ASSERT_TRUE(Utf8ToWide("a\xC3\xA9\xE4\xBB\xAE\xF0\x9F\x98\x80", &out));
  // The last two expected units form a surrogate pair, so the output is UTF-16 in wchar_t.
  EXPECT_EQ(out, (std::wstring{L'a', static_cast<wchar_t>(0xE9), static_cast<wchar_t>(0x4EEE),
                               static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}));
  for (const char* bad : {"\x80", "\xC3", "\xE4\xBB", "\xF0\x9F\x98", "\xC0\xAF", "\xED\xA0\x80",
                          "\xFF", "\x82\xA0"}) {
    std::wstring untouched = L"u";
    // PrintToString shows the raw bytes escaped in the failure message.
    EXPECT_FALSE(Utf8ToWide(bad, &untouched)) << testing::PrintToString(std::string(bad));
    EXPECT_EQ(untouched, L"u");
  }
}

}  // namespace
}  // namespace qvt::xml
