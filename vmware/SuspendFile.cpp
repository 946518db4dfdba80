#include "SuspendFile.h"

#include <cstring>
#include <limits>

#include "ByteOrder.h"
#include "FileSystem.h"

namespace qvt {

namespace {

// Container header.
constexpr std::size_t kMagicAt = 0;
constexpr std::size_t kWordAt = 4;
constexpr std::size_t kCountAt = 8;

// One group table entry.
constexpr std::size_t kEntryNameAt = 0;
constexpr std::size_t kEntryOffsetAt = 64;
constexpr std::size_t kEntrySizeAt = 72;

// The "cfgFile" block head at the start of the "Snapshot" group.
constexpr std::size_t kHeadTagAt = 0;
constexpr std::size_t kHeadNameLengthAt = 1;
constexpr std::size_t kHeadNameAt = 2;
// A u64 at 9 that the program does not read.
constexpr std::size_t kHeadDataSizeAt = 17;
constexpr std::size_t kHeadZeroAt = 25;
static_assert(kHeadZeroAt + 2 == kVmssConfigHeadBytes, "the head ends with its u16");
static_assert(kEntrySizeAt + 8 == kVmssEntryBytes, "offset and size end the entry");

constexpr std::uint8_t kBlockTag = 0x3F;
constexpr char kConfigItemName[] = "cfgFile";
constexpr std::size_t kConfigItemNameLength = sizeof(kConfigItemName) - 1;
static_assert(kHeadNameAt + kConfigItemNameLength + 8 == kHeadDataSizeAt, "head layout");

constexpr char kSnapshotGroup[] = "Snapshot";

constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;

// The group count, or false for a header that is not the container's.
bool ParseHeader(const std::uint8_t* header, std::uint32_t* count) {
  if (ReadLE32(header + kMagicAt) != kVmssMagic) return false;
  if (ReadLE32(header + kWordAt) != kVmssHeaderWord) return false;
  const std::uint32_t groups = ReadLE32(header + kCountAt);
  if (groups >= kVmssGroupLimit) return false;
  *count = groups;
  return true;
}

// The block's data size, or false when the head is not the "cfgFile" head
// the program can rewrite.
bool ParseConfigHead(const std::uint8_t* head, std::uint64_t* dataSize) {
  if (head[kHeadTagAt] != kBlockTag) return false;
  if (head[kHeadNameLengthAt] != kConfigItemNameLength) return false;
  if (std::memcmp(head + kHeadNameAt, kConfigItemName, kConfigItemNameLength) != 0) return false;
  const std::uint64_t size = ReadLE64(head + kHeadDataSizeAt);
  // The limit also bounds the buffer taken for the block below.
  if (size > kVmssConfigLimit) return false;
  if (ReadLE16(head + kHeadZeroAt) != 0) return false;
  *dataSize = size;
  return true;
}

bool ReadOpenConfig(FileHandle file, SuspendConfigBlock* block) {
  std::uint64_t fileSize = 0;
  if (!GetFileSize(file, &fileSize)) return false;

  VmssGroupPlace group;
  if (!FindVmssGroup(file, kSnapshotGroup, &group)) return false;
  // The group's own size is not needed: the block head carries its own.
  const std::uint64_t groupOffset = group.offset;

  // Offsets come from the file: compare by subtraction so that none overflows.
  if (groupOffset > fileSize || fileSize - groupOffset < kVmssConfigHeadBytes) return false;
  std::uint8_t head[kVmssConfigHeadBytes];
  std::uint64_t dataSize = 0;
  if (!ReadAt(file, groupOffset, kVmssConfigHeadBytes, head) || !ParseConfigHead(head, &dataSize)) {
    return false;
  }
  const std::uint64_t dataOffset = groupOffset + kVmssConfigHeadBytes;
  if (fileSize - dataOffset < dataSize) return false;

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(dataSize), 0);
  if (!bytes.empty() &&
      !ReadAt(file, dataOffset, static_cast<std::uint32_t>(bytes.size()), bytes.data())) {
    return false;
  }
  block->bytes = std::move(bytes);
  block->offset = dataOffset;
  return true;
}

bool IsLeadByte(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xEF);
}

bool IsTrailByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0xFC; }

}  // namespace

bool FindVmssGroup(FileHandle file, const char* name, VmssGroupPlace* place) {
  std::uint8_t header[kVmssHeaderBytes];
  std::uint32_t count = 0;
  if (!ReadAt(file, 0, kVmssHeaderBytes, header) || !ParseHeader(header, &count)) return false;

  // Below 128 entries: at most about 10 KiB.
  std::vector<std::uint8_t> table(static_cast<std::size_t>(count) * kVmssEntryBytes);
  if (!table.empty() &&
      !ReadAt(file, kVmssHeaderBytes, static_cast<std::uint32_t>(table.size()), table.data())) {
    return false;
  }
  // The comparison covers the NUL, so "Snapshot2" is not "Snapshot"; a
  // name that fills its 64 bytes without one matches nothing.
  const std::size_t nameBytes = std::strlen(name) + 1;
  if (nameBytes > kVmssGroupNameBytes) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = table.data() + static_cast<std::size_t>(i) * kVmssEntryBytes;
    if (std::memcmp(entry + kEntryNameAt, name, nameBytes) == 0) {
      place->offset = ReadLE64(entry + kEntryOffsetAt);
      place->size = ReadLE64(entry + kEntrySizeAt);
      return true;
    }
  }
  return false;
}

bool ReadSuspendConfig(const std::wstring& path, SuspendConfigBlock* block) {
  FileHandle file = OpenFile(path, true);
  if (!file.IsOpen()) return false;
  const bool read = ReadOpenConfig(file, block);
  CloseFile(&file);
  return read;
}

bool SplitSuspendConfigLines(const std::vector<std::uint8_t>& block,
                             std::vector<std::string>* lines) {
  std::vector<std::string> found;
  const std::size_t size = block.size();
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t byte = block[i];
    if (byte == kNul) break;
    if (IsLeadByte(byte)) {
      // The trail byte, which may look like a lead byte or a backslash, is
      // taken together with its lead.
      if (i + 1 >= size || !IsTrailByte(block[i + 1])) return false;
      i += 2;
      continue;
    }
    if (byte == kCr || byte == kLf) {
      const std::size_t end = (byte == kCr && i + 1 < size && block[i + 1] == kLf) ? i + 2 : i + 1;
      found.emplace_back(reinterpret_cast<const char*>(block.data() + start), end - start);
      start = i = end;
      continue;
    }
    if (byte < 0x20 && byte != kTab) return false;
    ++i;
  }
  // The open line, ended by a NUL or by the block's end.
  if (i > start) found.emplace_back(reinterpret_cast<const char*>(block.data() + start), i - start);
  *lines = std::move(found);
  return true;
}

bool PackSuspendConfigLines(const std::vector<std::string>& lines, std::size_t blockSize,
                            std::vector<std::uint8_t>* block) {
  std::vector<std::uint8_t> packed(blockSize, 0);
  std::size_t copied = 0;
  for (const std::string& line : lines) {
    // Compared by subtraction: copied stays below blockSize.
    if (line.size() >= blockSize - copied) return false;
    std::memcpy(packed.data() + copied, line.data(), line.size());
    copied += line.size();
  }
  *block = std::move(packed);
  return true;
}

bool WriteSuspendConfig(const std::wstring& path, const SuspendConfigBlock& block) {
  if (block.bytes.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  FileHandle file = OpenFile(path, false);
  if (!file.IsOpen()) return false;
  // Compared by subtraction: the offset may come from anywhere. A block past
  // the end would grow the file instead of rewriting it.
  std::uint64_t fileSize = 0;
  const bool fits = GetFileSize(file, &fileSize) && block.offset <= fileSize &&
                    fileSize - block.offset >= block.bytes.size();
  bool written = fits && (block.bytes.empty() ||
                          WriteAt(file, block.offset,
                                  static_cast<std::uint32_t>(block.bytes.size()),
                                  block.bytes.data()));
  written = written && FlushFile(file);
  CloseFile(&file);
  return written;
}

}  // namespace qvt
