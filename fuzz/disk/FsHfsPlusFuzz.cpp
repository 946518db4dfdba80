// The HFS Plus reader alone, over the whole input as one volume.
#include "FuzzTarget.h"
#include "disk/RawDiskInput.h"

QVT_FUZZ_TARGET(FsHfsPlus) {
  qvt::fuzz::FuzzFsReader(qvt::kFsHfsPlus, data, size);
  return 0;
}
