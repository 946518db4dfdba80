// Which document frame serves a document: chosen by the type word its
// .qvt file carries.
#ifndef QVT_APP_DOCUMENTFRAMES_H
#define QVT_APP_DOCUMENTFRAMES_H

#include <functional>
#include <memory>
#include <string>

#include "QVTFrame.h"

namespace qvt {

// Whether a frame can be made for documents of that type word; the main
// frame asks before it makes a window for one.
bool HasDocumentFrame(const std::wstring& typeWord);

// The frame for the type word: CVMwareFrame for "VMware", CVirtualPCFrame
// for "VirtualPC"; null for any other word (such a document fails to open
// with the open-failure message, and stays in the start list: kNoFrame).
std::unique_ptr<CQVTFrame> MakeDocumentFrame(const std::wstring& typeWord,
                                             IQVTMainFrame& mainFrame, ITreeView& tree,
                                             IFrameUi& ui);

// Builds the frame of one document over its tab window's tree and user
// interface (null: no frame for the type).
using DocumentFrameMaker =
    std::function<std::unique_ptr<CQVTFrame>(IQVTMainFrame&, ITreeView&, IFrameUi&)>;

// What became of a document the main frame tried to show in a new tab.
enum class DocumentOpen {
  kOpened,   // its tab shows the whole tree
  kNoFrame,  // the file reads, but this build has no frame for its type
  kFailed    // the file does not read, no tab could be made, or the tree
             // did not fill
};

// The main frame's half of opening a document: its tab strip.
struct DocumentTabSteps {
  // Adds and selects a tab whose window owns the frame `make` builds;
  // returns that frame, or null when no tab could be made (nothing is left
  // behind then).
  std::function<CQVTFrame*(const DocumentFrameMaker& make)> addTab;
  // Takes back the tab addTab made last, its window and its frame.
  std::function<void()> removeTab;
};

// Opening a document in a tab: the file read, a tab with the frame its type
// word chooses, the frame given the document and the tree filled. A tree
// that stays empty (the control refused an item, and the frame took back
// the part it had put in) takes its tab with it: an empty tab would look
// open and go back into QVT.DAT as if it were.
DocumentOpen OpenDocumentInTab(const std::wstring& path, bool datPathAbsolute,
                               const DocumentTabSteps& tabs);

}  // namespace qvt

#endif
