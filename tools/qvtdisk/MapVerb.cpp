// qvtdisk map: the trim map of a disk, segment by segment, or the bits of a
// range of it.
#include <string>
#include <vector>

#include "AllocationMapBuild.h"
#include "FsHandlers.h"
#include "JsonText.h"
#include "ToolText.h"
#include "Verbs.h"
#include "VmdkImage.h"

namespace qvt::qvtdisk {
namespace {

// The bit buffer is sized for one chunk, so each AllocationMapGetBits call covers at most 2^20
// sectors however large the disk.
constexpr std::uint32_t kChunkSectors = 1u << 20;  // bits asked at once

// The disk, open through its chain, and its map; both released on every path.
class MappedDisk {
 public:
  // The map is freed before the image it was built from is closed, and both calls run even when
  // Open stopped partway.
  ~MappedDisk() {
    FreeAllocationMap(map_);
    ImageClose(&image_);
  }
  // A failure is printed; its exit status, or kExitOk.
  int Open(Console& console, const ToolPath& disk) {
    // The disk is opened read-only with its parent chain, then sized, then mapped; each failing
    // step is reported with its own Step.
    DiskResult r = OpenDisk(console, disk, true, VMDK_PARENT_OPEN, &image_);
    if (r != DISK_OK) return OpenFailure(console, VerbId::kMap, disk, r);
    r = ImageGetSize(&image_, &geometry_);
    if (r != DISK_OK) {
      return EngineFailure(console, "cannot size " + disk.native, r,
                           At(VerbId::kMap, Step::kWork, disk.native));
    }
    r = BuildAllocationMap(&image_, &map_);
    if (r != DISK_OK) {
      return EngineFailure(console, "cannot map the volumes of " + disk.native, r,
                           At(VerbId::kMap, Step::kMapVolumes, disk.native));
    }
    return kExitOk;
  }
  const AllocationMap* Map() const { return map_; }
  std::uint32_t Sectors() const { return geometry_.sectors; }

 private:
  ImageHandle image_ = NoImage();
  ImageGeometry geometry_{};
  AllocationMap* map_ = nullptr;
};

// Each turn clears the lowest set bit, so 0xB0 takes three turns and gives 3.
int PopCount(std::uint8_t byte) {
  int n = 0;
  for (; byte != 0; byte &= static_cast<std::uint8_t>(byte - 1)) ++n;
  return n;
}

// Sectors in use in [first, first + count), counted chunk by chunk.
DiskResult CountInUse(const AllocationMap* map, std::uint32_t first, std::uint32_t count,
                      std::vector<std::uint8_t>* buffer, std::uint64_t* used, ProgressBar* bar,
                      std::uint64_t* reported, std::uint32_t total) {
  *used = 0;
  // Each segment is asked in parts of at most kChunkSectors: 2500000 sectors go as 1048576,
  // 1048576 and 402848.
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t part = std::min(kChunkSectors, count - done);
    DiskResult r = AllocationMapGetBits(map, first + done, part, buffer->data());
    if (r != DISK_OK) return r;
    for (std::uint32_t b = 0; b < part / 8; ++b) *used += PopCount((*buffer)[b]);
    // Bit k of a part sits at bit k%8 of byte k/8; whole bytes are popcounted and the tail bits
    // one by one, so part 13 counts byte 0 whole, then bits 0 to 4 of byte 1.
    for (std::uint32_t k = part / 8 * 8; k < part; ++k) *used += ((*buffer)[k / 8] >> (k % 8)) & 1;
    done += part;
    *reported += part;
    // reported counts sectors across all segments; shifted by 11 it is in total's 2048-sector
    // units, and a false return means the user stopped.
    if (!ProgressBar::Report(static_cast<std::uint32_t>(*reported >> 11), total, bar)) {
      return DISK_CANCELLED;
    }
  }
  return DISK_OK;
}

// The two special kinds have no filesystem handler; any other kind is named by its handler.
std::string KindName(std::int32_t kind) {
  if (kind == kSegmentUnrecognised) return "unrecognised";
  if (kind == kSegmentNoVolume) return "no volume";
  return FsHandlerOf(kind).name;
}

// Pads text to width; text that already fills the width gets one space so columns never run
// together.
std::string Column(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

}  // namespace

int MapVerb(Console& console, const ToolPath& disk, bool json) {
  MappedDisk mapped;
  if (const int status = mapped.Open(console, disk); status != kExitOk) return status;
  const AllocationMap* map = mapped.Map();
  if (!json) {
    console.Out(NativeFromEngine(disk.engine.c_str()) + ": " + std::to_string(mapped.Sectors()) +
              " sectors of " + std::to_string(map->sectorSize) + " bytes, " +
                std::to_string(map->segmentCount) + " segments\n");
    console.Out(Column("first", 12) + Column("count", 12) + Column("kind", 5) +
                Column("filesystem", 14) + Column("in use", 12) + "free\n");
  }
  std::vector<std::string> segments;
  // One buffer of 2^20/8 = 131072 bytes is reused for every segment.
  std::vector<std::uint8_t> buffer(kChunkSectors / 8);
  std::uint64_t usedTotal = 0;
  std::uint64_t reported = 0;
  // Progress is counted in units of 2048 sectors, rounded up: 4097 sectors give (4097+2047)>>11 =
  // 3.
  const auto total = static_cast<std::uint32_t>((static_cast<std::uint64_t>(mapped.Sectors()) + 2047) >> 11);
  ProgressBar bar(console, console.ErrIsTerminal());
  std::string lines;
  // first is the running sum of the segment counts, and CountInUse asks the bits from it rather
  // than from s.firstSector.
  std::uint32_t first = 0;
  for (std::uint32_t i = 0; i < map->segmentCount; ++i) {
    const AllocationSegment& s = map->segments[i];
    std::uint64_t used = 0;
    const DiskResult r = CountInUse(map, first, s.sectorCount, &buffer, &used, &bar, &reported, total);
    // In text mode the rows built so far are printed before the failure, so the counted segments
    // still show.
    if (r != DISK_OK) {
      bar.Finish();
      if (!json) console.Out(lines);
      return EngineFailure(console, "cannot ask the map of " + disk.native, r,
                           At(VerbId::kMap, Step::kWork, disk.native));
    }
    usedTotal += used;
    // kind is signed and Number takes only unsigned values, so its decimal text goes in through
    // Raw.
    segments.push_back(JsonObject()
                           .Number("first", s.firstSector)
                           .Number("count", s.sectorCount)
                           .Raw("kind", std::to_string(s.kind))
                           .Text("filesystem", KindName(s.kind))
                           .Number("inUse", used)
                           .Number("free", s.sectorCount - used)
                           .Json());
    lines += Column(std::to_string(s.firstSector), 12) + Column(std::to_string(s.sectorCount), 12) +
             Column(std::to_string(s.kind), 5) + Column(KindName(s.kind), 14) +
             Column(std::to_string(used), 12) + std::to_string(s.sectorCount - used) + "\n";
    first += s.sectorCount;
  }
  bar.Finish();
  // In JSON mode only the one object is printed, not the text rows.
  if (json) {
    console.Out(JsonObject()
                    .Text("path", NativeFromEngine(disk.engine.c_str()))
                    .Number("sectors", mapped.Sectors())
                    .Number("sectorSize", map->sectorSize)
                    .Raw("segments", JsonArray(segments))
                    .Number("inUse", usedTotal)
                    .Number("free", mapped.Sectors() - usedTotal)
                    .Json() +
                "\n");
    return kExitOk;
  }
  lines += Column("total", 12) + Column(std::to_string(mapped.Sectors()), 12) + Column("", 5) +
           Column("", 14) + Column(std::to_string(usedTotal), 12) +
           std::to_string(mapped.Sectors() - usedTotal) + "\n";
  console.Out(lines);
  return kExitOk;
}

int MapBitsVerb(Console& console, const ToolPath& disk, std::uint32_t first, std::uint32_t count) {
  MappedDisk mapped;
  if (const int status = mapped.Open(console, disk); status != kExitOk) return status;
  // The sum is taken in 64 bits so that first 4294967295 with count 2 is refused instead of
  // wrapping to 1.
  if (static_cast<std::uint64_t>(first) + count > mapped.Sectors()) {
    return EngineFailure(console, "sectors " + std::to_string(first) + " + " +
                                      std::to_string(count) + " of " + disk.native,
                         DISK_E_LIMIT, At(VerbId::kMap, Step::kWork, disk.native));
  }
  std::vector<std::uint8_t> buffer(kChunkSectors / 8);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t part = std::min(kChunkSectors, count - done);
    const DiskResult r = AllocationMapGetBits(mapped.Map(), first + done, part, buffer.data());
    if (r != DISK_OK) {
      return EngineFailure(console, "cannot ask the map of " + disk.native, r,
                           At(VerbId::kMap, Step::kWork, disk.native));
    }
    // One character per sector, printed a chunk at a time so no string grows past kChunkSectors
    // characters.
    std::string text(part, '0');
    for (std::uint32_t k = 0; k < part; ++k) {
      if ((buffer[k / 8] >> (k % 8)) & 1) text[k] = '1';
    }
    console.Out(text);
    done += part;
    // Cancellation is checked only between chunks, and the digits already printed stay on stdout
    // with no newline.
    if (console.CancelRequested()) {
      return EngineFailure(console, "", DISK_CANCELLED, At(VerbId::kMap, Step::kWork, disk.native));
    }
  }
  console.Out("\n");
  return kExitOk;
}

}  // namespace qvt::qvtdisk
