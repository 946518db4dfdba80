// The NTFS reader alone, over the whole input as one volume.
#include "FuzzTarget.h"
#include "disk/RawDiskInput.h"

QVT_FUZZ_TARGET(FsNtfs) {
  qvt::fuzz::FuzzFsReader(qvt::kFsNtfs, data, size);
  return 0;
}
