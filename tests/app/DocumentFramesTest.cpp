/*
 * Tests that a document's type word picks its frame class, that a .qvt file read by LoadDocument
 * fills a frame's tree, selection and status text, and that OpenDocumentInTab makes a tab only for
 * a readable document with a known frame. It also checks that the tab is taken back when the tree
 * cannot be filled. FakeTabs stands in for the tab strip. It counts add and remove calls, builds
 * each frame through the maker it is handed, and wires that frame to the page's own FrameParts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../resources/resource.h"
#include "DocumentFrames.h"
#include "FrameTestKit.h"
#include "QvtDocument.h"
#include "TempFolder.h"
#include "VMwareFrame.h"
#include "VirtualPCFrame.h"

namespace qvt {
namespace {

using test::FrameParts;
using test::TempFolder;

// Builds a two-level document with the given type word: a root node with a vmx file, an empty disk
// list and an explanation, holding one child with its own directory and an empty explanation. The
// tests read back the root title, the child title and the root explanation.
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

// Each accepted word yields a frame of its own class that reports the same word back, and
// HasDocumentFrame agrees with MakeDocumentFrame for every word tried.
TEST(DocumentFrames, TheTypeWordChoosesTheBackend) {
  FrameParts parts;
  std::unique_ptr<CQVTFrame> vmware =
      MakeDocumentFrame(L"VMware", parts.main, parts.tree, parts.ui);
  ASSERT_NE(vmware, nullptr);
  EXPECT_NE(dynamic_cast<CVMwareFrame*>(vmware.get()), nullptr);
  EXPECT_STREQ(vmware->TypeWord(), L"VMware");
  EXPECT_TRUE(HasDocumentFrame(L"VMware"));

  std::unique_ptr<CQVTFrame> virtualPc =
      MakeDocumentFrame(L"VirtualPC", parts.main, parts.tree, parts.ui);
  ASSERT_NE(virtualPc, nullptr);
  EXPECT_NE(dynamic_cast<CVirtualPCFrame*>(virtualPc.get()), nullptr);
  EXPECT_STREQ(virtualPc->TypeWord(), L"VirtualPC");
  EXPECT_TRUE(HasDocumentFrame(L"VirtualPC"));

  // Type words are exact.
  for (const wchar_t* word : {L"virtualpc", L"vmware", L"VMware ", L""}) {
    // Lower case, a trailing space and the empty word each give a null frame, so the match is
    // case- and space-sensitive.
    EXPECT_EQ(MakeDocumentFrame(word, parts.main, parts.tree, parts.ui), nullptr)
        << testing::PrintToString(std::wstring(word));
    EXPECT_FALSE(HasDocumentFrame(word)) << testing::PrintToString(std::wstring(word));
  }
}

// The portable half of opening a document as the main frame does it: the
// file read, the frame its type word chooses, the tree filled.
TEST(DocumentFrames, AVMwareDocumentFromItsFileFillsTheTree) {
  TempFolder folder;
  // The type word stored in the file decides the frame, so LoadDocument has to run before
  // MakeDocumentFrame.
  const std::wstring path = folder.WriteFile(L"木.qvt", DocumentOfType("VMware"));
  std::wstring typeWord;
  std::shared_ptr<CQVTNode> root;
  ASSERT_TRUE(LoadDocument(path, &typeWord, &root));
  ASSERT_TRUE(HasDocumentFrame(typeWord));

  FrameParts parts;
  std::unique_ptr<CQVTFrame> frame = MakeDocumentFrame(typeWord, parts.main, parts.tree, parts.ui);
  ASSERT_NE(frame, nullptr);
  // The frame is wired to its parts before the open command, whose effects are then read back from
  // parts.tree and parts.main.
  parts.Wire(*frame);
  frame->Attach(root, path, false);
  // After Attach, the open command fills the tree from the attached root, selects the root, and
  // leaves the root's explanation as the last status text.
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
  // The tree is released explicitly before the frame and its parts go out of scope.
  frame->ReleaseTree();
}

TEST(DocumentFrames, AVirtualPcDocumentFromItsFileFillsTheTreeOfAVirtualPcFrame) {
  TempFolder folder;
  const std::wstring path = folder.WriteFile(L"vpc.qvt", DocumentOfType("VirtualPC"));
  std::wstring typeWord;
  std::shared_ptr<CQVTNode> root;
  ASSERT_TRUE(LoadDocument(path, &typeWord, &root));
  EXPECT_EQ(typeWord, L"VirtualPC");
  ASSERT_TRUE(HasDocumentFrame(typeWord));

  FrameParts parts;
  std::unique_ptr<CQVTFrame> frame = MakeDocumentFrame(typeWord, parts.main, parts.tree, parts.ui);
  ASSERT_NE(frame, nullptr);
  parts.Wire(*frame);
  frame->Attach(root, path, false);
  frame->OnCommand(ID_FILE_OPEN, false);
  const TreeItem rootItem = parts.tree.GetRoot();
  ASSERT_NE(rootItem, kNoItem);
  EXPECT_EQ(parts.tree.GetText(parts.tree.GetChild(rootItem)), L"子");
  // Saved again, it keeps its type.
  ASSERT_TRUE(frame->Save());
  ASSERT_TRUE(LoadDocument(path, &typeWord, &root));
  EXPECT_EQ(typeWord, L"VirtualPC");
  frame->ReleaseTree();
}

// The main frame's tab strip without windows: each tab owns its tree, its
// user interface and its frame, as a document window does.
class FakeTabs {
 public:
  // Each page sits behind a unique_ptr, so its parts, handed to the maker by reference, keep one
  // address as the vector grows.
  struct Page {
    FrameParts parts;
    std::unique_ptr<CQVTFrame> frame;
  };

  // When set, addTab still counts the call but returns null without calling the maker.
  bool refuseTab = false;
  // Handed to each new tab's tree (FakeTreeView::failInsertAfter).
  int failInsertAfter = -1;
  // A page is pushed only once the maker returned a frame; removeTab drops the last one.
  std::vector<std::unique_ptr<Page>> pages;
  // Counts every addTab call, refused ones included; removed counts every removeTab call, even
  // with no page left.
  int added = 0;
  int removed = 0;

  DocumentTabSteps Steps() {
    DocumentTabSteps steps;
    // The tree's failure point is set before the maker runs, so the frame is built on a tree that
    // will refuse inserts. A null return, from refusal or a failed maker, keeps no page.
    steps.addTab = [this](const DocumentFrameMaker& make) -> CQVTFrame* {
      ++added;
      if (refuseTab) return nullptr;
      auto page = std::make_unique<Page>();
      page->parts.tree.failInsertAfter = failInsertAfter;
      page->frame = make(page->parts.main, page->parts.tree, page->parts.ui);
      if (page->frame == nullptr) return nullptr;
      page->parts.Wire(*page->frame);
      pages.push_back(std::move(page));
      return pages.back()->frame.get();
    };
    // Works on the last page only, since each open adds at most one tab; the tree is released
    // before the page is destroyed.
    steps.removeTab = [this] {
      ++removed;
      if (pages.empty()) return;
      pages.back()->frame->ReleaseTree();
      pages.pop_back();
    };
    return steps;
  }
};

TEST(OpeningADocumentInATab, AWholeTreeOpensTheTab) {
  TempFolder folder;
  const std::wstring path = folder.WriteFile(L"木.qvt", DocumentOfType("VMware"));
  FakeTabs tabs;
  EXPECT_EQ(OpenDocumentInTab(path, false, tabs.Steps()), DocumentOpen::kOpened);
  ASSERT_EQ(tabs.pages.size(), 1u);
  EXPECT_EQ(tabs.removed, 0);
  const FakeTabs::Page& page = *tabs.pages.front();
  // Outline writes one line per item, indenting each level by two spaces: root, then child one
  // level down.
  EXPECT_EQ(page.parts.tree.Outline(), "根\n  子\n");
  EXPECT_EQ(page.frame->DocumentPath(), path);
  EXPECT_FALSE(page.frame->DatPathAbsolute());
  EXPECT_STREQ(page.frame->TypeWord(), L"VMware");
  tabs.pages.front()->frame->ReleaseTree();
}

// A tree the control would not take whole leaves no tab behind: the open
// fails (the main frame tells the user) and the file is not touched.
TEST(OpeningADocumentInATab, ATreeThatDoesNotFillTakesItsTabWithIt) {
  // failAfter 0 makes the tree refuse the root insert, and 1 makes it refuse the child. Either way
  // the tab is added once and removed once.
  for (const int failAfter : {0, 1}) {
    SCOPED_TRACE(failAfter == 0 ? "the root refused" : "the child refused");
    TempFolder folder;
    const std::string bytes = DocumentOfType("VMware");
    const std::wstring path = folder.WriteFile(L"木.qvt", bytes);
    FakeTabs tabs;
    tabs.failInsertAfter = failAfter;
    EXPECT_EQ(OpenDocumentInTab(path, true, tabs.Steps()), DocumentOpen::kFailed);
    EXPECT_EQ(tabs.added, 1);
    EXPECT_EQ(tabs.removed, 1);
    EXPECT_TRUE(tabs.pages.empty());
    // The file's bytes must match what was written, so a failed open leaves the document as it
    // was.
    EXPECT_EQ(folder.ReadFile(L"木.qvt"), bytes);
  }
}

// No tab is made unless a frame can show the document; a document this
// build has no frame for is told apart from one that does not read.
TEST(OpeningADocumentInATab, NoTabWithoutAReadableDocumentAndItsFrame) {
  TempFolder folder;
  const std::wstring virtualPc = folder.WriteFile(L"vpc.qvt", DocumentOfType("VirtualPC"));
  const std::wstring unknown = folder.WriteFile(L"other.qvt", DocumentOfType("Other"));
  const std::wstring broken = folder.WriteFile(L"broken.qvt", "<qvt><type>VMware</type>");
  const std::wstring missing = folder.Windows(L"missing.qvt");
  struct Case {
    const char* name;
    std::wstring path;
    DocumentOpen expected;
  };
  const Case cases[] = {{"unknown type word", unknown, DocumentOpen::kFailed},
                        {"broken file", broken, DocumentOpen::kFailed},
                        {"missing file", missing, DocumentOpen::kFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTabs tabs;
    EXPECT_EQ(OpenDocumentInTab(c.path, true, tabs.Steps()), c.expected);
    // Zero adds show that reading the file and checking its type word both happen before the strip
    // is asked for a tab.
    EXPECT_EQ(tabs.added, 0);
    EXPECT_EQ(tabs.removed, 0);
  }

  // A Virtual PC document has its frame now.
  FakeTabs opened;
  EXPECT_EQ(OpenDocumentInTab(virtualPc, true, opened.Steps()), DocumentOpen::kOpened);
  EXPECT_EQ(opened.added, 1);
  EXPECT_EQ(opened.removed, 0);

  // The strip refusing the tab fails the open.
  const std::wstring good = folder.WriteFile(L"good.qvt", DocumentOfType("VMware"));
  FakeTabs refusing;
  refusing.refuseTab = true;
  EXPECT_EQ(OpenDocumentInTab(good, true, refusing.Steps()), DocumentOpen::kFailed);
  EXPECT_EQ(refusing.added, 1);
  // A refused tab made no page, so removeTab is never called.
  EXPECT_EQ(refusing.removed, 0);
}

}  // namespace
}  // namespace qvt
