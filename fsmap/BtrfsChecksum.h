// The checksum of Btrfs superblocks and tree nodes this reader computes:
// CRC-32C over everything after the 32-byte checksum field, stored as its
// first four bytes. Volumes with another checksum type are not read.
#ifndef QVT_FSMAP_BTRFSCHECKSUM_H
#define QVT_FSMAP_BTRFSCHECKSUM_H

#include <cstddef>
#include <cstdint>

namespace qvt {

// The standard CRC-32C of `n` bytes (initial and final inversion).
std::uint32_t BtrfsCrc32c(const std::uint8_t* p, std::size_t n);

// Whether the block of `size` bytes (a superblock or a node) carries its
// right crc32c checksum.
bool BtrfsChecksumHolds(const std::uint8_t* block, std::uint32_t size);

}  // namespace qvt

#endif
