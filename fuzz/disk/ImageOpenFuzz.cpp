// The image opener over a set of files (a VMDK of any layout with its
// extents and parents, a VHD and its parents): the input is the container of
// FuzzFiles.h, the first file the one opened. Opened with the whole chain
// and with a missing parent tolerated; an open image is probed
// (ImageProbe.h).
#include "FuzzFiles.h"
#include "FuzzTarget.h"
#include "ImageOpen.h"
#include "VmdkImage.h"
#include "disk/ImageProbe.h"

QVT_FUZZ_TARGET(ImageOpen) {
  qvt::fuzz::FuzzFiles files;
  if (!files.Ok() || files.Unpack(data, size) == 0) return 0;
  const char* path = files.EnginePaths().front().c_str();
  for (std::uint32_t mode : {qvt::VMDK_PARENT_OPEN, qvt::VMDK_PARENT_TOLERATE}) {
    qvt::ImageHandle image = qvt::NoImage();
    const qvt::DiskResult r = qvt::ImageOpen(&image, path, true, mode, nullptr, nullptr);
    if (r == qvt::DISK_OK) {
      QVT_FUZZ_CHECK(image.kind != qvt::IMAGE_NONE);
      qvt::fuzz::ProbeImage(&image);
    }
    qvt::ImageClose(&image);
  }
  return 0;
}
