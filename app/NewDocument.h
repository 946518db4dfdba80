// File > New: a new .qvt document whose root is a machine the user chose.
// The main frame asks for the document's path and the machine's
// configuration; everything decided between and after the two file dialogs
// is here, so that it is tested without windows.
#ifndef QVT_APP_NEWDOCUMENT_H
#define QVT_APP_NEWDOCUMENT_H

#include <functional>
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
// when createIndependentDiskChild is on), or, when that names no disk, as a
// Virtual PC machine (type word "VirtualPC"), and builds the root: the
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
              // is taken back, as its document cannot be vouched for
};

// The new document in a tab: a frame for its type, given the root, the
// path and datPathAbsolute, then started (StartNewDocument: the tree filled,
// the root selected, the file saved). The outcome is the frame's: a tree
// that refused the root wrote nothing, and a save that failed was told by
// the frame (over an existing document, that document keeps its bytes).
NewDocumentOpen NewDocumentInTab(const NewDocument& document, const std::wstring& documentPath,
                                 bool datPathAbsolute, const DocumentTabSteps& tabs);

// What File > New needs of the main frame's windows.
struct NewDocumentSteps {
  // The save dialog for the new .qvt; false when the user cancelled it.
  std::function<bool(std::wstring* documentPath)> chooseDocument;
  // The open dialog for the machine's configuration; false when cancelled.
  std::function<bool(std::wstring* configurationPath)> chooseConfiguration;
  // The documentPath of each tab, left to right.
  std::function<std::vector<std::wstring>()> openDocuments;
  // An error box: caption IDS_CAPTION_ERROR, the string textId with %0
  // replaced by `insert`.
  std::function<void(int textId, const std::wstring& insert)> showError;
  // Selects the tab and tells the main frame, as a click on it does.
  std::function<void(int index)> selectTab;
  // The tab strip's steps for a tab that shows the new document.
  std::function<DocumentTabSteps(const std::wstring& documentPath)> tabSteps;
};

// File > New from the first dialog to the new tab: the .qvt chosen and
// checked against the open tabs, then the configuration chosen, checked and
// read, then NewDocumentInTab with settings.datQvtAbsolute. A cancelled
// dialog ends it silently; a refusal is shown (and its open tab selected);
// a tab that could not show the document gives IDS_QVT_OPEN_FAILED with the
// document's path, and a failed save nothing more (the frame told it).
// True when the new document's tab stays.
bool RunNewDocument(const NewDocumentSteps& steps, const Settings& settings);

}  // namespace qvt

#endif
