#!/usr/bin/env bash
# Our parser must give go/parser's verdict on every file the grammar-directed generator writes for
# a fixed seed: valid files and near misses (tools/grammar_compare.py).
#
# usage: grammar_compare_test.sh PARSE_CHECK SOURCE_DIR
# Exits 77 (skipped) when go or python3 is not installed (Debian: golang-go, python3).
set -uo pipefail
checker=$1 source=$2
for tool in go python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found"
    exit 77
  fi
done
exec python3 "$source/tools/grammar_compare.py" --checker "$checker" --seed 1 --count 5000 --mode mix -j 2
