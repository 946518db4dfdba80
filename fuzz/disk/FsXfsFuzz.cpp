// The XFS reader alone, over the whole input as one volume.
#include "FuzzTarget.h"
#include "disk/RawDiskInput.h"

QVT_FUZZ_TARGET(FsXfs) {
  qvt::fuzz::FuzzFsReader(qvt::kFsXfs, data, size);
  return 0;
}
