// The FAT reader alone, over the whole input as one volume.
#include "FuzzTarget.h"
#include "disk/RawDiskInput.h"

QVT_FUZZ_TARGET(FsFat) {
  qvt::fuzz::FuzzFsReader(qvt::kFsFat, data, size);
  return 0;
}
