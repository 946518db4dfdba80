// Suspend-file containers for tests: a header, a group table and the
// groups' data, with a "Snapshot" group whose "cfgFile" block holds a given
// configuration text.
#ifndef QVT_TESTS_VMWARE_VMSSBUILDER_H
#define QVT_TESTS_VMWARE_VMSSBUILDER_H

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

}  // namespace qvt::test

#endif
