#include "SuspendScreenshot.h"

#include <cstring>
#include <new>
#include <vector>

#include "ByteOrder.h"
#include "FileSystem.h"
#include "PngPicture.h"
#include "SuspendFile.h"

namespace qvt {
namespace {

constexpr char kScreenshotGroup[] = "MKSVMX";

constexpr std::uint8_t kWordTag = 0x04;
constexpr std::uint8_t kBlockTag = 0x3F;
constexpr char kCountName[] = "checkpoint.mks.numScreenshots";
constexpr char kImageName[] = "imageData";
constexpr std::size_t kStreamAlignment = 16;

// Reads the group's items front to back; every read first checks that the
// bytes are there.
class ItemCursor {
 public:
  ItemCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return size_ - position_; }

  bool Byte(std::uint8_t expected) {
    if (Remaining() < 1 || data_[position_] != expected) return false;
    ++position_;
    return true;
  }
  // The name's length byte, then the name itself (no NUL stored).
  bool Name(const char* name, std::size_t length) {
    if (!Byte(static_cast<std::uint8_t>(length))) return false;
    if (Remaining() < length || std::memcmp(data_ + position_, name, length) != 0) return false;
    position_ += length;
    return true;
  }
  bool Word(std::uint32_t* value) {
    if (Remaining() < 4) return false;
    *value = ReadLE32(data_ + position_);
    position_ += 4;
    return true;
  }
  bool Quad(std::uint64_t* value) {
    if (Remaining() < 8) return false;
    *value = ReadLE64(data_ + position_);
    position_ += 8;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

bool ReadGroup(FileHandle file, std::vector<std::uint8_t>* data) {
  VmssGroupPlace group;
  if (!FindVmssGroup(file, kScreenshotGroup, &group)) return false;
  // The size comes from the file: bounded before anything is taken.
  if (group.size == 0 || group.size > kScreenshotGroupLimit) return false;
  std::uint64_t fileSize = 0;
  if (!GetFileSize(file, &fileSize)) return false;
  if (group.offset > fileSize || fileSize - group.offset < group.size) return false;
  data->resize(static_cast<std::size_t>(group.size));
  return ReadAt(file, group.offset, static_cast<std::uint32_t>(group.size), data->data());
}

}  // namespace

bool LocateScreenshot(const std::uint8_t* group, std::size_t size, ScreenshotPlace* place) {
  ItemCursor items(group, size);
  std::uint32_t count = 0;
  if (!items.Byte(kWordTag) || !items.Name(kCountName, sizeof(kCountName) - 1) ||
      !items.Word(&count) || count == 0) {
    return false;
  }
  std::uint64_t notRead = 0, length = 0;
  if (!items.Byte(kBlockTag) || !items.Name(kImageName, sizeof(kImageName) - 1) ||
      !items.Quad(&notRead) || !items.Quad(&length)) {
    return false;
  }
  const std::size_t end = items.Position();
  const std::size_t start = (end + kStreamAlignment - 1) / kStreamAlignment * kStreamAlignment;
  // Only the low half of the length counts.
  const std::uint32_t streamLength = static_cast<std::uint32_t>(length);
  if (start > size || size - start < streamLength) return false;
  place->start = start;
  place->length = streamLength;
  return true;
}

std::unique_ptr<Picture> ReadScreenshot(const std::wstring& suspendPath) {
  FileHandle file = OpenFile(suspendPath, true);
  if (!file.IsOpen()) return nullptr;
  std::vector<std::uint8_t> group;
  bool read = false;
  try {
    read = ReadGroup(file, &group);
  } catch (const std::bad_alloc&) {
    read = false;
  }
  CloseFile(&file);
  ScreenshotPlace place;
  if (!read || !LocateScreenshot(group.data(), group.size(), &place)) return nullptr;
  // The whole rest of the group goes to the decoder, not just `length`
  // bytes: that is all the stream may take.
  return DecodePngToBitmap(group.data() + place.start, group.size() - place.start);
}

}  // namespace qvt
