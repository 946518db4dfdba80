/*
 * Rewrites the lines of a suspend file's embedded configuration for a child machine, working on a
 * copy so the caller's lines change only on success. One pass records each controller line in a
 * slot table and splices the new name into nvram lines. The disk rewrite then edits the recorded
 * file-name lines, and a last search refuses any parent disk still named outside the lines of
 * shared independent disks.
 */
#include "VmxEmbedded.h"

#include <set>

#include "TextForms.h"
#include "VmxDiskRewrite.h"
#include "VmxParentDisks.h"
#include "VmxPatterns.h"
#include "VmxSlots.h"
#include "VmxText.h"

namespace qvt {

bool RewriteEmbeddedVmx(std::vector<std::string>* lines, const std::vector<std::wstring>& oldDisks,
                        const std::vector<std::wstring>& newDisks, const std::wstring& nvramName,
                        bool includeIndependent, VmxChildError* error,
                        const std::wstring& parentFolder, const std::wstring& childFolder) {
  VmxChildError ignored = VmxChildError::kNone;
  // With a null error, fail writes into the local instead.
  VmxChildError& reason = error != nullptr ? *error : ignored;
  const auto fail = [&reason](VmxChildError why) {
    reason = why;
    return false;
  };
  if (oldDisks.size() != newDisks.size()) return fail(VmxChildError::kListsDiffer);
  std::string nvramBytes;
  // The explicit length 4 keeps the NUL in the search set; a bad name fails only if some nvram
  // line must take it.
  const bool nvramOk =
      nvramName.find_first_of(std::wstring(L"\"\r\n\0", 4)) == std::wstring::npos &&
      VmxValueBytes(nvramName, VmxValueUse::kFileName, &nvramBytes);

  std::vector<std::string> edited = *lines;
  const VmxKeyPatterns& keys = VmxPatternsFor(VmxLineEnd::kTerminated);
  VmxSlotTable table;
  for (std::size_t i = 0; i < edited.size(); ++i) {
    std::string& raw = edited[i];
    const std::wstring text = AnsiToWide(raw);
    const VmxMatch controller = table.Scan(keys, text, i);
    if (controller == VmxMatch::kGaveUp) return fail(VmxChildError::kMatcherGaveUp);
    // Lines a controller pattern matched are not tried as nvram lines.
    if (controller == VmxMatch::kYes) continue;
    boost::wsmatch m;
    const VmxMatch nvram = MatchVmxLine(keys.nvram, text, &m);
    if (nvram == VmxMatch::kGaveUp) return fail(VmxChildError::kMatcherGaveUp);
    if (nvram == VmxMatch::kYes &&
        !(nvramOk && SpliceVmxValue(&raw, text, static_cast<std::size_t>(m.position(1)),
                                    static_cast<std::size_t>(m.length(1)), nvramBytes))) {
      return fail(VmxChildError::kUnwritableName);
    }
  }
  if (!RewriteVmxDisks(table, includeIndependent, oldDisks, newDisks, std::set<int>(), &edited,
                       nullptr, &reason)) {
    return false;
  }
  if (NamesParentDisk(edited, table.SharedLines(includeIndependent), oldDisks, parentFolder,
                      childFolder)) {
    return fail(VmxChildError::kParentDiskNamed);
  }
  *lines = std::move(edited);
  reason = VmxChildError::kNone;
  return true;
}

}  // namespace qvt
