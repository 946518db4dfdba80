// The ext2/3/4 reader alone, over the whole input as one volume.
#include "FuzzTarget.h"
#include "disk/RawDiskInput.h"

QVT_FUZZ_TARGET(FsExt) {
  qvt::fuzz::FuzzFsReader(qvt::kFsExt, data, size);
  return 0;
}
