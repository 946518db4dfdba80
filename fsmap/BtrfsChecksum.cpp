/*
 * Computes the standard CRC-32C over a block's bytes after its 32-byte checksum field and compares
 * it with the little-endian value stored first.
 */
#include "BtrfsChecksum.h"

#include "ByteOrder.h"
#include "Crc32c.h"

namespace qvt {
namespace {

constexpr std::uint32_t kChecksumField = 32;

}  // namespace

std::uint32_t BtrfsCrc32c(const std::uint8_t* p, std::size_t n) {
  return ~Crc32cUpdate(~0u, p, n);
}

bool BtrfsChecksumHolds(const std::uint8_t* block, std::uint32_t size) {
  if (size <= kChecksumField) return false;
  return BtrfsCrc32c(block + kChecksumField, size - kChecksumField) == ReadLE32(block);
}

}  // namespace qvt
