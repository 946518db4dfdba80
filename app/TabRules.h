// The decisions of the main frame's tab strip: moving between tabs by key,
// finding a document that is open already, the tab edit dialog's values and
// what its answer changes, the tab text of an opened file, and the tab list
// QVT.DAT receives at exit.
#ifndef QVT_APP_TABRULES_H
#define QVT_APP_TABRULES_H

#include <cstdint>
#include <string>
#include <vector>

#include "NodeDialogFields.h"
#include "SettingsFile.h"

namespace qvt {

// Ctrl+Tab (`backward` false) or Ctrl+Shift+Tab: the tab to select, or -1
// when the selection stays: there is no wrap-around from the last tab to
// the first or back, and without a selection nothing moves.
int NextTabIndex(int tabCount, int selected, bool backward);

// The tab to select after the selected tab at `removed` left the strip,
// which now holds `remaining` tabs: the one that moved into its place, or
// the new last one when it was the last; -1 when no tab is left.
int TabAfterSelectedRemoved(int removed, int remaining);

// Whether two document paths name one file as Windows sees it: normalised
// (".", "..", "/" and doubled backslashes do not matter) and compared
// without regard to case.
bool SameDocumentPath(const std::wstring& a, const std::wstring& b);
// The index of the open document that is `path`, or -1.
int FindOpenDocument(const std::vector<std::wstring>& documentPaths, const std::wstring& path);

// The tab text of a document opened by the user: its file name with the
// extension.
std::wstring DocumentTabText(const std::wstring& documentPath);

// The tab edit dialog's values for a tab: its title, the document path and
// the path as QVT.DAT would store it relative to the executable's folder
// (the document path itself when no relative form leads back to it), and
// which of the two the tab stores now. False when the executable's folder
// is unknown: then the dialog is not offered.
bool TabEditInput(const std::wstring& title, const std::wstring& documentPath,
                  bool datPathAbsolute, const std::wstring& executableFolder,
                  TabEditFields* fields);
// The tab's datPathAbsolute after the dialog's OK: the dialog's choice when
// a relative form exists, else unchanged, so that a path on another drive
// is never marked relative.
bool TabEditDatPathAbsolute(const TabEditFields& edited, bool current);

// One tab of the strip at exit, left to right; `known` is false for a tab
// whose document frame the main frame cannot find.
struct ExitTab {
  bool known = false;
  OpenTabRecord record;
};
// The tab list and the selected index QVT.DAT stores: the tabs whose frame
// is known, in order, and the selection's index among them (-1 for none, or
// when the selected tab is not written); after them the start-list entries
// this run kept without opening (StartLoad::kKept), in their order, title
// and path text as they were read. The index counts only the open tabs, so
// the next run, which opens the kept ones (or fails them) after, still finds
// the selected tab.
void ExitTabList(const std::vector<ExitTab>& strip, int selected,
                 const std::vector<StartListEntry>& kept, std::vector<OpenTabRecord>* tabs,
                 std::int32_t* tabIndex);

}  // namespace qvt

#endif
