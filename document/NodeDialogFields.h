// The values the node and tab dialogs show and give back, as plain records:
// the frame fills one, a dialog edits it, and the frame applies what came
// back. The dialogs' rules live in NodeDialogRules.h.
#ifndef QVT_DOCUMENT_NODEDIALOGFIELDS_H
#define QVT_DOCUMENT_NODEDIALOGFIELDS_H

#include <string>
#include <vector>

#include "QvtNode.h"

namespace qvt {

// The property dialog (202). Only title, explanation and the window
// position come back; the rest is shown read-only (and the disk list and
// folder serve the disk-list commands inside the dialog).
struct PropertyFields {
  std::wstring title;
  std::wstring directory;
  std::wstring vmxFile;
  std::vector<std::wstring> hardDiskList;
  std::wstring explanation;
  bool hasWindowPos = false;
  WindowPos windowPos;
};

// The shared part of the folder information (217) and tab edit (204)
// dialogs: an absolute path, its relative form when one exists, and which
// of the two is stored.
struct PathTypeFields {
  std::wstring absolutePath;
  std::wstring relativePath;
  bool relativeExists = false;
  bool storeAbsolute = true;
};

// The tab edit dialog (204).
struct TabEditFields {
  std::wstring title;
  PathTypeFields path;
};

}  // namespace qvt

#endif
