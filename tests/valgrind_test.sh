#!/usr/bin/env bash
# Runs the built binary under valgrind's memcheck on a copy of the example project (a run that
# reports missing keys), and on two runs that end in an error line, and fails on any memory
# error or leak valgrind reports.
#
# usage: valgrind_test.sh TOLVIK_BINARY EXAMPLES_DIR
# Exits 77 (skipped) when valgrind is not installed. Not for sanitizer builds, which valgrind
# cannot run.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TOLVIK_BINARY EXAMPLES_DIR" >&2
  exit 2
fi
# Absolute, since each run happens inside the copied project.
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
examples=$2
if ! command -v valgrind >/dev/null 2>&1; then
  echo "SKIP: valgrind not found"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-valgrind-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# check NAME DIR EXPECTED_STATUS: the run under memcheck must end with the tool's own status
# (99 is valgrind's, for errors) and write what the same run without valgrind writes.
check() {
  local name=$1 dir=$2 want=$3
  (cd "$dir" && PWD=$dir "$bin" ./... >"$tmp/$name.plain.out" 2>"$tmp/$name.plain.err")
  (cd "$dir" && PWD=$dir valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --track-origins=yes \
    --log-file="$tmp/$name.vg" "$bin" ./... >"$tmp/$name.out" 2>"$tmp/$name.err")
  local status=$?
  if [ "$status" -eq 99 ]; then
    fail "$name: valgrind reports errors:"
    sed 's/^/    /' "$tmp/$name.vg"
    return
  fi
  [ "$status" -eq "$want" ] || fail "$name: status $status, expected $want"
  cmp -s "$tmp/$name.out" "$tmp/$name.plain.out" || fail "$name: standard output differs from the run without valgrind"
  cmp -s "$tmp/$name.err" "$tmp/$name.plain.err" || fail "$name: standard error differs from the run without valgrind"
  grep -q 'ERROR SUMMARY: 0 errors' "$tmp/$name.vg" || fail "$name: no clean error summary in the valgrind log"
}

cp -R "$examples" "$tmp/examples"
check examples "$tmp/examples" 1
grep -q '^Missing keys:' "$tmp/examples.out" || fail "examples: no report on standard output"

cp -R "$examples" "$tmp/syntax"
printf 'package broken\n\nfunc f() {\n\tT("x"\n}\n' >"$tmp/syntax/broken.go"
check syntax "$tmp/syntax" 2

cp -R "$examples" "$tmp/locale"
printf '{"a": [1, 2,]}' >"$tmp/locale/pkg/i18n/locales/zz.json"
check locale "$tmp/locale" 2

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "PASS: examples, a syntax error and a broken locale file run clean under memcheck"
