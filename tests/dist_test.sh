#!/usr/bin/env bash
# Checks the distribution files that tools/dist.sh made, as a user receives them:
#   - SHA256SUMS matches every file beside it;
#   - each archive holds exactly the binary, the man page, the licences and the problem matcher;
#   - each binary is static: `file` says so, readelf finds no interpreter and no dynamic section
#     (so no NEEDED entry), and it is stripped;
#   - the x86_64 binary, alone in an otherwise empty root (no loader, no libraries, no environment),
#     gives the example project's report, the one the README shows, and status 1;
#   - the aarch64 binary, run by qemu-aarch64 directly (no binfmt needed), gives the same;
#   - each .deb holds the archive's binary, depends on nothing, and lintian finds no error in it.
#
# usage: dist_test.sh PACKAGES_DIR SOURCE_DIR
# The empty-root run needs root, or else user namespaces (it is then root in one of its own);
# qemu-aarch64 comes with Debian's qemu-user.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 PACKAGES_DIR SOURCE_DIR" >&2
  exit 2
fi
packages=$(realpath "$1") source_dir=$(realpath "$2")
for tool in file readelf dpkg-deb lintian qemu-aarch64 unshare sha256sum; do
  command -v "$tool" >/dev/null || { echo "dist_test: $tool is missing" >&2; exit 2; }
done
as_root=()
[ "$(id -u)" = 0 ] || as_root=(--user --map-root-user)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-dist-test-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The example's report as the README shows it: the lines after "$ tolvik ./..." up to the fence.
sed -n '/^\$ tolvik \.\/\.\.\.$/,/^```$/p' "$source_dir/README.md" | sed '1d;$d' >"$tmp/want.out"
[ -s "$tmp/want.out" ] || fail "README.md shows no report after '\$ tolvik ./...'"

(cd "$packages" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
version=$(sed -n 's/^project(tolvik VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")

# check_report NAME DIR: DIR holds NAME.out, NAME.err and NAME.status of a run on the example.
check_report() {
  local name=$1 dir=$2
  [ "$(cat "$dir/$name.status")" = 1 ] || fail "$name: exit status $(cat "$dir/$name.status"), want 1"
  [ -s "$dir/$name.err" ] && fail "$name: standard error: $(cat "$dir/$name.err")"
  cmp -s "$dir/$name.out" "$tmp/want.out" || { fail "$name: the report differs from README.md's"; diff "$tmp/want.out" "$dir/$name.out"; }
}

for arch in x86_64 aarch64; do
  name=tolvik-$version-linux-$arch
  archive=$packages/$name.tar.gz
  [ -f "$archive" ] || { fail "no $name.tar.gz"; continue; }
  want_list="$name/
$name/LICENSE
$name/THIRD_PARTY_NOTICES
$name/tolvik
$name/tolvik-matcher.json
$name/tolvik.1"
  got_list=$(tar -tzf "$archive" | LC_ALL=C sort)
  [ "$got_list" = "$want_list" ] || { fail "$name.tar.gz holds:"; echo "$got_list"; }
  if ! mkdir -p "$tmp/$arch" || ! tar -xzf "$archive" -C "$tmp/$arch"; then
    fail "cannot unpack $name.tar.gz"
    continue
  fi
  dir=$tmp/$arch/$name
  for text in LICENSE THIRD_PARTY_NOTICES packaging/tolvik-matcher.json doc/tolvik.1; do
    cmp -s "$dir/$(basename "$text")" "$source_dir/$text" || fail "$name.tar.gz: $(basename "$text") differs from $text"
  done
  bin=$dir/tolvik
  [ -x "$bin" ] || fail "$name.tar.gz: tolvik is not executable"

  description=$(file -b "$bin")
  echo "$arch: $description"
  case $arch in x86_64) machine='x86-64' ;; aarch64) machine='ARM aarch64' ;; esac
  for want in "statically linked" ", stripped" "$machine"; do
    [[ $description == *"$want"* ]] || fail "$arch: file does not say '$want'"
  done
  [[ $description == *"dynamically linked"* || $description == *interpreter* ]] && fail "$arch: file says: $description"
  LC_ALL=C readelf -lW "$bin" >"$tmp/$arch.segments"
  grep -q 'INTERP' "$tmp/$arch.segments" && fail "$arch: the binary has a program interpreter"
  grep -q 'DYNAMIC' "$tmp/$arch.segments" && fail "$arch: the binary has a dynamic segment"
  LC_ALL=C readelf -d "$bin" >"$tmp/$arch.dynamic"
  grep -q 'NEEDED' "$tmp/$arch.dynamic" && fail "$arch: the binary needs shared libraries"
  grep -qx 'There is no dynamic section in this file.' "$tmp/$arch.dynamic" || fail "$arch: readelf -d: $(cat "$tmp/$arch.dynamic")"
  LC_ALL=C readelf -SW "$bin" | grep -q ' \.symtab ' && fail "$arch: the binary keeps its symbol table"

  # An empty root of its own: the binary and a copy of the example, nothing else.
  root=$tmp/$arch.root
  mkdir "$root" && cp "$bin" "$root/tolvik" && cp -R "$source_dir/examples" "$root/examples"
  if [ $arch = x86_64 ]; then
    env -i PWD=/examples unshare "${as_root[@]}" --root="$root" --wd=/examples /tolvik ./... >"$tmp/$arch.out" 2>"$tmp/$arch.err"
  else
    (cd "$root/examples" && qemu-aarch64 "$root/tolvik" ./... >"$tmp/$arch.out" 2>"$tmp/$arch.err")
  fi
  echo $? >"$tmp/$arch.status"
  check_report "$arch" "$tmp"

  debarch=$([ $arch = x86_64 ] && echo amd64 || echo arm64)
  deb=$packages/tolvik_${version}_$debarch.deb
  [ -f "$deb" ] || { fail "no $(basename "$deb")"; continue; }
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$debarch" ] || fail "$(basename "$deb"): Architecture is $(dpkg-deb -f "$deb" Architecture)"
  [ -z "$(dpkg-deb -f "$deb" Depends Pre-Depends)" ] || fail "$(basename "$deb") depends on: $(dpkg-deb -f "$deb" Depends Pre-Depends)"
  mkdir "$tmp/$arch.deb" && dpkg-deb -x "$deb" "$tmp/$arch.deb"
  cmp -s "$tmp/$arch.deb/usr/bin/tolvik" "$bin" || fail "$(basename "$deb"): usr/bin/tolvik is not the archive's binary"
  # Errors fail; warnings are shown, and none is expected either.
  lintian --fail-on error --display-info "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$tmp/$arch.lintian"
  [ "${PIPESTATUS[0]}" = 0 ] || fail "lintian finds errors in $(basename "$deb")"
done

if [ $failures -ne 0 ]; then
  echo "dist_test: $failures failures"
  exit 1
fi
echo "ok: archives, binaries and packages of $version as expected"
