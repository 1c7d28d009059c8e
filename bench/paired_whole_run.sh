#!/usr/bin/env bash
# Paired whole-run timing of two builds of the tool, say the release build and the static
# distribution binary: `tolvik ./...` on the Go standard library made into a project (as
# bench/whole_run.sh makes it), the two binaries run alternately, A B then B A, so that a change of
# the machine's load falls on both alike. Prints each binary's median and the median of the per-pair
# ratios B/A with its spread (the middle half of the ratios), which is what says "as fast"; the timing
# itself is bench/whole_run_paired.py's.
#
# Usage: bench/paired_whole_run.sh A_BINARY B_BINARY
# Environment: GOSRC (default /usr/lib/go-1.19/src), PAIRS (default 30).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
a=$(realpath "${1:?usage: paired_whole_run.sh A_BINARY B_BINARY}")
b=$(realpath "${2:?usage: paired_whole_run.sh A_BINARY B_BINARY}")
gosrc=${GOSRC:-/usr/lib/go-1.19/src}
pairs=${PAIRS:-30}
for tool in gofmt python3; do
  command -v "$tool" >/dev/null || { echo "paired_whole_run: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-paired-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -rL "$gosrc/." "$work/src"
"$here/whole_run_project.sh" "$work/src" >/dev/null
python3 "$here/whole_run_paired.py" "$work/src" "$a" "$b" "$pairs"
