#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../resources/resource.h"
#include "DocumentFrames.h"
#include "FrameTestKit.h"
#include "QvtDocument.h"
#include "TempFolder.h"
#include "VMwareFrame.h"

namespace qvt {
namespace {

using test::FrameParts;
using test::TempFolder;

std::string DocumentOfType(const std::string& typeWord) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<qvt>\r\n<type>" +
         typeWord +
         "</type>\r\n<VMwareNode>\r\n<title><![CDATA[根]]></title>\r\n"
         "<directory><![CDATA[vm]]></directory>\r\n<vmxFile><![CDATA[vm.vmx]]></vmxFile>\r\n"
         "<hardDiskList>\r\n</hardDiskList>\r\n<explanation><![CDATA[説明]]></explanation>\r\n"
         "<VMwareNodeList>\r\n<VMwareNode>\r\n<title><![CDATA[子]]></title>\r\n"
         "<directory><![CDATA[child]]></directory>\r\n<vmxFile><![CDATA[c.vmx]]></vmxFile>\r\n"
         "<hardDiskList>\r\n</hardDiskList>\r\n<explanation><![CDATA[]]></explanation>\r\n"
         "<VMwareNodeList>\r\n</VMwareNodeList>\r\n</VMwareNode>\r\n</VMwareNodeList>\r\n"
         "</VMwareNode>\r\n</qvt>\r\n";
}

TEST(DocumentFrames, TheTypeWordChoosesTheBackend) {
  FrameParts parts;
  std::unique_ptr<CQVTFrame> vmware =
      MakeDocumentFrame(L"VMware", parts.main, parts.tree, parts.ui);
  ASSERT_NE(vmware, nullptr);
  EXPECT_NE(dynamic_cast<CVMwareFrame*>(vmware.get()), nullptr);
  EXPECT_STREQ(vmware->TypeWord(), L"VMware");
  EXPECT_TRUE(HasDocumentFrame(L"VMware"));

  // No Virtual PC backend yet; and type words are exact.
  for (const wchar_t* word : {L"VirtualPC", L"vmware", L"VMware ", L""}) {
    EXPECT_EQ(MakeDocumentFrame(word, parts.main, parts.tree, parts.ui), nullptr)
        << testing::PrintToString(std::wstring(word));
    EXPECT_FALSE(HasDocumentFrame(word)) << testing::PrintToString(std::wstring(word));
  }
}

// The portable half of opening a document as the main frame does it: the
// file read, the frame its type word chooses, the tree filled.
TEST(DocumentFrames, AVMwareDocumentFromItsFileFillsTheTree) {
  TempFolder folder;
  const std::wstring path = folder.WriteFile(L"木.qvt", DocumentOfType("VMware"));
  std::wstring typeWord;
  std::shared_ptr<CQVTNode> root;
  ASSERT_TRUE(LoadDocument(path, &typeWord, &root));
  ASSERT_TRUE(HasDocumentFrame(typeWord));

  FrameParts parts;
  std::unique_ptr<CQVTFrame> frame = MakeDocumentFrame(typeWord, parts.main, parts.tree, parts.ui);
  ASSERT_NE(frame, nullptr);
  parts.Wire(*frame);
  frame->Attach(root, path, false);
  frame->OnCommand(ID_FILE_OPEN, false);
  const TreeItem rootItem = parts.tree.GetRoot();
  ASSERT_NE(rootItem, kNoItem);
  EXPECT_EQ(parts.tree.GetText(rootItem), L"根");
  EXPECT_EQ(parts.tree.GetText(parts.tree.GetChild(rootItem)), L"子");
  EXPECT_EQ(parts.tree.GetSelection(), rootItem);
  ASSERT_FALSE(parts.main.statusTexts.empty());
  EXPECT_EQ(parts.main.statusTexts.back(), L"説明");
  EXPECT_EQ(frame->DocumentPath(), path);
  EXPECT_FALSE(frame->DatPathAbsolute());
  frame->ReleaseTree();
}

TEST(DocumentFrames, AVirtualPcDocumentReadsButFindsNoFrame) {
  TempFolder folder;
  const std::wstring path = folder.WriteFile(L"vpc.qvt", DocumentOfType("VirtualPC"));
  std::wstring typeWord;
  std::shared_ptr<CQVTNode> root;
  ASSERT_TRUE(LoadDocument(path, &typeWord, &root));
  EXPECT_EQ(typeWord, L"VirtualPC");
  EXPECT_FALSE(HasDocumentFrame(typeWord));
}

}  // namespace
}  // namespace qvt
