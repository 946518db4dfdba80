// The exFAT reader alone, over the whole input as one volume.
#include "FuzzTarget.h"
#include "disk/RawDiskInput.h"

QVT_FUZZ_TARGET(FsExfat) {
  qvt::fuzz::FuzzFsReader(qvt::kFsExfat, data, size);
  return 0;
}
