#!/usr/bin/env bash
# Prints the mean times of a whole-run hyperfine export (commands named read, rg and tolvik) and
# tolvik's ratio to each lower bound.
# Usage: bench/whole_run_summary.sh times.json
set -euo pipefail
python3 - "$1" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name in ("read", "rg", "tolvik"):
    r = results[name]
    print(f"{name:>7}: {r['mean'] * 1000:8.1f} ms  (± {r['stddev'] * 1000:.1f} ms, min {r['min'] * 1000:.1f} ms)")
t = results["tolvik"]["mean"]
print(f"tolvik / read = {t / results['read']['mean']:.2f}   (target: at most 3)")
print(f"tolvik / rg   = {t / results['rg']['mean']:.2f}")
EOF
