#!/usr/bin/env bash
# bench-fs-map.sh [BUILD_DIR]: times the allocation map of a 64 GiB guest
# volume of each filesystem in FS (default "ext4 xfs btrfs"). For each, a
# sparse 64 GiB raw disk gets one MBR partition (type 0x83 from sector
# 2048), the partition a loop device, mkfs with the tool's defaults and a
# mount; the volume is populated as a system disk's metadata looks (40,000
# files of 300 bytes to 60 KiB in 250 folders; eight 32 MiB logs grown
# together in 64 KiB steps, each step synced; 1.5 GiB of 1 MiB
# fallocate'd files of which every other one is deleted, then 4 GiB of
# large fallocate'd files laid over the holes) and unmounted. The disk is
# given a ".ndi" side file, and bench/FsMapBench.cpp (compiled here against
# BUILD_DIR's libraries, default build/linux) builds the map RUNS times
# (default 5). Prints each filesystem's milliseconds (min/median/max).
# Not a test; CI does not run it. Needs root (loop devices), python3,
# sfdisk, the filesystems' mkfs tools, a C++17 compiler and a filesystem
# that keeps sparse files.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$repo/build/linux}")
fs_list=${FS:-ext4 xfs btrfs}
runs=${RUNS:-5}
for lib in fsmap/libqvt_fsmap.a engine/libqvt_engine.a platform/libqvt_platform.a; do
  [ -f "$build/$lib" ] || { echo "bench-fs-map.sh: no $build/$lib (build qvt_fsmap first)" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "bench-fs-map.sh: needs root for loop devices" >&2; exit 2; }
for tool in losetup sfdisk python3 mount umount; do
  command -v "$tool" >/dev/null || { echo "bench-fs-map.sh: needs $tool" >&2; exit 2; }
done
for fs in $fs_list; do
  case $fs in
    ext4) tool=mkfs.ext4 ;;
    xfs) tool=mkfs.xfs ;;
    btrfs) tool=mkfs.btrfs ;;
    *) echo "bench-fs-map.sh: unknown filesystem $fs (ext4, xfs, btrfs)" >&2; exit 2 ;;
  esac
  command -v "$tool" >/dev/null || { echo "bench-fs-map.sh: needs $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-bench.XXXXXX")
mnt="$work/mnt"
loop=""
cleanup() {
  if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" || umount -l "$mnt"; fi
  if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$mnt"
c++ -std=c++17 -O2 -I"$repo/fsmap" -I"$repo/engine" -I"$repo/engine/vmdk" -I"$repo/platform" "$repo/bench/FsMapBench.cpp" \
  "$build/fsmap/libqvt_fsmap.a" "$build/engine/libqvt_engine.a" "$build/platform/libqvt_platform.a" \
  -lz -o "$work/fs-map-bench"

sectors=$((64 * 1024 * 1024 * 2))
volume=$((sectors - 2048 - 2048))
summary=""
for fs in $fs_list; do
  rm -f "$work/disk.img"
  truncate -s 64G "$work/disk.img"
  printf 'label: dos\nstart=2048, size=%d, type=83\n' "$volume" | sfdisk -q "$work/disk.img"
  echo "NDI 0 $sectors 16 63 512" > "$work/disk.ndi"
  loop=$(losetup --find --show --offset $((2048 * 512)) --sizelimit $((volume * 512)) "$work/disk.img")
  case $fs in
    ext4) mkfs.ext4 -q -F "$loop" ;;
    xfs) mkfs.xfs -q -f "$loop" ;;
    btrfs) mkfs.btrfs -q -f "$loop" >/dev/null ;;
  esac
  mount "$loop" "$mnt"
  started=$(date +%s)
  python3 - "$mnt" <<'PY'
import os, sys
m = sys.argv[1]
for d in range(250):
    folder = f"{m}/d{d}"
    os.mkdir(folder)
    for f in range(160):
        with open(f"{folder}/f{f}", "wb") as out:
            # Sizes from a few hundred bytes (inline where the filesystem
            # keeps them so) to 60 KiB: most files get an extent of their own.
            out.write(bytes([65 + d % 26]) * (300 + (d * 160 + f) * 7919 % 61000))
# Logs grown together: each extent interleaved with the others'.
os.mkdir(f"{m}/logs")
logs = [open(f"{m}/logs/log{i}", "wb") for i in range(8)]
for round in range(512):
    for i, log in enumerate(logs):
        log.write(bytes([48 + i]) * 65536)
        log.flush()
        os.fsync(log.fileno())
for log in logs:
    log.close()
def preallocate(path, size):
    fd = os.open(path, os.O_CREAT | os.O_WRONLY, 0o644)
    try:
        os.posix_fallocate(fd, 0, size)
    finally:
        os.close(fd)
os.mkdir(f"{m}/pre")
for i in range(1536):
    preallocate(f"{m}/pre/p{i}", 1 << 20)
os.sync()
for i in range(0, 1536, 2):
    os.unlink(f"{m}/pre/p{i}")
os.sync()
for i in range(4):
    preallocate(f"{m}/pre/large{i}", 1 << 30)
PY
  sync
  umount "$mnt"
  losetup -d "$loop"
  loop=""
  echo "$fs: populated in $(($(date +%s) - started)) s"
  out=$("$work/fs-map-bench" "$work/disk.img" "$runs")
  echo "$out" | sed 's/^/  /'
  if echo "$out" | grep -q '(unrecognised)'; then
    echo "  (no reader took the $fs volume: the time is that of a refusal, the volume kept whole)"
  fi
  summary+="$fs $(echo "$out" | sed -n 's/^build ms: min \([0-9.]*\) median \([0-9.]*\) max \([0-9.]*\)$/\1 \2 \3/p')"$'\n'
done
printf '\n%-6s | %10s | %10s | %10s   (map of a 64 GiB volume, %s runs)\n' fs "min ms" "median ms" "max ms" "$runs"
printf '%s' "$summary" | while read -r fs lo mid hi; do
  printf '%-6s | %10s | %10s | %10s\n' "$fs" "$lo" "$mid" "$hi"
done
