#!/usr/bin/env bash
# Whole-run benchmark: `tolvik ./...` on three corpora, each timed beside the one-thread read of
# the same files (read_floor: walks, lists and reads exactly what the run reads, on one thread),
# in rounds that run every command once, in turn, the order reversed every other round, so that a
# change of the machine's load falls on all alike. Ratios are to the read in the same conditions:
#   std        the Go standard library's source made into a project (whole_run_project.sh)
#   eight      eight copies of that tree under one project
#   catalogue  a project whose catalogue is json_bench's 50 locale files of 20,000 keys each
# Each corpus is run in three conditions, the busy processes started and stopped by this script:
#   idle       all CPUs
#   busy       half the CPUs (rounded down) taken by as many processes spinning on no memory
#   2cpu       taskset -c 0,1 with CPU 1 taken by one such process
#
#   bench/whole_run.sh [BUILD_DIR]          table: the build's tolvik (default build/bench)
#   bench/whole_run.sh ab A_BINARY B_BINARY A/B: both binaries in the same rounds; also the median
#                                           of the per-round ratios B/A with their middle half
# The table also gives tolvik on one CPU (taskset -c 0) idle and its peak memory on std (the
# largest of three runs, on all CPUs and on one); both modes first check that the report and exit
# status on all CPUs are those of one CPU.
# Environment: GOSRC (default: go env GOROOT/src), RUNS (rounds, default 20), CORPORA (default
# "std eight catalogue"), CONDITIONS (default "idle busy 2cpu"), WORK (a directory that keeps the
# corpora between runs; default: a temporary one, removed at the end).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mode=table
if [[ "${1:-}" == ab ]]; then
  mode=ab
  a=$(realpath "${2:?usage: whole_run.sh ab A_BINARY B_BINARY}")
  b=$(realpath "${3:?usage: whole_run.sh ab A_BINARY B_BINARY}")
  build=$(realpath "$here/../build/bench")
else
  build=$(realpath "${1:-$here/../build/bench}")
  a=$build/validate/tolvik
fi
floor=$build/bench/read_floor
jsonbench=$build/bench/json_bench
spin=$build/bench/spin
gosrc=${GOSRC:-$(go env GOROOT)/src}
runs=${RUNS:-20}
corpora=${CORPORA:-std eight catalogue}
conditions=${CONDITIONS:-idle busy 2cpu}

for tool in gofmt taskset python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "whole_run: $tool is missing" >&2; exit 2; }
done
for bin in "$a" "${b:-$a}" "$floor" "$jsonbench" "$spin"; do
  [[ -x "$bin" ]] || { echo "whole_run: no $bin (build the bench preset)" >&2; exit 2; }
done

if [[ -n "${WORK:-}" ]]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-whole-run-XXXXXX")
fi
busy=()
stop_busy() {
  if ((${#busy[@]})); then kill "${busy[@]}" 2>/dev/null || true; wait "${busy[@]}" 2>/dev/null || true; fi
  busy=()
}
cleanup() {
  stop_busy
  if [[ -z "${WORK:-}" ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT
cpus=$(nproc)
echo "== $cpus CPUs; load average: $(cut -d' ' -f1-3 /proc/loadavg); $runs rounds"

make_std() {
  [[ -f "$work/std/go.mod" ]] && return
  echo "== copying $gosrc"
  rm -rf "$work/std"
  cp -rL "$gosrc/." "$work/std"
  "$here/whole_run_project.sh" "$work/std"
}

make_eight() {
  [[ -f "$work/eight/go.mod" ]] && return
  make_std
  echo "== eight copies"
  mkdir -p "$work/eight"
  cp -r "$work/std/go.mod" "$work/std/pkg" "$work/eight/"
  for i in 1 2 3 4 5 6 7 8; do cp -r "$work/std" "$work/eight/copy$i"; done
}

make_catalogue() {
  [[ -f "$work/catalogue/go.mod" ]] && return
  echo "== catalogue of 50 x 20,000 keys"
  mkdir -p "$work/catalogue/pkg/i18n/locales"
  "$jsonbench" --write_locales="$work/catalogue/pkg/i18n/locales"
  printf 'package main\n\nvar _ = T("account.settings")\n' >"$work/catalogue/main.go"
  printf 'module bench.example/catalogue\n\ngo 1.19\n' >"$work/catalogue/go.mod"
}

# The report and the exit status on all CPUs must be those of one CPU.
check_same() {
  local bin=$1 all one
  set +e
  "$bin" ./... >"$work/all.txt" 2>&1; all=$?
  taskset -c 0 "$bin" ./... >"$work/one.txt" 2>&1; one=$?
  set -e
  if [[ $all -ne $one ]] || ! cmp -s "$work/all.txt" "$work/one.txt"; then
    echo "whole_run: $bin: the run on all CPUs differs from the run on one in $PWD" >&2
    exit 1
  fi
}

# Starts the busy processes of a condition; prints the taskset prefix of its commands.
start_busy() {
  local i
  case $1 in
    idle) ;;
    busy) for ((i = 0; i < cpus / 2; i++)); do "$spin" 0 >/dev/null & busy+=($!); done ;;
    2cpu) taskset -c 1 "$spin" 0 >/dev/null & busy+=($!) ;;
  esac
}

# Times NAME=COMMAND... in rounds in the current directory; prints medians, ratios to the first.
time_rounds() {
  python3 - "$runs" "$@" <<'EOF'
import os, statistics, subprocess, sys, time
runs = int(sys.argv[1])
cmds = [a.split("=", 1) for a in sys.argv[2:]]
def once(cmd):
    start = time.perf_counter()
    subprocess.run(cmd.split(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start
for _, cmd in cmds:
    once(cmd)  # warm-up: the page cache of the corpus
load = os.getloadavg()[0]
times = {name: [] for name, _ in cmds}
for r in range(runs):
    for name, cmd in cmds if r % 2 == 0 else reversed(cmds):
        times[name].append(once(cmd))
load = max(load, os.getloadavg()[0])
med = {n: statistics.median(t) for n, t in times.items()}
read = cmds[0][0]
print(f"     load average (1 min) up to {load:.1f}")
for name, _ in cmds:
    print(f"     {name:<10} median {med[name] * 1000:7.1f} ms  min {min(times[name]) * 1000:7.1f} ms"
          f"  x{med[name] / med[read]:5.2f} of {read}")
if "A" in times and "B" in times:
    ratios = sorted(b / a for a, b in zip(times["A"], times["B"]))
    q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
    print(f"     B/A per round: median {statistics.median(ratios):.3f}, middle half {q[0]:.3f} .. {q[2]:.3f}")
EOF
}

for corpus in $corpora; do
  "make_$corpus"
  cd "$work/$corpus"
  echo "== $corpus"
  check_same "$a"
  if [[ $mode == ab ]]; then check_same "$b"; fi
  for condition in $conditions; do
    start_busy "$condition"
    pin=""
    [[ $condition == 2cpu ]] && pin="taskset -c 0,1 "
    echo "   $condition${pin:+ ($pin)}"
    if [[ $mode == ab ]]; then
      time_rounds "read=$pin$floor ./..." "A=$pin$a ./..." "B=$pin$b ./..."
    elif [[ $condition == idle && $corpus == std ]]; then
      time_rounds "read=$floor ./..." "tolvik=$a ./..." "tolvik-1=taskset -c 0 $a ./..."
    else
      time_rounds "read=$pin$floor ./..." "tolvik=$pin$a ./..."
    fi
    stop_busy
  done
  if [[ $mode == table && $corpus == std ]]; then
    for pin in "" "taskset -c 0"; do
      peak=0
      for _ in 1 2 3; do
        /usr/bin/time -v $pin "$a" ./... >/dev/null 2>"$work/time.txt" || true
        kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
        ((kib > peak)) && peak=$kib
      done
      echo "   peak memory, ${pin:-all CPUs}: $peak KiB"
    done
  fi
done
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg)"
