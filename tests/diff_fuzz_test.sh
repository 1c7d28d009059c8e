#!/usr/bin/env bash
# 2,000 mutants of the installed Go tree's files (a fixed seed): our parser must give each the Go
# toolchain's verdict and its first error line, and keep the rule between its two passes.
#
# usage: diff_fuzz_test.sh PARSE_CHECK SOURCE_DIR
# Exits 77 (skipped) when Go or its source tree is not installed (Debian: golang-go, golang-1.19-src).
set -uo pipefail
checker=$1 source=$2
if ! command -v go >/dev/null 2>&1 || ! command -v python3 >/dev/null 2>&1; then
  echo "SKIP: go or python3 not found"
  exit 77
fi
goroot=$(go env GOROOT)
if [ ! -d "$goroot/src" ]; then
  echo "SKIP: no Go source tree under $goroot"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$source/tools/diff_fuzz.py" --checker "$checker" --src "$goroot/src" -n 2000 --seed 1 --jobs 4 --out "$out"
