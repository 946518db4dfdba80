#!/usr/bin/env bash
# Fuzzes each target for a given time with libFuzzer and keeps what it finds.
#   scripts/fuzz.sh [--time SECONDS] [--keep-going] [TARGET...]
# Builds the fuzz preset (clang, libFuzzer, ASan/UBSan), makes the peer
# seeds, then runs each target (all of them when none is named) in turn for
# SECONDS (default 600) over its corpus build/fuzz/corpus/<Target>, seeded
# from fuzz/seeds/<Target> and build/fuzz/fuzz-seeds/<Target>, with
# fuzz/dict/<Target>.dict when there is one. Crashes, leaks, timeouts and
# failed invariants land in build/fuzz/found/<Target>/; a find ends the
# target's run, unless --keep-going (libFuzzer's fork mode, one job) goes on
# past it to the end of the time. Prints, per target, the executions, the
# coverage and what was found; exits 1 when anything was found.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=600
targets=()
keepGoing=0
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds="${2:?--time needs seconds}"; shift 2 ;;
    --time=*) seconds="${1#--time=}"; shift ;;
    --keep-going) keepGoing=1; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "fuzz: --time takes whole seconds" >&2; exit 2 ;; esac

command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2; exit 2; }

cd "$root"
[ -f /root/.ccache_env ] && . /root/.ccache_env
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j2
bash scripts/make-fuzz-seeds.sh fuzz || echo "fuzz: some peer seeds were not made; going on"

# Targets that go through files (a .vmx and its child) write them into
# private folders under the temporary folder: on tmpfs, where there is one,
# so that the flushes cost nothing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

bin="$root/build/fuzz/bin"
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$bin"/qvt_fuzz_*; do
    [ -x "$program" ] && targets+=("$(basename "$program" | sed 's/^qvt_fuzz_//')")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets built" >&2; exit 2; }

summary=()
anything=0
for name in "${targets[@]}"; do
  program="$bin/qvt_fuzz_$name"
  [ -x "$program" ] || { echo "fuzz: no target $name" >&2; exit 2; }
  corpus="build/fuzz/corpus/$name"
  found="build/fuzz/found/$name"
  log="build/fuzz/logs/$name.log"
  mkdir -p "$corpus" "$found" "$(dirname "$log")"
  inputs=("$corpus")
  for seeds in "fuzz/seeds/$name" "fuzz/reproducers/$name" "build/fuzz/fuzz-seeds/$name"; do
    [ -d "$seeds" ] && inputs+=("$seeds")
  done
  options=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
           -artifact_prefix="$found/")
  [ -f "fuzz/dict/$name.dict" ] && options+=(-dict="fuzz/dict/$name.dict")
  # Whole guest disks and volumes: the peers' seeds are up to 16 MiB, and
  # libFuzzer would otherwise cut every input at 1 MiB.
  case "$name" in
    Fs*|VolumeDiscovery|ImageOpen|VhdImage|SparseHeader) options+=(-max_len=16777216) ;;
  esac
  [ "$keepGoing" -eq 1 ] && options+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  before=$(find "$found" -type f | sort)
  echo "fuzz: $name for ${seconds}s (log: $log)"
  # A find stops the run with a non-zero status; the summary tells it.
  "$program" "${options[@]}" "${inputs[@]}" >"$log" 2>&1 || true
  after=$(find "$found" -type f | sort)
  # The final stats of a single run; a fork run's last status line.
  executions=$( (grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" || true) |
                 grep -o '[0-9]*$' | tail -1 || true)
  [ -n "$executions" ] || executions=$( (grep -oE '^#[0-9]+:' "$log" || true) | tr -d '#:' | tail -1)
  coverage=$( (grep -E '^#[0-9]+' "$log" || true) | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -1 || true)
  new=$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed '/^$/d')
  if [ -n "$new" ]; then
    anything=1
    what="FOUND $(printf '%s\n' "$new" | wc -l) in $found/"
  else
    what="nothing found"
  fi
  summary+=("$(printf '%-20s execs %-10s %-22s %s' "$name" "${executions:-?}" "${coverage:-cov: ?}" "$what")")
done

echo
echo "fuzz: summary (${seconds}s each)"
printf '  %s\n' "${summary[@]}"
exit $anything
