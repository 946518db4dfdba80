// Folding a parent's own sectors into a working copy of its child, and
// pointing the copy at the grandparent: what deleting a middle node of a
// chain does. The child and the parent are only read.
#include <cstring>

#include "EnginePath.h"
#include "VhdBlocks.h"
#include "VhdFold.h"
#include "VhdLocators.h"
#include "VmdkImagePath.h"

namespace qvt {
namespace {

struct FoldImages {
  VhdImage* copy = nullptr;
  VhdImage* parent = nullptr;
  ~FoldImages() {
    VhdImageClose(copy);
    VhdImageClose(parent);
  }
};

TextView CView(const char* text) {
  return MakeView(text, static_cast<std::uint32_t>(std::strlen(text)));
}

// The child and the parent may have blocks of different sizes: the
// parent is only ever asked about disk sectors, which it finds in its own
// blocks, never by the child's block index.

// A block the child lacks: the parent's sectors where it holds them, zeros
// with clear bits elsewhere.
DiskResult FoldMissingBlock(VhdImage* copy, VhdImage* b, std::uint32_t block, std::uint32_t n,
                            VhdBlockBuffer* buffer) {
  const std::uint32_t first = block * copy->sectorsPerBlock;
  std::memset(buffer->bitmap, 0, copy->bitmapBytes);
  DiskResult r = VhdMarkOwnSectors(b, first, n, buffer->bitmap);
  if (r != DISK_OK) return r;
  // The marks say whether the parent holds any of these sectors at all.
  if (!VhdBitIsSet(buffer->bitmap, 0) && VhdBitRun(buffer->bitmap, 0, n) == n) return DISK_OK;
  r = VhdReadOwnSectors(b, first, n, buffer->data);
  if (r != DISK_OK) return r;
  return VhdAppendFoldedBlock(copy, block, n, *buffer);
}

// A block the child has: the sectors it lacks and the parent holds go in
// place; the child's own sectors are never overwritten. The buffer's
// bitmap holds the parent's bits for the block's sectors meanwhile.
DiskResult FoldIntoBlock(VhdImage* copy, VhdImage* b, std::uint32_t block, std::uint32_t n,
                         VhdBlockBuffer* buffer) {
  DiskResult r = VhdCacheBitmap(copy, block);
  if (r != DISK_OK) return r;
  const std::uint32_t first = block * copy->sectorsPerBlock;
  const std::uint8_t* parentBits = buffer->bitmap;
  r = VhdMarkOwnSectors(b, first, n, buffer->bitmap);
  if (r != DISK_OK) return r;
  auto wanted = [&](std::uint32_t s) {
    return !VhdBitIsSet(copy->bitmap, s) && VhdBitIsSet(parentBits, s);
  };
  for (std::uint32_t s = 0; s < n;) {
    if (!wanted(s)) {
      ++s;
      continue;
    }
    std::uint32_t end = s + 1;
    while (end < n && wanted(end)) ++end;
    r = VhdReadOwnSectors(b, first + s, end - s, buffer->data);
    if (r != DISK_OK) return r;
    const std::uint64_t offset = static_cast<std::uint64_t>(s) * kSectorSize;
    if (!StreamWrite(&copy->file, VhdBlockData(*copy, block) + offset, (end - s) * kSectorSize,
                     buffer->data)) {
      return DISK_E_WRITE;
    }
    for (std::uint32_t j = s; j < end; ++j) VhdSetBit(copy->bitmap, j);
    s = end;
  }
  return VhdWriteBitmap(copy, block);
}

DiskResult FoldBlocks(VhdImage* copy, VhdImage* b) {
  VhdBlockBuffer buffer;
  DiskResult r = VhdBlockBufferInit(&buffer, *copy);
  for (std::uint32_t i = 0; r == DISK_OK && i < copy->blocks; ++i) {
    const std::uint32_t n = VhdBlockSectors(*copy, i);
    r = copy->bat[i] != kVhdUnusedBlock ? FoldIntoBlock(copy, b, i, n, &buffer)
                                        : FoldMissingBlock(copy, b, i, n, &buffer);
  }
  return r;
}

// The relative path from the child's folder to the grandparent, ".\"-led
// when it does not start with a period; false when there is none.
bool GrandparentRelative(const char* child, const char* grandparent, PathBuffer* out) {
  PathBuffer relative;
  if (!VhdRelativePath(child, grandparent, &relative)) return false;
  BufferReset(&out->buffer);
  const TextView r = BufferView(relative.buffer);
  if (r.length > 0 && r.data[0] != '.' && !BufferAppend(&out->buffer, ".\\", 2)) return false;
  return BufferAppendView(&out->buffer, r) && BufferTerminate(&out->buffer, ENC_SHIFT_JIS);
}

DiskResult RewriteLocator(VhdImage* copy, std::uint32_t index, const PathBuffer& relative,
                          bool hasRelative, const PathBuffer& absolute) {
  VhdLocator l = VhdHeaderLocator(copy->header, index);
  const bool wide = l.code == VHD_PLATFORM_W2RU || l.code == VHD_PLATFORM_W2KU;
  const bool isRelative = l.code == VHD_PLATFORM_W2RU || l.code == VHD_PLATFORM_WI2R;
  if (!wide && l.code != VHD_PLATFORM_WI2K && l.code != VHD_PLATFORM_WI2R) return DISK_OK;
  if (l.dataSpace > kVhdMaxLocatorData) return DISK_OK;
  if (!VhdLocatorAreaIsClear(*copy, l)) return DISK_E_FORMAT;
  std::uint8_t wideArea[2 * kPathBufferSize];
  ByteBuffer data;
  const PathBuffer& path = isRelative ? relative : absolute;
  if (wide) {
    BufferInit(&data, wideArea, sizeof wideArea);
    if (!VhdWideLocator(BufferView(path.buffer), &data)) return DISK_E_FORMAT;
  } else {
    data = path.buffer;
  }
  if (!VhdWriteZeros(&copy->file, l.dataOffset, l.dataSpace)) return DISK_E_WRITE;
  if (isRelative && !hasRelative) {
    VhdHeaderSetLocator(&copy->header, index, VhdLocator{});
    return DISK_OK;
  }
  if (data.length > l.dataSpace) return DISK_E_LIMIT;
  if (!StreamWrite(&copy->file, l.dataOffset, data.length, data.data)) return DISK_E_WRITE;
  l.dataLength = data.length;
  VhdHeaderSetLocator(&copy->header, index, l);
  return DISK_OK;
}

DiskResult Repoint(VhdImage* copy, VhdImage* b, const char* childPath, const char* parentPath) {
  std::uint64_t length = 0;
  if (!StreamSize(&b->file, &length)) return DISK_E_SIZE;
  PathBuffer grandparent;
  DiskResult r = VhdFindParent(&b->file, length, b->header, parentPath, &grandparent);
  if (r != DISK_OK) return r;
  if (!VmdkNameIsWellFormed(CView(childPath)) ||
      !VmdkNameIsWellFormed(BufferView(grandparent.buffer))) {
    return DISK_E_FORMAT;
  }
  PathBuffer relative;
  const bool hasRelative = GrandparentRelative(childPath, grandparent.CString(), &relative);
  for (std::uint32_t i = 0; i < kVhdLocatorCount; ++i) {
    r = RewriteLocator(copy, i, relative, hasRelative, grandparent);
    if (r != DISK_OK) return r;
  }
  std::uint8_t* h = copy->header.bytes;
  const std::uint8_t* from = b->header.bytes;
  std::memcpy(h + vhd_header::kParentUniqueId, from + vhd_header::kParentUniqueId, 16);
  std::memcpy(h + vhd_header::kParentTimeStamp, from + vhd_header::kParentTimeStamp, 4);
  std::memcpy(h + vhd_header::kParentName, from + vhd_header::kParentName,
              vhd_header::kParentNameBytes);
  VhdHeaderSeal(&copy->header);
  const std::uint64_t at = VhdGet64(copy->footer.bytes, vhd_footer::kDataOffset);
  if (!StreamWrite(&copy->file, at, kVhdHeaderBytes, copy->header.bytes) ||
      !VhdWriteTrailingFooter(copy)) {
    return DISK_E_WRITE;
  }
  return DISK_OK;
}

}  // namespace

DiskResult VhdFoldParent(const char* childPath, const char* parentPath, ReplaceEntry* entry) {
  DiskResult r = VhdMakeWorkingCopy(childPath, entry);
  if (r != DISK_OK) return r;
  FoldImages images;
  r = VhdImageOpen(&images.copy, entry->temp.CString(), false, VHD_OPEN_ALONE, nullptr);
  if (r != DISK_OK) return r;
  // The parent is only read: opened for reading, it cannot be changed by
  // any path of the fold.
  r = VhdImageOpen(&images.parent, parentPath, true, VHD_OPEN_ALONE, nullptr);
  if (r != DISK_OK) return r;
  if (!images.copy->differencing || !images.parent->differencing ||
      images.copy->sectors != images.parent->sectors) {
    return DISK_E_FORMAT;
  }
  r = FoldBlocks(images.copy, images.parent);
  if (r == DISK_OK) r = VhdWriteBat(images.copy);
  if (r == DISK_OK) r = Repoint(images.copy, images.parent, childPath, parentPath);
  return r;
}

}  // namespace qvt
