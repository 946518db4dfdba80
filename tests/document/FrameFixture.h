// A test fixture holding a recording frame over the kit's stand-ins, with a
// loaded tree and ways to pick its nodes and items by title.
#ifndef QVT_TESTS_DOCUMENT_FRAMEFIXTURE_H
#define QVT_TESTS_DOCUMENT_FRAMEFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FrameTestKit.h"
#include "resource.h"

namespace qvt::test {

class FrameFixture : public testing::Test {
 protected:
  FrameParts parts;
  RecordingFrame frame{parts.main, parts.tree, parts.ui};
  std::shared_ptr<CQVTNode> root;

  // A question the test did not script is a question the frame should not
  // have asked.
  void TearDown() override {
    for (const std::string& question : parts.ui.unscripted) ADD_FAILURE() << "asked " << question;
  }

  // Attaches the tree and fills the window as a loaded document is filled.
  void Load(std::shared_ptr<CQVTNode> tree, const std::wstring& documentPath = std::wstring()) {
    root = std::move(tree);
    parts.Wire(frame);
    frame.Attach(root, documentPath, true);
    frame.OnCommand(ID_FILE_OPEN, false);
  }
  CQVTNode& Node(const std::wstring& title) {
    CQVTNode* node = FindNode(*root, title);
    if (node == nullptr) throw std::runtime_error("no such node");
    return *node;
  }
  TreeItem Item(const std::wstring& title) { return parts.tree.ItemOf(&Node(title)); }
  void SelectTitle(const std::wstring& title) { ASSERT_TRUE(parts.tree.Select(Item(title))); }
  // Selects the node and clears what the selection change recorded.
  void SelectQuietly(const std::wstring& title) {
    SelectTitle(title);
    frame.calls.clear();
    parts.main.statusTexts.clear();
  }
};

}  // namespace qvt::test

#endif
