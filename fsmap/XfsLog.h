// Whether an XFS volume's internal log is clean. The free-space trees on
// disk may lag far behind the log: after a crash, or a copy taken while
// the volume was mounted, blocks of data already written may still be
// listed free. Only a log whose last record is an unmount record, with
// the head right after it, says the trees are the whole truth.
#ifndef QVT_FSMAP_XFSLOG_H
#define QVT_FSMAP_XFSLOG_H

#include <cstdint>

#include "DiskResult.h"
#include "ImageHandle.h"
#include "XfsSuperblock.h"

namespace qvt {

// DISK_OK for a clean log; DISK_E_FS_BITMAP for one that is not, or that
// does not add up (damaged, torn, of another volume); read and memory codes
// as they come. Reads a bounded part of the log whatever its size.
DiskResult CheckXfsLogClean(ImageHandle* image, std::uint64_t volumeByte, const XfsGeometry& g);

}  // namespace qvt

#endif
