#include "DocumentFrames.h"

#include "QvtDocument.h"
#include "VMwareFrame.h"

namespace qvt {

bool HasDocumentFrame(const std::wstring& typeWord) { return typeWord == kTypeVMware; }

std::unique_ptr<CQVTFrame> MakeDocumentFrame(const std::wstring& typeWord,
                                             IQVTMainFrame& mainFrame, ITreeView& tree,
                                             IFrameUi& ui) {
  if (typeWord == kTypeVMware) return std::make_unique<CVMwareFrame>(mainFrame, tree, ui);
  return nullptr;
}

}  // namespace qvt
