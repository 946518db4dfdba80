// File > New: a new .qvt document whose root is a machine the user chose.
// The main frame asks for the document's path and the machine's
// configuration; everything decided between and after the two file dialogs
// is here, so that it is tested without windows.
#ifndef QVT_APP_NEWDOCUMENT_H
#define QVT_APP_NEWDOCUMENT_H

#include <memory>
#include <string>
#include <vector>

#include "DocumentFrames.h"
#include "QvtNode.h"
#include "Settings.h"

namespace qvt {

// Why a choice cannot make the new document. Each is told with caption
// IDS_CAPTION_ERROR and the string `textId`, whose %0 is `insert`.
struct NewDocumentRefusal {
  int textId = 0;  // 0: the choice may be used
  std::wstring insert;
  // The tab that shows that document already, so that the user is taken to
  // it; -1 for none.
  int openTab = -1;

  bool Refused() const { return textId != 0; }
};

// The .qvt path from the save dialog, against the documents open in the
// tabs (their documentPath, left to right): a document open in a tab is
// refused (IDS_QVT_ALREADY_OPEN), as two frames would then save over each
// other's changes. Paths are compared as Windows compares them: normalised,
// case ignored.
NewDocumentRefusal CheckNewDocumentPath(const std::wstring& documentPath,
                                        const std::vector<std::wstring>& openDocuments);

// The configuration from the open dialog, against the .qvt path chosen
// before: the same file (or the file the document's save writes first) is
// refused (IDS_QVT_IS_CONFIGURATION): saving the document would replace the
// machine's configuration.
NewDocumentRefusal CheckNewDocumentConfiguration(const std::wstring& documentPath,
                                                 const std::wstring& configurationPath);

// What the new document starts with: its type word and its root, without
// children or window position.
struct NewDocument {
  std::wstring typeWord;
  std::shared_ptr<CQVTNode> root;
};

// Reads the configuration as a VMware machine (independent disks counted
// when createIndependentDiskChild is on) and builds the root: the
// configuration's folder and file name, directoryAbsolute from
// qvtNodeAbsolute, the disks, and as title the display name when
// setDisplayName is on and the file has one, else the file name without its
// extension. A file that does not read, or names no disk, gives
// IDS_VMX_READ_FAILED (no insert) and leaves `document` as it was.
NewDocumentRefusal ReadNewDocument(const std::wstring& configurationPath, const Settings& settings,
                                   NewDocument* document);

// What became of a new document the main frame tried to show in a tab.
enum class NewDocumentOpen {
  kCreated,   // its tab shows the root, and the file holds the document
  kNoFrame,   // this build has no frame for the document's type: no tab
  kNotShown,  // no tab could be made or the tree did not fill: the tab is
              // taken back, and the user is told IDS_QVT_OPEN_FAILED
  kNotSaved   // the frame could not save it and told the user so: the tab
              // is taken back, as it would show a document that is not there
};

// The new document in a tab: a frame for its type, given the root, the
// path and datPathAbsolute, then told 57600, which fills the tree and
// saves. Whether the save took is read back from the file: it must hold
// exactly the bytes this document saves as.
NewDocumentOpen NewDocumentInTab(const NewDocument& document, const std::wstring& documentPath,
                                 bool datPathAbsolute, const DocumentTabSteps& tabs);

}  // namespace qvt

#endif
