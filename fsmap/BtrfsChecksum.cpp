#include "BtrfsChecksum.h"

#include "ByteOrder.h"

namespace qvt {
namespace {

constexpr std::uint32_t kChecksumField = 32;

struct Crc32cTable {
  std::uint32_t entry[256];
  Crc32cTable() : entry() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) != 0 ? 0x82F63B78u : 0u);
      entry[i] = c;
    }
  }
};

}  // namespace

std::uint32_t BtrfsCrc32c(const std::uint8_t* p, std::size_t n) {
  // A table: every tree node of the volume is summed, megabytes on a large one.
  static const Crc32cTable table;
  std::uint32_t crc = ~0u;
  for (std::size_t i = 0; i < n; ++i) crc = table.entry[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool BtrfsChecksumHolds(const std::uint8_t* block, std::uint32_t size) {
  if (size <= kChecksumField) return false;
  return BtrfsCrc32c(block + kChecksumField, size - kChecksumField) == ReadLE32(block);
}

}  // namespace qvt
