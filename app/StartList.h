// Opening the documents QVT.DAT listed at start: which tab ends up selected
// when some of them fail to open. The main frame supplies the loading; this
// keeps the counting, so that it is tested without windows.
#ifndef QVT_APP_STARTLIST_H
#define QVT_APP_STARTLIST_H

#include <cstdint>
#include <functional>
#include <vector>

#include "SettingsFile.h"

namespace qvt {

// What became of one entry.
enum class StartLoad {
  kOpened,  // a tab was added for it
  kFailed,  // the document could not be opened: the user is told
  kSkipped  // no tab and nothing to tell (the document was open already)
};

using StartListLoader = std::function<StartLoad(const StartListEntry& entry)>;
using StartListFailure = std::function<void(const StartListEntry& entry)>;

struct StartListResult {
  // The saved tab index after the entries that gave no tab were counted out.
  std::int32_t tabIndex = -1;
  // The tab to select among those the list opened (they come in list
  // order into an empty strip); -1 when none opened.
  std::int32_t selectTab = -1;
};

// Loads the entries in order; `reportFailure` hears of each failed one.
// Every entry that gives no tab at or before the saved index moves the
// index down by one, so that it still points at the document it named
// (or, when that one failed, at the one before it). An index that ends up
// outside the opened tabs selects the first.
StartListResult OpenStartList(const std::vector<StartListEntry>& entries, std::int32_t tabIndex,
                              const StartListLoader& load, const StartListFailure& reportFailure);

}  // namespace qvt

#endif
