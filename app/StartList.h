// Opening the documents QVT.DAT listed at start: which tab ends up selected
// when some of them fail to open. The main frame supplies the loading; this
// keeps the counting, so that it is tested without windows.
#ifndef QVT_APP_STARTLIST_H
#define QVT_APP_STARTLIST_H

#include <cstdint>
#include <functional>
#include <vector>

#include "DocumentFrames.h"
#include "SettingsFile.h"

namespace qvt {

// What became of one entry.
enum class StartLoad {
  kOpened,  // a tab was added for it
  kFailed,  // the document could not be opened: the user is told
  kSkipped,  // no tab and nothing to tell (the document was open already)
  // The document reads but this build has no frame for its type: the user
  // is told as of a failure, and the entry stays in the list written at
  // exit, so that a build that can open it still finds it.
  kKept
};

// An entry's outcome from its document's open in a tab: a document that
// reads but has no frame in this build is kept.
StartLoad StartLoadOf(DocumentOpen open);

using StartListLoader = std::function<StartLoad(const StartListEntry& entry)>;
using StartListFailure = std::function<void(const StartListEntry& entry)>;

struct StartListResult {
  // The saved tab index after the entries that gave no tab were counted out.
  std::int32_t tabIndex = -1;
  // The tab to select among those the list opened (they come in list
  // order into an empty strip); -1 when none opened.
  std::int32_t selectTab = -1;
  // The kKept entries, in list order, as they were read.
  std::vector<StartListEntry> kept;
};

// Loads the entries in order; `reportFailure` hears of each failed or kept
// one.
// Every entry that gives no tab at or before the saved index moves the
// index down by one, so that it still points at the document it named
// (or, when that one failed, at the one before it). An index that ends up
// outside the opened tabs selects the first.
StartListResult OpenStartList(const std::vector<StartListEntry>& entries, std::int32_t tabIndex,
                              const StartListLoader& load, const StartListFailure& reportFailure);

}  // namespace qvt

#endif
