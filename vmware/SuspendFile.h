// The suspend file (.vmss) as far as the program reads and writes it: the
// group table of its container and the copy of the machine's configuration
// that the "Snapshot" group carries in its "cfgFile" block.
#ifndef QVT_VMWARE_SUSPENDFILE_H
#define QVT_VMWARE_SUSPENDFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "FileSystem.h"

namespace qvt {

// Container header: magic, a word that must be 8, and the group count.
constexpr std::uint32_t kVmssMagic = 0xBED2BED2u;
constexpr std::uint32_t kVmssHeaderWord = 8;
constexpr std::uint32_t kVmssGroupLimit = 128;  // the count must stay below it
constexpr std::uint32_t kVmssHeaderBytes = 12;
constexpr std::uint32_t kVmssEntryBytes = 80;   // name (64), offset (u64), size (u64)
constexpr std::uint32_t kVmssGroupNameBytes = 64;
// The "cfgFile" block head at the start of the "Snapshot" group: tag 0x3F,
// name length 7, the name, a u64 not read, the data size (u64), a u16 of 0.
constexpr std::uint32_t kVmssConfigHeadBytes = 27;
constexpr std::uint32_t kVmssConfigLimit = 0x4000;

// Where a group's data lies in the file, as its table entry says; neither
// value is checked against the file.
struct VmssGroupPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Reads the header and the group table of an open suspend file and finds
// the first group named exactly `name` (the comparison covers the NUL).
// False when the header or the table cannot be read, the header is not the
// container's (magic, the word 8, fewer than kVmssGroupLimit groups) or no
// group has that name; `place` is then left as it was.
bool FindVmssGroup(FileHandle file, const char* name, VmssGroupPlace* place);

// The configuration block of a suspend file: its bytes (data-size long) and
// the file offset they came from. A block that runs past the file's end is
// refused when read, so that writing it back never grows the file.
struct SuspendConfigBlock {
  std::vector<std::uint8_t> bytes;
  std::uint64_t offset = 0;
};

// Reads the block of the first group named exactly "Snapshot". False when
// the file cannot be opened or read, the header or the group table is not
// valid, there is no such group, or the block head is not the "cfgFile" head
// with a size of at most kVmssConfigLimit and a final u16 of 0; `block` is
// then left as it was.
bool ReadSuspendConfig(const std::wstring& path, SuspendConfigBlock* block);

// Splits the block's text (ANSI, Shift_JIS-aware) into lines that keep their
// terminators (CR LF, CR or LF); the text ends at the first NUL or at the
// block's end. A byte below 0x20 other than TAB, CR, LF and NUL, a lead byte
// whose trail is outside 0x40..0xFC, or a two-byte character cut by the
// block's end fails the split, leaving `lines` as it was. A last line that
// runs up to the block's end without terminator is kept as it is.
bool SplitSuspendConfigLines(const std::vector<std::uint8_t>& block,
                             std::vector<std::string>* lines);

// The lines copied one after another from the start of a zero-filled block
// of `blockSize` bytes. False (and `block` left as it was) when they would
// reach or pass the block's end: at least one NUL must follow the text.
bool PackSuspendConfigLines(const std::vector<std::string>& lines, std::size_t blockSize,
                            std::vector<std::uint8_t>* block);

// Writes `bytes` at `offset` of an existing file opened for reading and
// writing, and flushes it. False when it cannot be opened, its size cannot
// be read, the bytes would run past its end (the file is never extended) or
// they cannot be written.
bool WriteSuspendConfig(const std::wstring& path, const SuspendConfigBlock& block);

}  // namespace qvt

#endif
