// The program's printer: Virtual PC's layout, every node it read kept, and
// markup characters escaped so that what it writes reads back the same with
// any XML reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "VmcElements.h"
#include "VmcFile.h"
#include "VmcKit.h"

namespace qvt::test {
namespace {

bool Parse(const std::string& utf8, tinyxml2::XMLDocument* document) {
  return ParseVmcBytes(VmcBytes(utf8), document);
}

std::string Reprint(const std::string& utf8) {
  tinyxml2::XMLDocument document;
  EXPECT_TRUE(Parse(utf8, &document)) << utf8;
  return PrintVmcDocument(document);
}

TEST(VmcPrintTest, VirtualPcLayoutPrintsAsItWasRead) {
  VmcMachine machine = MachineWithDisks(L"D:\\vm", {L"a.vhd", L"b.vhd"});
  machine.savedState = VmcPathPair{L"D:\\vm\\base.vsv", L".\\base.vsv"};
  machine.prolog = "<!--comment before the root-->\r\n";
  const std::string text = VmcText(machine);
  EXPECT_EQ(Reprint(text), text);
}

TEST(VmcPrintTest, LayoutIsMadeByThePrinter) {
  // One line in, Virtual PC's layout out; the declaration is always UTF-16's.
  const std::string in =
      "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a x=\"1\"><b>t</b>"
      "<c/><d><!--n--><e type=\"string\"></e></d></a>";
  EXPECT_EQ(Reprint(in),
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
            "<a x=\"1\">\r\n\t<b>t</b>\r\n\t<c />\r\n\t<d>\r\n\t\t<!--n-->\r\n"
            "\t\t<e type=\"string\" />\r\n\t</d>\r\n</a>\r\n");
}

struct KeptCase {
  const char* name;
  std::string in;  // inside <r> ... </r>
};

// Each prints once into a stable form: printing what was printed changes
// nothing, and every text and attribute value reads back the same.
const KeptCase kKeptCases[] = {
    {"MixedContent", "<m>before <b>bold</b> after</m>"},
    {"MixedContentWithLineEnds", "<m>\n  line one\n  <i x=\"1\"> in </i>\n  tail\n</m>"},
    {"CdataBesideElements", "<m><![CDATA[a <b> & c]]><e/></m>"},
    {"CdataAlone", "<m><![CDATA[x]]></m>"},
    {"DoctypeAndUnknown", "<m><!ELEMENT e ANY><e/></m>"},
    {"ProcessingInstructionIsNotMadeADeclaration", "<m/>"},
    {"BlankOnlyText", "<m>  </m>"},
    {"EscapedText", "<m>&amp; &lt; &gt; \" '</m>"},
    // A carriage return written raw would read back as a line feed.
    {"CarriageReturnInText", "<m>a&#13;b<e/>c&#13;</m>"},
    {"EscapedAttributes",
     "<m a=\"&amp;&lt;&gt;\" b='\"' c=\"'\" d=\"&quot;'\" e=\"tab&#9;lf&#10;cr&#13;\"/>"},
    {"NumericReferences", "<m a=\"&#x41;\">&#x3042;&#66;</m>"},
    {"SurrogatePair", "<m a=\"𠮷\">𠮷<!--𠮷--></m>"},
};

class VmcKeptTest : public testing::TestWithParam<KeptCase> {};

void CollectValues(const tinyxml2::XMLNode* node, std::vector<std::string>* values) {
  for (const tinyxml2::XMLNode* child = node->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    values->push_back(child->Value() == nullptr ? "" : child->Value());
    if (const tinyxml2::XMLElement* e = child->ToElement()) {
      for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
        values->push_back(std::string(a->Name()) + "=" + a->Value());
      }
    }
    CollectValues(child, values);
  }
}

std::vector<std::string> ValuesOf(const std::string& utf8) {
  tinyxml2::XMLDocument document;
  EXPECT_TRUE(Parse(utf8, &document)) << utf8;
  std::vector<std::string> values;
  CollectValues(document.RootElement(), &values);
  return values;
}

TEST_P(VmcKeptTest, PrintsOnceIntoAFormThatReadsBackTheSame) {
  const std::string in = "<?xml version=\"1.0\"?>\r\n<?stylesheet href=\"x\"?>\r\n<r>" +
                         GetParam().in + "</r>";
  const std::string once = Reprint(in);
  EXPECT_EQ(Reprint(once), once);
  EXPECT_EQ(ValuesOf(once), ValuesOf(in)) << once;
  EXPECT_NE(once.find("<?stylesheet href=\"x\"?>"), std::string::npos) << once;
}

INSTANTIATE_TEST_SUITE_P(Cases, VmcKeptTest, testing::ValuesIn(kKeptCases),
                         [](const testing::TestParamInfo<KeptCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

TEST(VmcPrintTest, QuotesChosenByTheValue) {
  tinyxml2::XMLDocument document;
  tinyxml2::XMLElement* root = document.NewElement("r");
  document.InsertEndChild(root);
  root->SetAttribute("plain", "a&b<c>");
  root->SetAttribute("double", "say \"x\"");
  root->SetAttribute("both", "it's \"x\"");
  root->SetText("a < b && c > d");
  EXPECT_EQ(PrintVmcDocument(document),
            "<r plain=\"a&amp;b&lt;c>\" double='say \"x\"' both=\"it's &quot;x&quot;\">"
            "a &lt; b &amp;&amp; c &gt; d</r>\r\n");
}

// Another XML reader, where the machine has one: the printed file must be
// well-formed, not only readable by tinyxml2.
TEST(VmcPrintTest, RewrittenEscapesAreWellFormedForOtherReaders) {
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xmllint is not installed";
  }
  TempFolder folder;
  std::string text = Reprint(
      "<r a=\"&amp;&lt;\" b='\"' c=\"&quot;'\"><m>x &amp; &lt;y&gt;<![CDATA[<&>]]><e/></m>"
      "<t>&lt;&amp;</t></r>");
  folder.WriteFile(L"out.vmc", VmcBytes(text));
  const std::string command = "xmllint --noout " + folder.Native(L"out.vmc").string() + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << text;
}

}  // namespace
}  // namespace qvt::test
