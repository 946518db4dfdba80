// Block arithmetic and the pieces of block I/O that reads, writes and folds
// share: where a block's bitmap and sectors lie, the bitmap cache, zero
// runs, and the trailing footer that follows every append.
#ifndef QVT_ENGINE_VHD_VHDBLOCKS_H
#define QVT_ENGINE_VHD_VHDBLOCKS_H

#include <cstdint>

#include "VhdImage.h"

namespace qvt {

// Disk sectors in block `block` (the last block may be cut short by the
// disk's end).
std::uint32_t VhdBlockSectors(const VhdImage& m, std::uint32_t block);
// File offset of the block's bitmap and of its first data sector.
inline std::uint64_t VhdBlockStart(const VhdImage& m, std::uint32_t block) {
  return static_cast<std::uint64_t>(m.bat[block]) * kSectorSize;
}
inline std::uint64_t VhdBlockData(const VhdImage& m, std::uint32_t block) {
  return VhdBlockStart(m, block) + m.bitmapBytes;
}

inline bool VhdBitIsSet(const std::uint8_t* bitmap, std::uint32_t sector) {
  return (bitmap[sector / 8] & (0x80u >> (sector % 8))) != 0;
}
inline void VhdSetBit(std::uint8_t* bitmap, std::uint32_t sector) {
  bitmap[sector / 8] = static_cast<std::uint8_t>(bitmap[sector / 8] | (0x80u >> (sector % 8)));
}
// Sectors from `from` (below `end`) whose bits equal that of `from`.
std::uint32_t VhdBitRun(const std::uint8_t* bitmap, std::uint32_t from, std::uint32_t end);

// The part of the disk sectors [sector, end) that lies in one block of `m`,
// in m's own geometry: another image of the chain may cut the same sectors
// at other boundaries.
struct VhdSectorPiece {
  std::uint32_t block;
  std::uint32_t within;  // first sector of the piece inside the block
  std::uint32_t count;
};
VhdSectorPiece VhdPieceOf(const VhdImage& m, std::uint32_t sector, std::uint32_t end);

// Sets bit s of `bits` (laid out as a block bitmap) for every disk sector
// first + s of [first, first + count) that `m` holds itself, and clears the
// others. DISK_E_READ for a bitmap that cannot be read.
DiskResult VhdMarkOwnSectors(VhdImage* m, std::uint32_t first, std::uint32_t count,
                             std::uint8_t* bits);
// The disk sectors [first, first + count) as `m` holds them itself, zeros
// where it does not; never through its parent (DISK_E_READ).
DiskResult VhdReadOwnSectors(VhdImage* m, std::uint32_t first, std::uint32_t count,
                             std::uint8_t* out);

// Makes the bitmap of allocated block `block` the cached one (DISK_E_READ).
DiskResult VhdCacheBitmap(VhdImage* m, std::uint32_t block);
DiskResult VhdWriteBitmap(VhdImage* m, std::uint32_t block);
// Writes `bytes` zero bytes at `offset`.
bool VhdWriteZeros(FileStream* file, std::uint64_t offset, std::uint64_t bytes);
// Writes the footer at the next free offset with the image's footer length.
bool VhdWriteTrailingFooter(VhdImage* m);
// The block's BAT entry, on disk.
bool VhdWriteBatEntry(VhdImage* m, std::uint32_t block);
// The whole BAT, on disk.
DiskResult VhdWriteBat(VhdImage* m);

bool VhdIsZero(const std::uint8_t* bytes, std::uint32_t length);

}  // namespace qvt

#endif
