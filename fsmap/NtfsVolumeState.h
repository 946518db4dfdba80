// Whether an NTFS volume was left as its $Bitmap describes it: what $Volume's
// flags and the $LogFile restart area say of the last dismount.
#ifndef QVT_FSMAP_NTFSVOLUMESTATE_H
#define QVT_FSMAP_NTFSVOLUMESTATE_H

#include <cstdint>

#include "DiskResult.h"

namespace qvt {

// `record` is $Volume's MFT record, repaired. DISK_E_FS_BITMAP when its
// $VOLUME_INFORMATION is missing or flags the volume dirty, mounted by
// NT 4 (whose changes the next Windows mount repairs) or in the middle of
// chkdsk.
DiskResult CheckNtfsVolumeFlags(const std::uint8_t* record, std::uint32_t size);

// The first 512 bytes of $LogFile: where its second restart page lies (the
// usual 4 KiB when the first page does not say), or 0 when the first
// page's header is damaged.
std::uint32_t NtfsSecondRestartPage(const std::uint8_t* first);

// The first 512 bytes of the two restart pages (`second` may be null).
// DISK_OK when the log was reset (all 0xFF) or its newer restart area says
// the volume was dismounted cleanly; DISK_E_FS_BITMAP when it still has a
// client (Windows running, hibernated, or crashed) or is not a log this
// reader knows.
DiskResult CheckNtfsRestartPages(const std::uint8_t* first, const std::uint8_t* second);

constexpr std::uint32_t kNtfsRestartReadSize = 512;

}  // namespace qvt

#endif
