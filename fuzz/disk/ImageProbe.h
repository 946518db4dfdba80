// What every image target asks of an open image, all bounded: its size, a
// few reads at the start, the middle, the end and past it, twice, and the
// emptiness queries over its first sectors.
#ifndef QVT_FUZZ_DISK_IMAGEPROBE_H
#define QVT_FUZZ_DISK_IMAGEPROBE_H

#include "ImageHandle.h"

namespace qvt::fuzz {

// Reads never write past what was asked, a read past the capacity is
// refused, the same read gives the same bytes, and a VMDK child's parent
// view has the child's capacity.
void ProbeImage(ImageHandle* image);

}  // namespace qvt::fuzz

#endif
