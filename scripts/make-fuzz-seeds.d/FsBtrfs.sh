#!/usr/bin/env bash
# Seeds of the Btrfs reader: 16 MiB volumes (the fuzz inputs' limit; only
# mixed block groups fit in so little) made by mkfs.btrfs --rootdir with a
# few files, one with mkfs's own profiles and one all single.  $1: the seed root;
# writes $1/FsBtrfs/.
set -euo pipefail
root="$(mkdir -p "$1" && cd "$1" && pwd)"
if ! command -v mkfs.btrfs >/dev/null 2>&1; then
  echo "FsBtrfs seeds: mkfs.btrfs is missing, Btrfs skipped"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p tree/docs
printf 'hello\n' > tree/a.txt
head -c 200000 /dev/zero | tr '\0' 'x' > tree/b.dat
printf 'deep\n' > tree/docs/c.txt
mkdir -p "$root/FsBtrfs"
for profile in default single; do
  name="btrfs-mixed-$profile.img"
  options=()
  [ "$profile" = single ] && options=(-m single -d single)
  rm -f "$name"
  truncate -s 16M "$name"
  if mkfs.btrfs -q -f --mixed "${options[@]}" --rootdir tree "$name" >/dev/null 2>&1; then
    cp "$name" "$root/FsBtrfs/$name"
  else
    echo "FsBtrfs seeds: $name not made (mkfs.btrfs failed)"
  fi
done
echo "FsBtrfs seeds: done"
