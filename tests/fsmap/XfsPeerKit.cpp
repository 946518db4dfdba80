/*
 * Turns xfs_db's answers about an XFS volume file into per-block and per-sector truth to compare
 * against the reader, and seals CRCs over forged headers. FactsOf reads the geometry from
 * superblock 0. FreespView uses that geometry to place freesp's extents and each group's free list
 * on one flat block index. ExpectedXfsMap merges the two results and widens blocks to sectors. A
 * failing xfs_db run only records a non-fatal failure, so parsing goes on over whatever output
 * came back.
 */
#include "XfsPeerKit.h"

#include <gtest/gtest.h>

#include <sstream>

#include "FsmapTestKit.h"
#include "ReaderProbeKit.h"

namespace qvt::test {

XfsFacts FactsOf(const std::string& image) {
  std::string out;
  // Each printed line reads like "agcount = 4" and is parsed as a name, an "=" and a value; a
  // field that is never printed stays 0.
  EXPECT_EQ(Shell("xfs_db -r -c 'sb 0' -c 'print agcount agblocks blocksize' " + ShellQuote(image), &out), 0);
  XfsFacts f;
  std::istringstream lines(out);
  std::string name, eq;
  std::uint64_t value = 0;
  while (lines >> name >> eq >> value) {
    if (name == "agcount") f.agCount = static_cast<std::uint32_t>(value);
    if (name == "agblocks") f.agBlocks = static_cast<std::uint32_t>(value);
    if (name == "blocksize") f.blockSize = static_cast<std::uint32_t>(value);
  }
  return f;
}

std::vector<bool> FreespView(const std::string& image, const XfsFacts& f, std::vector<bool>* freeList) {
  std::string out;
  EXPECT_EQ(Shell("xfs_db -r -c 'freesp -d' " + ShellQuote(image), &out), 0);
  // Blocks are indexed as ag * agBlocks + agBlock, so every group gets agBlocks slots; with
  // agBlocks 16384, block 5 of group 2 is index 32773.
  const std::uint64_t blocks = static_cast<std::uint64_t>(f.agBlocks) * f.agCount;
  std::vector<bool> inUse(blocks, true);
  freeList->assign(blocks, false);
  std::istringstream lines(out);
  std::string line;
  // The extents come first, then a histogram headed "from to extents ...".
  while (std::getline(lines, line) && line.find("from") == std::string::npos) {
    std::istringstream fields(line);
    std::uint64_t ag = 0, start = 0, count = 0;
    // Blank and heading lines lack three leading numbers and are skipped.
    if (!(fields >> ag >> start >> count)) continue;
    // at() throws std::out_of_range if an extent runs past the computed block count.
    for (std::uint64_t k = 0; k < count; ++k) inUse.at(ag * f.agBlocks + start + k) = false;
  }
  for (std::uint32_t ag = 0; ag < f.agCount; ++ag) {
    EXPECT_EQ(Shell("xfs_db -r -c 'agfl " + std::to_string(ag) + "' -c 'print bno' " + ShellQuote(image), &out), 0);
    // Entries follow the first '='; with no '=' the npos + 1 wraps to 0, so the whole output is
    // parsed.
    std::istringstream entries(out.substr(out.find('=') + 1));
    std::string entry;
    while (entries >> entry) {
      const std::string value = entry.substr(entry.find(':') + 1);
      // Empty free-list slots print as "null".
      if (value != "null") freeList->at(ag * f.agBlocks + std::stoull(value)) = true;
    }
  }
  return inUse;
}

std::vector<bool> ExpectedXfsMap(const std::string& image, std::uint32_t sectors) {
  const XfsFacts f = FactsOf(image);
  std::vector<bool> freeList;
  std::vector<bool> inUse = FreespView(image, f, &freeList);
  // Free-list blocks count as in use, because the trees do not list them.
  for (std::size_t b = 0; b < inUse.size(); ++b) inUse[b] = inUse[b] || freeList[b];
  // A 4096-byte block spans 8 sectors.
  return SectorsOfBlocks(inUse, f.blockSize / 512, sectors);
}

void SealXfsCrc(std::uint8_t* p, std::size_t size, std::size_t crcAt) {
  // The CRC field is zeroed first, so the checksum covers it as zero.
  for (std::size_t k = 0; k < 4; ++k) p[crcAt + k] = 0;
  std::uint32_t crc = 0xFFFFFFFFu;
  // Bitwise reflected CRC-32C: start at all ones, then invert at the end.
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82F63B78u : 0u);
  }
  crc = ~crc;
  // The low byte is stored first.
  for (std::size_t k = 0; k < 4; ++k) p[crcAt + k] = static_cast<std::uint8_t>(crc >> (8 * k));
}

}  // namespace qvt::test
