#!/usr/bin/env bash
# Seeds of the sparse VMDK target from qemu-img: single-file sparse and
# stream-optimized disks of 1 MiB with data in a few grains.
# $1: the seed root; writes $1/SparseHeader/.
set -euo pipefail
out="$1/SparseHeader"
if ! command -v qemu-img >/dev/null 2>&1; then
  echo "SparseHeader seeds: qemu-img is missing, skipped"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
/usr/bin/python3 - <<'PY'
data = bytearray(1 << 20)
data[0:3000] = b"abc" * 1000
data[700000:700100] = bytes(range(100))
open("data.raw", "wb").write(data)
PY
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicSparse data.raw "$out/monolithic-sparse.vmdk"
qemu-img convert -q -f raw -O vmdk -o subformat=streamOptimized data.raw "$out/stream-optimized.vmdk"
echo "SparseHeader seeds: $(ls "$out" | wc -l) in $out"
