/*
 * Helpers shared by the filesystem-map tests, all working on a RawDisk in 512-byte sectors:
 * placing a volume image at a sector, building the allocation map and unpacking its bits, writing
 * a disk copy with unmapped sectors zeroed, cutting a volume out of a disk file, and opening one
 * filesystem handler directly. PlaceVolume and WriteTrimmedCopy close the disk before treating it
 * as a file, and AskReader closes it again after its query. Bits are packed least significant bit
 * first: sector i is bit i%8 of byte i/8.
 */
#include "FsPropertyKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace qvt::test {

void PlaceVolume(RawDisk* disk, std::uint32_t first, const std::string& volumeNative) {
  disk->Close();
  std::ifstream in(volumeNative, std::ios::binary);
  ASSERT_TRUE(in) << volumeNative;
  // One read: a character-by-character copy of a 100 MiB volume takes
  // seconds in a sanitizer build.
  in.seekg(0, std::ios::end);
  // The size comes from tellg at the end, so an empty file gives a zero-length buffer.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The volume must end inside the disk: first 2048 with a 1 MiB image needs 2048*512 + 1048576
  // bytes within Sectors()*512. Both products are widened to 64 bits so large sector numbers
  // cannot wrap.
  ASSERT_LE(static_cast<std::uint64_t>(first) * 512 + bytes.size(),
            static_cast<std::uint64_t>(disk->Sectors()) * 512);
  disk->Put(static_cast<std::uint64_t>(first) * 512, bytes);
}

AllocationMap* MapOf(RawDisk* disk) {
  ImageHandle* image = disk->Open();
  EXPECT_NE(image, nullptr);
  // A failed open gives null; a failed build is only reported, and the pointer BuildAllocationMap
  // left is returned.
  if (image == nullptr) return nullptr;
  AllocationMap* map = nullptr;
  EXPECT_EQ(BuildAllocationMap(image, &map), DISK_OK);
  return map;
}

std::vector<bool> MapBits(const AllocationMap* map, std::uint32_t first, std::uint32_t count) {
  // Rounds up to whole bytes: 13 sectors need 2 bytes.
  std::vector<std::uint8_t> bytes((count + 7) / 8);
  EXPECT_EQ(AllocationMapGetBits(map, first, count, bytes.data()), DISK_OK);
  std::vector<bool> bits(count);
  // Sector 10 of the range is bit 2 of byte 1.
  for (std::uint32_t i = 0; i < count; ++i) bits[i] = (bytes[i / 8] >> (i % 8)) & 1;
  return bits;
}

const AllocationSegment* SegmentAt(const AllocationMap* map, std::uint32_t first) {
  // A null map gives null, and only a segment starting exactly at first matches; the earliest such
  // segment wins.
  for (std::uint32_t i = 0; map != nullptr && i < map->segmentCount; ++i) {
    if (map->segments[i].firstSector == first) return &map->segments[i];
  }
  return nullptr;
}

std::uint64_t WriteTrimmedCopy(RawDisk* disk, const AllocationMap* map, const std::string& outNative) {
  disk->Close();
  std::ifstream in(disk->NativePath(), std::ios::binary);
  std::ofstream out(outNative, std::ios::binary | std::ios::trunc);
  // 65536 sectors per pass, a 32 MiB buffer.
  constexpr std::uint32_t kChunk = 1u << 16;  // sectors
  std::vector<char> buffer(static_cast<std::size_t>(kChunk) * 512);
  std::uint64_t zeroed = 0;
  for (std::uint32_t at = 0; at < disk->Sectors(); at += kChunk) {
    // The last pass may be short: 100000 sectors give 65536 then 34464.
    const std::uint32_t n = std::min(kChunk, disk->Sectors() - at);
    in.read(buffer.data(), static_cast<std::streamsize>(n) * 512);
    const std::vector<bool> bits = MapBits(map, at, n);
    for (std::uint32_t s = 0; s < n; ++s) {
      // Sectors the map marks in use keep their bytes; every other sector is zeroed and counted,
      // and that count is returned.
      if (bits[s]) continue;
      std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(s) * 512, 512, '\0');
      ++zeroed;
    }
    out.write(buffer.data(), static_cast<std::streamsize>(n) * 512);
  }
  return zeroed;
}

void ExtractVolume(const std::string& diskNative, std::uint32_t first, std::uint32_t count,
                   const std::string& outNative) {
  std::ifstream in(diskNative, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(first) * 512);
  std::vector<char> bytes(static_cast<std::size_t>(count) * 512);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::ofstream out(outNative, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint32_t> UsedButFree(const std::vector<bool>& used, const std::vector<bool>& map) {
  std::vector<std::uint32_t> faults;
  // Only the shorter length is compared; the result lists indices that are used but missing from
  // the map.
  const std::size_t n = used.size() < map.size() ? used.size() : map.size();
  auto u = used.begin();
  auto m = map.begin();
  for (std::size_t i = 0; i < n; ++i, ++u, ++m) {
    if (*u && !*m) faults.push_back(static_cast<std::uint32_t>(i));
  }
  return faults;
}

ReaderAnswer AskReader(const FsHandler& handler, RawDisk* disk, std::uint32_t first, std::uint32_t count,
                       std::uint32_t querySectors) {
  // This DISK_E_OPEN answer with no bits is what comes back when the disk cannot be opened.
  ReaderAnswer answer{DISK_E_OPEN, {}};
  ImageHandle* image = disk->Open();
  if (image == nullptr) return answer;
  void* state = nullptr;
  answer.open = handler.open(&state, image, first, count);
  if (answer.open == DISK_OK) {
    // The query starts at the volume's sector 0 and covers querySectors; the buffer starts zeroed.
    std::vector<std::uint8_t> bits((querySectors + 7) / 8, 0);
    EXPECT_EQ(handler.query(state, 0, querySectors, bits.data(), 0), DISK_OK);
    for (std::uint32_t i = 0; i < querySectors; ++i) answer.used.push_back(((bits[i / 8] >> (i % 8)) & 1) != 0);
    handler.close(state);
  } else {
    // A refused open must leave no state behind.
    EXPECT_EQ(state, nullptr);
  }
  // Closed on both paths, so the caller can patch the disk again before the next ask.
  disk->Close();
  return answer;
}

}  // namespace qvt::test
