// The standalone copy: the layout, the names, the descriptor, then the data,
// extent by extent (sparse writer or flat extraction) or as one sparse file
// with the descriptor embedded.
#include "VmdkCopy.h"

#include <algorithm>
#include <cstring>

#include "EnginePath.h"
#include "FileLayer.h"
#include "FlatExtent.h"
#include "Heap.h"
#include "SparseCommon.h"
#include "SparseExtent.h"
#include "VmdkCopyWork.h"

namespace qvt {
namespace {

// The embedded descriptor area of a single-file copy, as every single-file
// disk the engine makes has it.
constexpr std::uint32_t kEmbeddedDescriptorSectors = 20;
// Room per extent line in the descriptor buffer, and its least size (the
// embedded area).
constexpr std::uint32_t kDescriptorBytesPerExtent = 584;
constexpr std::uint32_t kDescriptorLeastBytes = kEmbeddedDescriptorSectors * 512;

DiskResult TakeDescriptorBuffer(VmdkCopyWork* work) {
  // extentCount is at most kVmdkMaxExtents here.
  work->textBytes =
      std::max(kDescriptorBytesPerExtent * work->layout.extentCount, kDescriptorLeastBytes);
  work->text = static_cast<std::uint8_t*>(EngineAlloc(work->textBytes));
  if (work->text == nullptr) return DISK_E_NOMEM;
  std::memset(work->text, 0, work->textBytes);
  return DISK_OK;
}

// The files an exclusive copy has made so far: the target, and the first
// `extents` extent files of a copy with a descriptor file.
struct MadeFiles {
  bool main = false;
  std::uint32_t extents = 0;
};

// Without `made` the file is created or cut, as a copy always was; with it
// only where no file is.
DiskResult WriteDescriptorFile(const char* targetPath, TextView text, MadeFiles* made) {
  FileStream file{};
  if (made != nullptr) {
    if (!FsCreateNew(targetPath, &file)) return DISK_E_CREATE;
    made->main = true;
  } else if (!FsCreate(targetPath, &file)) {
    return DISK_E_CREATE;
  }
  StreamGuard guard(&file);
  return StreamWrite(&file, 0, text.length, text.data) ? DISK_OK : DISK_E_WRITE;
}

struct CopyCall {
  const char* targetPath;
  ImageHandle* source;
  const AllocationMap* map;
  ProgressFn progress;
  void* context;
  std::uint32_t capacity;
  MadeFiles* made;  // null: targets are created or cut
};

DiskResult ExtentPath(const CopyCall& call, const VmdkLayoutExtent& e, PathBuffer* path) {
  const TextView target =
      MakeView(call.targetPath, static_cast<std::uint32_t>(std::strlen(call.targetPath)));
  TextView directory, base, extension;
  PathSplit(target, ENC_SHIFT_JIS, &directory, &base, &extension);
  ByteBuffer* b = &path->buffer;
  const TextView name = MakeView(e.fileName, static_cast<std::uint32_t>(std::strlen(e.fileName)));
  if (!BufferAppendView(b, directory) || !BufferAppendView(b, name) ||
      !BufferTerminate(b, ENC_SHIFT_JIS)) {
    return DISK_E_LIMIT;
  }
  return DISK_OK;
}

SparseWriteRequest RequestFor(const CopyCall& call, const VmdkLayout& layout) {
  SparseWriteRequest r;
  r.map = call.map;
  r.hwVersionIndex = layout.hwVersionIndex;
  r.compressed = layout.compressed != 0;
  r.progress = call.progress;
  r.progressContext = call.context;
  r.progressTotal = call.capacity;
  r.createNew = call.made != nullptr;
  return r;
}

// One file per extent, at a running source sector.
DiskResult WriteExtentFiles(const CopyCall& call, const VmdkLayout& layout) {
  std::uint32_t first = 0;
  for (std::uint32_t i = 0; i < layout.extentCount; ++i) {
    const VmdkLayoutExtent& e = layout.entries[i];
    PathBuffer path;
    QVT_DISK_TRY(ExtentPath(call, e, &path));
    bool created = false;
    DiskResult result;
    if (layout.kind != kVmdkLayoutSparse) {
      result = FlatExtract(path.CString(), call.source, first, e.sectors, call.progress,
                           call.context, call.capacity, call.made != nullptr ? &created : nullptr);
    } else {
      SparseWriteRequest r = RequestFor(call, layout);
      r.firstSourceSector = first;
      r.sectors = e.sectors;
      r.created = &created;
      result = SparseWriteExtent(path.CString(), call.source, r);
    }
    if (created && call.made != nullptr) call.made->extents = i + 1;
    QVT_DISK_TRY(result);
    first += e.sectors;
  }
  return DISK_OK;
}

DiskResult WriteSingleFile(const CopyCall& call, const VmdkLayout& layout, TextView text) {
  SparseWriteRequest r = RequestFor(call, layout);
  r.descriptor = &text;
  r.descriptorSectors = kEmbeddedDescriptorSectors;
  r.firstSourceSector = 0;
  r.sectors = call.capacity;
  // Stream-optimized grains are always compressed; a derived layout says
  // "not compressed" and leaves that to the stream flag.
  r.streamOptimized = layout.streamOptimized != 0;
  r.compressed = r.compressed || r.streamOptimized;
  if (call.made != nullptr) r.created = &call.made->main;
  return SparseWriteExtent(call.targetPath, call.source, r);
}

// A copy is a new disk that its caller is about to name (in a document or a
// configuration): every file of it is on the disk, and its names in the
// folder, before the copy reports success; one that cannot be flushed is
// not made (DISK_E_CREATE), as a commit that cannot flush.
DiskResult FlushCopiedFiles(const CopyCall& call, const VmdkLayout& layout) {
  if (!FsFlush(call.targetPath)) return DISK_E_CREATE;
  if (VmdkCopyHasDescriptorFile(layout)) {
    for (std::uint32_t i = 0; i < layout.extentCount; ++i) {
      PathBuffer path;
      QVT_DISK_TRY(ExtentPath(call, layout.entries[i], &path));
      if (!FsFlush(path.CString())) return DISK_E_CREATE;
    }
  }
  return FsFlushFolder(call.targetPath) ? DISK_OK : DISK_E_CREATE;
}

// The layout the copy writes, with every extent named.
DiskResult PrepareLayout(const char* targetPath, ImageHandle* source, const VmdkLayout& layout,
                         VmdkCopyWork* work) {
  if (targetPath == nullptr || source == nullptr) return DISK_E_LIMIT;
  work->change = VmdkAllocChange();
  if (work->change == nullptr) return DISK_E_NOMEM;
  QVT_DISK_TRY(VmdkCopyChooseLayout(source, layout, work));
  return VmdkCopyNameExtents(targetPath, &work->layout);
}

DiskResult CopyImage(const char* targetPath, ImageHandle* source, const AllocationMap* map,
                     ProgressFn progress, void* context, const VmdkLayout& layout,
                     MadeFiles* made) {
  VmdkCopyWork work;
  QVT_DISK_TRY(PrepareLayout(targetPath, source, layout, &work));
  QVT_DISK_TRY(TakeDescriptorBuffer(&work));
  ImageGeometry geometry{};
  QVT_DISK_TRY(ImageGetSize(source, &geometry));

  ByteBuffer text{};
  QVT_DISK_TRY(VmdkCopyMakeDescriptor(&work, geometry, &text));
  const CopyCall call{targetPath, source, map, progress, context, geometry.sectors, made};
  DiskResult result = DISK_OK;
  if (VmdkCopyHasDescriptorFile(work.layout)) {
    result = WriteDescriptorFile(targetPath, BufferView(text), made);
  }
  if (result == DISK_OK && !ReportProgress(progress, context, 0, geometry.sectors)) {
    result = DISK_CANCELLED;
  }
  if (result == DISK_OK) {
    result = VmdkCopyHasDescriptorFile(work.layout)
                 ? WriteExtentFiles(call, work.layout)
                 : WriteSingleFile(call, work.layout, BufferView(text));
  }
  if (result == DISK_OK) result = FlushCopiedFiles(call, work.layout);
  return result;
}

}  // namespace

VmdkCopyWork::~VmdkCopyWork() {
  VmdkFreeChange(change);
  EngineFree(layout.entries);
  EngineFree(text);
}

DiskResult VmdkCopyImage(const char* targetPath, ImageHandle* source, const AllocationMap* map,
                         ProgressFn progress, void* context, const VmdkLayout& layout) {
  return CopyImage(targetPath, source, map, progress, context, layout, nullptr);
}

DiskResult VmdkCopyImageNew(const char* targetPath, ImageHandle* source, const AllocationMap* map,
                            ProgressFn progress, void* context, const VmdkLayout& layout,
                            std::uint32_t* made) {
  MadeFiles files;
  const DiskResult result = CopyImage(targetPath, source, map, progress, context, layout, &files);
  // The descriptor (or only) file is made first, then the extents in order.
  if (made != nullptr) *made = (files.main ? 1u : 0u) + files.extents;
  return result;
}

DiskResult VmdkListCopyFiles(const char* targetPath, ImageHandle* source,
                             const VmdkLayout& layout, VmdkCopyFileFn each, void* context) {
  if (each == nullptr) return DISK_E_LIMIT;
  VmdkCopyWork work;
  QVT_DISK_TRY(PrepareLayout(targetPath, source, layout, &work));
  if (!each(targetPath, context)) return DISK_CANCELLED;
  if (!VmdkCopyHasDescriptorFile(work.layout)) return DISK_OK;
  const CopyCall call{targetPath, source, nullptr, nullptr, nullptr, 0, nullptr};
  for (std::uint32_t i = 0; i < work.layout.extentCount; ++i) {
    PathBuffer path;
    QVT_DISK_TRY(ExtentPath(call, work.layout.entries[i], &path));
    if (!each(path.CString(), context)) return DISK_CANCELLED;
  }
  return DISK_OK;
}

}  // namespace qvt
