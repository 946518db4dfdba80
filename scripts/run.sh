#!/usr/bin/env bash
# run.sh: sets the machine up, builds QVT.exe, makes the demo tree
# (scripts/make-demo-tree.sh: build/mingw/demo/ with four VMware machines and
# a QVT.DAT that opens their document) and starts the demo's copy of QVT.exe
# under Wine, which opens the tree in a tab.
# With a display (DISPLAY set and reachable) QVT runs there until it is
# closed. Without one it runs on a private Xvfb just long enough for a
# screenshot of its main window with the tree, and the script says where
# the picture is.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

scripts/setup.sh
scripts/build-mingw-deps.sh
mkdir -p build/mingw
cmake --preset mingw >build/mingw/configure.log 2>&1 || { cat build/mingw/configure.log >&2; exit 1; }
cmake --build --preset mingw --target QVT qvt_screenshot qvt_demo_tree
scripts/make-demo-tree.sh

prefix=build/mingw/wine-prefix
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  . scripts/wine-env.sh "$prefix"
  qvt_wine_prefix_ready
  echo "Starting the demo's QVT.exe on $DISPLAY"
  exec "$QVT_WINE" build/mingw/demo/QVT.exe
fi

shot="$repo/build/mingw/artifacts/qvt.png"
mkdir -p "$(dirname "$shot")"
. scripts/wine-env.sh "$prefix"
echo "No display: starting the demo's QVT.exe on a private Xvfb for a screenshot"
status=0
scripts/with-xvfb.sh --wine-prefix "$prefix" \
  scripts/wine-run.sh --prefix "$prefix" build/mingw/bin/qvt_screenshot.exe "$(qvt_winpath "$shot")" \
  "$(qvt_winpath build/mingw/demo/QVT.exe)" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
  echo "run.sh: no screenshot of QVT.exe could be taken" >&2
  exit "$status"
fi
echo "Screenshot of QVT.exe: $shot"
# 3: the picture was taken, but no tree of machines showed in it.
[ "$status" -eq 0 ] || { echo "run.sh: QVT.exe showed no tree of machines" >&2; exit 1; }
