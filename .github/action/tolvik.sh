#!/usr/bin/env bash
# The GitHub Action's two steps (see action.yml at the repository root):
#
#   tolvik.sh install   downloads the release archive for this runner's architecture, checks it
#                       against the release's SHA256SUMS before anything of it is unpacked or run,
#                       puts the binary on PATH and registers the problem matcher
#   tolvik.sh check     runs tolvik in the working directory, with the report's paths made relative
#                       to the workspace so that each annotation lands on its file
#
# The Action's inputs arrive as INPUT_VERSION, INPUT_REPOSITORY (owner/name), INPUT_PATTERNS and
# INPUT_WORKING_DIRECTORY; the rest is what the runner sets for every step: GITHUB_SERVER_URL,
# GITHUB_WORKSPACE, GITHUB_PATH, RUNNER_TEMP, RUNNER_OS and RUNNER_ARCH.
set -euo pipefail

die() {
  # One annotation, escaped as workflow commands require, and the status of a failed check.
  local message=$*
  message=${message//'%'/'%25'}
  message=${message//$'\r'/'%0D'}
  message=${message//$'\n'/'%0A'}
  echo "::error title=tolvik::$message"
  exit 2
}

need() {
  local name
  for name in "$@"; do
    [ -n "${!name:-}" ] || die "$name is not set: this script runs as a step of the tolvik Action"
  done
}

install() {
  # Used by a local path (uses: ./), the Action has no repository of its own to name.
  [ -n "${INPUT_REPOSITORY:-}" ] || die "no repository to download tolvik from: set the Action's repository input (owner/name)"
  need INPUT_VERSION GITHUB_SERVER_URL GITHUB_PATH RUNNER_TEMP
  local version=${INPUT_VERSION#v} repository=$INPUT_REPOSITORY arch
  # Both go into a URL and a file name: nothing that could leave either.
  [[ $version =~ ^[0-9A-Za-z][0-9A-Za-z.+~-]*$ ]] || die "version '$INPUT_VERSION' is not a release version such as 0.1.0"
  [[ $repository =~ ^[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+$ ]] || die "repository '$repository' is not of the form owner/name"

  [ "${RUNNER_OS:-$(uname -s)}" = Linux ] || die "tolvik's release binaries are for Linux runners, not ${RUNNER_OS:-$(uname -s)}"
  case ${RUNNER_ARCH:-$(uname -m)} in
    X64 | x86_64) arch=x86_64 ;;
    ARM64 | aarch64 | arm64) arch=aarch64 ;;
    *) die "no tolvik release binary for the runner architecture ${RUNNER_ARCH:-$(uname -m)} (x86_64 and aarch64 only)" ;;
  esac

  local name=tolvik-$version-linux-$arch
  local base=$GITHUB_SERVER_URL/$repository/releases/download/v$version
  local dir
  dir=$(mktemp -d "$RUNNER_TEMP/tolvik-XXXXXX")
  fetch() {
    # Redirects (to the release asset storage) must stay on HTTPS.
    curl --fail --silent --show-error --location --proto-redir =https --retry 3 \
         --output "$dir/$1" "$base/$1" || die "cannot download $base/$1"
  }
  fetch SHA256SUMS
  fetch "$name.tar.gz"

  # The one line for this archive, in sha256sum's format; the archive must match it.
  local want got
  want=$(LC_ALL=C awk -v name="$name.tar.gz" \
    '($2 == name || $2 == "*" name) && $1 ~ /^[0-9a-f]+$/ && length($1) == 64 && NF == 2 { print $1 }' "$dir/SHA256SUMS")
  if [ -z "$want" ] || [ "$(printf '%s\n' "$want" | wc -l)" != 1 ]; then
    die "the SHA256SUMS of release v$version in $repository has no single checksum for $name.tar.gz"
  fi
  got=$(sha256sum "$dir/$name.tar.gz")
  got=${got%% *}
  [ "$got" = "$want" ] || die "$name.tar.gz does not match SHA256SUMS (sha256 $got, want $want): not installed"
  echo "tolvik: $name.tar.gz matches SHA256SUMS ($got)"

  mkdir "$dir/unpacked"
  tar -xzf "$dir/$name.tar.gz" -C "$dir/unpacked" --no-same-owner --no-same-permissions
  local bin=$dir/unpacked/$name
  if [ ! -f "$bin/tolvik" ] || [ ! -f "$bin/tolvik-matcher.json" ]; then
    die "$name.tar.gz holds no $name/tolvik and $name/tolvik-matcher.json"
  fi
  chmod 755 "$bin/tolvik"
  echo "$bin" >>"$GITHUB_PATH"
  echo "::add-matcher::$bin/tolvik-matcher.json"
}

check() {
  need INPUT_PATTERNS INPUT_WORKING_DIRECTORY GITHUB_WORKSPACE RUNNER_TEMP
  local patterns=()
  # Patterns are separated by white space, newlines included; none is expanded as a glob.
  read -r -d '' -a patterns <<<"$INPUT_PATTERNS" || true
  [ ${#patterns[@]} -gt 0 ] || die "the patterns input names no package"
  command -v tolvik >/dev/null || die "tolvik is not on PATH: the Action's install step did not run"

  cd "$GITHUB_WORKSPACE"
  cd -- "$INPUT_WORKING_DIRECTORY" 2>/dev/null || die "working-directory '$INPUT_WORKING_DIRECTORY' is not a directory of the workspace"
  # The report's paths are relative to the working directory, the runner takes an annotation's path
  # relative to the workspace: put the working directory's place in the workspace before each.
  local here top prefix
  here=$(pwd -P)
  top=$(cd "$GITHUB_WORKSPACE" && pwd -P)
  case $here in
    "$top") prefix= ;;
    "$top"/*) prefix=${here#"$top"/}/ ;;
    *) prefix=$here/ ;;
  esac

  # Names of files and directories come from the checked code: no line of the run may be taken
  # for a workflow command, so commands stay stopped, with a token nobody can guess, until it ends.
  local token errors status
  token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  errors=$(mktemp "$RUNNER_TEMP/tolvik-errors-XXXXXX")
  echo "::stop-commands::$token"
  set +e
  tolvik "${patterns[@]}" 2>"$errors" |
    prefix=$prefix LC_ALL=C awk '/^  [^\/].*:[0-9]+: [TC]\(".*"\)$/ { print "  " ENVIRON["prefix"] substr($0, 3); next } { print }'
  status=${PIPESTATUS[0]}
  set -e
  cat "$errors" >&2
  echo "::$token::"

  case $status in
    0 | 1) ;;
    2)
      local line
      while IFS= read -r line || [ -n "$line" ]; do
        line=${line//'%'/'%25'}
        line=${line//$'\r'/'%0D'}
        echo "::error title=tolvik::$line"
      done <"$errors"
      ;;
    *) echo "::error title=tolvik::tolvik ended with status $status" ;;
  esac
  rm -f "$errors"
  return "$status"
}

case ${1:-} in
  install) install ;;
  check) check ;;
  *) echo "usage: $0 install|check" >&2; exit 2 ;;
esac
