#include "StartList.h"

namespace qvt {

StartLoad StartLoadOf(DocumentOpen open) {
  switch (open) {
    case DocumentOpen::kOpened: return StartLoad::kOpened;
    case DocumentOpen::kNoFrame: return StartLoad::kKept;
    case DocumentOpen::kFailed: break;
  }
  return StartLoad::kFailed;
}

StartListResult OpenStartList(const std::vector<StartListEntry>& entries, std::int32_t tabIndex,
                              const StartListLoader& load, const StartListFailure& reportFailure) {
  StartListResult result;
  std::int64_t index = tabIndex;  // wide: a decrement below INT32_MIN must not wrap
  std::int32_t opened = 0;
  // Each entry that gives no tab is compared with the saved index as read:
  // against the index already moved down, a later miss at or before the
  // saved entry would no longer count, and the index would land on a tab
  // after the one it named.
  const std::int64_t saved = tabIndex;
  for (std::size_t position = 0; position < entries.size(); ++position) {
    const StartLoad outcome = load(entries[position]);
    if (outcome == StartLoad::kOpened) {
      ++opened;
      continue;
    }
    if (outcome == StartLoad::kFailed || outcome == StartLoad::kKept) {
      reportFailure(entries[position]);
    }
    if (outcome == StartLoad::kKept) result.kept.push_back(entries[position]);
    if (saved >= static_cast<std::int64_t>(position)) --index;
  }
  if (opened == 0) {
    result.tabIndex = -1;
    result.selectTab = -1;
  } else if (index >= 0 && index < opened) {
    result.tabIndex = static_cast<std::int32_t>(index);
    result.selectTab = result.tabIndex;
  } else {
    result.tabIndex = 0;
    result.selectTab = 0;
  }
  return result;
}

}  // namespace qvt
