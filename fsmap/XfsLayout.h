// On-disk layout of XFS (the version 4 format, whose free-space B+tree
// blocks carry short headers, and the CRC-enabled version 5 format) as the
// allocation reader uses it. Fields are big-endian but for the CRCs, which
// XFS stores little-endian.
#ifndef QVT_FSMAP_XFSLAYOUT_H
#define QVT_FSMAP_XFSLAYOUT_H

#include <cstdint>

namespace qvt::xfs {

// Superblock, at the start of the volume and of every allocation group.
constexpr std::uint32_t kSbMagic = 0;        // BE32 "XFSB"
constexpr std::uint32_t kSbBlockSize = 4;    // BE32
constexpr std::uint32_t kSbDataBlocks = 8;   // BE64
constexpr std::uint32_t kSbRealtimeBlocks = 16;  // BE64
constexpr std::uint32_t kSbUuid = 32;        // 16 bytes
constexpr std::uint32_t kSbLogStart = 48;    // BE64, file system block of the internal log (0: external)
constexpr std::uint32_t kSbAgBlocks = 84;    // BE32
constexpr std::uint32_t kSbAgCount = 88;     // BE32
constexpr std::uint32_t kSbVersion = 100;    // BE16, low 4 bits the format version
constexpr std::uint32_t kSbLogBlocks = 96;   // BE32
constexpr std::uint32_t kSbSectorSize = 102; // BE16
constexpr std::uint32_t kSbAgBlockLog = 124; // u8, log2 of agblocks rounded up
constexpr std::uint32_t kSbInProgress = 126; // u8, mkfs has not finished
constexpr std::uint32_t kSbCompat = 208;       // BE32, version 5 feature words
constexpr std::uint32_t kSbRoCompat = 212;
constexpr std::uint32_t kSbIncompat = 216;
constexpr std::uint32_t kSbLogIncompat = 220;
constexpr std::uint32_t kSbCrc = 224;          // LE32 over the superblock's sector
constexpr std::uint32_t kSbMetaUuid = 248;     // 16 bytes, with kIncompatMetaUuid

constexpr std::uint32_t kVersionLogV2 = 0x0400;  // log records may be longer than 32 KiB

constexpr std::uint32_t kSuperMagic = 0x58465342;  // "XFSB"
constexpr std::uint32_t kVersionMask = 0x000F;
constexpr std::uint32_t kLastShortHeaderVersion = 4;  // version 5 has CRC headers
constexpr std::uint32_t kCrcVersion = 5;

// Version 5 features that leave the free-space trees and the log as this
// reader knows them. Any other incompatible or read-only-compatible bit
// (and every log-incompatible one) keeps the volume whole.
constexpr std::uint32_t kIncompatFtype = 1u << 0;
constexpr std::uint32_t kIncompatSparseInodes = 1u << 1;
constexpr std::uint32_t kIncompatMetaUuid = 1u << 2;
constexpr std::uint32_t kIncompatBigTime = 1u << 3;
constexpr std::uint32_t kIncompatNeedsRepair = 1u << 4;
constexpr std::uint32_t kIncompatLargeExtentCounts = 1u << 5;
constexpr std::uint32_t kIncompatExchangeRange = 1u << 6;
constexpr std::uint32_t kIncompatParent = 1u << 7;
constexpr std::uint32_t kIncompatUnderstood = kIncompatFtype | kIncompatSparseInodes | kIncompatMetaUuid |
                                              kIncompatBigTime | kIncompatLargeExtentCounts |
                                              kIncompatExchangeRange | kIncompatParent;
constexpr std::uint32_t kRoCompatUnderstood = 0xF;  // free-inode, reverse-map, refcount trees, inode tree counts

// Free-space header (AGF), in sector 1 of its allocation group.
constexpr std::uint32_t kAgfMagic = 0;      // BE32 "XAGF"
constexpr std::uint32_t kAgfSeqNo = 8;      // BE32, the group's index
constexpr std::uint32_t kAgfLength = 12;    // BE32, blocks in the group
constexpr std::uint32_t kAgfBnoRoot = 16;   // BE32, AG block of the by-block-number tree
constexpr std::uint32_t kAgfCntRoot = 20;   // BE32, AG block of the by-size tree
constexpr std::uint32_t kAgfBnoLevel = 28;  // BE32, levels of the by-block-number tree
constexpr std::uint32_t kAgfCntLevel = 32;  // BE32, levels of the by-size tree
constexpr std::uint32_t kAgfFreeBlocks = 52; // BE32, blocks in the trees' extents
constexpr std::uint32_t kAgfUuid = 64;       // version 5: 16 bytes, the metadata UUID
constexpr std::uint32_t kAgfCrc = 216;       // version 5: LE32 over the AGF's sector

constexpr std::uint32_t kAgfMagicValue = 0x58414746;  // "XAGF"
constexpr std::uint32_t kAgHeaderSectors = 4;         // superblock, AGF, AGI, AGFL

// Short-form B+tree block header.
constexpr std::uint32_t kBtMagic = 0;     // BE32 "ABTB"
constexpr std::uint32_t kBtLevel = 4;     // BE16, 0 = leaf
constexpr std::uint32_t kBtRecords = 6;   // BE16
constexpr std::uint32_t kBtHeaderSize = 16;
constexpr std::uint32_t kBtRecordSize = 8;  // leaf: start block BE32, block count BE32
constexpr std::uint32_t kBtKeySize = 8;     // node key: same shape as a record
constexpr std::uint32_t kBtPtrSize = 4;     // node child: AG block BE32

constexpr std::uint32_t kBnoMagic = 0x41425442;  // "ABTB"
constexpr std::uint32_t kCntMagic = 0x41425443;  // "ABTC"

// Version 5 block header: the short one, then where the block belongs.
constexpr std::uint32_t kBtBlockNo = 16;  // BE64, the block's own 512-byte address in the volume
constexpr std::uint32_t kBtUuid = 32;     // 16 bytes, the metadata UUID
constexpr std::uint32_t kBtOwner = 48;    // BE32, the group
constexpr std::uint32_t kBtCrc = 52;      // LE32 over the whole block
constexpr std::uint32_t kBtCrcHeaderSize = 56;
constexpr std::uint32_t kBnoCrcMagic = 0x41423342;  // "AB3B"
constexpr std::uint32_t kCntCrcMagic = 0x41423343;  // "AB3C"
// XFS never builds a free-space tree this tall (its own limit is 9 levels
// for any tree); a deeper claim is damage.
constexpr std::uint32_t kMaxTreeLevels = 9;

// The log: 512-byte blocks, each starting with the cycle (the number of
// times the log has wrapped) it was written in; a record opens with a
// header block (then, for records above 32 KiB, extension header blocks)
// whose own first word is the magic, the cycle following it.
constexpr std::uint32_t kLogBlock = 512;
constexpr std::uint32_t kLogMagic = 0xFEEDBABE;
constexpr std::uint32_t kLhCycle = 4;        // BE32
constexpr std::uint32_t kLhVersion = 8;      // BE32, 1 or 2
constexpr std::uint32_t kLhLength = 12;      // BE32, bytes of data after the header blocks
constexpr std::uint32_t kLhLsn = 16;         // BE64, cycle << 32 | the header's log block
constexpr std::uint32_t kLhCrc = 32;         // LE32 (version 5)
constexpr std::uint32_t kLhOps = 40;         // BE32, operations in the record
constexpr std::uint32_t kLhCycleData = 44;   // the data blocks' first words, which the cycle replaced
constexpr std::uint32_t kLhFormat = 300;     // BE32
constexpr std::uint32_t kLhUuid = 304;       // 16 bytes, the superblock's UUID
constexpr std::uint32_t kLhSize = 320;       // BE32, the writer's record buffer size
constexpr std::uint32_t kLhStructSize = 328; // the header the CRC covers (its 324 bytes, padded)
constexpr std::uint32_t kLhPackedSize = 324; // or unpadded, as newer kernels (and i386) cover it
constexpr std::uint32_t kLhExtStructSize = 260;  // of an extension header block
constexpr std::uint32_t kLogCycleSpan = 32768;   // bytes one header block's cycle data covers
// Operation header at the start of the data; its flags at byte 9.
constexpr std::uint32_t kOpFlags = 9;
constexpr std::uint32_t kOpUnmount = 0x20;
// Records in flight at once: 8 buffers of at most 256 KiB, in log blocks.
constexpr std::uint32_t kLogInFlightBlocks = 8 * (256 * 1024 / kLogBlock);

}  // namespace qvt::xfs

#endif
