#!/usr/bin/env bash
# README.md's statements that a check can hold to the build, the tool and the Action:
#   - the CMake version and the C++ standard it names are the build's own;
#   - the exit-status table's report-write failure is the line and status the tool gives;
#   - the first CI recipe is the Action, at the version being built, and its table of inputs
#     names exactly the inputs of action.yml;
#   - the README section that the man page's SEE ALSO names exists.
#
# usage: readme_test.sh SOURCE_DIR TOLVIK_BINARY
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 SOURCE_DIR TOLVIK_BINARY" >&2
  exit 2
fi
source_dir=$1 tolvik=$2
case $tolvik in /*) ;; *) tolvik=$PWD/$tolvik ;; esac
readme=$source_dir/README.md

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-readme-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qF -- "$1" "$readme" || fail "README.md does not say: $1"; }

# The build's requirements.
cmake_min=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9.]*\))$/\1/p' "$source_dir/CMakeLists.txt")
standard=$(sed -n 's/^set(CMAKE_CXX_STANDARD \([0-9]*\))$/\1/p' "$source_dir/CMakeLists.txt")
version=$(sed -n 's/^project(tolvik VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
if [ -z "$cmake_min" ] || [ -z "$standard" ] || [ -z "$version" ]; then
  fail "CMakeLists.txt: no minimum CMake version, C++ standard or project version found"
fi
has "CMake $cmake_min or later"
has "a C++$standard compiler: g++ 12"
grep -q "\"cmakeMinimumRequired\": { \"major\": ${cmake_min%%.*}, \"minor\": $(echo "$cmake_min" | cut -d. -f2)," "$source_dir/CMakePresets.json" ||
  fail "CMakePresets.json asks for another CMake version than CMakeLists.txt ($cmake_min)"

# The report-write failure, as the exit-status table shows it: `COMMAND` gives `LINE`.
row=$(grep -o '`tolvik ./... >/dev/full` gives `[^`]*`' "$readme")
want=${row#*gives \`}
want=${want%\`}
if [ -z "$row" ]; then
  fail "the exit-status table shows no run into /dev/full"
elif [ -w /dev/full ]; then
  cp -R "$source_dir/examples" "$tmp/project"
  (cd "$tmp/project" && "$tolvik" ./... >/dev/full 2>"$tmp/err")
  status=$?
  [ "$status" = 2 ] || fail "tolvik ./... >/dev/full: status $status, want 2"
  [ "$(cat "$tmp/err")" = "$want" ] || fail "tolvik ./... >/dev/full: standard error '$(cat "$tmp/err")', the README says '$want'"
else
  echo "note: no writable /dev/full here, the report-write line is not checked"
fi

# The CI recipes: the Action first, at this version, with action.yml's inputs.
ci=$(sed -n '/^## In CI, hooks and Makefiles$/,/^## /p' "$readme")
first_yaml=$(printf '%s\n' "$ci" | sed -n '/^```yaml$/,/^```$/p' | sed '/^```$/q')
printf '%s\n' "$first_yaml" | grep -q "uses: OWNER/tolvik@v$version\$" ||
  fail "the first CI recipe is not the Action at v$version:"$'\n'"$first_yaml"
readme_inputs=$(printf '%s\n' "$ci" | sed -n 's/^| `\([a-z-]*\)` |.*/\1/p' | LC_ALL=C sort)
action_inputs=$(sed -n '/^inputs:$/,/^[a-z]/s/^  \([a-z-]*\):$/\1/p' "$source_dir/action.yml" | LC_ALL=C sort)
if [ -z "$action_inputs" ] || [ "$readme_inputs" != "$action_inputs" ]; then
  fail "the README's table of the Action's inputs (${readme_inputs//$'\n'/ }) is not action.yml's (${action_inputs//$'\n'/ })"
fi

# The man page sends readers to a section of the README.
section=$(sed -n '/^\.SH "SEE ALSO"$/,/^\.SH/s/^\.I "\(.*\)"$/\1/p' "$source_dir/doc/tolvik.1")
if [ -z "$section" ]; then
  fail "the man page's SEE ALSO names no README section"
else
  grep -qx "## $section" "$readme" || fail "the man page's SEE ALSO names the README section '$section', which README.md does not have"
fi

[ $failures -eq 0 ] || exit 1
echo "ok: README.md's requirements, report-write failure, Action recipe and man page reference hold"
