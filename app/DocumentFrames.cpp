/*
 * Picks a document's frame class by its type word and runs the opening of a document in a new tab.
 * The steps are: load the file, check that a frame exists for its type, add the tab, attach the
 * document, and fill the tree. If the tree comes out empty, the tab is removed again.
 */
#include "DocumentFrames.h"

#include "../resources/resource.h"
#include "QvtDocument.h"
#include "VMwareFrame.h"
#include "VirtualPCFrame.h"

namespace qvt {

bool HasDocumentFrame(const std::wstring& typeWord) {
  return typeWord == kTypeVMware || typeWord == kTypeVirtualPC;
}

std::unique_ptr<CQVTFrame> MakeDocumentFrame(const std::wstring& typeWord,
                                             IQVTMainFrame& mainFrame, ITreeView& tree,
                                             IFrameUi& ui) {
  if (typeWord == kTypeVMware) return std::make_unique<CVMwareFrame>(mainFrame, tree, ui);
  if (typeWord == kTypeVirtualPC) return std::make_unique<CVirtualPCFrame>(mainFrame, tree, ui);
  return nullptr;
}

DocumentOpen OpenDocumentInTab(const std::wstring& path, bool datPathAbsolute,
                               const DocumentTabSteps& tabs) {
  std::wstring typeWord;
  std::shared_ptr<CQVTNode> root;
  if (!LoadDocument(path, &typeWord, &root)) return DocumentOpen::kFailed;
  if (!HasDocumentFrame(typeWord)) return DocumentOpen::kNoFrame;
  // The maker captures typeWord by reference, so addTab must use it before this function returns.
  CQVTFrame* frame = tabs.addTab([&typeWord](IQVTMainFrame& main, ITreeView& tree, IFrameUi& ui) {
    return MakeDocumentFrame(typeWord, main, tree, ui);
  });
  // Here addTab has left nothing behind, so there is no tab to remove.
  if (frame == nullptr) return DocumentOpen::kFailed;
  frame->Attach(std::move(root), path, datPathAbsolute);
  // The frame's own open command fills the tree, so it needs the root and path that Attach gave it
  // first.
  frame->OnCommand(ID_FILE_OPEN, false);
  // A tree with no root item counts as a failed open.
  if (frame->Tree().GetRoot() == kNoItem) {
    tabs.removeTab();
    return DocumentOpen::kFailed;
  }
  return DocumentOpen::kOpened;
}

}  // namespace qvt
