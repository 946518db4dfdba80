#include "BtrfsSuperblock.h"

#include <cstring>

#include "BtrfsChecksum.h"
#include "ByteOrder.h"
#include "Heap.h"

namespace qvt {
namespace {

using namespace btrfs;

bool IsPowerOfTwo(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

bool HasMagic(const std::uint8_t* sb) { return std::memcmp(sb + kSbMagic, kMagic, sizeof kMagic) == 0; }

// The checks both the primary and a mirror must pass to be believed.
bool IsSoundCopy(const std::uint8_t* sb, std::uint64_t offset) {
  return HasMagic(sb) && ReadLE64(sb + kSbBytenr) == offset && ReadLE16(sb + kSbCsumType) == kCsumCrc32c &&
         BtrfsChecksumHolds(sb, kSuperSize);
}

}  // namespace

DiskResult ParseBtrfsSuperblock(const std::uint8_t* sb, std::uint64_t volumeBytes, BtrfsSuper* out) {
  if (!HasMagic(sb)) return DISK_E_FS_UNKNOWN;
  // From here on the volume is Btrfs: every refusal keeps it whole.
  if (ReadLE16(sb + kSbCsumType) != kCsumCrc32c) return DISK_E_FS_BITMAP;  // xxhash, sha256, blake2b
  if (!IsSoundCopy(sb, kSuperOffset)) return DISK_E_FS_BITMAP;
  // A log tree holds fsync'd writes the trees do not show yet.
  if (ReadLE64(sb + kSbLogRoot) != 0) return DISK_E_FS_BITMAP;
  // Seeding, an fsid or checksum change under way, the error state, image
  // dumps: only a volume at rest is read.
  if ((ReadLE64(sb + kSbFlags) & ~kSuperFlagWritten) != 0) return DISK_E_FS_BITMAP;
  if (ReadLE64(sb + kSbNumDevices) != 1) return DISK_E_FS_BITMAP;
  const std::uint64_t incompat = ReadLE64(sb + kSbIncompatFlags);
  if ((incompat & ~kIncompatKnown) != 0) return DISK_E_FS_BITMAP;
  const std::uint64_t compatRo = ReadLE64(sb + kSbCompatRoFlags);
  if ((compatRo & ~kCompatRoKnown) != 0) return DISK_E_FS_BITMAP;
  out->freeSpaceTreeValid = (compatRo & kCompatRoFreeSpaceTreeValid) != 0;
  out->sectorSize = ReadLE32(sb + kSbSectorSize);
  out->nodeSize = ReadLE32(sb + kSbNodeSize);
  // Btrfs's own ranges: sectors of 4 KiB to 64 KiB, nodes of a sector to 64 KiB.
  if (!IsPowerOfTwo(out->sectorSize) || out->sectorSize < 4096 || out->sectorSize > 65536) return DISK_E_FS_BITMAP;
  if (!IsPowerOfTwo(out->nodeSize) || out->nodeSize < out->sectorSize || out->nodeSize > 65536) {
    return DISK_E_FS_BITMAP;
  }
  const std::uint8_t* dev = sb + kSbDevItem;
  out->deviceBytes = ReadLE64(dev + kDevItemTotalBytes);
  const std::uint64_t totalBytes = ReadLE64(sb + kSbTotalBytes);
  // One device: the volume's size is that device's, as mkfs and resize write it.
  if (ReadLE64(dev + kDevItemDevid) != 1 || totalBytes != out->deviceBytes || out->deviceBytes > volumeBytes ||
      out->deviceBytes < kReservedHead) {
    return DISK_E_FS_BITMAP;
  }
  std::memcpy(out->nodeFsid, sb + ((incompat & kIncompatMetadataUuid) != 0 ? kSbMetadataUuid : kSbFsid),
              sizeof out->nodeFsid);
  out->generation = ReadLE64(sb + kSbGeneration);
  out->root = ReadLE64(sb + kSbRoot);
  out->chunkRoot = ReadLE64(sb + kSbChunkRoot);
  out->chunkRootGeneration = ReadLE64(sb + kSbChunkRootGeneration);
  out->bytesUsed = ReadLE64(sb + kSbBytesUsed);
  out->rootLevel = sb[kSbRootLevel];
  out->chunkRootLevel = sb[kSbChunkRootLevel];
  if (out->rootLevel >= kMaxLevel || out->chunkRootLevel >= kMaxLevel || out->chunkRootGeneration > out->generation) {
    return DISK_E_FS_BITMAP;
  }
  out->sysChunkArraySize = ReadLE32(sb + kSbSysChunkArraySize);
  if (out->sysChunkArraySize > kSysChunkArrayMax) return DISK_E_FS_BITMAP;
  std::memcpy(out->sysChunkArray, sb + kSbSysChunkArray, out->sysChunkArraySize);
  return DISK_OK;
}

DiskResult ReadBtrfsSuperblock(ImageHandle* image, std::uint64_t volumeByte, std::uint64_t volumeBytes,
                               BtrfsSuper* out) {
  if (volumeBytes < kSuperOffset + kSuperSize) return DISK_E_FS_UNKNOWN;
  HeapBlock block(kSuperSize);
  if (!block) return DISK_E_NOMEM;
  auto* sb = static_cast<std::uint8_t*>(block.get());
  DiskResult r = ImageRead(image, volumeByte + kSuperOffset, kSuperSize, sb);
  if (r != DISK_OK) return r;
  r = ParseBtrfsSuperblock(sb, volumeBytes, out);
  if (r != DISK_OK) return r;
  std::uint8_t fsid[16];
  std::memcpy(fsid, sb + kSbFsid, sizeof fsid);
  for (const std::uint64_t mirror : kMirrorOffsets) {
    if (mirror + kSuperSize > out->deviceBytes) break;
    r = ImageRead(image, volumeByte + mirror, kSuperSize, sb);
    if (r != DISK_OK) return r;
    // A mirror of another filesystem (left by an earlier mkfs) says nothing.
    if (!IsSoundCopy(sb, mirror) || std::memcmp(sb + kSbFsid, fsid, sizeof fsid) != 0) continue;
    if (ReadLE64(sb + kSbGeneration) > out->generation) return DISK_E_FS_BITMAP;
  }
  return DISK_OK;
}

}  // namespace qvt
