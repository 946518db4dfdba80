#include "XfsSuperblock.h"

#include <cstring>

#include "ByteOrder.h"
#include "Crc32c.h"
#include "XfsLayout.h"

namespace qvt {
namespace {

constexpr std::uint32_t kSectorBytes = 512;
constexpr std::uint64_t kMinGroupBytes = 16ull << 20;
// The largest log XFS makes is 2 GiB; the walk of the log is bounded by it.
constexpr std::uint64_t kMaxLogBytes = 2ull << 30;

bool IsPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::uint32_t BitLength(std::uint32_t n) {
  std::uint32_t bits = 0;
  while (bits < 32 && (n >> bits) != 0) ++bits;
  return bits;
}

DiskResult ParseFeatures(const std::uint8_t* sb, std::size_t available, XfsGeometry* g) {
  if (available < g->sectorSize || !XfsCrcHolds(sb, g->sectorSize, xfs::kSbCrc)) return DISK_E_FS_UNKNOWN;
  const std::uint32_t incompat = ReadBE32(sb + xfs::kSbIncompat);
  // A volume xfs_repair must see first is in a state only it understands.
  if ((incompat & xfs::kIncompatNeedsRepair) != 0) return DISK_E_FS_BITMAP;
  if ((incompat & ~xfs::kIncompatUnderstood) != 0) return DISK_E_FS_UNKNOWN;
  if ((ReadBE32(sb + xfs::kSbRoCompat) & ~xfs::kRoCompatUnderstood) != 0) return DISK_E_FS_UNKNOWN;
  // Log-incompatible features are set while the log holds their records
  // and cleared when it is clean: a bit still set means a log to replay.
  if (ReadBE32(sb + xfs::kSbLogIncompat) != 0) return DISK_E_FS_BITMAP;
  // A realtime section keeps its own free space; volumes with one are rare
  // enough to stay whole.
  if (ReadBE64(sb + xfs::kSbRealtimeBlocks) != 0) return DISK_E_FS_UNKNOWN;
  const bool metaUuid = (incompat & xfs::kIncompatMetaUuid) != 0;
  std::memcpy(g->metaUuid, sb + (metaUuid ? xfs::kSbMetaUuid : xfs::kSbUuid), sizeof g->metaUuid);
  return DISK_OK;
}

// The internal log: inside one group, inside the data blocks, within the
// size XFS gives it.
DiskResult ParseLog(const std::uint8_t* sb, XfsGeometry* g) {
  const std::uint64_t logStart = ReadBE64(sb + xfs::kSbLogStart);
  const std::uint64_t logBlocks = ReadBE32(sb + xfs::kSbLogBlocks);
  const std::uint32_t agBlockLog = sb[xfs::kSbAgBlockLog];
  // An external log is on another device this copy cannot look at.
  if (logStart == 0) return DISK_E_FS_BITMAP;
  // Block numbers put the group above exactly as many bits as a group's
  // blocks need, as the kernel requires.
  if (agBlockLog != BitLength(g->agBlocks - 1)) return DISK_E_FS_UNKNOWN;
  const std::uint64_t ag = logStart >> agBlockLog;
  const std::uint64_t agBlock = logStart & ((1ull << agBlockLog) - 1);
  if (ag >= g->agCount || logBlocks == 0 || agBlock + logBlocks > g->agBlocks) return DISK_E_FS_UNKNOWN;
  const std::uint64_t first = ag * g->agBlocks + agBlock;
  if (first + logBlocks > g->dataBlocks || logBlocks * g->blockSize > kMaxLogBytes) return DISK_E_FS_UNKNOWN;
  if (agBlock < g->headerBlocks) return DISK_E_FS_UNKNOWN;
  g->logByte = first * g->blockSize;
  g->logLength = logBlocks * g->blockSize / xfs::kLogBlock;
  return DISK_OK;
}

}  // namespace

bool XfsCrcHolds(const std::uint8_t* p, std::size_t size, std::size_t crcAt) {
  static const std::uint8_t zero[4] = {0, 0, 0, 0};
  std::uint32_t crc = Crc32cUpdate(0xFFFFFFFFu, p, crcAt);
  crc = Crc32cUpdate(crc, zero, 4);
  crc = Crc32cUpdate(crc, p + crcAt + 4, size - crcAt - 4);
  return ~crc == ReadLE32(p + crcAt);
}

DiskResult ParseXfsSuperblock(const std::uint8_t* sb, std::size_t available, std::uint32_t volumeSectors,
                              XfsGeometry* g) {
  if (ReadBE32(sb + xfs::kSbMagic) != xfs::kSuperMagic) return DISK_E_FS_UNKNOWN;
  const std::uint32_t versionWord = ReadBE16(sb + xfs::kSbVersion);
  const std::uint32_t version = versionWord & xfs::kVersionMask;
  if (version != xfs::kCrcVersion && version > xfs::kLastShortHeaderVersion) return DISK_E_FS_UNKNOWN;
  g->crc = version == xfs::kCrcVersion;
  g->logV2 = g->crc || (versionWord & xfs::kVersionLogV2) != 0;
  g->blockSize = ReadBE32(sb + xfs::kSbBlockSize);
  g->sectorSize = ReadBE16(sb + xfs::kSbSectorSize);
  if (!IsPowerOfTwo(g->blockSize) || g->blockSize < 512 || g->blockSize > 65536) return DISK_E_FS_UNKNOWN;
  if (!IsPowerOfTwo(g->sectorSize) || g->sectorSize < 512 || g->sectorSize > g->blockSize) {
    return DISK_E_FS_UNKNOWN;
  }
  // Version 5 headers are checked by CRC, and their trees' blocks are
  // larger than a version 5 block of 512 bytes would allow.
  if (g->crc && g->blockSize < 1024) return DISK_E_FS_UNKNOWN;
  const std::uint64_t dataBlocks = ReadBE64(sb + xfs::kSbDataBlocks);
  g->agBlocks = ReadBE32(sb + xfs::kSbAgBlocks);
  g->agCount = ReadBE32(sb + xfs::kSbAgCount);
  g->headerBlocks = (xfs::kAgHeaderSectors * g->sectorSize + g->blockSize - 1) / g->blockSize;
  // XFS's smallest allocation group is 16 MiB; holding damaged values to
  // that also bounds the groups (and reads) a volume can ask for.
  if (g->agBlocks <= g->headerBlocks || g->agCount == 0 ||
      static_cast<std::uint64_t>(g->agBlocks) * g->blockSize < kMinGroupBytes) {
    return DISK_E_FS_UNKNOWN;
  }
  // The groups must tile the data blocks exactly (only the last one short),
  // and the bitmap counts blocks in 32 bits.
  const std::uint64_t span = static_cast<std::uint64_t>(g->agBlocks) * g->agCount;
  if (dataBlocks == 0 || dataBlocks > span || dataBlocks <= span - g->agBlocks || dataBlocks >= (1ull << 32)) {
    return DISK_E_FS_UNKNOWN;
  }
  if (dataBlocks * g->blockSize > static_cast<std::uint64_t>(volumeSectors) * kSectorBytes) {
    return DISK_E_FS_UNKNOWN;
  }
  g->dataBlocks = static_cast<std::uint32_t>(dataBlocks);
  std::memcpy(g->uuid, sb + xfs::kSbUuid, sizeof g->uuid);
  std::memcpy(g->metaUuid, g->uuid, sizeof g->metaUuid);
  if (g->crc) {
    const DiskResult r = ParseFeatures(sb, available, g);
    if (r != DISK_OK) return r;
  }
  if (sb[xfs::kSbInProgress] != 0) return DISK_E_FS_BITMAP;
  return ParseLog(sb, g);
}

}  // namespace qvt
