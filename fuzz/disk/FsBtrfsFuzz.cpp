// The Btrfs reader alone, over the whole input as one volume. The input's
// checksums are made right first (the superblock's, and every node's that
// carries the volume's fsid), or nearly every mutation would stop at the
// checksum and the parsers behind it would never see damage.
#include <algorithm>
#include <cstring>
#include <vector>

#include "BtrfsChecksum.h"
#include "ByteOrder.h"
#include "FuzzTarget.h"
#include "disk/RawDiskInput.h"

namespace {

constexpr std::size_t kSuper = 65536;
constexpr std::uint32_t kSuperSize = 4096;
// Nodes re-checksummed at most: a 16 MiB seed has far fewer; the cap keeps
// an input of many small nodes from costing more than its reading does.
constexpr std::size_t kMaxNodes = 4096;

void PutChecksum(std::uint8_t* block, std::uint32_t size) {
  qvt::WriteLE32(block, qvt::BtrfsCrc32c(block + 32, size - 32));
}

void MakeChecksumsRight(std::vector<std::uint8_t>* bytes) {
  if (bytes->size() < kSuper + kSuperSize) return;
  std::uint8_t* sb = bytes->data() + kSuper;
  if (qvt::ReadLE16(sb + 196) != 0) return;  // not crc32c: the reader refuses it anyway
  PutChecksum(sb, kSuperSize);
  const std::uint32_t nodeSize = qvt::ReadLE32(sb + 148);
  if (nodeSize < 4096 || nodeSize > 65536 || (nodeSize & (nodeSize - 1)) != 0) return;
  // The nodes carry the fsid, or the metadata UUID once the fsid changed.
  const bool metadataUuid = (qvt::ReadLE64(sb + 188) & (1u << 10)) != 0;
  const std::uint8_t* fsid = sb + (metadataUuid ? 571 : 32);
  std::size_t fixed = 0;
  for (std::size_t at = 0; at + nodeSize <= bytes->size() && fixed < kMaxNodes; at += nodeSize) {
    std::uint8_t* node = bytes->data() + at;
    if (at <= kSuper && kSuper < at + nodeSize) continue;
    if (std::memcmp(node + 32, fsid, 16) != 0) continue;
    PutChecksum(node, nodeSize);
    ++fixed;
  }
}

}  // namespace

QVT_FUZZ_TARGET(FsBtrfs) {
  std::vector<std::uint8_t> bytes(data, data + std::min(size, qvt::fuzz::kRawDiskInputLimit));
  MakeChecksumsRight(&bytes);
  qvt::fuzz::FuzzFsReader(qvt::kFsBtrfs, bytes.data(), bytes.size());
  return 0;
}
