#include "NtfsVolumeState.h"

#include <cstring>

#include "ByteOrder.h"
#include "NtfsLayout.h"
#include "NtfsRecord.h"

namespace qvt {
namespace {

using namespace ntfs;

constexpr std::uint32_t kMaxSystemPage = 65536;
constexpr std::uint32_t kDefaultSystemPage = 4096;  // where Windows puts the second page

bool IsRestartPage(const std::uint8_t* page) {
  return std::memcmp(page, "RSTR", 4) == 0 || std::memcmp(page, "CHKD", 4) == 0;
}

bool IsReset(const std::uint8_t* page) {
  for (std::uint32_t i = 0; i < kNtfsRestartReadSize; ++i) {
    if (page[i] != 0xFF) return false;
  }
  return true;
}

// The restart area of a restart page, when it lies in the bytes read.
const std::uint8_t* RestartArea(const std::uint8_t* page) {
  if (page == nullptr || !IsRestartPage(page)) return nullptr;
  const std::uint32_t at = ReadLE16(page + kRestartAreaOffset);
  if (at < kRestartAreaOffset + 2 || at > kNtfsRestartReadSize - 2 - kAreaSize) return nullptr;
  return page + at;
}

}  // namespace

DiskResult CheckNtfsVolumeFlags(const std::uint8_t* record, std::uint32_t size) {
  const std::uint8_t* value = nullptr;
  std::uint32_t length = 0;
  const DiskResult r = FindNtfsResidentValue(record, size, kTypeVolumeInformation, &value, &length);
  if (r != DISK_OK) return r;
  if (length < kVolumeInfoSize) return DISK_E_FS_BITMAP;
  const std::uint16_t flags = ReadLE16(value + kVolumeInfoFlags);
  return (flags & (kVolumeDirty | kVolumeMountedOnNt4 | kVolumeChkdskUnderway)) != 0 ? DISK_E_FS_BITMAP : DISK_OK;
}

std::uint32_t NtfsSecondRestartPage(const std::uint8_t* first) {
  if (!IsRestartPage(first)) return kDefaultSystemPage;
  const std::uint32_t page = ReadLE32(first + kRestartSystemPageSize);
  if (page < kNtfsRestartReadSize || page > kMaxSystemPage || (page & (page - 1)) != 0) return 0;
  return page;
}

DiskResult CheckNtfsRestartPages(const std::uint8_t* first, const std::uint8_t* second) {
  // ntfs-3g and mkntfs leave the log filled with 0xFF; Windows starts a new
  // one from it. A first page lost that way leaves the second to decide.
  if (IsReset(first)) {
    if (second == nullptr || IsReset(second)) return DISK_OK;
    first = second;
    second = nullptr;
  }
  const std::uint8_t* area = RestartArea(first);
  if (area == nullptr) return DISK_E_FS_BITMAP;
  // Windows writes the two restart areas in turn: the newer one counts.
  const std::uint8_t* other = RestartArea(second);
  if (other != nullptr && ReadLE64(other + kAreaCurrentLsn) > ReadLE64(area + kAreaCurrentLsn)) area = other;
  const bool noClient = ReadLE16(area + kAreaClientInUse) == kNoClient;
  const bool clean = (ReadLE16(area + kAreaFlags) & kAreaVolumeClean) != 0;
  return noClient || clean ? DISK_OK : DISK_E_FS_BITMAP;
}

}  // namespace qvt
