#include "VmxDiskRewrite.h"

#include "PathRules.h"
#include "TextForms.h"
#include "VmxEscape.h"
#include "VmxText.h"

namespace qvt {
namespace {

// The index of the first old disk equal to `name` ignoring case, or -1.
std::ptrdiff_t FindOldDisk(const std::vector<std::wstring>& oldDisks, const std::wstring& name) {
  for (std::size_t i = 0; i < oldDisks.size(); ++i) {
    if (EqualsNoCase(oldDisks[i], name)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Writes the new disk over one file-name line of a disk slot; `*index` gets
// the index of the old disk the line named.
VmxChildError RewriteLine(const VmxValueRef& where, const std::vector<std::wstring>& oldDisks,
                          const std::vector<std::wstring>& newDisks,
                          std::vector<std::string>* lines, std::ptrdiff_t* index) {
  if (where.line >= lines->size()) return VmxChildError::kBadDiskName;
  std::string& raw = (*lines)[where.line];
  const std::wstring text = AnsiToWide(raw);
  if (where.position > text.size() || where.length > text.size() - where.position) {
    return VmxChildError::kBadDiskName;
  }
  std::wstring name;
  if (!UnescapeVmxValue(text.substr(where.position, where.length), &name)) {
    return VmxChildError::kBadDiskName;
  }
  *index = FindOldDisk(oldDisks, name);
  if (*index < 0) return VmxChildError::kUnknownDisk;
  std::string bytes;
  if (!VmxValueBytes(EscapeVmxLineValue(newDisks[static_cast<std::size_t>(*index)]),
                     VmxValueUse::kFileName, &bytes)) {
    return VmxChildError::kUnwritableName;
  }
  if (!SpliceVmxValue(&raw, text, where.position, where.length, bytes)) {
    return VmxChildError::kBadDiskName;
  }
  return VmxChildError::kNone;
}

}  // namespace

bool RewriteVmxDisks(const VmxSlotTable& table, bool includeIndependent,
                     const std::vector<std::wstring>& oldDisks,
                     const std::vector<std::wstring>& newDisks,
                     const std::set<int>& scsiBusesWithModel, std::vector<std::string>* lines,
                     std::vector<std::int32_t>* adapterKinds, VmxChildError* error) {
  *error = VmxChildError::kListsDiffer;
  if (oldDisks.size() != newDisks.size()) return false;
  *error = table.Unrewritable(includeIndependent);
  if (*error != VmxChildError::kNone) return false;
  if (adapterKinds != nullptr) adapterKinds->assign(newDisks.size(), kNoAdapterKind);
  for (const VmxSlotTable::Disk& disk : table.HardDisks(includeIndependent)) {
    std::ptrdiff_t index = -1;
    for (const VmxValueRef& where : disk.slot->fileNameLines) {
      *error = RewriteLine(where, oldDisks, newDisks, lines, &index);
      if (*error != VmxChildError::kNone) return false;
    }
    *error = VmxChildError::kDiskWithoutName;
    if (index < 0) return false;
    if (adapterKinds != nullptr) {
      (*adapterKinds)[static_cast<std::size_t>(index)] =
          VmxAdapterKind(*disk.id, scsiBusesWithModel);
    }
  }
  *error = VmxChildError::kNone;
  return true;
}

}  // namespace qvt
