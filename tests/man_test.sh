#!/usr/bin/env bash
# The man page must render without a single formatter warning, through man(1) as a user reads it
# and through groff with every warning enabled, must name the version being built, and must end
# with a SEE ALSO section.
#
# usage: man_test.sh MAN_PAGE PROJECT_VERSION
# Exits 77 (skipped) when man or groff is not installed (Debian: man-db, groff-base).
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 MAN_PAGE PROJECT_VERSION" >&2
  exit 2
fi
page=$1 version=$2
for tool in man groff; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found"
    exit 77
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-man-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# man picks the output device from the locale, and some warnings only show on one device.
for locale in C C.UTF-8; do
  if ! LC_ALL=$locale MANWIDTH=80 MANPAGER=cat man -l --warnings=w "$page" >"$tmp/out" 2>"$tmp/err"; then
    fail "man -l failed under LC_ALL=$locale"
  fi
  if [ -s "$tmp/err" ]; then
    fail "man -l --warnings=w wrote to standard error under LC_ALL=$locale:"
    cat "$tmp/err"
  fi
  grep -q 'TOLVIK(1)' "$tmp/out" || fail "rendered page under LC_ALL=$locale has no TOLVIK(1) header"
done

if ! groff -man -ww -z "$page" 2>"$tmp/err" || [ -s "$tmp/err" ]; then
  fail "groff -man -ww -z is not clean:"
  cat "$tmp/err"
fi

# mandoc is stricter about macro use; it is optional, and its style notes are not failures.
if command -v mandoc >/dev/null 2>&1; then
  if ! mandoc -T lint -W warning "$page" >"$tmp/err" 2>&1; then
    fail "mandoc -T lint -W warning:"
    cat "$tmp/err"
  fi
fi

# Where a reader goes next: the Go tools the checked code is written for, and the CI recipes.
see_also=$(sed -n '/^SEE ALSO$/,/^[A-Z]/p' "$tmp/out")
for want in 'gofmt(1)' 'go(1)' 'README.md'; do
  [[ $see_also == *"$want"* ]] || fail "the rendered SEE ALSO section does not name $want"
done

grep -q "^\.TH TOLVIK 1 [^ ]* \"tolvik $version\"" "$page" ||
  fail "the .TH line does not name tolvik $version: $(grep '^\.TH' "$page")"

[ $failures -eq 0 ] || exit 1
echo "ok: $page renders cleanly"
