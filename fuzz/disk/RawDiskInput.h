// A fuzz input as a guest disk: the bytes (padded with zeros to whole
// sectors) as a raw image with its ".ndi" side file in a private folder,
// opened read-only as an engine image.
#ifndef QVT_FUZZ_DISK_RAWDISKINPUT_H
#define QVT_FUZZ_DISK_RAWDISKINPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FsHandlers.h"
#include "FuzzFiles.h"
#include "ImageHandle.h"

namespace qvt::fuzz {

// Inputs past this are cut: a disk of 32 MiB is far more than any seed, and
// the readers' own bounds are what the targets test, not the host's memory.
constexpr std::size_t kRawDiskInputLimit = 32u << 20;

class RawDiskInput {
 public:
  RawDiskInput(const std::uint8_t* data, std::size_t size);
  ~RawDiskInput();
  RawDiskInput(const RawDiskInput&) = delete;
  RawDiskInput& operator=(const RawDiskInput&) = delete;

  // Null when the input holds no whole sector or the image did not open.
  ImageHandle* Image() { return image_.kind == IMAGE_NONE ? nullptr : &image_; }
  std::uint32_t Sectors() const { return sectors_; }

 private:
  FuzzFiles files_;
  ImageHandle image_ = NoImage();
  std::uint32_t sectors_ = 0;
};

// The outcomes a reader's open documents: opened, not this filesystem, its
// allocation data unreadable, damaged, read and range codes, memory.
bool IsDocumentedOpenResult(DiskResult r);

// One bit per sector of [first, first + count) of the volume as the open
// reader answers in one query, checking that the bits around the range are
// left alone; empty when the query fails.
std::vector<bool> QueryAll(const FsHandler& handler, const void* state, std::uint32_t count);

// The filesystem reader of `kind` over the whole input as one volume: its
// open ends in a documented code; an open reader answers every sector the
// same whether asked at once or in pieces, and a second open over the same
// bytes gives the same answers.
void FuzzFsReader(std::int32_t kind, const std::uint8_t* data, std::size_t size);

}  // namespace qvt::fuzz

#endif
