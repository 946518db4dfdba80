// The sparse and stream-optimized VMDK structures as the engine parses them,
// from one file: the header decodes and encodes back to its own 80 bytes,
// a marker and a grain head likewise; then the file is opened as a
// single-file disk (its embedded descriptor, grain directory and tables,
// the footer, markers and compressed grain records) and probed
// (ImageProbe.h), and opened as a bare extent of the header's capacity and
// read whole.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzFiles.h"
#include "FuzzTarget.h"
#include "ImageOpen.h"
#include "SparseExtent.h"
#include "SparseHeader.h"
#include "SparseLayout.h"
#include "VmdkImage.h"
#include "disk/ImageProbe.h"

namespace {

using namespace qvt;

// Enough for the readers' grain size limit a few times over.
constexpr std::uint64_t kExtentReadLimit = 1u << 20;

void CheckRecords(const std::uint8_t* data, std::size_t size) {
  SparseHeader header{};
  if (DecodeSparseHeader(data, size, &header)) {
    std::uint8_t encoded[kSparseHeaderBytes];
    EncodeSparseHeader(header, encoded);
    QVT_FUZZ_CHECK(std::memcmp(encoded, data, kSparseHeaderFieldBytes) == 0);
    SparseHeader parsed{};
    QVT_FUZZ_CHECK(ParseSparseHeader(data, size, &parsed) == SparseHeaderIsValid(header));
  } else {
    QVT_FUZZ_CHECK(size < kSparseHeaderBytes);
  }
  if (size >= kMarkerBytes) {
    const SparseMarker marker = DecodeSparseMarker(data);
    std::uint8_t sector[512];
    EncodeSparseMarker(marker, sector);
    QVT_FUZZ_CHECK(std::memcmp(sector, data, kMarkerBytes) == 0);
  }
  if (size >= kGrainHeadBytes) {
    const SparseGrainHead head = DecodeSparseGrainHead(data);
    std::uint8_t bytes[kGrainHeadBytes];
    EncodeSparseGrainHead(head, bytes);
    QVT_FUZZ_CHECK(std::memcmp(bytes, data, kGrainHeadBytes) == 0);
  }
}

void ReadExtent(const char* path, const SparseHeader& header) {
  if (header.capacity == 0 || header.capacity > 0xFFFFFFFFull) return;
  SparseExtent extent;
  if (SparseOpen(&extent, &ExtentOpenPlain, nullptr, path, true, false, nullptr, 0,
                 header.capacity, nullptr, nullptr) != DISK_OK) {
    return;
  }
  const std::uint64_t bytes =
      std::min<std::uint64_t>(header.capacity * kSectorSize, kExtentReadLimit);
  std::vector<std::uint8_t> buffer(65536);
  for (std::uint64_t at = 0; at < bytes; at += buffer.size()) {
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), bytes - at));
    if (SparseRead(&extent, at, length, buffer.data()) != DISK_OK) break;
  }
  std::uint8_t sector[kSectorSize];
  QVT_FUZZ_CHECK(SparseRead(&extent, header.capacity * kSectorSize, kSectorSize, sector) ==
                 DISK_E_LIMIT);
  bool unallocated = false;
  (void)SparseIsUnallocated(&extent, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(header.capacity, 65536)),
                            &unallocated);
  SparseClose(&extent);
}

}  // namespace

QVT_FUZZ_TARGET(SparseHeader) {
  CheckRecords(data, size);
  fuzz::FuzzFiles files;
  if (!files.Ok() || !files.Write("disk.vmdk", data, size)) return 0;
  const char* path = files.EnginePaths().front().c_str();

  ImageHandle image = NoImage();
  if (ImageOpen(&image, path, true, VMDK_PARENT_NONE, nullptr, nullptr) == DISK_OK) {
    fuzz::ProbeImage(&image);
  }
  ImageClose(&image);

  SparseHeader header{};
  if (ParseSparseHeader(data, size, &header)) ReadExtent(path, header);
  return 0;
}
