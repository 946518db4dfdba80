// Volume discovery over a whole guest disk (MBR with its extended chain,
// GPT, LVM2 physical volumes) and the trim map built on it: the walk finds
// the same volumes twice; the map's segments run in order over the whole
// disk; and no sector the map calls free is one the segment's reader,
// opened again on its own over the same bytes, finds in use.
#include <cstring>
#include <vector>

#include "AllocationMapBuild.h"
#include "FsHandlers.h"
#include "FuzzTarget.h"
#include "disk/RawDiskInput.h"
#include "VolumeRecord.h"

namespace {

using namespace qvt;

std::vector<VolumeRecord> Discover(ImageHandle* image, std::uint32_t sectors, DiskResult* result) {
  std::vector<VolumeRecord> records(kMaxVolumes);
  VolumeList list{records.data(), kMaxVolumes, 0};
  *result = DiscoverVolumes(image, sectors, &list);
  QVT_FUZZ_CHECK(list.count <= kMaxVolumes);
  records.resize(list.count);
  return records;
}

bool SameRecords(const std::vector<VolumeRecord>& a, const std::vector<VolumeRecord>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(a[i].bytes, b[i].bytes, sizeof a[i].bytes) != 0) return false;
  }
  return true;
}

void CheckMap(ImageHandle* image, std::uint32_t sectors, const AllocationMap* map) {
  QVT_FUZZ_CHECK(map->sectorSize == kSectorSize);
  std::uint64_t next = 0;
  for (std::uint32_t i = 0; i < map->segmentCount; ++i) {
    const AllocationSegment& s = map->segments[i];
    QVT_FUZZ_CHECK(s.firstSector == next);
    QVT_FUZZ_CHECK(s.sectorCount > 0);
    QVT_FUZZ_CHECK(s.kind >= kSegmentNoVolume && s.kind < kFsHandlerCount);
    QVT_FUZZ_CHECK((s.kind >= 0) == (s.state != nullptr));
    next += s.sectorCount;
  }
  QVT_FUZZ_CHECK(next == sectors);

  std::vector<std::uint8_t> bits((sectors + 7) / 8, 0);
  if (FsmapGetBits(map, 0, sectors, bits.data()) != DISK_OK) return;
  for (std::uint32_t i = 0; i < map->segmentCount; ++i) {
    const AllocationSegment& s = map->segments[i];
    bool anyFree = false;
    for (std::uint32_t k = 0; k < s.sectorCount && !anyFree; ++k) {
      const std::uint32_t at = s.firstSector + k;
      anyFree = ((bits[at / 8] >> (at % 8)) & 1) == 0;
    }
    if (!anyFree) continue;
    // Only a reader's segment may hold free sectors.
    QVT_FUZZ_CHECK(s.kind >= 0);
    const FsHandler& handler = FsHandlerOf(s.kind);
    void* state = nullptr;
    QVT_FUZZ_CHECK(handler.open(&state, image, s.firstSector, s.sectorCount) == DISK_OK);
    const std::vector<bool> again = fuzz::QueryAll(handler, state, s.sectorCount);
    handler.close(state);
    QVT_FUZZ_CHECK(again.size() == s.sectorCount);
    for (std::uint32_t k = 0; k < s.sectorCount; ++k) {
      const std::uint32_t at = s.firstSector + k;
      const bool mapUsed = ((bits[at / 8] >> (at % 8)) & 1) != 0;
      QVT_FUZZ_CHECK(mapUsed || !again[k]);
    }
  }
}

}  // namespace

QVT_FUZZ_TARGET(VolumeDiscovery) {
  qvt::fuzz::RawDiskInput disk(data, size);
  ImageHandle* image = disk.Image();
  if (image == nullptr) return 0;
  const std::uint32_t sectors = disk.Sectors();

  DiskResult first = DISK_OK;
  DiskResult second = DISK_OK;
  const std::vector<VolumeRecord> found = Discover(image, sectors, &first);
  const std::vector<VolumeRecord> again = Discover(image, sectors, &second);
  QVT_FUZZ_CHECK(first == second);
  QVT_FUZZ_CHECK(SameRecords(found, again));

  AllocationMap* map = nullptr;
  const DiskResult built = BuildAllocationMap(image, &map);
  if (built != DISK_OK) {
    QVT_FUZZ_CHECK(map == nullptr);
    return 0;
  }
  QVT_FUZZ_CHECK(map != nullptr);
  CheckMap(image, sectors, map);
  FreeAllocationMap(map);
  return 0;
}
