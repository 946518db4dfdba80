#!/usr/bin/env bash
# Makes the fuzz seeds that come from peer tools (qemu-img, mkfs, sfdisk...)
# into build/<preset>/fuzz-seeds/<Target>/: runs every
# scripts/make-fuzz-seeds.d/*.sh with that folder as its argument. Each
# maker skips, with a message, what its tools are missing for. The replay
# test and scripts/fuzz.sh take the seeds from there.
#   scripts/make-fuzz-seeds.sh [PRESET]     (default: linux)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${1:-linux}"
out="$root/build/$preset/fuzz-seeds"
mkdir -p "$out"

shopt -s nullglob
makers=("$root"/scripts/make-fuzz-seeds.d/*.sh)
if [ ${#makers[@]} -eq 0 ]; then
  echo "make-fuzz-seeds: no seed makers in scripts/make-fuzz-seeds.d"
  exit 0
fi
failed=0
for maker in "${makers[@]}"; do
  echo "make-fuzz-seeds: $(basename "$maker")"
  if ! bash "$maker" "$out"; then
    echo "make-fuzz-seeds: $(basename "$maker") failed" >&2
    failed=1
  fi
done
echo "make-fuzz-seeds: seeds in $out"
exit $failed
