// Guest volumes as a user's machine leaves them: made with the filesystem
// tool's defaults, mounted by the kernel and lived in (thousands of small
// files, files grown together, a sparse file, shared extents, snapshots and
// compressed files where the filesystem has them, a large file written and
// deleted), unmounted cleanly and placed in an MBR partition of a raw guest
// disk. Needs root, loop devices and the filesystem's tools; never under
// Windows.
#ifndef QVT_TESTS_FSMAP_LIVEDINVOLUMES_H
#define QVT_TESTS_FSMAP_LIVEDINVOLUMES_H

#include <cstdint>
#include <ostream>
#include <string>

namespace qvt::test {

enum class GuestFs { Ext4, Xfs, Btrfs, Ntfs, Exfat };

// "ext4", "xfs", "btrfs", "ntfs", "exfat" (and back: false for other names).
const char* GuestFsName(GuestFs fs);
bool GuestFsFromName(const std::string& name, GuestFs* fs);
void PrintTo(GuestFs fs, std::ostream* os);

// The smallest volume the filesystem's mkfs accepts with its defaults, in MiB.
std::uint32_t SmallestVolumeMiB(GuestFs fs);

// Why a lived-in volume of `fs` cannot be made on this machine (a missing
// tool, no loop mounts); empty when it can.
std::string LivedInUnavailable(GuestFs fs);

// Sector of the disk where the volume starts.
constexpr std::uint32_t kLivedInVolumeStart = 2048;

struct LivedInDisk {
  std::string volume;     // the volume file
  std::string disk;       // the raw guest disk: MBR, the volume at kLivedInVolumeStart
  std::string checksums;  // "sha256  ./path" lines of every file, taken from the mount
  std::uint32_t volumeSectors = 0;
  std::uint32_t files = 0;
};

// Makes a `mebibytes` MiB volume of `fs` in the folder `folder` (files
// named after `name`), lives in it with the generator seeded by `seed`,
// and places it in a raw disk. An empty string on success, else what failed
// with the tool's output. The volume is never left mounted.
std::string MakeLivedInDisk(GuestFs fs, std::uint32_t mebibytes, std::uint32_t seed, const std::string& folder,
                            const std::string& name, LivedInDisk* out);

// What a user does to get a small copy without help: a copy of the volume
// in which a file of zeros filled the free space and was deleted, placed in
// a raw disk `disk` like the original's. Empty on success.
std::string ZeroFillFreeSpaceCopy(GuestFs fs, const LivedInDisk& lived, const std::string& volume,
                                  const std::string& disk);

// The filesystem's own checker, read-only, on a volume file: its status (0:
// clean) and output.
int CheckGuestVolume(GuestFs fs, const std::string& volume, std::string* output);

// Mounts the volume file read-only without letting the driver write (no
// log replay) and checks every file against the checksum list. Empty when
// every file reads back byte for byte, else the mismatches.
std::string VerifyGuestFiles(GuestFs fs, const std::string& volume, const std::string& checksums);

}  // namespace qvt::test

#endif
