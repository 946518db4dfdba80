// Which document frame serves a document: chosen by the type word its
// .qvt file carries.
#ifndef QVT_APP_DOCUMENTFRAMES_H
#define QVT_APP_DOCUMENTFRAMES_H

#include <memory>
#include <string>

#include "QVTFrame.h"

namespace qvt {

// Whether a frame can be made for documents of that type word; the main
// frame asks before it makes a window for one.
bool HasDocumentFrame(const std::wstring& typeWord);

// The frame for the type word: CVMwareFrame for "VMware"; null for
// "VirtualPC", whose backend is not built yet (such a document fails to open
// with the open-failure message), and for any other word.
std::unique_ptr<CQVTFrame> MakeDocumentFrame(const std::wstring& typeWord,
                                             IQVTMainFrame& mainFrame, ITreeView& tree,
                                             IFrameUi& ui);

}  // namespace qvt

#endif
