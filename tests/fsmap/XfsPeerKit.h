// What xfsprogs says of an XFS volume file, for the tests that check the
// reader against it, and the CRC a test needs to forge a version 5 header
// that only its contents make wrong.
#ifndef QVT_TESTS_FSMAP_XFSPEERKIT_H
#define QVT_TESTS_FSMAP_XFSPEERKIT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvt::test {

struct XfsFacts {
  std::uint32_t blockSize = 0, agBlocks = 0, agCount = 0;
};

XfsFacts FactsOf(const std::string& image);

// Per block: in use unless xfs_db's freesp lists it. `freeList` gets the
// free-list blocks, which freesp counts as free and the trees do not.
std::vector<bool> FreespView(const std::string& image, const XfsFacts& f, std::vector<bool>* freeList);

// The map the reader should give: freesp's view with the free-list blocks
// in use, one bit a sector of `sectors`.
std::vector<bool> ExpectedXfsMap(const std::string& image, std::uint32_t sectors);

// Stores the CRC-32C of `size` bytes of `p` (the field at `crcAt` taken as
// zero) little-endian at `crcAt`, as XFS does.
void SealXfsCrc(std::uint8_t* p, std::size_t size, std::size_t crcAt);

}  // namespace qvt::test

#endif
