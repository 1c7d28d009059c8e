#!/usr/bin/env bash
# Paired whole-run timing of two builds of the tool, say the release build and the static
# distribution binary: `tolvik ./...` on the Go standard library made into a project (as
# bench/whole_run.sh makes it), the two binaries run alternately, A B then B A, so that a change of
# the machine's load falls on both alike. Prints each binary's median and the median of the per-pair
# ratios B/A with its spread (the middle half of the ratios), which is what says "as fast".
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
cd "$work/src"

# Both must give the same report before their times mean anything.
set +e
"$a" ./... >"$work/a.out" 2>&1; sa=$?
"$b" ./... >"$work/b.out" 2>&1; sb=$?
set -e
if [[ $sa != "$sb" ]] || ! cmp -s "$work/a.out" "$work/b.out"; then
  echo "paired_whole_run: the two binaries disagree (status $sa and $sb)" >&2
  exit 1
fi
"$a" ./... >/dev/null 2>&1 || true   # warm the page cache
"$b" ./... >/dev/null 2>&1 || true

python3 - "$a" "$b" "$pairs" <<'PY'
import statistics, subprocess, sys, time
a, b, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def run(binary):
    start = time.perf_counter()
    subprocess.run([binary, "./..."], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start
ta, tb = [], []
for i in range(pairs):
    if i % 2 == 0:
        ta.append(run(a)); tb.append(run(b))
    else:
        tb.append(run(b)); ta.append(run(a))
ratios = sorted(y / x for x, y in zip(ta, tb))
q = statistics.quantiles(ratios, n=4)
print(f"A {a}\n  median {statistics.median(ta) * 1000:.1f} ms, min {min(ta) * 1000:.1f} ms")
print(f"B {b}\n  median {statistics.median(tb) * 1000:.1f} ms, min {min(tb) * 1000:.1f} ms")
print(f"B/A per pair over {pairs} pairs: median {statistics.median(ratios):.3f}, "
      f"middle half {q[0]:.3f} .. {q[2]:.3f}, all {ratios[0]:.3f} .. {ratios[-1]:.3f}")
PY
