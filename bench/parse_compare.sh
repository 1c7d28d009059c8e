#!/bin/sh
# Runs our parser's benchmark and the Go toolchain's parser on the same files, one after the
# other, and prints both throughputs and their ratio.
#
#   bench/parse_compare.sh BUILD_DIR [ROOT]
# BUILD_DIR is a Release build configured with -DTOLVIK_BUILD_BENCH=ON (it holds
# bench/parse_bench); ROOT defaults to /usr/lib/go-1.19/src.
set -eu
build="$1"
root="${2:-/usr/lib/go-1.19/src}"
here="$(cd "$(dirname "$0")" && pwd)"

ours=$("$build/bench/parse_bench" --root="$root" --benchmark_filter=BM_ParseGoTree --benchmark_format=json 2>/dev/null |
  awk -F': ' '/"MB\/s"/ { gsub(/[ ,]/, "", $2); print $2; exit }')
theirs_line=$(cd "$here/goparser" && GOFLAGS=-mod=mod GO111MODULE=off go run main.go -root "$root")
theirs=$(echo "$theirs_line" | awk '{ print $(NF-1) }')
echo "tolvik parser: $(printf '%.1f' "$ours") MB/s"
echo "$theirs_line"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio: %.1fx\n", a / b }'
