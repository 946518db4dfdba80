#!/usr/bin/env bash
# Seeds of volume discovery: 4 MiB guest disks partitioned by sfdisk (MBR
# with an extended chain of logical volumes) and sgdisk (GPT), with FAT and
# ext2 volumes made by mkfs in some partitions.
# $1: the seed root; writes $1/VolumeDiscovery/.
set -euo pipefail
out="$1/VolumeDiscovery"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
have() { command -v "$1" >/dev/null 2>&1; }

# Puts a volume made by `mkfs` into the disk at sector $2, $3 sectors long.
volume() {
  local disk="$1" first="$2" count="$3"; shift 3
  rm -f vol.img
  truncate -s $((count * 512)) vol.img
  "$@" vol.img >/dev/null 2>&1 || return 0
  dd if=vol.img of="$disk" bs=512 seek="$first" conv=notrunc status=none
}

if have sfdisk; then
  truncate -s 4M mbr.img
  printf '%s\n' 'label: dos' 'start=64, size=1984, type=6' 'start=2048, size=6080, type=5' \
    'start=2112, size=1984, type=83' 'start=4160, size=1984, type=7' | sfdisk -q mbr.img
  have mkfs.fat && volume mbr.img 64 1984 mkfs.fat
  have mke2fs && volume mbr.img 2112 1984 mke2fs -q -F -t ext2 -b 1024
  cp mbr.img "$out/mbr-extended.img"
else
  echo "VolumeDiscovery seeds: sfdisk is missing, MBR disk skipped"
fi
if have sgdisk; then
  truncate -s 4M gpt.img
  sgdisk -q -a 8 -n 1:64:2047 -t 1:0700 -n 2:2048:4095 -t 2:8300 -n 3:4096:6000 -t 3:8e00 gpt.img >/dev/null
  have mkfs.fat && volume gpt.img 64 1984 mkfs.fat
  have mke2fs && volume gpt.img 2048 2048 mke2fs -q -F -t ext4 -b 1024
  cp gpt.img "$out/gpt.img"
else
  echo "VolumeDiscovery seeds: sgdisk is missing, GPT disk skipped"
fi
echo "VolumeDiscovery seeds: $(ls "$out" | wc -l) in $out"
