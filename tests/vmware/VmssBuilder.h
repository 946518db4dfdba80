// Suspend-file containers for tests: a header, a group table and the
// groups' data, with a "Snapshot" group whose "cfgFile" block holds a given
// configuration text and an "MKSVMX" group that may hold a screenshot.
// Portable: usable by native tests and by tests built for Windows alike.
#ifndef QVT_TESTS_VMWARE_VMSSBUILDER_H
#define QVT_TESTS_VMWARE_VMSSBUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvt::test {

struct VmssGroup {
  std::string name;                 // up to 63 bytes
  std::vector<std::uint8_t> data;   // the group's data as stored
};

// A container of the groups in order, each group's data placed after the
// table one after another.
std::vector<std::uint8_t> BuildVmss(const std::vector<VmssGroup>& groups);

// The data of a "Snapshot" group: the "cfgFile" block head with a data
// size of `blockSize`, then `text` and zero bytes up to that size (text
// longer than the block is cut), then `tail` (other items of the group).
std::vector<std::uint8_t> SnapshotGroupData(const std::string& text, std::uint32_t blockSize,
                                            const std::vector<std::uint8_t>& tail = {});

// A whole suspend file: a "Checkpoint" group with a small item, the
// "Snapshot" group with `text` in a block of `blockSize` bytes, and an
// "MKSVMX" group without a screenshot.
std::vector<std::uint8_t> SimpleVmss(const std::string& text, std::uint32_t blockSize = 4096);

// The data of an "MKSVMX" group as VMware writes it: the screenshot count
// (u32 at kScreenshotCountAt), the "imageData" block head whose length
// field (u64 at kScreenshotLengthAt) holds `png`'s size and ends at byte
// 62, one zero byte, and the stream from byte kScreenshotDataAt.
constexpr std::size_t kScreenshotCountAt = 31;
constexpr std::size_t kScreenshotLengthAt = 54;
constexpr std::size_t kScreenshotDataAt = 64;
std::vector<std::uint8_t> ScreenshotGroupData(const std::vector<std::uint8_t>& png,
                                              std::uint32_t count = 1);

// A whole suspend file of a machine suspended with `png` on its screen:
// "Checkpoint", "Snapshot" (a small configuration) and "MKSVMX".
std::vector<std::uint8_t> ScreenshotVmss(const std::vector<std::uint8_t>& png);

}  // namespace qvt::test

#endif
