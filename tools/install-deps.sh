#!/usr/bin/env bash
# Installs everything the build and every check of tools/check.sh need, on Debian 12, as root:
# the Debian packages with apt-get, then two npm packages (global, pinned) for the checks of the
# GitHub Action and workflows. Installs only what is missing; safe to run again.
#
# usage: tools/install-deps.sh      (as root; then tools/check.sh runs as any user)
set -euo pipefail

if [ "$(id -u)" != 0 ]; then
  echo "install-deps: run as root (apt-get and npm install -g)" >&2
  exit 2
fi

packages=(
  cmake ninja-build g++ libgtest-dev googletest libbenchmark-dev   # build and unit tests
  clang-19 libclang-rt-19-dev                                       # sanitizer and fuzz builds
  golang-go golang-1.19-src                                         # gofmt as the parser's oracle, a Go corpus
  unicode-data python3                                              # the Unicode table generator's input
  groff-base man-db                                                 # the man page check
  valgrind                                                          # the memcheck test
  time                                                              # the benchmark scripts' peak memory
  git pre-commit                                                    # the README's pre-commit hook, run
  g++-aarch64-linux-gnu qemu-user file dpkg-dev lintian             # release files and their checks
  nodejs shellcheck curl ca-certificates                            # the Action, the workflows and their checks (npm: HTTPS)
)
# npm: Debian's package, unless the Node.js installed brings its own (Node.js's own builds do, and
# conflict with Debian's npm).
command -v npm >/dev/null 2>&1 || packages+=(npm)

# The npm tools, pinned: the schema check of action.yml and the workflows, and the YAML reader
# with which tools/check_workflows.js finds their shell steps.
npm_packages=(@action-validator/cli@0.6.0 yaml@2.9.1)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

root=$(npm root -g)
npm_missing=()
for package in "${npm_packages[@]}"; do
  name=${package%@*} version=${package##*@}
  installed=$(node -p "require(process.argv[1]).version" "$root/$name/package.json" 2>/dev/null || true)
  [ "$installed" = "$version" ] || npm_missing+=("$package")
done
if [ ${#npm_missing[@]} -gt 0 ]; then
  echo "install-deps: npm installing ${npm_missing[*]}"
  npm install --global --no-audit --no-fund "${npm_missing[@]}" </dev/null
fi
echo "install-deps: everything is installed"
