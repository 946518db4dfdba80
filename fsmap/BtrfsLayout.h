// On-disk layout of Btrfs as the allocation reader uses it: the superblock,
// tree node headers, keys and the few items the reader needs. All fields
// are little-endian; offsets are from the start of their structure.
#ifndef QVT_FSMAP_BTRFSLAYOUT_H
#define QVT_FSMAP_BTRFSLAYOUT_H

#include <cstdint>

namespace qvt::btrfs {

// Superblock: 4096 bytes at byte 64 KiB of the device, copies at 64 MiB
// and 256 GiB where the device reaches that far.
constexpr std::uint64_t kSuperOffset = 65536;
constexpr std::uint64_t kMirrorOffsets[] = {64ull << 20, 256ull << 30};
constexpr std::uint32_t kSuperSize = 4096;
constexpr std::uint64_t kReservedHead = 1u << 20;  // never allocated: boot code, superblock

constexpr std::uint32_t kSbChecksum = 0;               // 32 bytes; crc32c: LE32 over bytes 32..4095
constexpr std::uint32_t kSbFsid = 32;                  // 16 bytes
constexpr std::uint32_t kSbBytenr = 48;                // LE64, the copy's own device offset
constexpr std::uint32_t kSbFlags = 56;                 // LE64
constexpr std::uint32_t kSbMagic = 64;                 // "_BHRfS_M"
constexpr std::uint32_t kSbGeneration = 72;            // LE64
constexpr std::uint32_t kSbRoot = 80;                  // LE64, logical address of the root tree
constexpr std::uint32_t kSbChunkRoot = 88;             // LE64
constexpr std::uint32_t kSbLogRoot = 96;               // LE64, 0 unless a log tree waits for replay
constexpr std::uint32_t kSbTotalBytes = 112;           // LE64
constexpr std::uint32_t kSbBytesUsed = 120;            // LE64
constexpr std::uint32_t kSbNumDevices = 136;           // LE64
constexpr std::uint32_t kSbSectorSize = 144;           // LE32
constexpr std::uint32_t kSbNodeSize = 148;             // LE32
constexpr std::uint32_t kSbSysChunkArraySize = 160;    // LE32
constexpr std::uint32_t kSbChunkRootGeneration = 164;  // LE64
constexpr std::uint32_t kSbCompatRoFlags = 180;        // LE64
constexpr std::uint32_t kSbIncompatFlags = 188;        // LE64
constexpr std::uint32_t kSbCsumType = 196;             // LE16
constexpr std::uint32_t kSbRootLevel = 198;
constexpr std::uint32_t kSbChunkRootLevel = 199;
constexpr std::uint32_t kSbDevItem = 201;       // a device item (below)
constexpr std::uint32_t kSbMetadataUuid = 571;  // 16 bytes, with kIncompatMetadataUuid
constexpr std::uint32_t kSbSysChunkArray = 811;
constexpr std::uint32_t kSysChunkArrayMax = 2048;

constexpr char kMagic[8] = {'_', 'B', 'H', 'R', 'f', 'S', '_', 'M'};
constexpr std::uint16_t kCsumCrc32c = 0;
constexpr std::uint64_t kSuperFlagWritten = 1;  // the only flag of a volume at rest

// Incompat bits that leave the extent tree, chunks and node format as this
// reader knows them: mixed_backref, default_subvol, mixed_groups,
// compress_lzo, compress_zstd, big_metadata, extended_iref,
// skinny_metadata, no_holes, metadata_uuid. Anything else (raid56, raid1c34,
// zoned, extent-tree-v2, raid-stripe-tree, simple quotas, ...) is refused.
constexpr std::uint64_t kIncompatMetadataUuid = 1ull << 10;
constexpr std::uint64_t kIncompatKnown = 0x7FFull & ~(1ull << 7);
constexpr std::uint64_t kCompatRoFreeSpaceTreeValid = 1ull << 1;
// free_space_tree, free_space_tree_valid, verity; not block_group_tree,
// which moves the block group items out of the extent tree.
constexpr std::uint64_t kCompatRoKnown = 0x7;

// Device item (98 bytes).
constexpr std::uint32_t kDevItemDevid = 0;       // LE64
constexpr std::uint32_t kDevItemTotalBytes = 8;  // LE64
constexpr std::uint32_t kDevItemSize = 98;

// Tree node header (101 bytes), then leaf items or key pointers.
constexpr std::uint32_t kHdrFsid = 32;        // 16 bytes
constexpr std::uint32_t kHdrBytenr = 48;      // LE64, the node's own logical address
constexpr std::uint32_t kHdrGeneration = 80;  // LE64
constexpr std::uint32_t kHdrOwner = 88;       // LE64, the tree's objectid
constexpr std::uint32_t kHdrNritems = 96;     // LE32
constexpr std::uint32_t kHdrLevel = 100;
constexpr std::uint32_t kHeaderSize = 101;

// Key: objectid LE64, type u8, offset LE64.
constexpr std::uint32_t kKeySize = 17;
// Leaf item: key, data offset LE32 (from the end of the header), data size LE32.
constexpr std::uint32_t kItemSize = 25;
constexpr std::uint32_t kItemDataOffset = 17;
constexpr std::uint32_t kItemDataSize = 21;
// Node key pointer: key, child logical LE64, child generation LE64.
constexpr std::uint32_t kPtrSize = 33;
constexpr std::uint32_t kPtrBlock = 17;
constexpr std::uint32_t kPtrGeneration = 25;
// Btrfs's own limit on tree height.
constexpr std::uint32_t kMaxLevel = 8;

// Tree objectids.
constexpr std::uint64_t kRootTree = 1;
constexpr std::uint64_t kExtentTree = 2;
constexpr std::uint64_t kChunkTree = 3;
constexpr std::uint64_t kDevTree = 4;
constexpr std::uint64_t kFreeSpaceTree = 10;
constexpr std::uint64_t kBlockGroupTree = 11;
constexpr std::uint64_t kBalanceObjectid = ~0ull - 3;    // -4
constexpr std::uint64_t kTreeRelocObjectid = ~0ull - 7;  // -8
constexpr std::uint64_t kFirstChunkTreeObjectid = 256;

// Key types.
constexpr std::uint8_t kTypeRootItem = 132;
constexpr std::uint8_t kTypeExtentItem = 168;       // key offset: length in bytes
constexpr std::uint8_t kTypeMetadataItem = 169;     // key offset: level; length is the node size
constexpr std::uint8_t kTypeBlockGroupItem = 192;   // key (logical, 192, length)
constexpr std::uint8_t kTypeFreeSpaceInfo = 198;    // key (group logical, 198, group length)
constexpr std::uint8_t kTypeFreeSpaceExtent = 199;  // key (logical, 199, length)
constexpr std::uint8_t kTypeFreeSpaceBitmap = 200;  // key (logical, 200, length); a bit per sector
constexpr std::uint8_t kTypeDevExtent = 204;        // key (devid, 204, physical)
constexpr std::uint8_t kTypeDevItem = 216;          // key (1, 216, devid)
constexpr std::uint8_t kTypeChunkItem = 228;        // key (256, 228, logical)
constexpr std::uint8_t kTypeTemporaryItem = 248;    // the balance item's
constexpr std::uint8_t kTypeDevReplace = 250;

// Root item.
constexpr std::uint32_t kRootItemGeneration = 160;  // LE64
constexpr std::uint32_t kRootItemBytenr = 176;      // LE64
constexpr std::uint32_t kRootItemLevel = 238;
constexpr std::uint32_t kRootItemMinSize = 239;

// Chunk item, then num_stripes stripes of 32 bytes.
constexpr std::uint32_t kChunkLength = 0;       // LE64
constexpr std::uint32_t kChunkType = 24;        // LE64
constexpr std::uint32_t kChunkNumStripes = 44;  // LE16
constexpr std::uint32_t kChunkItemSize = 48;
constexpr std::uint32_t kStripeDevid = 0;   // LE64
constexpr std::uint32_t kStripeOffset = 8;  // LE64, device byte
constexpr std::uint32_t kStripeSize = 32;

constexpr std::uint64_t kGroupData = 1, kGroupSystem = 2, kGroupMetadata = 4;
constexpr std::uint64_t kGroupDup = 1ull << 5;
// RAID0, RAID1, RAID10, RAID5, RAID6, RAID1C3, RAID1C4.
constexpr std::uint64_t kGroupRaidProfiles =
    (1ull << 3) | (1ull << 4) | (1ull << 6) | (1ull << 7) | (1ull << 8) | (1ull << 9) | (1ull << 10);
// Every type and profile bit Btrfs writes; a bit beyond is a layout this
// reader cannot know.
constexpr std::uint64_t kGroupKnown = 0x7FF;

// Block group item: used bytes LE64, chunk objectid LE64, flags LE64.
constexpr std::uint32_t kBlockGroupUsed = 0;
constexpr std::uint32_t kBlockGroupFlags = 16;
constexpr std::uint32_t kBlockGroupItemSize = 24;

// Free-space info item: how many free extents its group has (counted as
// runs where the group keeps bitmaps) and whether it keeps bitmaps.
constexpr std::uint32_t kFreeSpaceInfoExtentCount = 0;  // LE32
constexpr std::uint32_t kFreeSpaceInfoFlags = 4;        // LE32
constexpr std::uint32_t kFreeSpaceInfoSize = 8;
constexpr std::uint32_t kFreeSpaceUsingBitmaps = 1;

// Device extent.
constexpr std::uint32_t kDevExtentChunkTree = 0;      // LE64, always the chunk tree
constexpr std::uint32_t kDevExtentChunkObjectid = 8;  // LE64
constexpr std::uint32_t kDevExtentChunkOffset = 16;   // LE64, the chunk's logical address
constexpr std::uint32_t kDevExtentLength = 24;        // LE64
constexpr std::uint32_t kDevExtentSize = 48;

// Device replace item: its state.
constexpr std::uint32_t kDevReplaceState = 32;  // LE64
constexpr std::uint32_t kDevReplaceItemSize = 72;
constexpr std::uint64_t kReplaceNeverStarted = 0, kReplaceFinished = 2, kReplaceCanceled = 3;

}  // namespace qvt::btrfs

#endif
