// CRC-32C (Castagnoli, reflected 0x1EDC6F41), the checksum ext4's
// metadata_csum, XFS version 5 and Btrfs all put on their metadata. Each
// filesystem seeds and finishes it its own way, so this is the bare
// update: no initial value, no final inversion.
#ifndef QVT_FSMAP_CRC32C_H
#define QVT_FSMAP_CRC32C_H

#include <cstddef>
#include <cstdint>

namespace qvt {

// `crc` continued over `n` bytes at `p`.
std::uint32_t Crc32cUpdate(std::uint32_t crc, const std::uint8_t* p, std::size_t n);

}  // namespace qvt

#endif
