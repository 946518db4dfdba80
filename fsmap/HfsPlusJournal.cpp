#include "HfsPlusJournal.h"

#include "ByteOrder.h"
#include "HfsPlusLayout.h"

namespace qvt {
namespace {

std::uint64_t VolumeBytes(const HfsVolume& v) { return static_cast<std::uint64_t>(v.totalBlocks) * v.blockSize; }

// The journal header at volume byte `at`: whether it holds transactions
// not yet written to their places (start and end differ). A header in
// neither byte order is not one this reader can vouch for.
DiskResult CheckJournalHeader(const HfsVolume& v, std::uint64_t at) {
  using namespace hfsjournal;
  if (at > VolumeBytes(v) || VolumeBytes(v) - at < kHeaderSize) return DISK_E_FS_BITMAP;
  std::uint8_t h[kHeaderSize];
  const DiskResult r = ImageRead(v.image, v.offset + at, sizeof h, h);
  if (r != DISK_OK) return r;
  std::uint64_t start = 0, end = 0;
  if (ReadBE32(h + kHeaderMagic) == kMagic && ReadBE32(h + kHeaderEndian) == kEndian) {
    start = ReadBE64(h + kHeaderStart);
    end = ReadBE64(h + kHeaderEnd);
  } else if (ReadLE32(h + kHeaderMagic) == kMagic && ReadLE32(h + kHeaderEndian) == kEndian) {
    start = ReadLE64(h + kHeaderStart);
    end = ReadLE64(h + kHeaderEnd);
  } else {
    return DISK_E_FS_BITMAP;
  }
  return start == end ? DISK_OK : DISK_E_FS_BITMAP;
}

// A journaled volume's allocation file may lag behind transactions its
// journal still holds.
DiskResult CheckJournal(const HfsVolume& v, const std::uint8_t* vh) {
  using namespace hfsjournal;
  const std::uint32_t block = ReadBE32(vh + hfsvh::kJournalInfoBlock);
  if (block >= v.totalBlocks || v.blockSize < kInfoSize) return DISK_E_FS_BITMAP;
  std::uint8_t info[kInfoSize];
  const DiskResult r = ImageRead(v.image, v.offset + static_cast<std::uint64_t>(block) * v.blockSize, sizeof info, info);
  if (r != DISK_OK) return r;
  const std::uint32_t flags = ReadBE32(info + kInfoFlags);
  if ((flags & kOnOtherDevice) != 0 || (flags & kInFilesystem) == 0) return DISK_E_FS_BITMAP;
  // A journal waiting to be initialised is discarded at the next mount,
  // never replayed.
  if ((flags & kNeedsInit) != 0) return DISK_OK;
  return CheckJournalHeader(v, ReadBE64(info + kInfoOffset));
}

}  // namespace

DiskResult CheckHfsPlusLeftClean(const HfsVolume& v, const std::uint8_t* vh) {
  const std::uint32_t attributes = ReadBE32(vh + hfsvh::kAttributes);
  // Mac OS clears the unmounted bit while the volume is mounted, and sets
  // the inconsistent bit when it finds damage: either way blocks in use
  // may read as free.
  if ((attributes & hfsvh::kUnmounted) == 0 || (attributes & hfsvh::kInconsistent) != 0) return DISK_E_FS_BITMAP;
  if ((attributes & hfsvh::kJournaled) == 0) return DISK_OK;
  return CheckJournal(v, vh);
}

}  // namespace qvt
