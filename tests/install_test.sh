#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and runs the installed tool on a copy of the
# example project: the install rules must put a working binary and the man page where the
# README and the package say they are.
#
# usage: install_test.sh BUILD_DIR BUILT_BINARY SOURCE_DIR
# Exits 77 (skipped) when cmake, needed to install, cannot be found.
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR BUILT_BINARY SOURCE_DIR" >&2
  exit 2
fi
build_dir=$1 built=$2 source_dir=$3
# The runs below change directory.
case $built in /*) ;; *) built=$PWD/$built ;; esac
cmake=${CMAKE_COMMAND:-cmake}
if ! command -v "$cmake" >/dev/null 2>&1; then
  echo "SKIP: $cmake not found"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-install-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$cmake" --install "$build_dir" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: cmake --install $build_dir --prefix $tmp/prefix"
  exit 1
fi

bin=$tmp/prefix/bin/tolvik
man=$tmp/prefix/share/man/man1/tolvik.1
[ -x "$bin" ] || fail "no executable bin/tolvik under the prefix"
[ -f "$man" ] || fail "no share/man/man1/tolvik.1 under the prefix"
[ -f "$man" ] && ! cmp -s "$man" "$source_dir/doc/tolvik.1" && fail "installed man page differs from doc/tolvik.1"
# The licence texts ship with the binary: as they are, and together in Debian's copyright format.
doc=$tmp/prefix/share/doc/tolvik
for text in LICENSE THIRD_PARTY_NOTICES; do
  cmp -s "$doc/$text" "$source_dir/$text" || fail "share/doc/tolvik/$text is missing or differs from $text"
done
if [ -f "$doc/copyright" ]; then
  for want in 'Files: lib/golang/\*' 'License: BSD-3-Clause and Go' '^License: Go$' \
              ' Copyright © 2009 The Go Authors. All rights reserved.' ' THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS'; do
    grep -q -- "$want" "$doc/copyright" || fail "share/doc/tolvik/copyright has no line matching '$want'"
  done
else
  fail "no share/doc/tolvik/copyright under the prefix"
fi
[ -f "$tmp/prefix/share/tolvik/tolvik-matcher.json" ] || fail "no share/tolvik/tolvik-matcher.json under the prefix"
[ $failures -eq 0 ] || exit 1

# A copy, so that nothing the run might do can touch the source tree, and so that the project root
# is the copy's own go.mod.
cp -R "$source_dir/examples" "$tmp/project"
run() { (cd "$tmp/project" && "$1" ./... >"$2.out" 2>"$2.err"); echo $? >"$2.status"; }
run "$bin" "$tmp/installed"
run "$built" "$tmp/built"

status=$(cat "$tmp/installed.status")
[ "$status" = 1 ] || fail "installed tolvik exited with $status, want 1 (the example has missing keys)"
[ -s "$tmp/installed.err" ] && fail "installed tolvik wrote to standard error: $(cat "$tmp/installed.err")"
first=$(head -n 1 "$tmp/installed.out")
[ "$first" = "i18n Validation Report" ] || fail "first report line is '$first'"

# The example's two mistakes: an intent outside the built-in list and a misspelt message key.
want_missing='  internal/cart/cart.go:13: C("zarn.checkout")
  internal/ui/menu.go:15: T("nav.acount.logout")'
got_missing=$(sed -n '/^-------------$/,/^$/p' "$tmp/installed.out" | sed '1d;$d')
if [ "$got_missing" != "$want_missing" ]; then
  fail "missing-key lines differ"
  printf 'want:\n%s\ngot:\n%s\n' "$want_missing" "$got_missing"
fi
grep -qx 'Missing keys:        2' "$tmp/installed.out" || fail "no 'Missing keys:        2' line"

# The installed binary behaves exactly as the one in the build tree.
if ! cmp -s "$tmp/installed.out" "$tmp/built.out" ||
   [ "$(cat "$tmp/built.status")" != "$status" ]; then
  fail "installed and built binaries disagree"
fi

if [ $failures -ne 0 ]; then
  echo "--- report of the installed binary:"
  cat "$tmp/installed.out"
  exit 1
fi
echo "ok: installed under $tmp/prefix; report and exit status as expected"
