#include "CopyPlan.h"

#include <new>
#include <string>
#include <vector>

#include "VmdkCopy.h"
#include "VmdkImage.h"

namespace qvt::qvtdisk {
namespace {

// The nearest value the source's chain knows: a child usually names no
// adapter, its base does.
std::uint32_t SourceAdapter(const VmdkImage* image) {
  for (const VmdkImage* at = image; at != nullptr; at = VmdkImageFromHandle(VmdkImageParent(at))) {
    if (VmdkAdapterText(at->descriptor.adapterType) != nullptr) return at->descriptor.adapterType;
  }
  return kVmdkAdapterLsiLogic;
}

std::uint32_t SourceHwVersion(const VmdkImage* image) {
  for (const VmdkImage* at = image; at != nullptr; at = VmdkImageFromHandle(VmdkImageParent(at))) {
    if (VmdkHwVersionText(at->descriptor.hwVersionIndex) != nullptr) {
      return at->descriptor.hwVersionIndex;
    }
  }
  return kVmdkHwVersionDefault;
}

// The key the source's text carries, so that a copy keeps it; none for a
// key the engine does not write.
std::uint32_t SourceEncoding(const VmdkImage* image) {
  if (image == nullptr || image->descriptor.encodingAbsent) return kVmdkEncodingNone;
  const std::uint32_t kind = image->descriptor.encodingKind;
  return kind == kVmdkEncodingShiftJis || kind == kVmdkEncodingUtf8 ? kind : kVmdkEncodingNone;
}

std::uint32_t ChooseMode(const CopyOptions& o, bool vmdk) {
  if (o.mode != kCopyValueUnset) return o.mode;
  if (!vmdk || o.layout != CopyLayoutKind::kFromSource) return kVmdkLayoutAsGiven;
  // Values the user named replace the source's; otherwise the source's are
  // kept and the layout's fill only what it lacks.
  const bool named = o.adapter != kCopyValueUnset || o.hwVersionIndex != kCopyValueUnset;
  return named ? kVmdkLayoutGivenValues : kVmdkLayoutSourceFirst;
}

// Stops the listing, rather than throw through the engine, when memory
// runs out.
bool AddFile(const char* path, void* context) {
  try {
    static_cast<std::vector<std::string>*>(context)->push_back(path);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

void CopyPlan::FixedLayout(CopyLayoutKind kind, std::uint32_t sectors) {
  entries_.clear();
  const std::uint32_t piece = kind == CopyLayoutKind::kSplit ? kSplitExtentSectors : sectors;
  for (std::uint32_t done = 0; done < sectors;) {
    VmdkLayoutExtent e{};
    e.sectors = sectors - done < piece ? sectors - done : piece;
    entries_.push_back(e);
    done += e.sectors;
  }
  layout_.split = kind == CopyLayoutKind::kSplit ? 1 : 0;
  layout_.kind = kind == CopyLayoutKind::kFlat ? kVmdkLayoutFlat : kVmdkLayoutSparse;
  layout_.compressed = kind == CopyLayoutKind::kStream ? 1 : 0;
  layout_.streamOptimized = kind == CopyLayoutKind::kStream ? 1 : 0;
  layout_.extentCount = static_cast<std::uint32_t>(entries_.size());
  layout_.entries = entries_.data();
}

DiskResult CopyPlan::Make(const CopyOptions& options, ImageHandle* source,
                          const std::string& targetEngine) {
  ImageGeometry g{};
  const DiskResult r = ImageGetSize(source, &g);
  if (r != DISK_OK) return r;
  const VmdkImage* vmdk = VmdkImageFromHandle(source);
  layout_ = VmdkLayout{};
  layout_.mode = ChooseMode(options, vmdk != nullptr);
  layout_.adapter = options.adapter != kCopyValueUnset ? options.adapter : SourceAdapter(vmdk);
  layout_.hwVersionIndex =
      options.hwVersionIndex != kCopyValueUnset ? options.hwVersionIndex : SourceHwVersion(vmdk);
  layout_.encoding = SourceEncoding(vmdk);
  const CopyLayoutKind kind =
      options.layout == CopyLayoutKind::kFromSource ? CopyLayoutKind::kSingle : options.layout;
  FixedLayout(kind, g.sectors);
  if (layout_.extentCount > kVmdkMaxExtents) return DISK_E_LIMIT;
  // The engine names the files itself (a derived copy takes the source's
  // extents): asking it is the only way to know them all.
  files_.clear();
  const DiskResult listed =
      VmdkListCopyFiles(targetEngine.c_str(), source, layout_, &AddFile, &files_);
  return listed == DISK_CANCELLED ? DISK_E_NOMEM : listed;
}

}  // namespace qvt::qvtdisk
