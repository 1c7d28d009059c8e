#!/usr/bin/env bash
# Whole-run benchmark: `tolvik ./...` on a copy of the Go standard library's source made into a
# project, timed against two lower bounds in the same run: merely reading every .go file, and a
# ripgrep count of `T("`. Also reports tolvik's peak memory next to the size of the largest
# directory it parses, since one directory's trees at a time is all it should hold.
#
# Usage: bench/whole_run.sh [path/to/tolvik]     (default: build/release/validate/tolvik)
# Environment: GOSRC (default /usr/lib/go-1.19/src), RUNS (default 10), KEEP=1 keeps the copy.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tolvik=$(realpath "${1:-$here/../build/release/validate/tolvik}")
gosrc=${GOSRC:-/usr/lib/go-1.19/src}
runs=${RUNS:-10}

for tool in hyperfine rg gofmt /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "whole_run: $tool is missing" >&2; exit 2; }
done
[[ -x "$tolvik" ]] || { echo "whole_run: no tolvik binary at $tolvik" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-whole-run-XXXXXX")
if [[ "${KEEP:-0}" != 1 ]]; then trap 'rm -rf "$work"' EXIT; fi
project="$work/src"

echo "== copying $gosrc"
cp -rL "$gosrc/." "$project"
"$here/whole_run_project.sh" "$project"

cd "$project"
bytes=$(find . -name '*.go' -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
files=$(find . -name '*.go' -type f | wc -l)
echo "== corpus: $files .go files, $((bytes / 1048576)) MiB"

# What tolvik itself reads: the non-test .go files outside vendor, testdata and dot-directories.
read -r scannedBytes scannedDirs largestBytes largestDir < <(
  find . \( -type d \( -name vendor -o -name testdata -o -name '.?*' \) -prune \) -o \
    \( -type f -name '*.go' ! -name '*_test.go' -printf '%h %s\n' \) |
    awk '{d[$1]+=$2; s+=$2} END {m=0; for (k in d) if (d[k]>m) {m=d[k]; md=k}; print s, length(d), m, md}')
echo "== tolvik parses $((scannedBytes / 1048576)) MiB in $scannedDirs directories;" \
     "largest: $largestDir, $((largestBytes / 1024)) KiB"

echo "== a checked run"
set +e
"$tolvik" ./... >"$work/report.txt" 2>"$work/stderr.txt"
status=$?
set -e
head -8 "$work/report.txt"
echo "   ... $(wc -l <"$work/report.txt") report lines, exit status $status, stderr: $(wc -c <"$work/stderr.txt") bytes"
if [[ $status -ne 1 ]]; then
  echo "whole_run: expected status 1 (some keys are missing); stderr:" >&2
  cat "$work/stderr.txt" >&2
  exit 1
fi

echo "== timing (warm cache, $runs runs each)"
hyperfine --warmup 1 --runs "$runs" --ignore-failure --style basic --export-json "$work/times.json" \
  -n read "find . -type f -name '*.go' -exec cat {} + > /dev/null" \
  -n rg "rg -c 'T\\(\"' . > /dev/null" \
  -n tolvik "'$tolvik' ./... > /dev/null"

"$here/whole_run_summary.sh" "$work/times.json"

echo "== peak memory"
/usr/bin/time -v "$tolvik" ./... >/dev/null 2>"$work/time.txt" || true
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
echo "tolvik maximum resident set: $rss KiB; largest directory parsed: $((largestBytes / 1024)) KiB;" \
     "all parsed source: $((scannedBytes / 1024)) KiB"
