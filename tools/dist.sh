#!/usr/bin/env bash
# Builds the distribution files into build/packages/, for x86_64 (the `dist` preset, native) and
# aarch64 (the `dist-aarch64` preset, cross-built):
#
#   tolvik-VERSION-linux-ARCH.tar.gz   the static binary, the man page, LICENSE,
#                                      THIRD_PARTY_NOTICES and the GitHub Actions problem matcher
#   tolvik_VERSION_DEBARCH.deb         the Debian package of the same binary
#   SHA256SUMS                         the checksums of all of them
#
# usage: tools/dist.sh [PRESET...]     (default: dist dist-aarch64)
# Needs cmake, ninja, g++, g++-aarch64-linux-gnu, dpkg-dev, tar, gzip and binutils. The archives are
# reproducible: names sorted, owner root, times those of the last commit (or SOURCE_DATE_EPOCH).
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dist dist-aarch64)
out=build/packages
rm -rf "$out"
mkdir -p "$out"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

# The archive's architecture name is the one the binary itself declares.
elf_arch() {
  case $(LC_ALL=C readelf -h "$1" | sed -n 's/^ *Machine: *//p') in
    *X86-64*) echo x86_64 ;;
    AArch64) echo aarch64 ;;
    *) echo "dist: unknown machine in $1" >&2; return 1 ;;
  esac
}

stage=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-dist-XXXXXX")
trap 'rm -rf "$stage"' EXIT
for preset in "${presets[@]}"; do
  echo "== $preset"
  # Configure, build the tool, and pack the .deb into build/PRESET/packages (cpack's staging area
  # stays there); the .deb joins the release files.
  build=build/$preset
  rm -rf "$build/packages"
  cmake --workflow --preset "$preset"
  cp "$build"/packages/*.deb "$out/"
  binary=$build/validate/tolvik
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  name=tolvik-$version-linux-$(elf_arch "$binary")
  mkdir "$stage/$name"
  install -m 755 "$binary" "$stage/$name/tolvik"
  install -m 644 doc/tolvik.1 LICENSE THIRD_PARTY_NOTICES packaging/tolvik-matcher.json "$stage/$name/"
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
      -C "$stage" -cf - "$name" | gzip -9n >"$out/$name.tar.gz"
done

(cd "$out" && sha256sum -- *.tar.gz *.deb >SHA256SUMS)
echo "== $out"
(cd "$out" && ls -l && cat SHA256SUMS)
