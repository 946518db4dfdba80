// Re-pointing a child past its parent, and the merge of the middle disk's
// own grains into the child that comes before the same re-pointing.
#include <cstring>

#include "FileLayer.h"
#include "Heap.h"
#include "ImageOpen.h"
#include "SparseCommon.h"
#include "VmdkImage.h"
#include "VmdkImagePath.h"
#include "VmdkMerge.h"
#include "VmdkMergeWork.h"

namespace qvt {
namespace {

TextView PathView(const PathBuffer& p) { return BufferView(p.buffer); }

}  // namespace

// Resolves the middle disk's parent hint against the middle disk's folder to find the grandparent.
// It then makes a hint to that file, relative to the child's path or absolute, in Shift_JIS. Any
// failure in building the hint is reported as DISK_E_NOMEM.
DiskResult MergeRepointText(const MergeDisk& child, const MergeDisk& middle, bool absolute,
                            DescriptorArea* area) {
  const VmdkDescriptor& m = *middle.descriptor;
  if (!m.isChild) return DISK_E_FORMAT;
  PathBuffer grandparent;
  QVT_DISK_TRY(
      VmdkResolveName(middle.path, m.parentFileNameHint, middle.Encoding(), &grandparent));
  PathBuffer hint;
  if (VmdkMakeParentHint(PathView(child.path), PathView(grandparent), ENC_SHIFT_JIS, absolute,
                         &hint, ENC_SHIFT_JIS) != DISK_OK) {
    return DISK_E_NOMEM;
  }
  ChangeHolder holder;
  _VMWARE_VMDK_CHANGE_PARAM* change = holder.change;
  if (change == nullptr) return DISK_E_NOMEM;
  change->setParentCid = 1;
  change->parentCid = m.parentCid;  // a view into the middle's text, in its encoding
  change->setParentFileNameHint = 1;
  change->parentFileNameHint = BufferView(hint.buffer);
  change->extentCount = child.descriptor->extentCount;
  QVT_DISK_TRY(DescriptorAreaTake(area));
  // The child's text keeps its own encoding. The parentCID value is read in the middle disk's
  // encoding and the new hint in Shift_JIS, and the result must parse as a child.
  return MergeRewrite(BufferView(child.text), child.Encoding(), child.Encoding(), *change,
                      middle.Encoding(), ENC_SHIFT_JIS, true, area);
}

DiskResult VmdkReparent(const char* childPath, const char* middlePath, bool absolute,
                        ReplaceSet* set, ProgressFn progress, void* context) {
  MergeDisk child;
  QVT_DISK_TRY(MergeStart(childPath, set, &child));
  MergeDisk middle;
  QVT_DISK_TRY(MergeReadDisk(middlePath, &middle));
  DescriptorArea area;
  QVT_DISK_TRY(MergeRepointText(child, middle, absolute, &area));
  // A single-file disk's descriptor lives inside its one file, so the whole file is copied first
  // and the new text is written into the copy. A split disk gets a new descriptor file and keeps
  // its extents.
  if (child.embedded) {
    const int r = FsCopyWithProgress(child.path.CString(), set->main.temp.CString(), progress,
                                     context);
    if (r == kFsCopyStopped) return DISK_CANCELLED;
    if (r != kFsCopyDone) return DISK_E_CREATE;
    set->created = 1;
  }
  return MergeWriteDescriptor(child, set, area, true);
}

DiskResult VmdkMergeMiddleIntoChild(const char* childPath, const char* middlePath, bool absolute,
                                    bool preventFragment, ReplaceSet* set, ProgressFn progress,
                                    void* context) {
  MergeDisk child;
  QVT_DISK_TRY(MergeStart(childPath, set, &child));
  {
    // The block closes the middle disk and its parents before the new descriptor is written and
    // then reopened for the check.
    ImageHandle source = NoImage();
    ImageCloser closer{&source};
    // The middle disk is opened with its parents, but PresentInOwnFiles takes only the grains in
    // its own files; what its parents hold stays reachable through the re-pointed hint.
    QVT_DISK_TRY(ImageOpen(&source, middlePath, true, VMDK_PARENT_OPEN, nullptr, nullptr));
    // ImageOpen can yield another image kind, and only a VMDK middle disk is merged.
    if (source.kind != IMAGE_VMDK) return DISK_E_FORMAT;
    QVT_DISK_TRY(MergeExtents(child, &source, &PresentInOwnFiles, preventFragment, set, progress,
                              context));
  }
  MergeDisk middle;
  QVT_DISK_TRY(MergeReadDisk(middlePath, &middle));
  DescriptorArea area;
  QVT_DISK_TRY(MergeRepointText(child, middle, absolute, &area));
  return MergeWriteDescriptor(child, set, area, true);
}

}  // namespace qvt
