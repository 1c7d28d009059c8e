#!/bin/sh
# Counts the instructions our parser and the Go toolchain's parser execute for one pass over the
# same files, under valgrind's callgrind, and prints their ratio. Unlike parse_compare.sh it does
# not depend on how busy or how fast the machine is at the time, so two builds compare exactly;
# the throughput ratio stays close to it as long as both sides run at about the same instructions
# per cycle (they did on the machine this was written on).
#
#   bench/parse_instructions.sh BUILD_DIR [ROOT]
# BUILD_DIR is a Release build configured with -DTOLVIK_BUILD_BENCH=ON (it holds
# bench/parse_bench); ROOT defaults to /usr/lib/go-1.19/src. Each side is counted twice, reading
# the files only and then also parsing them, and the difference is its parsing. Takes a few
# minutes: the Go program is about fifty times slower under valgrind.
set -eu
build="$1"
root="${2:-/usr/lib/go-1.19/src}"
here="$(cd "$(dirname "$0")" && pwd)"
command -v valgrind >/dev/null || { echo "parse_instructions: valgrind is missing" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$here/goparser" && GOFLAGS=-mod=mod GO111MODULE=off go build -o "$work/goparser" main.go)

# The instructions a command executes, all threads together.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" >/dev/null 2>"$work/log" || {
    cat "$work/log" >&2
    exit 1
  }
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/log"
}
# Callgrind cannot follow the Go runtime's preemption signals; one processor keeps the count
# steady from run to run.
count_go() { GODEBUG=asyncpreemptoff=1 GOMAXPROCS=1 count "$work/goparser" -root "$root" "$@"; }

ours=$(($(count "$build/bench/parse_bench" --root="$root" --once=parse) -
  $(count "$build/bench/parse_bench" --root="$root" --once=load)))
theirs=$(($(count_go -min 1ns) - $(count_go -noparse)))
tokens=$("$build/bench/parse_bench" --root="$root" --once=scan)
awk -v a="$ours" -v b="$theirs" -v t="$tokens" 'BEGIN {
  printf "tolvik parser: %.0f instructions, %.1f per token\n", a, a / t
  printf "go/parser: %.0f instructions, %.1f per token\n", b, b / t
  printf "instruction ratio: %.1fx (over %.0f tokens)\n", b / a, t
}'
