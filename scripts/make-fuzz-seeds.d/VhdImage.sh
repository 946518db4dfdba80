#!/usr/bin/env bash
# Seeds of the VHD target from qemu-img: dynamic and fixed images of a disk
# with data, packed with scripts/fuzz-pack.py.
# $1: the seed root; writes $1/VhdImage/.
set -euo pipefail
out="$1/VhdImage"
pack="$(cd "$(dirname "$0")/.." && pwd)/fuzz-pack.py"
if ! command -v qemu-img >/dev/null 2>&1; then
  echo "VhdImage seeds: qemu-img is missing, skipped"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
/usr/bin/python3 - <<'PY'
data = bytearray(1 << 20)
data[0:4096] = bytes((i * 13) & 255 for i in range(4096))
data[-1024:] = b"Z" * 1024
open("data.raw", "wb").write(data)
PY
qemu-img convert -q -f raw -O vpc -o subformat=dynamic data.raw dynamic.vhd
qemu-img convert -q -f raw -O vpc -o subformat=fixed data.raw fixed.vhd
"$pack" "$out/dynamic.bin" dynamic.vhd
"$pack" "$out/fixed.bin" fixed.vhd
echo "VhdImage seeds: $(ls "$out" | wc -l) in $out"
