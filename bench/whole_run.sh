#!/usr/bin/env bash
# Whole-run benchmark on three corpora, each timed side by side in one run (see whole_run_time.py):
#   std       the Go standard library's source made into a project (whole_run_project.sh)
#   eight     eight copies of that tree under one project
#   catalogue a project whose catalogue is json_bench's 50 locale files of 20,000 keys each
# For each: the one-thread floor (read_floor: walks, lists and reads exactly what the run reads)
# and tolvik on all CPUs, on 8, 4 and 2 (taskset -c 0-7, 0-3, 0,1) and on one (taskset -c 0),
# timed in rounds together with k one-CPU runs at once on k CPUs (copies.sh: what the machine
# gives independent runs, the ceiling of the scaling); then, in rounds of their own, the Go
# toolchain's parser over the same files (goparse_list, on one goroutine and on all CPUs). Each
# command's median and minimum, and the scaling on k CPUs (time on 1 / time on k). Then the same
# ceiling for arithmetic alone (spin: k copies at once against one, no memory or kernel shared),
# which tells how much of a shortfall is the machine's. Then tolvik's peak memory on std, on all
# CPUs and on one, the largest of three runs each.
#
# Usage: bench/whole_run.sh [BUILD_DIR]     (default: build/bench, from `cmake --preset bench`)
# Environment: GOSRC (default /usr/lib/go-1.19/src), RUNS (default 10), CORPORA (default
# "std eight catalogue"), KEEP=1 keeps the corpora.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build/bench}")
tolvik=$build/validate/tolvik
floor=$build/bench/read_floor
jsonbench=$build/bench/json_bench
gosrc=${GOSRC:-/usr/lib/go-1.19/src}
runs=${RUNS:-10}
corpora=${CORPORA:-std eight catalogue}

for tool in go gofmt taskset python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "whole_run: $tool is missing" >&2; exit 2; }
done
spin=$build/bench/spin
for bin in "$tolvik" "$floor" "$jsonbench" "$spin"; do
  [[ -x "$bin" ]] || { echo "whole_run: no $bin (build the bench preset)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-whole-run-XXXXXX")
if [[ "${KEEP:-0}" != 1 ]]; then trap 'rm -rf "$work"' EXIT; fi
(cd "$here/goparse_list" && GO111MODULE=off go build -o "$work/goparse_list" main.go)
cpus=$(nproc)
echo "== $cpus CPUs; load average: $(cut -d' ' -f1-3 /proc/loadavg)"

make_std() {
  [[ -d "$work/std" ]] && return
  echo "== copying $gosrc"
  cp -rL "$gosrc/." "$work/std"
  "$here/whole_run_project.sh" "$work/std"
}

make_eight() {
  make_std
  echo "== eight copies"
  mkdir -p "$work/eight"
  cp -r "$work/std/go.mod" "$work/std/pkg" "$work/eight/"
  for i in 1 2 3 4 5 6 7 8; do cp -r "$work/std" "$work/eight/copy$i"; done
}

make_catalogue() {
  echo "== catalogue of 50 x 20,000 keys"
  mkdir -p "$work/catalogue/pkg/i18n/locales"
  printf 'module bench.example/catalogue\n\ngo 1.19\n' >"$work/catalogue/go.mod"
  "$jsonbench" --write_locales="$work/catalogue/pkg/i18n/locales"
  printf 'package main\n\nvar _ = T("account.settings")\n' >"$work/catalogue/main.go"
}

# The first k CPUs, as taskset takes them: 0-7, 0-3, 0,1, 0.
cpu_list() {
  case $1 in
    1) echo 0 ;;
    2) echo 0,1 ;;
    *) echo "0-$(($1 - 1))" ;;
  esac
}

run_corpus() {
  local name=$1 dir=$work/$1
  cd "$dir"
  "$floor" --list="$work/$name.list" ./...
  echo "   $(du -sb --files0-from=<(tr '\n' '\0' <"$work/$name.list") 2>/dev/null | awk '{s+=$1} END {print int(s/1048576)}') MiB of Go source parsed"
  # The report and the exit status on all CPUs are those of one CPU.
  set +e
  "$tolvik" ./... >"$work/all.txt" 2>&1; local all=$?
  taskset -c 0 "$tolvik" ./... >"$work/one.txt" 2>&1; local one=$?
  set -e
  if [[ $all -ne $one ]] || ! cmp -s "$work/all.txt" "$work/one.txt"; then
    echo "whole_run: $name: the run on all CPUs differs from the run on one" >&2
    exit 1
  fi
  echo "   exit status $all, $(wc -l <"$work/all.txt") report lines, the same on 1 and $cpus CPUs"
  local cmds=("read=$floor ./..." "tolvik-$cpus=$tolvik ./...") k
  for k in 8 4 2 1; do
    if ((cpus > k)); then cmds+=("tolvik-$k=taskset -c $(cpu_list "$k") $tolvik ./..."); fi
  done
  # The machine's own ceiling: k one-CPU runs at once, each on one of the k CPUs.
  for k in 8 4 2; do
    if ((cpus >= k)); then cmds+=("tolvik-1x$k=$here/copies.sh $k $tolvik ./..."); fi
  done
  # The Go toolchain's parser, on every CPU for seconds on the larger trees, in rounds of its own
  # after tolvik's, so that it does not slow the tolvik runs that would follow it in a round.
  if [[ $name != catalogue ]]; then
    cmds+=(-- "go/parser-1=$work/goparse_list -j 1 $work/$name.list")
    if ((cpus > 1)); then cmds+=("go/parser-$cpus=$work/goparse_list -j $cpus $work/$name.list"); fi
  fi
  python3 "$here/whole_run_time.py" "$runs" "$dir" "${cmds[@]}"
}

for corpus in $corpora; do
  "make_$corpus"
  echo "== $corpus"
  run_corpus "$corpus"
done

echo "== arithmetic alone: k copies at once, each on a CPU of its own, against one"
spins=("spin-1=taskset -c 0 $spin")
for k in 2 4 8 15; do
  if ((cpus >= k)); then spins+=("spin-1x$k=$here/copies.sh $k $spin"); fi
done
python3 "$here/whole_run_time.py" "$runs" "$work" "${spins[@]}"

if [[ " $corpora " == *" std "* ]]; then
  echo "== peak memory on std"
  cd "$work/std"
  for pin in "" "taskset -c 0"; do
    peak=0
    for _ in 1 2 3; do
      /usr/bin/time -v $pin "$tolvik" ./... >/dev/null 2>"$work/time.txt" || true
      kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
      ((kib > peak)) && peak=$kib
    done
    echo "   ${pin:-all CPUs}: maximum resident set $peak KiB"
  done
fi
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg)"
