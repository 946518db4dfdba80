#include "VmxChildWriter.h"

#include <set>
#include <utility>

#include "PathRules.h"
#include "TextForms.h"
#include "VmxDiskRewrite.h"
#include "VmxEscape.h"
#include "VmxParentDisks.h"
#include "VmxPatterns.h"
#include "VmxSlots.h"
#include "VmxText.h"

namespace qvt {
namespace {

// A value to write, worked out once; `ok` false when it cannot be written,
// which fails the operation only if a line needs it.
struct NewValue {
  std::string bytes;
  bool ok = false;

  NewValue(const std::wstring& value, VmxValueUse use) {
    ok = VmxValueBytes(EscapeVmxLineValue(value), use, &bytes);
  }
};

// Replaces the captured value of a matched line by `value`.
bool Replace(std::string* raw, const std::wstring& text, const boost::wsmatch& m, int capture,
             const NewValue& value) {
  return value.ok && SpliceVmxValue(raw, text, static_cast<std::size_t>(m.position(capture)),
                                    static_cast<std::size_t>(m.length(capture)), value.bytes);
}

// The folder of a full path, without its final backslash.
std::wstring FolderOf(const std::wstring& path) {
  std::wstring folder;
  std::wstring name;
  SplitFileName(path, &folder, &name);
  StripTrailingBackslash(&folder);
  return folder;
}

// The values the single keys get.
struct SingleValues {
  NewValue suspend;
  NewValue nvram;
  NewValue label;
  bool setDisplayName;
};

// What the lines say besides the values they get.
struct SourceFacts {
  VmxSlotTable table;
  std::set<int> scsiBusesWithModel;
  std::int32_t version = kNoHardwareIndex;
  bool hasDisplayName = false;
};

// Notes the slots of every line and gives the single keys their new values;
// the first pattern that matches a line ends the line's turn.
VmxChildError ScanLines(const SingleValues& values, std::vector<std::string>* lines,
                        SourceFacts* facts) {
  const VmxKeyPatterns& keys = VmxPatternsFor(VmxLineEnd::kPlain);
  const VmxFilePatterns& file = VmxFileOnlyPatterns();
  enum Single { kSuspend, kNvram, kDisplay, kModel, kVersion };
  const std::pair<Single, const boost::wregex*> singles[] = {{kSuspend, &file.suspendFile},
                                                             {kNvram, &keys.nvram},
                                                             {kDisplay, &file.displayName},
                                                             {kModel, &file.scsiModel},
                                                             {kVersion, &file.hardwareVersion}};
  for (std::size_t i = 0; i < lines->size(); ++i) {
    std::string& raw = (*lines)[i];
    const std::wstring text = AnsiToWide(raw);
    const VmxMatch controller = facts->table.Scan(keys, text, i);
    if (controller == VmxMatch::kGaveUp) return VmxChildError::kMatcherGaveUp;
    if (controller == VmxMatch::kYes) continue;
    for (const auto& [single, pattern] : singles) {
      boost::wsmatch m;
      const VmxMatch result = MatchVmxLine(*pattern, text, &m);
      if (result == VmxMatch::kGaveUp) return VmxChildError::kMatcherGaveUp;
      if (result == VmxMatch::kNo) continue;
      bool ok = true;
      switch (single) {
        case kSuspend:
          ok = Replace(&raw, text, m, 1, values.suspend);
          break;
        case kNvram:
          ok = Replace(&raw, text, m, 1, values.nvram);
          break;
        case kDisplay:
          facts->hasDisplayName = true;
          if (values.setDisplayName) ok = Replace(&raw, text, m, 1, values.label);
          break;
        case kModel:
          facts->scsiBusesWithModel.insert(m[1].first[0] - L'0');
          break;
        case kVersion:
          facts->version = VmxHardwareIndex(m.str(1));
          break;
      }
      if (!ok) return VmxChildError::kUnwritableName;
      break;
    }
  }
  return VmxChildError::kNone;
}

// WriteChildVmx, or with `write` off everything it decides without the
// write.
bool MakeChildVmx(const std::wstring& sourcePath, const std::vector<std::wstring>& oldDisks,
                  const std::wstring& targetPath, const std::vector<std::wstring>& newDisks,
                  const std::wstring& suspendName, const std::wstring& nvramName,
                  bool setDisplayName, const std::wstring& title, bool includeIndependent,
                  std::int32_t* hwIndex, std::vector<std::int32_t>* adapterKinds,
                  VmxChildError* error, bool write) {
  VmxChildError ignored = VmxChildError::kNone;
  VmxChildError& reason = error != nullptr ? *error : ignored;
  const auto fail = [&reason](VmxChildError why) {
    reason = why;
    return false;
  };
  if (oldDisks.size() != newDisks.size()) return fail(VmxChildError::kListsDiffer);
  // Writing over the source would point the parent at the child's disks.
  if (EqualsNoCase(sourcePath, targetPath)) return fail(VmxChildError::kTargetUnwritable);
  std::vector<std::string> lines;
  if (!ReadVmxFileLines(sourcePath, &lines)) return fail(VmxChildError::kSourceUnreadable);

  const SingleValues values{NewValue(suspendName, VmxValueUse::kFileName),
                            NewValue(nvramName, VmxValueUse::kFileName),
                            NewValue(title, VmxValueUse::kLabel), setDisplayName};
  SourceFacts facts;
  reason = ScanLines(values, &lines, &facts);
  if (reason != VmxChildError::kNone) return false;
  std::vector<std::int32_t> adapters;
  if (!RewriteVmxDisks(facts.table, includeIndependent, oldDisks, newDisks,
                       facts.scsiBusesWithModel, &lines, &adapters, &reason)) {
    return false;
  }
  if (setDisplayName && !facts.hasDisplayName) {
    lines.push_back("displayName = \"" + values.label.bytes + "\"");
  }
  if (NamesParentDisk(lines, facts.table.SharedLines(includeIndependent), oldDisks,
                      FolderOf(sourcePath), FolderOf(targetPath))) {
    return fail(VmxChildError::kParentDiskNamed);
  }
  if (write && !WriteVmxFileLines(targetPath, lines, VmxFileWrite::kCreateNew)) {
    return fail(VmxChildError::kTargetUnwritable);
  }
  if (hwIndex != nullptr) *hwIndex = facts.version;
  if (adapterKinds != nullptr) *adapterKinds = std::move(adapters);
  reason = VmxChildError::kNone;
  return true;
}

}  // namespace

bool WriteChildVmx(const std::wstring& sourcePath, const std::vector<std::wstring>& oldDisks,
                   const std::wstring& targetPath, const std::vector<std::wstring>& newDisks,
                   const std::wstring& suspendName, const std::wstring& nvramName,
                   bool setDisplayName, const std::wstring& title, bool includeIndependent,
                   std::int32_t* hwIndex, std::vector<std::int32_t>* adapterKinds,
                   VmxChildError* error) {
  return MakeChildVmx(sourcePath, oldDisks, targetPath, newDisks, suspendName, nvramName,
                      setDisplayName, title, includeIndependent, hwIndex, adapterKinds, error,
                      true);
}

VmxChildError CheckChildVmx(const std::wstring& sourcePath,
                            const std::vector<std::wstring>& oldDisks,
                            const std::wstring& targetPath,
                            const std::vector<std::wstring>& newDisks,
                            const std::wstring& suspendName, const std::wstring& nvramName,
                            bool setDisplayName, const std::wstring& title,
                            bool includeIndependent, std::int32_t* hwIndex,
                            std::vector<std::int32_t>* adapterKinds) {
  VmxChildError error = VmxChildError::kNone;
  MakeChildVmx(sourcePath, oldDisks, targetPath, newDisks, suspendName, nvramName, setDisplayName,
               title, includeIndependent, hwIndex, adapterKinds, &error, false);
  return error;
}

}  // namespace qvt
