/*
 * Builds suspend-file byte images for tests. BuildVmss lays out a header, then one fixed-size
 * table entry per group holding its zero-padded name, data offset and data size, then every
 * group's data back to back. The group-data helpers write tagged items as a tag byte, a
 * length-prefixed name and a little-endian value. SimpleVmss and ScreenshotVmss combine these into
 * the three groups a whole file carries.
 */
#include "VmssBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "ByteOrder.h"
#include "SuspendFile.h"

namespace qvt::test {

namespace {

// Each append helper goes through a small stack buffer, so the byte order comes from the WriteLE
// function rather than from the host.
void AppendLE16(std::vector<std::uint8_t>* out, std::uint16_t value) {
  std::uint8_t bytes[2];
  WriteLE16(bytes, value);
  out->insert(out->end(), bytes, bytes + 2);
}

void AppendLE32(std::vector<std::uint8_t>* out, std::uint32_t value) {
  std::uint8_t bytes[4];
  WriteLE32(bytes, value);
  out->insert(out->end(), bytes, bytes + 4);
}

void AppendLE64(std::vector<std::uint8_t>* out, std::uint64_t value) {
  std::uint8_t bytes[8];
  WriteLE64(bytes, value);
  out->insert(out->end(), bytes, bytes + 8);
}

// One length byte, then the name's bytes with no terminator, so "cfgFile" takes 8 bytes.
void AppendName(std::vector<std::uint8_t>* out, const std::string& name) {
  out->push_back(static_cast<std::uint8_t>(name.size()));
  out->insert(out->end(), name.begin(), name.end());
}

// A 4-byte item: tag 0x04, name, u32.
std::vector<std::uint8_t> WordItem(const std::string& name, std::uint32_t value) {
  std::vector<std::uint8_t> item{0x04};
  AppendName(&item, name);
  AppendLE32(&item, value);
  return item;
}

}  // namespace

std::vector<std::uint8_t> BuildVmss(const std::vector<VmssGroup>& groups) {
  std::vector<std::uint8_t> file;
  AppendLE32(&file, kVmssMagic);
  AppendLE32(&file, kVmssHeaderWord);
  AppendLE32(&file, static_cast<std::uint32_t>(groups.size()));
  // Data starts after the header and the whole table, so every offset is known before any data is
  // written. With groups of 10 and 20 bytes, the first sits at kVmssHeaderBytes + 2 *
  // kVmssEntryBytes and the second 10 bytes later.
  std::uint64_t dataOffset = kVmssHeaderBytes + std::uint64_t{kVmssEntryBytes} * groups.size();
  for (const VmssGroup& group : groups) {
    // Equal length is refused too, so the zero-filled name field always keeps at least one
    // terminating zero.
    if (group.name.size() >= kVmssGroupNameBytes) throw std::invalid_argument("group name too long");
    std::vector<std::uint8_t> name(kVmssGroupNameBytes, 0);
    std::copy(group.name.begin(), group.name.end(), name.begin());
    file.insert(file.end(), name.begin(), name.end());
    AppendLE64(&file, dataOffset);
    AppendLE64(&file, group.data.size());
    dataOffset += group.data.size();
  }
  // Data goes in table order, which is the order the running offsets above assumed.
  for (const VmssGroup& group : groups) file.insert(file.end(), group.data.begin(), group.data.end());
  return file;
}

std::vector<std::uint8_t> SnapshotGroupData(const std::string& text, std::uint32_t blockSize,
                                            const std::vector<std::uint8_t>& tail) {
  std::vector<std::uint8_t> data{0x3F};
  AppendName(&data, "cfgFile");
  // The field the program skips holds the item's size with its u16.
  AppendLE64(&data, std::uint64_t{blockSize} + 2);
  AppendLE64(&data, blockSize);
  AppendLE16(&data, 0);
  // Text is cut to the block or padded with zeros, so the block always holds exactly blockSize
  // bytes: "abc" in a block of 8 gives those 3 bytes then 5 zeros.
  const std::size_t kept = std::min<std::size_t>(text.size(), blockSize);
  data.insert(data.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
  data.insert(data.end(), blockSize - kept, 0);
  data.insert(data.end(), tail.begin(), tail.end());
  return data;
}

std::vector<std::uint8_t> SimpleVmss(const std::string& text, std::uint32_t blockSize) {
  // Three groups in a fixed order; the Snapshot tail places a numSnapshots item after the cfgFile
  // block.
  return BuildVmss({
      {"Checkpoint", WordItem("checkpoint.vmState", 1)},
      {"Snapshot", SnapshotGroupData(text, blockSize, WordItem("numSnapshots", 0))},
      {"MKSVMX", WordItem("checkpoint.mks.numScreenshots", 0)},
  });
}

std::vector<std::uint8_t> ScreenshotGroupData(const std::vector<std::uint8_t>& png,
                                              std::uint32_t count) {
  // The count item puts 31 bytes before its u32 (tag, length byte and 29 name bytes), which is
  // exactly where kScreenshotCountAt points.
  std::vector<std::uint8_t> data = WordItem("checkpoint.mks.numScreenshots", count);
  data.push_back(0x3F);
  AppendName(&data, "imageData");
  AppendLE64(&data, png.size() + 8);
  AppendLE64(&data, png.size());
  // Tracing on: the count ends at 35, the 0x3F tag and the 10-byte name reach 46, and two u64
  // fields end at 62, so the second starts at kScreenshotLengthAt. The throw catches any drift
  // between this layout and the header's constants.
  if (data.size() != 62) throw std::logic_error("screenshot head layout");
  // Zero padding up to kScreenshotDataAt puts the stream where the tests read it.
  data.resize(kScreenshotDataAt, 0);
  data.insert(data.end(), png.begin(), png.end());
  return data;
}

std::vector<std::uint8_t> ScreenshotVmss(const std::vector<std::uint8_t>& png) {
  return BuildVmss({
      {"Checkpoint", WordItem("checkpoint.vmState", 1)},
      {"Snapshot", SnapshotGroupData("config.version = \"8\"\r\n", 256)},
      {"MKSVMX", ScreenshotGroupData(png)},
  });
}

}  // namespace qvt::test
