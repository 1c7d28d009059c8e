#!/bin/sh
# Runs our parser's benchmark and the Go toolchain's parser on the same files, taking turns for
# a few rounds, and prints both throughputs and their ratio for each round, then the median
# ratio. Taking turns keeps a passing change in the machine's load from favouring one side.
#
#   bench/parse_compare.sh BUILD_DIR [ROOT] [ROUNDS]
# BUILD_DIR is a Release build configured with -DTOLVIK_BUILD_BENCH=ON (it holds
# bench/parse_bench); ROOT defaults to /usr/lib/go-1.19/src, ROUNDS to 3.
set -eu
build="$1"
root="${2:-/usr/lib/go-1.19/src}"
rounds="${3:-3}"
here="$(cd "$(dirname "$0")" && pwd)"

# The Go program is built once, so that compiling it is not part of any round.
gobin="$(mktemp -d)"
trap 'rm -rf "$gobin"' EXIT
(cd "$here/goparser" && GOFLAGS=-mod=mod GO111MODULE=off go build -o "$gobin/goparser" main.go)

ratios=""
i=1
while [ "$i" -le "$rounds" ]; do
  ours=$("$build/bench/parse_bench" --root="$root" --benchmark_filter=BM_ParseGoTree --benchmark_format=json 2>/dev/null |
    awk -F': ' '/"MB\/s"/ { gsub(/[ ,]/, "", $2); print $2; exit }')
  theirs_line=$("$gobin/goparser" -root "$root")
  theirs=$(echo "$theirs_line" | awk '{ print $(NF-1) }')
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.1f", a / b }')
  echo "round $i: tolvik parser: $(printf '%.1f' "$ours") MB/s"
  echo "round $i: $theirs_line"
  echo "round $i: ratio: ${ratio}x"
  ratios="$ratios $ratio"
  i=$((i + 1))
done
echo "$ratios" | tr ' ' '\n' | grep . | sort -n |
  awk '{ r[NR] = $1 } END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2; printf "median ratio over %d rounds: %.1fx\n", NR, m }'
