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
# The tree is made again when it is missing, when its makers (this script,
# tools/demotree, the built qvt_demo_tree.exe) changed, or when QVT.DAT no
# longer opens demo.qvt (QVT writes only its open tabs there at exit). It is
# written beside the old one in a fresh build/mingw/demo/.staging.XXXXXX and
# moved in place only when it checks out; the old tree goes only when every
# file in the folder is one this script made (.demo-made lists them): a file
# of anyone else's, or a staging folder a stopped run left, stops the script.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

demo=build/mingw/demo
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

# What the tree is made from; a change to any of these makes it again. The
# tool's binary stands for the document writer, VMX writer and disk engine it
# links.
inputs=$( { cat "${BASH_SOURCE[0]}" "$tool"; find tools/demotree -type f | LC_ALL=C sort | xargs cat; } |
          sha256sum | cut -d' ' -f1)

# Keeps the demo's QVT.exe the one just built (QVT writes QVT.DAT, never
# its own executable, so the copy is always this script's). Renamed into
# place, so that a demo QVT still running keeps the file it started from.
refresh_exe() {
  cmp -s "$qvt" "$demo/QVT.exe" && return 0
  cp "$qvt" "$demo/.QVT.exe.new" && mv -f "$demo/.QVT.exe.new" "$demo/QVT.exe"
}

# QVT rewrites QVT.DAT at exit with the tabs then open: once the demo's tab
# is closed (or failed to load) the start list no longer names demo.qvt, and
# the tree is made again so that QVT opens it.
opens_demo() {
  grep -Eq '^<path><!\[CDATA\[(.*\\)?demo\.qvt\]\]></path>'$'\r''?$' "$demo/QVT.DAT"
}

up_to_date() {
  [ -f "$manifest" ] && [ "$(head -n 1 "$manifest")" = "inputs $inputs" ] || return 1
  local f
  while IFS= read -r f; do [ -f "$demo/$f" ] || return 1; done < <(tail -n +2 "$manifest")
  opens_demo
}

if up_to_date; then
  refresh_exe
  echo "make-demo-tree: the demo tree in $demo is up to date"
  exit 0
fi

# The files of an earlier tree (as .demo-made lists them), after making sure
# the folder holds nothing else: a file this script did not make stops it
# before anything is written. A line naming a file outside the folder is
# never this script's: it is reported and left alone.
old_files=()
declare -A made_before=()
if [ -f "$manifest" ]; then
  while IFS= read -r f; do
    case "/$f/" in
      //*|*/../*) echo "make-demo-tree: ignoring the line '$f' of $manifest" >&2; continue ;;
    esac
    old_files+=("$f")
    made_before[$f]=1
  done < <(tail -n +2 "$manifest")
fi
if [ -d "$demo" ]; then
  leftovers=$(find "$demo" -mindepth 1 -maxdepth 1 -name '.staging*' | LC_ALL=C sort)
  [ -z "$leftovers" ] || fail "runs that stopped midway left these staging folders:" \
    "${leftovers//$'\n'/ }; look inside, remove them yourself and run again"
  unknown=()
  while IFS= read -r f; do
    f=${f#./}
    case "$f" in .demo-made|.QVT.exe.new) continue ;; esac
    [ -n "${made_before[$f]:-}" ] || unknown+=("$f")
  done < <(cd "$demo" && find . ! -type d | LC_ALL=C sort)
  if [ ${#unknown[@]} -gt 0 ]; then
    printf 'make-demo-tree: %s holds files this script did not make:\n' "$demo" >&2
    printf '  %s\n' "${unknown[@]}" >&2
    fail "move them away (or remove $demo yourself) and run again"
  fi
fi

remove_old_tree() {
  local f d
  for f in "${old_files[@]}"; do rm -f -- "$demo/$f"; done
  rm -f "$manifest"
  # The folders those files were in, as far as they are empty now.
  for f in "${old_files[@]}"; do
    d=$f
    while [[ $d == */* ]]; do d=${d%/*}; rmdir -- "$demo/$d" 2>/dev/null || break; done
  done
}

# A staging folder of this run's own, so that removing it touches nothing
# anyone else made.
mkdir -p "$demo"
staging=$(mktemp -d "$demo/.staging.XXXXXX")
trap 'rm -rf -- "$staging"' EXIT
mkdir "$staging/vm"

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
tree_txt=$(mtype -i "$raw" ::DOCS/TREE.TXT)
[[ $tree_txt == *test-clean* ]] || fail "the files did not land on the FAT volume"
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
made=$(cd "$staging" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
while IFS= read -r entry; do
  [ ! -e "$demo/${entry##*/}" ] || fail "$demo/${entry##*/} appeared while the tree was made"
  mv -n "$entry" "$demo/"
done < <(find "$staging" -mindepth 1 -maxdepth 1)
rmdir "$staging"
{ echo "inputs $inputs"; printf '%s\n' "$made"; } >"$manifest"
echo "make-demo-tree: the demo tree is in $demo ($(printf '%s\n' "$made" | wc -l) files)"
