#!/usr/bin/env bash
# Seeds of the image opener from qemu-img: a 1 MiB disk with data in every
# VMDK layout qemu-img writes (monolithic sparse, stream-optimized, split
# sparse, flat) and as a dynamic VHD, and a VMDK chain of three; split and
# chained disks packed with scripts/fuzz-pack.py (first file = the one
# opened).  $1: the seed root; writes $1/ImageOpen/.
set -euo pipefail
out="$1/ImageOpen"
pack="$(cd "$(dirname "$0")/.." && pwd)/fuzz-pack.py"
if ! command -v qemu-img >/dev/null 2>&1; then
  echo "ImageOpen seeds: qemu-img is missing, skipped"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
/usr/bin/python3 - <<'PY'
data = bytearray(1 << 20)
for i in range(4096):
    data[i] = (i * 7) & 255
data[600000:601000] = b"Q" * 1000
data[-512:] = b"E" * 512
open("data.raw", "wb").write(data)
open("small.raw", "wb").write(data[:65536])
PY
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicSparse data.raw sparse.vmdk
qemu-img convert -q -f raw -O vmdk -o subformat=streamOptimized data.raw stream.vmdk
qemu-img convert -q -f raw -O vmdk -o subformat=twoGbMaxExtentSparse data.raw split.vmdk
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicFlat small.raw flat.vmdk
qemu-img convert -q -f raw -O vpc -o subformat=dynamic data.raw dynamic.vhd
qemu-img create -q -f vmdk -b sparse.vmdk -F vmdk child.vmdk
qemu-img create -q -f vmdk -b child.vmdk -F vmdk grandchild.vmdk
"$pack" "$out/monolithic-sparse.bin" sparse.vmdk
"$pack" "$out/stream-optimized.bin" stream.vmdk
"$pack" "$out/split-sparse.bin" split.vmdk split-s001.vmdk
"$pack" "$out/monolithic-flat.bin" flat.vmdk flat-flat.vmdk
"$pack" "$out/dynamic-vhd.bin" dynamic.vhd
"$pack" "$out/vmdk-chain.bin" grandchild.vmdk child.vmdk sparse.vmdk
echo "ImageOpen seeds: $(ls "$out" | wc -l) in $out"
