#!/usr/bin/env bash
# Every check, as any user, with what tools/install-deps.sh installs: the Action's and workflows'
# files, the build and every test (the README's test command), the sanitizer and thread-sanitizer
# suites, short fuzzing runs, the end-to-end tests against the release build and the static
# release binaries, the release files themselves, and the Action's script run against them.
# CI (.ci/run) runs this as root, then reruns as an unprivileged user the tests that skipped.
#
# usage: tools/check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's heading gives the time since the start, so that a log shows where the time went.
step() { printf '\n== %s (at %d s) ==\n' "$*" "$SECONDS"; }
version=$(sed -n 's/^project(tolvik VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)

step "unicode tables are up to date"
python3 tools/gen_unicode_tables.py /usr/share/unicode/UnicodeData.txt | cmp - lib/text/unicode_tables.cpp

step "the GitHub Action and the workflows: their schemas and shell steps; the project's shell scripts"
for file in action.yml .github/workflows/*.yml; do
  action-validator "$file"
done
NODE_PATH=$(npm root -g) node tools/check_workflows.js . "$version"
shellcheck .ci/run .github/action/tolvik.sh tools/install-deps.sh tools/check.sh tools/dist.sh \
           tests/dist_test.sh tests/install_test.sh tests/man_test.sh tests/readme_test.sh tests/precommit_test.sh

step "build and run every test"
# The results also as JUnit, from which .ci/run learns which tests skipped.
cmake --preset test && cmake --build --preset test &&
  ctest --preset test --output-junit "$PWD/build/test/ctest-junit.xml"

step "every test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize

step "the threaded stages under ThreadSanitizer: scanner, catalogue and end-to-end tests"
cmake --preset tsan && cmake --build --preset tsan && ctest --preset tsan

if [ -x fuzz/smoke.sh ]; then
  step "fuzz smoke runs"
  fuzz/smoke.sh
fi

step "the release build, the shipped configuration with LTO, under the end-to-end tests"
cmake --preset release && cmake --build --preset release && ctest --preset e2e-release

step "release files: static binaries for x86_64 and aarch64, their archives and packages"
tools/dist.sh
bash tests/dist_test.sh build/packages .
ctest --preset e2e-dist
ctest --preset e2e-dist-aarch64      # every end-to-end test, the aarch64 binary run by qemu-aarch64

step "cmake --workflow --preset dist makes the release's package again, byte for byte, and leaves the release files alone"
cmake --workflow --preset dist >/dev/null
grep ' tolvik_[^ ]*_amd64\.deb$' build/packages/SHA256SUMS | (cd build/dist/packages && sha256sum --check --strict)
(cd build/packages && sha256sum --check --strict --quiet SHA256SUMS)
listing=$(cd build/packages && LC_ALL=C ls -A)
want=$(printf '%s\n' SHA256SUMS "tolvik-$version-linux-aarch64.tar.gz" "tolvik-$version-linux-x86_64.tar.gz" \
  "tolvik_${version}_amd64.deb" "tolvik_${version}_arm64.deb")
[ "$listing" = "$want" ] || { printf 'build/packages holds:\n%s\n' "$listing"; exit 1; }

step "the GitHub Action's script, against the release files served on 127.0.0.1"
node tests/action_test.js .github/action/tolvik.sh build/packages . "$version"

step "the aarch64 build's Go parser (the scanner's portable path, without SSE2) against the Go toolchain's, under qemu-aarch64"
cmake --build --preset dist-aarch64 --target parse_check
aarch64_checker=$(mktemp "${TMPDIR:-/tmp}/tolvik-parse-check-aarch64-XXXXXX")
printf '#!/bin/sh\nexec qemu-aarch64 -L /usr/aarch64-linux-gnu "%s" "$@"\n' "$PWD/build/dist-aarch64/tools/parse_check" >"$aarch64_checker"
chmod +x "$aarch64_checker"
sh tools/corpus_compare.sh "$aarch64_checker"
rm -f "$aarch64_checker"

step "every check passed"
