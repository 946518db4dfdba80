// The VHD reader: footer, dynamic header, block allocation table, parent
// locators. The input is the container of FuzzFiles.h (an image and its
// parents); the first file is opened in every mode, and an open image is
// probed (ImageProbe.h).
#include "FuzzFiles.h"
#include "FuzzTarget.h"
#include "VhdImage.h"
#include "disk/ImageProbe.h"

QVT_FUZZ_TARGET(VhdImage) {
  qvt::fuzz::FuzzFiles files;
  if (!files.Ok() || files.Unpack(data, size) == 0) return 0;
  const char* path = files.EnginePaths().front().c_str();
  for (std::uint32_t mode : {qvt::VHD_OPEN_CHAIN, qvt::VHD_OPEN_TOLERATE, qvt::VHD_OPEN_ALONE}) {
    qvt::VhdImage* vhd = nullptr;
    qvt::PathBuffer parentPath;
    const qvt::DiskResult r = qvt::VhdImageOpen(&vhd, path, true, mode, &parentPath);
    if (r != qvt::DISK_OK) {
      QVT_FUZZ_CHECK(vhd == nullptr);
      continue;
    }
    QVT_FUZZ_CHECK(vhd != nullptr);
    qvt::ImageHandle image{qvt::IMAGE_VHD, vhd};
    qvt::fuzz::ProbeImage(&image);
    qvt::ImageClose(&image);
  }
  return 0;
}
