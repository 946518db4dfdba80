#!/usr/bin/env bash
# Seeds of the filesystem readers, one volume each, made by the mkfs tools
# and filled with a few files where a tool can write them without mounting
# (mcopy for FAT, mke2fs -d for ext): NTFS (2 MiB), exFAT (4 MiB), FAT16
# (8 MiB), ext3 and ext4 with their journals (4 MiB), XFS version 4 and 5
# (16 MiB, the smallest allocation group; mkfs.xfs makes one that small only
# when told it is for a test run), a version 5 one filled from a proto file
# and one whose log is not clean (a forced shutdown where this machine
# loop-mounts, else the unmount record's flag cleared).  $1: the seed root; writes
# $1/FsNtfs/, $1/FsExfat/, $1/FsFat/, $1/FsExt/, $1/FsXfs/.
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
have() { command -v "$1" >/dev/null 2>&1; }
mkdir -p tree/docs
printf 'hello\n' > tree/a.txt
head -c 20000 /dev/zero | tr '\0' 'x' > tree/b.dat
printf 'deep\n' > tree/docs/c.txt

# make NAME TARGET SIZE COMMAND...: runs COMMAND on a fresh image of SIZE.
make() {
  local name="$1" target="$2" size="$3"; shift 3
  rm -f "$name"
  truncate -s "$size" "$name"
  if "$@" "$name" >/dev/null 2>&1; then
    mkdir -p "$root/$target"
    cp "$name" "$root/$target/$name"
  else
    echo "FsReaders seeds: $name not made ($1 failed)"
  fi
}
skip() { echo "FsReaders seeds: $1 is missing, $2 skipped"; }

if have mkfs.ntfs; then make ntfs.img FsNtfs 2M mkfs.ntfs -F -q -s 512; else skip mkfs.ntfs NTFS; fi
if have mkfs.exfat; then make exfat.img FsExfat 4M mkfs.exfat; else skip mkfs.exfat exFAT; fi
if have mkfs.fat; then
  make fat16.img FsFat 8M mkfs.fat -F 16 -s 1
  if have mcopy && [ -f "$root/FsFat/fat16.img" ]; then
    mcopy -i "$root/FsFat/fat16.img" -s tree/a.txt tree/b.dat tree/docs ::/ || true
  fi
else
  skip mkfs.fat FAT
fi
if have mke2fs; then
  make ext3.img FsExt 4M mke2fs -q -F -t ext3 -b 1024 -d tree
  make ext4.img FsExt 4M mke2fs -q -F -t ext4 -b 1024 -d tree
else
  skip mke2fs ext
fi
if have mkfs.xfs; then
  export TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1
  make xfs-v4.img FsXfs 16M mkfs.xfs -q -f -m crc=0 -n ftype=0 -d size=16m
  make xfs-v5.img FsXfs 16M mkfs.xfs -q -f -d size=16m
  printf 'boot\n0 0\nd--755 0 0\na.txt ---644 0 0 %s\nb.dat ---644 0 0 %s\ndocs d--755 0 0\nc.txt ---644 0 0 %s\n$\n$\n' \
    "$work/tree/a.txt" "$work/tree/b.dat" "$work/tree/docs/c.txt" > xfs.proto
  make xfs-v5-files.img FsXfs 16M mkfs.xfs -q -f -d size=16m -p xfs.proto
  make xfs-v5-dirty.img FsXfs 16M mkfs.xfs -q -f -d size=16m -p xfs.proto
  dirty="$root/FsXfs/xfs-v5-dirty.img"
  if [ -f "$dirty" ]; then
    if [ "$(id -u)" = 0 ] && have xfs_io && mkdir mnt && mount -o loop "$dirty" mnt 2>/dev/null; then
      cp -r tree mnt/copy && sync && printf 'late\n' > mnt/late.txt && xfs_io -x -c 'shutdown -f' mnt || true
      umount mnt
    else
      fsb=$(xfs_db -r -c 'sb 0' -c 'print logstart' "$dirty" | cut -d= -f2)
      byte=$(xfs_db -r -c "convert fsb $fsb byte" "$dirty" | sed 's/.*(\([0-9]*\)).*/\1/')
      printf '\000' | dd of="$dirty" bs=1 seek=$((byte + 512 + 9)) conv=notrunc status=none
    fi
  fi
else
  skip mkfs.xfs XFS
fi
echo "FsReaders seeds: done"
