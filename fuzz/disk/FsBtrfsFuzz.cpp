// The Btrfs reader alone, over the whole input as one volume.
#include "FuzzTarget.h"
#include "disk/RawDiskInput.h"

QVT_FUZZ_TARGET(FsBtrfs) {
  qvt::fuzz::FuzzFsReader(qvt::kFsBtrfs, data, size);
  return 0;
}
