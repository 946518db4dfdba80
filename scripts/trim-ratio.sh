#!/usr/bin/env bash
# trim-ratio.sh [BUILD_DIR]: how small a trimmed copy is beside what users
# get without QVT. For each filesystem (FS, default "ext4 ntfs exfat xfs
# btrfs") a MIB MiB volume (default 400; XFS at least 300) is made with its
# tool's defaults, lived in through a kernel loop mount and placed in an MBR
# partition of a guest disk; the reference is that volume with its free
# space zero-filled inside the guest and the disk converted by qemu-img to
# a monolithicSparse VMDK, the trimmed copy the one the independent copy
# makes from qemu-img's conversion of the lived-in disk. Both are measured
# in allocated 64 KiB grains, beside qemu-img's conversion of the lived-in
# disk as it is (untrimmed). The work is the test program
# qvt_fsmap_lived_in_tests (tests/fsmap/LivedInTrimTest.cpp, built in
# BUILD_DIR, default build/linux); this script picks its figures into a
# table. Needs root (loop mounts), qemu-img and each filesystem's tools.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$repo/build/linux}")
program="$build/bin/qvt_fsmap_lived_in_tests"
[ -x "$program" ] || { echo "trim-ratio.sh: no $program (build qvt_fsmap_lived_in_tests first)" >&2; exit 2; }

fs_list=${FS:-ext4 ntfs exfat xfs btrfs}
log=$(mktemp "${TMPDIR:-/tmp}/qvt-trim-ratio.XXXXXX")
trap 'rm -f "$log"' EXIT
# A ratio above the test's bound fails the test; the table is wanted anyway.
QVT_LIVED_IN_FS=${fs_list// /,} QVT_LIVED_IN_MIB=${MIB:-400} \
  "$program" --gtest_filter='*CopyIsNoLargerThanTheZeroFilledConversion*' >"$log" 2>&1 || true

printf '%-6s | %-8s | %-26s | %-26s | %-9s | %s\n' fs size "reference (grains, bytes)" "trimmed (grains, bytes)" untrimmed ratio
printf '%s\n' '-------+----------+----------------------------+----------------------------+-----------+------'
# trim-ratio: FS N MiB, reference G grains (B bytes), trimmed G grains (B bytes), untrimmed G grains, ratio R
sed -n 's/^trim-ratio: \([a-z0-9]*\) \([0-9]*\) MiB, reference \([0-9]*\) grains (\([0-9]*\) bytes), trimmed \([0-9]*\) grains (\([0-9]*\) bytes), untrimmed \([0-9]*\) grains, ratio \([0-9.]*\)$/\1 \2 \3 \4 \5 \6 \7 \8/p' "$log" |
  while read -r fs mib rg rb tg tb ug ratio; do
    printf '%-6s | %4s MiB | %6s, %17s | %6s, %17s | %9s | %s\n' "$fs" "$mib" "$rg" "$rb" "$tg" "$tb" "$ug" "$ratio"
  done
# A filesystem that gave no figure: say why (a skip or a failure before the measure).
for fs in $fs_list; do
  if ! grep -q "^trim-ratio: $fs " "$log"; then
    echo "$fs: no figure; the test said:" >&2
    grep -E "Skipped|Failure|making|zero-filling|qemu-img|$fs" "$log" | grep -v '^\[ RUN' | head -5 >&2 || true
  fi
done
