// Times BuildAllocationMap on a raw guest disk (a ".ndi" side file beside
// it gives its geometry): RUNS builds, each timed, then the minimum, median
// and maximum milliseconds, the time to ask the last map for every sector's
// bit, the sectors it calls free and the filesystem of each segment. Built
// and run by scripts/bench-fs-map.sh and scripts/bench-ext-map.sh; not a
// test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AllocationMapBuild.h"
#include "FsHandlers.h"
#include "RawImage.h"

namespace {

const char* KindName(std::int32_t kind) {
  if (kind == qvt::kSegmentUnrecognised) return "unrecognised";
  if (kind == qvt::kSegmentNoVolume) return "no volume";
  return qvt::FsHandlerOf(kind).name;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc == 3 ? std::atoi(argv[2]) : 1;
  if ((argc != 2 && argc != 3) || runs < 1) {
    std::fprintf(stderr, "usage: fs-map-bench DISK.img [RUNS]\n");
    return 2;
  }
  qvt::ImageHandle image = qvt::NoImage();
  if (qvt::RawImageOpen(&image, argv[1], true) != qvt::DISK_OK) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  using ms = std::chrono::duration<double, std::milli>;
  std::vector<double> times;
  qvt::AllocationMap* map = nullptr;
  for (int run = 0; run < runs; ++run) {
    qvt::FreeAllocationMap(map);
    map = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const qvt::DiskResult r = qvt::BuildAllocationMap(&image, &map);
    times.push_back(ms(std::chrono::steady_clock::now() - start).count());
    if (r != qvt::DISK_OK) {
      std::fprintf(stderr, "map failed: %d\n", r);
      qvt::ImageClose(&image);
      return 1;
    }
  }
  const auto queryStart = std::chrono::steady_clock::now();
  std::uint64_t free = 0;
  std::uint64_t sectors = 0;
  std::vector<std::uint8_t> bits((1u << 20) / 8);
  for (std::uint32_t i = 0; i < map->segmentCount; ++i) sectors += map->segments[i].sectorCount;
  for (std::uint64_t at = 0; at < sectors; at += 1u << 20) {
    const auto n = static_cast<std::uint32_t>(sectors - at < (1u << 20) ? sectors - at : (1u << 20));
    qvt::AllocationMapGetBits(map, static_cast<std::uint32_t>(at), n, bits.data());
    for (std::uint32_t k = 0; k < n; ++k) free += ((bits[k / 8] >> (k % 8)) & 1) == 0;
  }
  const double queried = ms(std::chrono::steady_clock::now() - queryStart).count();
  std::printf("map built in");
  for (double t : times) std::printf(" %.1f", t);
  std::sort(times.begin(), times.end());
  std::printf(" ms\nbuild ms: min %.1f median %.1f max %.1f\n", times.front(), times[times.size() / 2], times.back());
  std::printf("all %llu sectors queried in %.1f ms; %llu free\n", static_cast<unsigned long long>(sectors), queried,
              static_cast<unsigned long long>(free));
  for (std::uint32_t i = 0; i < map->segmentCount; ++i) {
    std::printf("segment %u: first %u count %u kind %d (%s)\n", i, map->segments[i].firstSector,
                map->segments[i].sectorCount, map->segments[i].kind, KindName(map->segments[i].kind));
  }
  qvt::FreeAllocationMap(map);
  qvt::ImageClose(&image);
  return 0;
}
