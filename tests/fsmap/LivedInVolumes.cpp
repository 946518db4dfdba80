/*
 * Builds raw guest disks whose single partition holds a real, used filesystem, then offers ways to
 * check, copy and verify them. The kTools table supplies, per filesystem, the mkfs, mount,
 * read-only mount and checker commands that every function builds its shell lines from.
 * MakeLivedInDisk creates and formats the volume file, mounts it through a Mounted guard, lets
 * LiveIn fill it from a seeded generator, records checksums while it is still mounted, unmounts
 * it, and only then has PlaceInDisk copy it into an MBR disk. ZeroFillFreeSpaceCopy and
 * VerifyGuestFiles reuse the same LivedInDisk and checksum list, so they must follow
 * MakeLivedInDisk.
 */
#include "LivedInVolumes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "FsmapTestKit.h"
#include "MountKit.h"

namespace qvt::test {
namespace {

// One row per filesystem. The mkfs and check commands are prefixes that get a space and the quoted
// volume path appended. Null entries in tools are skipped by LivedInUnavailable.
struct FsTools {
  GuestFs fs;
  const char* name;
  std::uint32_t smallestMiB;
  const char* mkfs;           // given the volume file
  const char* mountType;      // mount -t
  const char* readOnly;       // options of a mount that must not write
  const char* check;          // given the volume file
  const char* tools[3];       // what must be on the PATH
  const char* package;
};

// Every tool with its defaults: the volumes a user gets.
const FsTools kTools[] = {
    {GuestFs::Ext4, "ext4", 8, "mkfs.ext4 -q -F", "ext4", "ro,noload", "e2fsck -fn",
     {"mkfs.ext4", "e2fsck", nullptr}, "e2fsprogs"},
    {GuestFs::Xfs, "xfs", 300, "mkfs.xfs -q -f", "xfs", "ro,norecovery", "xfs_repair -n -f",
     {"mkfs.xfs", "xfs_repair", nullptr}, "xfsprogs"},
    {GuestFs::Btrfs, "btrfs", 128, "mkfs.btrfs -q -f", "btrfs", "ro,rescue=nologreplay", "btrfs check --readonly",
     {"mkfs.btrfs", "btrfs", nullptr}, "btrfs-progs"},
    // Quick: a full mkntfs zeroes the whole volume first.
    {GuestFs::Ntfs, "ntfs", 8, "mkntfs -q -F -Q", "ntfs-3g", "ro", "ntfsfix -n",
     {"mkntfs", "ntfsfix", "mount.ntfs-3g"}, "ntfs-3g"},
    {GuestFs::Exfat, "exfat", 8, "mkfs.exfat", "exfat-fuse", "ro", "fsck.exfat -n",
     {"mkfs.exfat", "fsck.exfat", "mount.exfat-fuse"}, "exfatprogs and exfat-fuse"},
};

// Linear search of kTools. A value with no row falls back to the first (ext4) row, so callers
// always get usable strings and never null.
const FsTools& ToolsOf(GuestFs fs) {
  for (const FsTools& t : kTools) {
    if (t.fs == fs) return t;
  }
  return kTools[0];
}

std::string Q(const std::string& text) { return ShellQuote(text); }

// A mount that is undone whatever happens after it.
class Mounted {
 public:
  // Creates the mount point, then runs "mount -t <type> -o loop[,options] <volume> <point>". On()
  // is true only when mount exits with 0, and Output() holds mount's text for error messages.
  Mounted(GuestFs fs, const std::string& volume, const std::string& point, const std::string& options)
      : point_(point) {
    std::filesystem::create_directories(point);
    std::string opts = "loop";
    if (!options.empty()) opts += "," + options;
    status_ = Shell("mount -t " + std::string(ToolsOf(fs).mountType) + " -o " + opts + " " + Q(volume) + " " +
                        Q(point),
                    &output_);
    on_ = status_ == 0;
  }
  // Unmounts on scope exit, so an early return in a caller does not leave the loop mount behind.
  ~Mounted() { Unmount(); }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  bool On() const { return on_; }
  const std::string& Output() const { return output_; }

  // Unmounts; the status (0: done, or nothing was mounted). A busy mount
  // gets a second try, then a lazy unmount so that none is left behind.
  int Unmount() {
    // on_ is cleared before trying, so an explicit Unmount followed by the destructor runs umount
    // only once, even when the first attempt failed.
    if (!on_) return 0;
    on_ = false;
    const std::string p = Q(point_);
    // output_ is overwritten here, so Output() after a failed Unmount shows umount's message
    // rather than mount's.
    const int status = Shell("umount " + p + " || { sleep 1; umount " + p + "; }", &output_);
    // The returned status is that of the two plain umount tries; the lazy unmount only keeps the
    // point from staying busy.
    if (status != 0) Shell("umount -l " + p);
    return status;
  }

 private:
  std::string point_;
  std::string output_;
  int status_ = -1;
  bool on_ = false;
};

// Deterministic contents: random bytes that no compressor shrinks, or text
// of a small vocabulary that compresses several times over.
class Contents {
 public:
  // The same seed yields the same sequence of draws, and so the same files, as long as callers
  // draw in the same order.
  explicit Contents(std::uint32_t seed) : rng_(seed) {}

  // Modulo of a 64-bit draw; n of 0 gives 0 instead of dividing by zero. Between is inclusive on
  // both ends: Between(600, 12 << 10) returns 600 to 12288.
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  std::uint64_t Between(std::uint64_t low, std::uint64_t high) { return low + Below(high - low + 1); }

  // Text is built from the 16 words, whole words at a time, and binary from 8 bytes per draw. Both
  // overshoot size by at most a few bytes, which the reserve covers and the final resize trims.
  // Make(0, ...) returns an empty string without drawing.
  std::string Make(std::size_t size, bool text) {
    static const char* const kWords[] = {"volume ", "sector ", "grain ",  "extent ", "inode ", "journal ",
                                         "block ",  "tree ",   "node ",   "parent ", "child ", "copy\n",
                                         "trim ",   "free ",   "in use ", "map "};
    std::string s;
    s.reserve(size + 16);
    if (text) {
      while (s.size() < size) s += kWords[Below(16)];
    } else {
      while (s.size() < size) {
        const std::uint64_t v = rng_();
        s.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
    }
    s.resize(size);
    return s;
  }

 private:
  std::mt19937_64 rng_;
};

// With create the file is opened for output only, which truncates it. Otherwise it is opened
// read-write, which fails on a missing file, keeps the bytes outside the range, and lets a seek
// past the end leave a hole. Checking fail() after close also catches a write that failed.
bool WriteAt(const std::string& path, std::uint64_t offset, const std::string& bytes, bool create) {
  std::fstream f(path, create ? std::ios::out | std::ios::binary : std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return false;
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  return !f.fail();
}

// Append mode creates the file on first use, so each log is started by its first append. A failed
// open shows up as fail() after close.
bool Append(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  return !f.fail();
}

// Runs a shell step; on failure appends what failed to `log`.
bool Step(const std::string& command, std::string* log) {
  // The command's output is kept only on failure, appended to log after the command itself.
  std::string out;
  if (Shell(command, &out) == 0) return true;
  *log += command + ": " + out;
  return false;
}

// Only these two get reflink copies; cp --reflink=always fails on the others.
bool HasReflink(GuestFs fs) { return fs == GuestFs::Xfs || fs == GuestFs::Btrfs; }

// The life of the volume mounted at `m`.
std::string LiveIn(GuestFs fs, const std::string& m, std::uint32_t seed) {
  // Every draw happens in a fixed order, so the seed fully determines the tree. The caller must
  // have the volume mounted at m. Returns an empty string on success, else the failing command's
  // log or a message.
  Contents gen(seed);
  std::string log;
  const bool btrfs = fs == GuestFs::Btrfs;
  // On Btrfs a third of the small files live in a subvolume, later snapshotted.
  if (btrfs && !Step("btrfs subvolume create " + Q(m + "/home"), &log)) return log;

  // Many small files of varied sizes, some emptied again.
  constexpr int kFolders = 60;
  // 60 folders d0–d59, each with one subfolder n0–n3 chosen by d % 4. On Btrfs d0–d19 (kFolders /
  // 3) sit inside the home subvolume and the rest directly under m.
  constexpr int kSmallFiles = 2400;
  std::vector<std::string> small;
  for (int d = 0; d < kFolders; ++d) {
    const std::string base = (btrfs && d < kFolders / 3 ? m + "/home" : m) + "/d" + std::to_string(d);
    std::filesystem::create_directories(base + "/n" + std::to_string(d % 4));
  }
  // Each file picks a folder at random and lands in its subfolder one time in three. Its index is
  // in the name, so names never collide.
  for (int i = 0; i < kSmallFiles; ++i) {
    const int d = static_cast<int>(gen.Below(kFolders));
    const std::string base = (btrfs && d < kFolders / 3 ? m + "/home" : m) + "/d" + std::to_string(d);
    const std::string folder = gen.Below(3) == 0 ? base + "/n" + std::to_string(d % 4) : base;
    // r of 0–24 gives 0–599 bytes (so empty files occur), 25–74 gives 600 B–12 KiB, 75–94 gives
    // 12–64 KiB, and 95–99 gives 64–256 KiB.
    const std::uint64_t r = gen.Below(100);
    const std::size_t size = static_cast<std::size_t>(
        r < 25 ? gen.Below(600) : r < 75 ? gen.Between(600, 12 << 10) : r < 95 ? gen.Between(12 << 10, 64 << 10)
                                                                           : gen.Between(64 << 10, 256 << 10));
    const bool text = gen.Below(2) == 0;
    const std::string path = folder + "/f" + std::to_string(i) + (text ? ".txt" : ".bin");
    if (!WriteAt(path, 0, gen.Make(size, text), true)) return "cannot write " + path;
    small.push_back(path);
  }
  // Synced first so the files to be deleted had their blocks allocated on the volume before they
  // are freed.
  if (!Step("sync -f " + Q(m), &log)) return log;
  // Removes indexes 3, 10, 17, … 2397: 343 of the 2400 files. Their paths stay in small, hence the
  // exists checks further on.
  for (std::size_t i = 3; i < small.size(); i += 7) std::filesystem::remove(small[i]);

  // Files grown together: appends to three logs in turn, each round
  // written out so that their extents interleave.
  std::filesystem::create_directories(m + "/logs");
  const std::string logs[] = {m + "/logs/a.log", m + "/logs/b.log", m + "/logs/c.log"};
  // 40 rounds of three appends of 4–60 KiB each, text on even rounds and binary on odd ones. The
  // sync after rounds 4, 9, … 39 (eight in all) makes the logs' extents alternate on the volume.
  for (int round = 0; round < 40; ++round) {
    for (const std::string& path : logs) {
      if (!Append(path, gen.Make(static_cast<std::size_t>(gen.Between(4 << 10, 60 << 10)), round % 2 == 0))) {
        return "cannot append to " + path;
      }
    }
    if (round % 5 == 4 && !Step("sync -f " + Q(m), &log)) return log;
  }

  // A sparse file: three islands of data in 32 MiB.
  std::filesystem::create_directories(m + "/vm");
  const std::string sparse = m + "/vm/sparse.img";
  // Only the first write creates the file; the other two need it to exist. The last island starts
  // 123 bytes past 20 MiB, so it is not block-aligned.
  if (!WriteAt(sparse, 0, gen.Make(64 << 10, false), true) ||
      !WriteAt(sparse, 5u << 20, gen.Make(128 << 10, true), false) ||
      !WriteAt(sparse, (20u << 20) + 123, gen.Make(4 << 10, false), false)) {
    return "cannot write " + sparse;
  }
  // Extends the file to 32 MiB with a trailing hole after the last island.
  std::filesystem::resize_file(sparse, 32u << 20);

  // Shared extents: whole clones, then one of them partly rewritten.
  if (HasReflink(fs)) {
    // d40 lies under m itself on every filesystem, since only d0–d19 move into home on Btrfs.
    if (!Step("cp --reflink=always " + Q(logs[0]) + " " + Q(m + "/logs/a.clone") + " && cp -r --reflink=always " +
                  Q(m + "/d40") + " " + Q(m + "/d40-clone"),
              &log)) {
      return log;
    }
    // a.log is at least 40 × 4 KiB = 160 KiB, so the 8 KiB written at 100 KiB falls inside the
    // clone and leaves the rest of it shared.
    if (!WriteAt(m + "/logs/a.clone", 100 << 10, gen.Make(8 << 10, false), false)) return "cannot rewrite a clone";
  }

  if (btrfs) {
    // The snapshot keeps what the subvolume then changes.
    if (!Step("btrfs subvolume snapshot " + Q(m + "/home") + " " + Q(m + "/home-snap"), &log)) return log;
    for (const std::string& path : small) {
      // rfind(prefix, 0) == 0 is a prefix test, so files in the n subfolders of home/d1 and
      // home/d2 are changed too. The snapshot keeps the old versions.
      if (path.rfind(m + "/home/d1/", 0) == 0 && std::filesystem::exists(path)) std::filesystem::remove(path);
      if (path.rfind(m + "/home/d2/", 0) == 0 && std::filesystem::exists(path) &&
          !Append(path, gen.Make(6 << 10, true))) {
        return "cannot append to " + path;
      }
    }
  }

  // A large file written out and deleted: its data stays in the free space.
  const std::string large = m + "/large.bin";
  {
    // One random mebibyte is written 60 times, each copy followed by a one-byte counter: 60 MiB
    // plus 60 bytes. The loop stops as soon as the stream fails.
    const std::string mebibyte = gen.Make(1 << 20, false);
    std::ofstream f(large, std::ios::binary);
    for (int i = 0; i < 60 && f; ++i) {
      f.write(mebibyte.data(), static_cast<std::streamsize>(mebibyte.size()));
      f.put(static_cast<char>(i));  // no two mebibytes alike
    }
    f.close();
    if (f.fail()) return "cannot write " + large;
  }
  // Synced before the delete so the data reaches the volume and is then left behind in its free
  // space.
  if (!Step("sync -f " + Q(m), &log)) return log;
  std::filesystem::remove(large);

  if (btrfs) {
    // Compressed extents for the files written from here on.
    if (!Step("mount -o remount,compress=zstd " + Q(m), &log)) return log;
    std::filesystem::create_directories(m + "/packed");
    for (int i = 0; i < 12; ++i) {
      const std::string path = m + "/packed/p" + std::to_string(i) + ".txt";
      // Twelve files of 256 KiB–1 MiB, all text except p5, which is random bytes despite its name.
      if (!WriteAt(path, 0, gen.Make(static_cast<std::size_t>(gen.Between(256 << 10, 1 << 20)), i != 5), true)) {
        return "cannot write " + path;
      }
    }
  }
  // A final sync so the checksums and unmount that follow see everything on disk.
  if (!Step("sync -f " + Q(m), &log)) return log;
  return std::string();
}

// The raw guest disk holding `volume` in its first partition.
std::string PlaceInDisk(GuestFs fs, const std::string& volume, std::uint32_t volumeSectors, const std::string& disk) {
  // One volume plus 2048 spare sectors on each side. For an 8 MiB volume: (2048 + 16384 + 2048) ×
  // 512 = 10 MiB.
  const std::uint64_t bytes = (std::uint64_t{kLivedInVolumeStart} + volumeSectors + 2048) * 512;
  // MBR type 7 for NTFS and exFAT, 83 (Linux) for the rest.
  const char* type = fs == GuestFs::Ntfs || fs == GuestFs::Exfat ? "7" : "83";
  std::string log;
  // The old disk is removed so that no stale data survives, and truncate makes a sparse file. dd
  // with seek=1 at bs=1M places the volume at byte 1 MiB, which is sector 2048, the start that
  // sfdisk is given. conv=sparse leaves zero blocks as holes, and notrunc keeps the disk's size.
  // Returns the log, which is empty on success.
  Step("rm -f " + Q(disk) + " && truncate -s " + std::to_string(bytes) + " " + Q(disk) + " && dd if=" + Q(volume) +
           " of=" + Q(disk) + " bs=1M seek=1 conv=notrunc,sparse status=none && printf " +
           Q("label: dos\nlabel-id: 0x51564c49\nstart=" + std::to_string(kLivedInVolumeStart) +
             ", size=" + std::to_string(volumeSectors) + ", type=" + type + "\n") +
           " | sfdisk -q " + Q(disk),
       &log);
  return log;
}

}  // namespace

const char* GuestFsName(GuestFs fs) { return ToolsOf(fs).name; }

// Exact match on the table's names; *fs is left untouched when no name matches.
bool GuestFsFromName(const std::string& name, GuestFs* fs) {
  for (const FsTools& t : kTools) {
    if (name == t.name) {
      *fs = t.fs;
      return true;
    }
  }
  return false;
}

// Lets gtest print the parameter by name.
void PrintTo(GuestFs fs, std::ostream* os) { *os << GuestFsName(fs); }

std::uint32_t SmallestVolumeMiB(GuestFs fs) { return ToolsOf(fs).smallestMiB; }

// The filesystem's own tools are checked first so the message can name its package, then the tools
// every filesystem needs, then the loop-mount probe.
std::string LivedInUnavailable(GuestFs fs) {
  const FsTools& t = ToolsOf(fs);
  for (const char* tool : t.tools) {
    if (tool != nullptr && !HaveTool(tool)) return std::string(tool) + " is not installed (package " + t.package + ")";
  }
  for (const char* tool : {"sfdisk", "sha256sum", "dd", "truncate"}) {
    if (!HaveTool(tool)) return std::string(tool) + " is not installed";
  }
  if (!CanLoopMount()) return "loop mounts are not possible here (needs root and loop devices)";
  return std::string();
}

std::string MakeLivedInDisk(GuestFs fs, std::uint32_t mebibytes, std::uint32_t seed, const std::string& folder,
                            const std::string& name, LivedInDisk* out) {
  const FsTools& t = ToolsOf(fs);
  const std::string base = folder + "/" + name;
  out->volume = base + ".vol";
  out->disk = base + ".img";
  out->checksums = base + ".sha256";
  // 2048 sectors of 512 bytes per MiB: 300 MiB gives 614400 sectors.
  out->volumeSectors = mebibytes * 2048;
  std::string log;
  // truncate creates the volume file sparse at its full size, and mkfs runs only if that worked.
  if (!Step("rm -f " + Q(out->volume) + " && truncate -s " + std::to_string(mebibytes) + "M " + Q(out->volume) + " && " +
                t.mkfs + " " + Q(out->volume),
            &log)) {
    return log;
  }
  {
    // The inner scope makes the mount end before PlaceInDisk copies the volume file.
    Mounted mounted(fs, out->volume, base + ".mnt", "");
    if (!mounted.On()) return "the kernel did not mount the new " + std::string(t.name) + " volume: " + mounted.Output();
    log = LiveIn(fs, base + ".mnt", seed);
    // Checksums are taken only after LiveIn succeeded. find runs from the mount point so every
    // path starts with "./", and LC_ALL=C sorting gives a byte-ordered list that does not depend
    // on locale.
    if (log.empty() &&
        !Step("cd " + Q(base + ".mnt") + " && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum > " +
                  Q(out->checksums),
              &log)) {
      log = "checksums: " + log;
    }
    // Unmounted explicitly to learn the status; an umount failure is reported only when nothing
    // else had failed.
    if (mounted.Unmount() != 0 && log.empty()) log = "umount: " + mounted.Output();
  }
  if (!log.empty()) return log;
  std::ifstream list(out->checksums);
  // One checksum line per file, so counting newlines gives the file count.
  out->files = static_cast<std::uint32_t>(
      std::count(std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>(), '\n'));
  return PlaceInDisk(fs, out->volume, out->volumeSectors, out->disk);
}

std::string ZeroFillFreeSpaceCopy(GuestFs fs, const LivedInDisk& lived, const std::string& volume,
                                  const std::string& disk) {
  std::string log;
  // --sparse=always keeps the copy's holes as holes.
  if (!Step("cp --sparse=always " + Q(lived.volume) + " " + Q(volume), &log)) return log;
  {
    Mounted mounted(fs, volume, volume + ".mnt", "");
    if (!mounted.On()) return "mount: " + mounted.Output();
    const std::string m = Q(volume + ".mnt");
    // dd stops when the volume is full: its failure is the expected end.
    Shell("dd if=/dev/zero of=" + m + "/zero.fill bs=1M status=none");
    // The sync before the rm lets the zeros reach the volume; the sync after writes out the
    // deletion.
    if (!Step("sync -f " + m + " && rm " + m + "/zero.fill && sync -f " + m, &log)) return log;
    if (mounted.Unmount() != 0) return "umount: " + mounted.Output();
  }
  // Placed with the original's sector count so both disks have the same layout.
  return PlaceInDisk(fs, volume, lived.volumeSectors, disk);
}

int CheckGuestVolume(GuestFs fs, const std::string& volume, std::string* output) {
  // The checker's exit status, with the quoted volume appended to the table's command.
  return Shell(std::string(ToolsOf(fs).check) + " " + Q(volume), output);
}

std::string VerifyGuestFiles(GuestFs fs, const std::string& volume, const std::string& checksums) {
  // Uses the table's options that keep the driver from replaying a log or otherwise writing.
  Mounted mounted(fs, volume, volume + ".mnt", ToolsOf(fs).readOnly);
  if (!mounted.On()) return "the copy's volume does not mount read-only: " + mounted.Output();
  std::string out;
  // Run from the mount point so the "./" paths in the list resolve. --quiet prints only
  // mismatches, and --strict fails on malformed lines.
  const int status = Shell("cd " + Q(volume + ".mnt") + " && sha256sum --quiet --strict -c " + Q(checksums), &out);
  // An unmount failure is reported ahead of any checksum result.
  if (mounted.Unmount() != 0) return "umount: " + mounted.Output();
  return status == 0 ? std::string() : "files that differ or are missing:\n" + out;
}

}  // namespace qvt::test
