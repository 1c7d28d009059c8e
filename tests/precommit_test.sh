#!/usr/bin/env bash
# README.md's pre-commit hook, taken from the README as it stands and run by pre-commit itself in a
# git repository of the example project: the hook checks what is staged together with the
# untracked files, and not the unstaged changes of tracked files, which pre-commit puts aside
# while hooks run and restores after.
#
# usage: precommit_test.sh SOURCE_DIR TOLVIK_BINARY
# Exits 77 (skipped) when pre-commit or git is not installed (Debian: pre-commit, git).
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 SOURCE_DIR TOLVIK_BINARY" >&2
  exit 2
fi
source_dir=$1 tolvik=$2
case $tolvik in /*) ;; *) tolvik=$PWD/$tolvik ;; esac
for tool in pre-commit git; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found"
    exit 77
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-precommit-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# pre-commit and git keep their state under HOME; neither may see the user's own.
export HOME=$tmp/home PRE_COMMIT_HOME=$tmp/cache GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.invalid GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.invalid
mkdir -p "$HOME" "$tmp/bin"
ln -s "$tolvik" "$tmp/bin/tolvik"
export PATH=$tmp/bin:$PATH

# The README's configuration: the yaml block after the sentence that introduces the hook.
sed -n '/^A local `pre-commit` hook/,/^```$/p' "$source_dir/README.md" | sed -n '/^```yaml$/,/^```$/p' | sed '1d;$d' >"$tmp/config.yaml"
grep -q 'entry: tolvik ./...' "$tmp/config.yaml" || { echo "FAIL: README.md shows no pre-commit hook running tolvik"; exit 1; }

# A repository of the example without its two missing keys, every key defined, committed.
repo=$tmp/repo
cp -R "$source_dir/examples" "$repo"
rm -rf "$repo/internal"
cp "$tmp/config.yaml" "$repo/.pre-commit-config.yaml"
if ! git -C "$repo" init -q || ! git -C "$repo" add -A || ! git -C "$repo" commit -qm example; then
  echo "FAIL: cannot make the repository"
  exit 1
fi
main=cmd/shop/main.go

# run_case NAME WANT_STATUS WANT_IN_OUTPUT SETUP: SETUP (shell code run in the repository) arranges
# the index and the working tree; then `pre-commit run` must end with WANT_STATUS (0 or non-zero),
# its output must hold WANT_IN_OUTPUT, and the working tree must be as SETUP left it.
run_case() {
  local name=$1 want=$2 text=$3 setup=$4 status
  git -C "$repo" reset -q --hard && git -C "$repo" clean -qfdx -e .pre-commit-config.yaml
  (cd "$repo" && eval "$setup") || { fail "$name: setup failed"; return; }
  git -C "$repo" status --porcelain >"$tmp/before"
  cp "$repo/$main" "$tmp/main.before"
  (cd "$repo" && pre-commit run) >"$tmp/out" 2>&1
  status=$?
  if [ "$want" = 0 ] && [ $status -ne 0 ] || [ "$want" != 0 ] && [ $status -eq 0 ]; then
    fail "$name: pre-commit run exited with $status"
    cat "$tmp/out"
  fi
  grep -qF -- "$text" "$tmp/out" || { fail "$name: the output does not hold '$text'"; cat "$tmp/out"; }
  git -C "$repo" status --porcelain | cmp -s - "$tmp/before" || fail "$name: pre-commit did not restore the working tree's state"
  cmp -s "$repo/$main" "$tmp/main.before" || fail "$name: pre-commit did not restore the unstaged change to $main"
  echo "ok: $name"
}

missing='var _ = T("staged.but.undefined")'
run_case 'a missing key that is staged fails, though the working tree has the fix' 1 'T("staged.but.undefined")' \
  "echo '$missing' >>$main && git add $main && git show HEAD:$main >$main"
run_case 'a missing key that is not staged does not count' 0 'Passed' \
  "echo '// staged' >>$main && git add $main && echo '$missing' >>$main"
run_case 'an untracked file counts' 1 'extra/x.go:3: T("untracked.undefined")' \
  "echo '// staged' >>$main && git add $main && mkdir extra && printf 'package x\n\nvar _ = T(\"untracked.undefined\")\n' >extra/x.go"
run_case 'no staged Go or JSON file: the hook does not run' 0 'no files to check' \
  "echo notes >notes.txt && git add notes.txt && echo '$missing' >>$main"

[ $failures -eq 0 ] || exit 1
echo "ok: the README's pre-commit hook checks what is staged, with the untracked files"
