// A suspend file (.vmss) as the program reads it: the group table, the
// screenshot in the "MKSVMX" group with its PNG decode, and the "Snapshot"
// group's configuration block, whose lines pack back into the same bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "FuzzTarget.h"
#include "PngPicture.h"
#include "SuspendFile.h"
#include "SuspendScreenshot.h"

QVT_FUZZ_TARGET(SuspendScreenshot) {
  {
    qvt::ScreenshotPlace place;
    if (qvt::LocateScreenshot(data, size, &place)) {
      QVT_FUZZ_CHECK(place.start <= size);
      QVT_FUZZ_CHECK(size - place.start >= place.length);
    }
  }
  qvt::fuzz::FuzzFiles files;
  if (!files.Ok() || !files.Write("machine.vmss", data, size)) return 0;
  const std::wstring& path = files.WindowsPaths().front();

  const std::unique_ptr<qvt::Picture> picture = qvt::ReadScreenshot(path);
  if (picture) {
    QVT_FUZZ_CHECK(picture->width > 0 && picture->height > 0);
    QVT_FUZZ_CHECK(static_cast<std::uint32_t>(picture->width) <= qvt::kPngSideLimit);
    QVT_FUZZ_CHECK(static_cast<std::uint32_t>(picture->height) <= qvt::kPngSideLimit);
    QVT_FUZZ_CHECK(picture->IsWellFormed());
  }

  qvt::SuspendConfigBlock block;
  if (qvt::ReadSuspendConfig(path, &block)) {
    QVT_FUZZ_CHECK(block.bytes.size() <= qvt::kVmssConfigLimit);
    QVT_FUZZ_CHECK(block.offset <= size && size - block.offset >= block.bytes.size());
    std::vector<std::string> lines;
    if (qvt::SplitSuspendConfigLines(block.bytes, &lines)) {
      // The lines pack back into the block as it was up to its first NUL,
      // when a NUL follows the text.
      std::vector<std::uint8_t> packed;
      const auto nul = std::find(block.bytes.begin(), block.bytes.end(), std::uint8_t{0});
      if (nul != block.bytes.end()) {
        QVT_FUZZ_CHECK(qvt::PackSuspendConfigLines(lines, block.bytes.size(), &packed));
        QVT_FUZZ_CHECK(packed.size() == block.bytes.size());
        QVT_FUZZ_CHECK(std::equal(block.bytes.begin(), nul, packed.begin()));
      }
    }
  }
  return 0;
}
