#!/usr/bin/env bash
# make-demo-tree.sh: makes build/mingw/demo/, the tree of machines that
# run.sh opens, and keeps its copy of QVT.exe current. Needs the cross build
# of QVT.exe and qvt_demo_tree.exe.
#
# The folder holds a copy of QVT.exe, its QVT.DAT (whose start list opens
# demo.qvt), demo.qvt, and vm/ with four VMware machines: a base machine
# whose disk holds a small FAT filesystem, and three children made from it
# as QVT makes them (time-stamped names in the parent's folder, delta disks
# written by the program's own disk engine). qvt_demo_tree writes them with
# the program's own code; this script makes the base disk and checks the
# disk chains with qemu-img.
#
# The tree is made again only when it is missing or when its makers (this
# script, tools/demotree) changed. It is written beside the old one in
# build/mingw/demo/.staging and moved in place only when it checks out; the
# old tree goes only when every file in the folder is one this script made
# (.demo-made lists them): a file of anyone else's stops the script.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

demo=build/mingw/demo
staging=$demo/.staging
manifest=$demo/.demo-made
prefix=build/mingw/wine-prefix
tool=build/mingw/bin/qvt_demo_tree.exe
qvt=build/mingw/bin/QVT.exe

fail() { echo "make-demo-tree: $*" >&2; exit 1; }

for f in "$tool" "$qvt"; do
  [ -f "$f" ] || fail "$f is missing: build the targets QVT and qvt_demo_tree first"
done
for t in qemu-img mkfs.fat mcopy mtype sha256sum; do
  command -v "$t" >/dev/null || fail "$t is not installed (scripts/setup.sh installs it)"
done

# What the tree is made from; a change to any of these makes it again.
inputs=$( { cat "${BASH_SOURCE[0]}"; find tools/demotree -type f | LC_ALL=C sort | xargs cat; } |
          sha256sum | cut -d' ' -f1)

# Keeps the demo's QVT.exe the one just built (QVT writes QVT.DAT, never
# its own executable, so the copy is always this script's). Renamed into
# place, so that a demo QVT still running keeps the file it started from.
refresh_exe() {
  cmp -s "$qvt" "$demo/QVT.exe" && return 0
  cp "$qvt" "$demo/.QVT.exe.new" && mv -f "$demo/.QVT.exe.new" "$demo/QVT.exe"
}

up_to_date() {
  [ -f "$manifest" ] && [ "$(head -n 1 "$manifest")" = "inputs $inputs" ] || return 1
  local f
  while IFS= read -r f; do [ -f "$demo/$f" ] || return 1; done < <(tail -n +2 "$manifest")
}

if up_to_date; then
  refresh_exe
  echo "make-demo-tree: the demo tree in $demo is up to date"
  exit 0
fi

# The files of an earlier tree (as .demo-made lists them), after making sure
# the folder holds nothing else: a file this script did not make stops it
# before anything is written.
old_files=()
if [ -f "$manifest" ]; then mapfile -t old_files < <(tail -n +2 "$manifest"); fi
if [ -d "$demo" ]; then
  unknown=()
  while IFS= read -r f; do
    f=${f#./}
    case "$f" in .demo-made|.QVT.exe.new|.staging/*) continue ;; esac
    printf '%s\n' "${old_files[@]}" | grep -Fxq -- "$f" || unknown+=("$f")
  done < <(cd "$demo" && find . -type f | LC_ALL=C sort)
  if [ ${#unknown[@]} -gt 0 ]; then
    printf 'make-demo-tree: %s holds files this script did not make:\n' "$demo" >&2
    printf '  %s\n' "${unknown[@]}" >&2
    fail "move them away (or remove $demo yourself) and run again"
  fi
fi

remove_old_tree() {
  local f
  for f in "${old_files[@]}"; do rm -f -- "$demo/$f"; done
  rm -f "$manifest"
  [ -d "$demo" ] && find "$demo" -mindepth 1 -depth -type d -empty ! -path "$staging" -delete
  return 0
}

# The staging folder is this script's alone; a run that stopped midway may
# have left one.
rm -rf "$staging"
trap 'rm -rf "$staging"' EXIT
mkdir -p "$staging/vm"

echo "make-demo-tree: making the base disk (FAT16 with a few files)"
raw=$staging/base.raw
scratch=$staging/files
mkdir -p "$scratch/DOCS"
printf 'QVT demo disk\r\nThis FAT16 volume is the base disk of the demo tree.\r\n' >"$scratch/README.TXT"
printf 'Hello from the base machine.\r\n' >"$scratch/HELLO.TXT"
printf '1. base\r\n2. dev (child)\r\n3. tools (grandchild)\r\n4. test-clean (child)\r\n' \
  >"$scratch/DOCS/TREE.TXT"
truncate -s 64M "$raw"
mkfs.fat -F 16 -n QVTDEMO "$raw" >/dev/null
export MTOOLS_SKIP_CHECK=1
mcopy -i "$raw" -s "$scratch/README.TXT" "$scratch/HELLO.TXT" "$scratch/DOCS" ::
mtype -i "$raw" ::DOCS/TREE.TXT | grep -q 'test-clean' || fail "the files did not land on the FAT volume"
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicSparse,adapter_type=lsilogic \
  "$raw" "$staging/vm/base.vmdk"
rm -rf "$raw" "$scratch"

# Three children made a while ago, some minutes apart: each child's names
# carry the time it was made.
stamps=()
for ago in 50 35 20; do stamps+=("$(date -d "-$ago min" +%Y%m%d%H%M%S)"); done

echo "make-demo-tree: making the machines and the document (qvt_demo_tree.exe under Wine)"
# shellcheck source=wine-env.sh
. scripts/wine-env.sh "$prefix"
scripts/wine-run.sh --prefix "$prefix" "$tool" "$(qvt_winpath "$staging")" "${stamps[@]}" ||
  fail "qvt_demo_tree.exe failed"

# The disks as qemu-img sees them: each whole, each child's chain ending at
# the base, and each child reading what the base holds (its own extents are
# empty).
check_disks() {
  local vm=$1 disk chain children=0 deepest=0
  [ -f "$vm/base.vmdk" ] || fail "no base disk in $vm"
  (cd "$vm" && qemu-img check -q base.vmdk) || fail "qemu-img check fails on base.vmdk"
  for disk in "$vm"/base_QVT*.vmdk; do
    [ -f "$disk" ] || continue
    disk=${disk##*/}
    children=$((children + 1))
    (cd "$vm" && qemu-img check -q "$disk") || fail "qemu-img check fails on $disk"
    chain=$(cd "$vm" && qemu-img info --backing-chain "$disk") ||
      fail "qemu-img cannot follow the chain of $disk"
    [ "$(printf '%s\n' "$chain" | grep '^image:' | tail -n 1)" = "image: base.vmdk" ] ||
      fail "the chain of $disk does not end at base.vmdk:"$'\n'"$chain"
    local depth
    depth=$(printf '%s\n' "$chain" | grep -c '^image:')
    [ "$depth" -gt "$deepest" ] && deepest=$depth
    (cd "$vm" && qemu-img compare -q base.vmdk "$disk") ||
      fail "$disk does not read as its base does"
  done
  [ "$children" -eq 3 ] || fail "expected 3 child disks in $vm, found $children"
  [ "$deepest" -eq 3 ] || fail "expected a chain of 3 disks in $vm, the longest has $deepest"
}
check_disks "$staging/vm"
for f in demo.qvt QVT.DAT; do [ -s "$staging/$f" ] || fail "qvt_demo_tree wrote no $f"; done
cp "$qvt" "$staging/QVT.exe"

remove_old_tree
mkdir -p "$demo"
made=$(cd "$staging" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
for entry in "$staging"/*; do
  [ ! -e "$demo/${entry##*/}" ] || fail "$demo/${entry##*/} appeared while the tree was made"
  mv -n "$entry" "$demo/"
done
{ echo "inputs $inputs"; printf '%s\n' "$made"; } >"$manifest"
echo "make-demo-tree: the demo tree is in $demo ($(printf '%s\n' "$made" | wc -l) files)"
