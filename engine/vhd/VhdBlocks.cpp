/*
 * Reads and writes a dynamic VHD image's blocks through the shared VhdImage state. A sector range
 * is cut into per-block pieces by VhdPieceOf. Each allocated block's sector bitmap is loaded into
 * the single cache in `m->bitmap`, keyed by `m->cachedBlock`. VhdBitRun then turns that bitmap
 * into runs, so each run of held sectors costs one read, and clear or unallocated sectors come
 * back as zeros. The remaining helpers write the bitmap buffer, the block table (whole or one
 * entry, big-endian), zero fill and the footer copy at `nextFree`.
 */
#include "VhdBlocks.h"

#include <cstring>

#include "Heap.h"

namespace qvt {
namespace {

// VhdWriteZeros writes from this buffer, at most 64 KiB per call.
constexpr std::uint32_t kZeroChunk = 64 * 1024;
const std::uint8_t kZeros[kZeroChunk] = {};

}  // namespace

// The last block may be short. For example, with 10000 sectors and 4096 per block, block 2 starts
// at 8192 and gets 1808.
std::uint32_t VhdBlockSectors(const VhdImage& m, std::uint32_t block) {
  const std::uint64_t first = static_cast<std::uint64_t>(block) * m.sectorsPerBlock;
  const std::uint64_t left = m.sectors - first;
  return left < m.sectorsPerBlock ? static_cast<std::uint32_t>(left) : m.sectorsPerBlock;
}

// Counts how many bits from `from` onward (up to `end`) share the value of bit `from`. The result
// is at least 1, so `from` must be below `end`.
std::uint32_t VhdBitRun(const std::uint8_t* bitmap, std::uint32_t from, std::uint32_t end) {
  const bool set = VhdBitIsSet(bitmap, from);
  std::uint32_t at = from + 1;
  while (at < end) {
    // Whole bytes of the same value go at once.
    if (at % 8 == 0 && end - at >= 8 && bitmap[at / 8] == (set ? 0xFF : 0x00)) {
      at += 8;
      continue;
    }
    if (VhdBitIsSet(bitmap, at) != set) break;
    ++at;
  }
  return at - from;
}

DiskResult VhdCacheBitmap(VhdImage* m, std::uint32_t block) {
  if (m->cachedBlock == block) return DISK_OK;
  // The cache is cleared before reading, so a failed read never leaves a half-read bitmap marked
  // as the cached block.
  m->cachedBlock = kVhdUnusedBlock;
  if (!StreamRead(&m->file, VhdBlockStart(*m, block), m->bitmapBytes, m->bitmap)) {
    return DISK_E_READ;
  }
  m->cachedBlock = block;
  return DISK_OK;
}

// Splits at the block boundary. With 4096 sectors per block, sector 4000 and end 5000 give block
// 0, within 4000, count 96.
VhdSectorPiece VhdPieceOf(const VhdImage& m, std::uint32_t sector, std::uint32_t end) {
  VhdSectorPiece p{};
  p.block = sector / m.sectorsPerBlock;
  p.within = sector % m.sectorsPerBlock;
  const std::uint32_t room = m.sectorsPerBlock - p.within;
  p.count = end - sector < room ? end - sector : room;
  return p;
}

// Bit i of `bits` is set when sector first+i has its bit set in this image's own bitmap.
// Unallocated blocks leave zeros, and `bits` needs (count+7)/8 bytes.
DiskResult VhdMarkOwnSectors(VhdImage* m, std::uint32_t first, std::uint32_t count,
                             std::uint8_t* bits) {
  std::memset(bits, 0, (static_cast<std::size_t>(count) + 7) / 8);
  const std::uint32_t end = first + count;
  for (std::uint32_t s = first; s < end;) {
    const VhdSectorPiece p = VhdPieceOf(*m, s, end);
    if (m->bat[p.block] != kVhdUnusedBlock) {
      const DiskResult r = VhdCacheBitmap(m, p.block);
      if (r != DISK_OK) return r;
      for (std::uint32_t j = p.within; j < p.within + p.count; ++j) {
        if (VhdBitIsSet(m->bitmap, j)) VhdSetBit(bits, s - first + (j - p.within));
      }
    }
    s += p.count;
  }
  return DISK_OK;
}

// Fills `out` with count*kSectorSize bytes. Sectors in an unallocated block, or whose bit is
// clear, are zeros.
DiskResult VhdReadOwnSectors(VhdImage* m, std::uint32_t first, std::uint32_t count,
                             std::uint8_t* out) {
  const std::uint32_t end = first + count;
  for (std::uint32_t s = first; s < end;) {
    const VhdSectorPiece p = VhdPieceOf(*m, s, end);
    std::uint8_t* to = out + static_cast<std::size_t>(s - first) * kSectorSize;
    if (m->bat[p.block] == kVhdUnusedBlock) {
      std::memset(to, 0, static_cast<std::size_t>(p.count) * kSectorSize);
      s += p.count;
      continue;
    }
    const DiskResult r = VhdCacheBitmap(m, p.block);
    if (r != DISK_OK) return r;
    // Runs of held sectors in one transfer each.
    for (std::uint32_t j = p.within; j < p.within + p.count;) {
      const std::uint32_t run = VhdBitRun(m->bitmap, j, p.within + p.count);
      std::uint8_t* at = to + static_cast<std::size_t>(j - p.within) * kSectorSize;
      if (!VhdBitIsSet(m->bitmap, j)) {
        std::memset(at, 0, static_cast<std::size_t>(run) * kSectorSize);
      } else if (!StreamRead(&m->file, VhdBlockData(*m, p.block) + static_cast<std::uint64_t>(j) * kSectorSize,
                             run * kSectorSize, at)) {
        return DISK_E_READ;
      }
      j += run;
    }
    s += p.count;
  }
  return DISK_OK;
}

// Writes whatever `m->bitmap` holds to the front of `block`.
DiskResult VhdWriteBitmap(VhdImage* m, std::uint32_t block) {
  return StreamWrite(&m->file, VhdBlockStart(*m, block), m->bitmapBytes, m->bitmap)
             ? DISK_OK
             : DISK_E_WRITE;
}

// Zero bytes succeed without any write.
bool VhdWriteZeros(FileStream* file, std::uint64_t offset, std::uint64_t bytes) {
  while (bytes > 0) {
    const std::uint32_t n = bytes < kZeroChunk ? static_cast<std::uint32_t>(bytes) : kZeroChunk;
    if (!StreamWrite(file, offset, n, kZeros)) return false;
    offset += n;
    bytes -= n;
  }
  return true;
}

// The footer copy goes right after the last allocated data.
bool VhdWriteTrailingFooter(VhdImage* m) {
  return StreamWrite(&m->file, m->nextFree, m->footerLength, m->footer.bytes);
}

bool VhdWriteBatEntry(VhdImage* m, std::uint32_t block) {
  std::uint8_t entry[4];
  WriteBE32(entry, m->bat[block]);
  return StreamWrite(&m->file, m->tableOffset + static_cast<std::uint64_t>(block) * 4, 4, entry);
}

DiskResult VhdWriteBat(VhdImage* m) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(m->blocks) * 4;
  // An empty table still gets a one-byte area, and then nothing is written.
  HeapBlock area(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
  if (!area) return DISK_E_NOMEM;
  auto* table = static_cast<std::uint8_t*>(area.get());
  for (std::uint32_t i = 0; i < m->blocks; ++i) WriteBE32(table + 4 * static_cast<std::size_t>(i), m->bat[i]);
  if (bytes == 0) return DISK_OK;
  return StreamWrite(&m->file, m->tableOffset, static_cast<std::uint32_t>(bytes), table)
             ? DISK_OK
             : DISK_E_WRITE;
}

// Checks 8 bytes at a time through memcpy, so no alignment is needed, then the tail byte by byte.
bool VhdIsZero(const std::uint8_t* bytes, std::uint32_t length) {
  while (length >= 8) {
    std::uint64_t v;
    std::memcpy(&v, bytes, 8);
    if (v != 0) return false;
    bytes += 8;
    length -= 8;
  }
  while (length-- > 0) {
    if (*bytes++ != 0) return false;
  }
  return true;
}

}  // namespace qvt
