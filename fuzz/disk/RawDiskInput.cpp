/*
 * Turns a fuzz input into a raw disk image and drives a filesystem reader over it. The constructor
 * writes the padded bytes and a side file into FuzzFiles' folder and opens the image. FuzzFsReader
 * opens the reader of the given kind over every sector. It asks for the allocation bits once whole
 * and once in pieces, then closes the reader, opens it again and asks once more. All three answers
 * must agree.
 */
#include "disk/RawDiskInput.h"

#include <algorithm>
#include <string>

#include "FuzzTarget.h"
#include "RawImage.h"

namespace qvt::fuzz {

RawDiskInput::RawDiskInput(const std::uint8_t* data, std::size_t size) {
  // Example: 1000 bytes give 2 sectors, so 1024 bytes, with the last 24 set to zero.
  size = std::min(size, kRawDiskInputLimit);
  const std::size_t sectors = (size + kSectorSize - 1) / kSectorSize;
  // On an early return image_ stays NoImage() and sectors_ stays 0, so Image() is null.
  if (sectors == 0 || !files_.Ok()) return;
  std::vector<std::uint8_t> bytes(sectors * kSectorSize, 0);
  std::copy(data, data + size, bytes.begin());
  const std::string side =
      "NDI 0 " + std::to_string(sectors) + " 16 63 512\n";
  if (!files_.Write("disk.img", bytes.data(), bytes.size())) return;
  if (!files_.Write("disk.ndi", reinterpret_cast<const std::uint8_t*>(side.data()), side.size())) {
    return;
  }
  // On a failed open the handle is closed and sectors_ stays 0.
  if (RawImageOpen(&image_, files_.EnginePaths().front().c_str(), true) != DISK_OK) {
    ImageClose(&image_);
    return;
  }
  // The 32 MiB limit caps this at 65536 sectors, which fits in 32 bits.
  sectors_ = static_cast<std::uint32_t>(sectors);
}

RawDiskInput::~RawDiskInput() { ImageClose(&image_); }

bool IsDocumentedOpenResult(DiskResult r) {
  // DISK_E_FORMAT: the HFS Plus reader's answer for a volume it knows but
  // finds damaged (its B-trees, forks, block counts).
  return r == DISK_OK || r == DISK_E_FS_UNKNOWN || r == DISK_E_FS_BITMAP || r == DISK_E_READ ||
         r == DISK_E_LIMIT || r == DISK_E_NOMEM || r == DISK_E_FORMAT;
}

std::vector<bool> QueryAll(const FsHandler& handler, const void* state, std::uint32_t count) {
  // Three guard bits on each side, set to a pattern the query must keep.
  constexpr std::uint32_t kGuard = 3;
  // Example: count 10 gives 16 bits in 2 bytes of 0xA5. The answers are bits 3 to 12, and the
  // guards are bits 0 to 2 and 13 to 15.
  const std::uint32_t bitsTotal = count + 2 * kGuard;
  std::vector<std::uint8_t> bits((bitsTotal + 7) / 8, 0xA5);
  std::vector<std::uint8_t> before = bits;
  // A failed query returns empty, which the size check in FuzzFsReader then rejects.
  if (handler.query(state, 0, count, bits.data(), kGuard) != DISK_OK) return {};
  auto bit = [](const std::vector<std::uint8_t>& b, std::uint32_t i) {
    return ((b[i / 8] >> (i % 8)) & 1) != 0;
  };
  for (std::uint32_t i = 0; i < kGuard; ++i) {
    QVT_FUZZ_CHECK(bit(bits, i) == bit(before, i));
    QVT_FUZZ_CHECK(bit(bits, kGuard + count + i) == bit(before, kGuard + count + i));
  }
  std::vector<bool> out(count);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = bit(bits, kGuard + i);
  return out;
}

namespace {

// The same answers asked piece by piece, in pieces of uneven sizes that
// start at odd bits.
std::vector<bool> QueryInPieces(const FsHandler& handler, const void* state, std::uint32_t count) {
  std::vector<bool> out(count);
  std::uint32_t first = 0;
  // Piece sizes go 1, 4, 13, 40, 121, and so on, starting at sectors 0, 1, 5, 18 and 58. Each
  // piece is written at bit offset 5 of its own zeroed buffer.
  std::uint32_t piece = 1;
  while (first < count) {
    const std::uint32_t n = std::min(piece, count - first);
    std::vector<std::uint8_t> bits((n + 5 + 7) / 8, 0);
    if (handler.query(state, first, n, bits.data(), 5) != DISK_OK) return {};
    for (std::uint32_t i = 0; i < n; ++i) out[first + i] = ((bits[(5 + i) / 8] >> ((5 + i) % 8)) & 1) != 0;
    first += n;
    piece = piece * 3 + 1;
  }
  return out;
}

}  // namespace

void FuzzFsReader(std::int32_t kind, const std::uint8_t* data, std::size_t size) {
  RawDiskInput disk(data, size);
  ImageHandle* image = disk.Image();
  if (image == nullptr) return;
  const FsHandler& handler = FsHandlerOf(kind);
  const std::uint32_t count = disk.Sectors();

  void* state = nullptr;
  const DiskResult opened = handler.open(&state, image, 0, count);
  QVT_FUZZ_CHECK(IsDocumentedOpenResult(opened));
  if (opened != DISK_OK) {
    // A failed open must not leave state behind, because nothing closes it.
    QVT_FUZZ_CHECK(state == nullptr);
    return;
  }
  QVT_FUZZ_CHECK(state != nullptr);
  const std::vector<bool> whole = QueryAll(handler, state, count);
  const std::vector<bool> pieces = QueryInPieces(handler, state, count);
  // The reader is closed before the comparisons, so a failing check does not skip the close.
  handler.close(state);
  QVT_FUZZ_CHECK(whole.size() == count);
  QVT_FUZZ_CHECK(pieces == whole);

  // The reader's second pass over the same bytes.
  void* again = nullptr;
  // The first open succeeded on these same bytes, so the second must succeed too.
  QVT_FUZZ_CHECK(handler.open(&again, image, 0, count) == DISK_OK);
  const std::vector<bool> second = QueryAll(handler, again, count);
  handler.close(again);
  QVT_FUZZ_CHECK(second == whole);
}

}  // namespace qvt::fuzz
