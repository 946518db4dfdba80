/*
 * Lays hand-made FAT volumes onto a RawDisk at a given start sector, with every position taken
 * from PcFatLayout's offsets. PutBootSector writes the BPB and then reserved FAT entries 0 and 1.
 * PutFatEntry writes single entries into one FAT copy or into all of them.
 */
#include "FatVolumeKit.h"

#include "ByteOrder.h"
#include "FsHandlerTable.h"

namespace qvt::test {

std::uint64_t PcFatLayout::DataOffset() const {
  // The root directory is rounded up to whole sectors; FAT32 layouts have none.
  const std::uint64_t rootBytes = (rootEntries * 32ull + bytesPerSector - 1) / bytesPerSector * bytesPerSector;
  return FatOffset() + FatBytes() * fatCount + rootBytes;
}

PcFatLayout LayoutWithClusters(std::uint32_t clusters, int entryBits) {
  PcFatLayout l;
  if (entryBits == 32) {
    l.rootEntries = 0;
    l.fat32Fields = true;
    l.reservedSectors = 32;
  }
  // Entries 0 and 1 are reserved, hence clusters + 2, and the extra byte covers a FAT12 half
  // entry: 4000 clusters at 12 bits give 6004 bytes, 12 sectors.
  const std::uint64_t fatBytes = (static_cast<std::uint64_t>(clusters) + 2) * entryBits / 8 + 1;
  l.fatSectors = static_cast<std::uint32_t>((fatBytes + 511) / 512);
  // Each cluster is counted as one 512-byte sector.
  l.totalSectors = static_cast<std::uint32_t>(l.DataOffset() / 512) + clusters;
  return l;
}

namespace {

// Entries 0 and 1 of FAT16 and FAT32 as every formatter writes them: the
// media byte, and all ones (the clean-shutdown and no-error flags among
// them). Skipped for FAT12, which has no flags, and where the layout puts
// the FATs outside the disk.
void PutReservedEntries(RawDisk* disk, std::uint32_t first, const PcFatLayout& l) {
  const std::uint64_t volumeBytes = static_cast<std::uint64_t>(l.totalSectors) * l.bytesPerSector;
  const std::uint64_t diskBytes = (static_cast<std::uint64_t>(disk->Sectors()) - first) * 512;
  // Skipped when the layout is degenerate or its FATs would run past the end of the disk.
  if (l.fatSectors == 0 || l.sectorsPerCluster == 0 || volumeBytes < l.DataOffset() ||
      l.FatOffset() + l.FatBytes() * l.fatCount > diskBytes) {
    return;
  }
  const std::uint64_t clusters = (volumeBytes - l.DataOffset()) / (static_cast<std::uint64_t>(l.bytesPerSector) * l.sectorsPerCluster);
  // 4084 clusters or fewer read as FAT12, and 4085 as FAT16, unless the FAT32 fields are set.
  const int bits = l.fat32Fields ? 32 : clusters <= 4084 ? 12 : 16;
  if (bits == 12) return;
  const std::uint32_t ones = bits == 16 ? 0xFFFF : 0x0FFFFFFF;
  // Entry 0 keeps the media byte in its low eight bits, e.g. 0xFFF8 for FAT16 with media 0xF8.
  PutFatEntry(disk, first, l, bits, 0, (ones & ~0xFFu) | l.media);
  PutFatEntry(disk, first, l, bits, 1, ones);
}

}  // namespace

void PutBootSector(RawDisk* disk, std::uint32_t first, const PcFatLayout& l) {
  std::vector<std::uint8_t> b(512, 0);
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  for (int i = 0; i < 8; ++i) b[3 + i] = static_cast<std::uint8_t>("HANDMADE"[i]);
  WriteLE16(&b[11], static_cast<std::uint16_t>(l.bytesPerSector));
  b[13] = static_cast<std::uint8_t>(l.sectorsPerCluster);
  WriteLE16(&b[14], static_cast<std::uint16_t>(l.reservedSectors));
  b[16] = static_cast<std::uint8_t>(l.fatCount);
  WriteLE16(&b[17], static_cast<std::uint16_t>(l.rootEntries));
  // The 16-bit total is used only when it fits and the layout is not FAT32; otherwise the total
  // goes in the 32-bit field at 32.
  if (l.totalSectors <= 0xFFFF && !l.fat32Fields) {
    WriteLE16(&b[19], static_cast<std::uint16_t>(l.totalSectors));
  } else {
    WriteLE32(&b[32], l.totalSectors);
  }
  b[21] = l.media;
  if (l.fat32Fields) {
    WriteLE32(&b[36], l.fatSectors);
  } else {
    WriteLE16(&b[22], static_cast<std::uint16_t>(l.fatSectors));
  }
  b[510] = 0x55;
  b[511] = 0xAA;
  disk->Put(static_cast<std::uint64_t>(first) * 512, b);
  PutReservedEntries(disk, first, l);
}

void PutFatEntry(RawDisk* disk, std::uint32_t first, const PcFatLayout& l, int entryBits, std::uint32_t entry,
                 std::uint32_t value, int onlyCopy) {
  for (std::uint32_t c = 0; c < l.fatCount; ++c) {
    // An onlyCopy below zero writes every copy.
    if (onlyCopy >= 0 && c != static_cast<std::uint32_t>(onlyCopy)) continue;
    const std::uint64_t fat = static_cast<std::uint64_t>(first) * 512 + l.FatOffset() + c * l.FatBytes();
    if (entryBits == 32) {
      disk->PutLE32(fat + entry * 4ull, value);
    } else if (entryBits == 16) {
      disk->Put(fat + entry * 2ull, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    } else {
      // Two FAT12 entries share three bytes; the neighbour is left as 0.
      const std::uint64_t at = fat + entry * 3ull / 2;
      // Odd entries start in a high nibble: entry 3 with 0xABC gives bytes 0xC0, 0xAB at byte 4,
      // while even entry 2 gives 0xBC, 0x0A at byte 3.
      if ((entry & 1) != 0) {
        disk->Put(at, {static_cast<std::uint8_t>((value & 0x0F) << 4), static_cast<std::uint8_t>(value >> 4)});
      } else {
        disk->Put(at, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>((value >> 8) & 0x0F)});
      }
    }
  }
}

ReaderAnswer AskFatReader(RawDisk* disk, std::uint32_t first, std::uint32_t count, std::uint32_t querySectors) {
  return AskReader(kFatHandler, disk, first, count, querySectors);
}

}  // namespace qvt::test
