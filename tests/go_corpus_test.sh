#!/usr/bin/env bash
# Our parser must accept exactly the files of the installed Go tree that the Go toolchain accepts.
#
# usage: go_corpus_test.sh PARSE_CHECK SOURCE_DIR
# Exits 77 (skipped) when gofmt or the Go tree is not installed (Debian: golang-go, golang-1.19-src).
set -uo pipefail
checker=$1 source=$2
if ! command -v gofmt >/dev/null 2>&1 || ! command -v go >/dev/null 2>&1; then
  echo "SKIP: gofmt not found"
  exit 77
fi
goroot=$(go env GOROOT)
if [ ! -d "$goroot/src" ] || [ ! -d "$goroot/test" ]; then
  echo "SKIP: no Go source tree under $goroot"
  exit 77
fi
exec sh "$source/tools/corpus_compare.sh" "$checker" "$goroot/src" "$goroot/test"
