#include "Crc32c.h"

namespace qvt {
namespace {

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

std::uint32_t Crc32cUpdate(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  // A table, a byte at a time: every tree node of a large volume is summed.
  static const Crc32cTable table;
  for (std::size_t i = 0; i < n; ++i) crc = table.entry[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace qvt
