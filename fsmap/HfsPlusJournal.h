// Whether an HFS Plus volume was left as its allocation file describes it:
// cleanly unmounted, not marked inconsistent, and with nothing left in its
// journal to replay.
#ifndef QVT_FSMAP_HFSPLUSJOURNAL_H
#define QVT_FSMAP_HFSPLUSJOURNAL_H

#include <cstdint>

#include "DiskResult.h"
#include "HfsPlusFork.h"

namespace qvt {

// `vh` is the volume header. DISK_OK for a volume left clean;
// DISK_E_FS_BITMAP for one that was not, or whose journal cannot be checked
// (kept on another device, or its header not where the info block says);
// read errors as they come.
DiskResult CheckHfsPlusLeftClean(const HfsVolume& v, const std::uint8_t* vh);

}  // namespace qvt

#endif
