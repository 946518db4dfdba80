// Filesystems the map recognises by name only. Their volumes are always kept
// whole: VMFS is not read at all, so its reader never accepts a volume.
#include "FsHandlerTable.h"

namespace qvt {
namespace {

DiskResult OpenVmfs(void** state, ImageHandle*, std::uint32_t, std::uint32_t) {
  *state = nullptr;
  return DISK_E_UNSUPPORTED;
}

DiskResult NoQuery(const void*, std::uint32_t, std::uint32_t count, std::uint8_t* bits,
                   std::uint32_t firstBit) {
  SetBitRange(bits, firstBit, count, true);
  return DISK_OK;
}

void NoClose(void*) {}

}  // namespace

const FsHandler kVmfsHandler{"VMFS", &OpenVmfs, &NoQuery, &NoClose};

}  // namespace qvt
