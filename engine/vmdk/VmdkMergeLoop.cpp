// The merge loop: each extent of the child copied to its temporary name and
// given, grain by grain, what it lacks and the source holds.
#include <algorithm>
#include <cstring>

#include "ByteOrder.h"
#include "FileLayer.h"
#include "Heap.h"
#include "SparseCommon.h"
#include "SparseLayout.h"
#include "SparseTables.h"
#include "VmdkImagePath.h"
#include "VmdkMergeWork.h"

namespace qvt {
namespace {

// Carried through every extent of the child in turn. `position` is the disk sector the walk has
// reached, so each extent starts where the previous one ended, and `total` is the source's size,
// the end of the progress range.
struct LoopState {
  ImageHandle* source;
  MergePresenceFn presence;
  ProgressFn progress;
  void* context;
  std::uint32_t position;  // disk sector reached
  std::uint32_t total;
  // Points into the buffer MergeOneExtent allocates for the current extent, sized to that extent's
  // grain; it is valid only during that call.
  std::uint8_t* grain;  // one grain, taken per extent
};

// False means the caller asked to stop; every caller turns it into DISK_CANCELLED.
bool Report(const LoopState& s) { return ReportProgress(s.progress, s.context, s.position, s.total); }

// Sectors GT `index` covers within an extent of `sectors` sectors.
std::uint64_t GtSectors(const SparseExtent& e, std::uint32_t index) {
  // With a span of 65536 sectors and an extent of 100000, GT 0 covers 65536, GT 1 covers 34464,
  // and GT 2 onwards cover 0, which ends the walks over GTs.
  const std::uint64_t span = static_cast<std::uint64_t>(e.grainSectors) * kGtesPerGt;
  const std::uint64_t first = span * index;
  return first >= e.sectors ? 0 : std::min(span, e.sectors - first);
}

// Stores the GT edited in memory as 32-bit little-endian entries at the sector the GD names. When
// the extent keeps a redundant GD, the same table also goes to its copy so both directories agree.
DiskResult WriteGtBack(SparseExtent* e, std::uint32_t index) {
  std::uint8_t bytes[kGtBytes];
  for (std::uint32_t j = 0; j < kGtesPerGt; ++j) WriteLE32(bytes + 4 * j, e->gt[j]);
  if (!StreamWrite(&e->stream, e->gd[index] * kSectorBytes, kGtBytes, bytes)) return DISK_E_READ;
  if (e->rgd != nullptr) {
    for (std::uint32_t j = 0; j < kGtesPerGt; ++j) e->rgt[j] = e->gt[j];
    if (!StreamWrite(&e->stream, e->rgd[index] * kSectorBytes, kGtBytes, bytes)) return DISK_E_READ;
  }
  return DISK_OK;
}

// One grain the source holds: appended at the extent's end, entered in the
// GT in memory.
DiskResult TakeGrain(SparseExtent* e, LoopState* s, std::uint32_t entry, std::uint32_t n) {
  const std::uint64_t grainBytes = SparseGrainBytes(*e);
  // Reads at s->position, so callers advance the position only after this call returns.
  QVT_DISK_TRY(ImageRead(s->source, static_cast<std::uint64_t>(s->position) * kSectorBytes,
                         n * static_cast<std::uint32_t>(kSectorBytes), s->grain));
  // A last grain shorter than the extent's grain (n below grainSectors) is padded with zeros so
  // that a whole grain is written.
  std::memset(s->grain + n * kSectorBytes, 0,
              static_cast<std::size_t>(grainBytes - n * kSectorBytes));
  // GT entries hold 32-bit sector offsets, so a grain starting beyond that range could not be
  // entered.
  if (e->nextFree > UINT32_MAX) return DISK_E_LIMIT;
  if (!StreamWrite(&e->stream, e->nextFree * kSectorBytes, static_cast<std::uint32_t>(grainBytes),
                   s->grain)) {
    return DISK_E_WRITE;
  }
  // Only the GT in memory changes here; MergeGt writes it back once the whole table is done.
  e->gt[entry] = static_cast<std::uint32_t>(e->nextFree);
  e->nextFree += e->grainSectors;
  e->fileSectors = e->nextFree;
  return DISK_OK;
}

DiskResult MergeGt(SparseExtent* e, std::uint32_t index, LoopState* s) {
  const std::uint64_t sectors = GtSectors(*e, index);
  bool any = false;
  // One question for the whole GT range lets a range the source leaves empty pass without loading
  // the GT.
  QVT_DISK_TRY(s->presence(s->source, s->position, static_cast<std::uint32_t>(sectors), &any));
  if (!any) {
    s->position += static_cast<std::uint32_t>(sectors);
    return DISK_OK;
  }
  // A GT the extent lacks could only be appended behind the grains, which
  // the layout forbids; such extents are not merged into.
  if (e->gd[index] == 0) return DISK_E_UNSUPPORTED;
  QVT_DISK_TRY(SparseLoadGt(e, index));
  bool changed = false;
  std::uint64_t left = sectors;
  for (std::uint32_t j = 0; j < kGtesPerGt && left > 0; ++j) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, e->grainSectors));
    bool present = false;
    // Only unallocated entries are offered to the source: a grain the child already holds is the
    // child's own data and stays.
    if (e->gt[j] == 0) QVT_DISK_TRY(s->presence(s->source, s->position, n, &present));
    if (present) {
      QVT_DISK_TRY(TakeGrain(e, s, j, n));
      changed = true;
      s->position += n;
      // Reported after each grain taken, so a stop can come inside a GT: grains are then appended
      // but the table is not written back, in a copy the caller rolls back.
      if (!Report(*s)) return DISK_CANCELLED;
    } else {
      s->position += n;
    }
    left -= n;
  }
  return changed ? WriteGtBack(e, index) : DISK_OK;
}

DiskResult MergeOneExtent(SparseExtent* e, LoopState* s) {
  // Grain size can differ between extents, so each extent gets its own buffer.
  HeapBlock grain(SparseGrainBytes(*e));
  if (!grain) return DISK_E_NOMEM;
  s->grain = static_cast<std::uint8_t*>(grain.get());
  // Stops at numGts or at the first GT lying wholly past the extent's end, whichever comes first.
  for (std::uint32_t i = 0; i < e->numGts && GtSectors(*e, i) > 0; ++i) {
    if (!Report(*s)) return DISK_CANCELLED;
    QVT_DISK_TRY(MergeGt(e, i, s));
  }
  return Report(*s) ? DISK_OK : DISK_CANCELLED;
}

// Where the copy of extent i is registered: a single file's one copy is the
// child's main temporary file (its new descriptor goes into it later); a
// split disk's copies go into the extent list.
DiskResult CopyEntry(const MergeDisk& child, std::uint32_t i, ReplaceSet* set,
                     ReplaceEntry** entry) {
  if (child.embedded) {
    *entry = &set->main;  // the common start named the child's file there
    return DISK_OK;
  }
  *entry = &set->extents[i];
  PathBuffer live;
  // Names the live extent file as every other operation on the disk does; ReplaceEntrySet
  // registers it together with its temporary name.
  QVT_DISK_TRY(VmdkExtentFile(child.path, *child.descriptor, false, i, &live));
  return ReplaceEntrySet(*entry, live.CString()) == DISK_OK ? DISK_OK : DISK_E_FORMAT;
}

DiskResult MergeExtent(const MergeDisk& child, std::uint32_t i, bool preventFragment,
                       ReplaceSet* set, LoopState* s) {
  const VmdkDescriptor& d = *child.descriptor;
  const VmdkExtent& x = d.extents[i];
  if (x.kind != kVmdkExtentSparse) return DISK_E_FORMAT;
  ReplaceEntry* entry = nullptr;
  QVT_DISK_TRY(CopyEntry(child, i, set, &entry));
  const bool split = !child.embedded;
  std::uint64_t extra = 0;
  // The live extent is scanned first, read-only, so the copy can be created at its final size: the
  // live size plus one grain for each grain it will take.
  if (preventFragment) {
    SparseExtent live;
    ExtentCloser closeLive{&live};
    QVT_DISK_TRY(SparseOpen(&live, &ExtentOpenPlain, nullptr, entry->live.CString(), true, split,
                            nullptr, s->position, x.sectors, nullptr, nullptr));
    QVT_DISK_TRY(CountMissingGrains(&live, s->position, s->source, s->presence, &extra));
  }
  std::uint64_t copied = 0;
  bool partialLeft = false;
  const DiskResult c = MergeCopyFile(entry->live.CString(), entry->temp.CString(), preventFragment,
                                     extra, s->progress, s->context, &copied, &partialLeft);
  // A copy that failed but could not be removed is registered all the same, so the caller's
  // rollback deletes it. CopyEntry has just filled entry i, so extentCount stays equal to the
  // entries in use.
  if (c == DISK_OK || partialLeft) {
    if (child.embedded) {
      set->created = 1;
    } else {
      ++set->extentCount;
    }
  }
  if (c != DISK_OK) return c;

  const char* tempPath = entry->temp.CString();
  // The preallocated stream opens the copy at the logical size the copy reached, so new grains go
  // after the copied data rather than after the preallocated space.
  PreallocatedFiles files{1, &tempPath, &copied};
  SparseExtent work;
  ExtentCloser closeWork{&work};
  QVT_DISK_TRY(SparseOpen(&work, preventFragment ? &PreallocatedOpen : &ExtentOpenPlain,
                          preventFragment ? &files : nullptr, tempPath, false, split, nullptr,
                          s->position, x.sectors, nullptr, nullptr));
  if (work.nextFree == 0) return DISK_E_UNSUPPORTED;  // compressed: no room for plain grains
  return MergeOneExtent(&work, s);
}

}  // namespace

// Walks the GTs as MergeGt does, but writes nothing and asks the source about each entry. With 64
// KiB grains, three unallocated entries whose ranges hold data give 196608 extra bytes.
DiskResult CountMissingGrains(SparseExtent* e, std::uint32_t firstSector, ImageHandle* source,
                              MergePresenceFn presence, std::uint64_t* extraBytes) {
  *extraBytes = 0;
  std::uint64_t position = firstSector;
  for (std::uint32_t i = 0; i < e->numGts && GtSectors(*e, i) > 0; ++i) {
    std::uint64_t left = GtSectors(*e, i);
    if (e->gd[i] != 0) QVT_DISK_TRY(SparseLoadGt(e, i));
    for (std::uint32_t j = 0; j < kGtesPerGt && left > 0; ++j) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, e->grainSectors));
      // A missing GT counts all its entries as unallocated, even though MergeGt refuses to merge
      // into such a GT.
      if (e->gd[i] == 0 || e->gt[j] == 0) {
        bool present = false;
        QVT_DISK_TRY(presence(source, static_cast<std::uint32_t>(position), n, &present));
        if (present) *extraBytes += SparseGrainBytes(*e);
      }
      position += n;
      left -= n;
    }
  }
  return DISK_OK;
}

DiskResult MergeExtents(const MergeDisk& child, ImageHandle* source, MergePresenceFn presence,
                        bool preventFragment, ReplaceSet* set, ProgressFn progress,
                        void* context) {
  const VmdkDescriptor& d = *child.descriptor;
  ImageGeometry g{};
  QVT_DISK_TRY(ImageGetSize(source, &g));
  // Checked before anything is copied, so a size mismatch leaves no temporary file behind.
  if (MergeTotalSectors(d) != g.sectors) return DISK_E_FORMAT;
  LoopState s{source, presence, progress, context, 0, g.sectors, nullptr};
  if (!Report(s)) return DISK_CANCELLED;
  // A split disk's copies go into an extent list sized for every extent, with the count starting
  // at 0 and growing as each copy is registered. A single file's copy uses the main entry instead.
  if (!child.embedded) {
    QVT_DISK_TRY(ReplaceSetAllocExtents(set, d.extentCount));
    set->extentCount = 0;
  }
  // With extents of 1000 and 2000 sectors, the second starts at disk sector 1000, where the first
  // one's walk left s.position.
  for (std::uint32_t i = 0; i < d.extentCount; ++i) {
    QVT_DISK_TRY(MergeExtent(child, i, preventFragment, set, &s));
  }
  return DISK_OK;
}

}  // namespace qvt
