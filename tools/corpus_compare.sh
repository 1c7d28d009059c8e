#!/bin/sh
# Compares our Go parser with the Go toolchain's on every .go file of the Go tree:
#
#   tools/corpus_compare.sh [-a ALLOWED] [-c CACHE] CHECKER [DIR...]
#
# CHECKER is the parse_check binary (prints "accept PATH" or "reject PATH" per file). DIRs default
# to the source and test trees of the installed Go ($(go env GOROOT)/src and /test). A file agrees
# when ours accepts it exactly when `gofmt -e -l` does. Prints "N agree, M disagree", then each
# disagreeing file with both verdicts, and exits 1 when a disagreement is not listed in ALLOWED
# (a file of "PATH  reason" lines). CACHE, if given, keeps gofmt's verdicts between runs (they
# depend only on the files and the gofmt binary; delete it when either changes).
set -eu

allowed=""
cache=""
while getopts "a:c:" opt; do
  case "$opt" in
    a) allowed="$OPTARG" ;;
    c) cache="$OPTARG" ;;
    *) echo "usage: $0 [-a ALLOWED] [-c CACHE] CHECKER [DIR...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ]; then
  echo "usage: $0 [-a ALLOWED] [-c CACHE] CHECKER [DIR...]" >&2
  exit 2
fi
checker="$1"
shift
if [ $# -eq 0 ]; then
  goroot="$(go env GOROOT)"
  set -- "$goroot/src" "$goroot/test"
fi
jobs="$(nproc 2>/dev/null || echo 4)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The trees are reached through symbolic links on Debian, hence -L.
find -L "$@" -type f -name '*.go' | LC_ALL=C sort > "$work/files"

if [ -n "$cache" ] && [ -f "$cache" ]; then
  cp "$cache" "$work/theirs"
else
  # One gofmt per file: gofmt stops listing after a file's errors, and its exit status is per run.
  tr '\n' '\0' < "$work/files" |
    xargs -0 -P "$jobs" -n 64 sh -c '
      for f; do
        if gofmt -e -l "$f" >/dev/null 2>&1; then echo "accept $f"; else echo "reject $f"; fi
      done' sh |
    LC_ALL=C sort -k2 > "$work/theirs"
  if [ -n "$cache" ]; then cp "$work/theirs" "$cache"; fi
fi

tr '\n' '\0' < "$work/files" |
  xargs -0 -P "$jobs" -n 256 "$checker" -q |
  LC_ALL=C sort -k2 > "$work/ours"

# Join on the path: "path ours theirs".
awk 'NR == FNR { theirs[$2] = $1; next } { print $2, $1, ($2 in theirs ? theirs[$2] : "missing") }' \
  "$work/theirs" "$work/ours" > "$work/joined"

agree=$(awk '$2 == $3' "$work/joined" | wc -l)
awk '$2 != $3 { print $1 " ours=" $2 " gofmt=" $3 }' "$work/joined" > "$work/disagree"
disagree=$(wc -l < "$work/disagree")
echo "$agree agree, $disagree disagree"
unexplained=0
while read -r path rest; do
  reason=""
  if [ -n "$allowed" ]; then
    reason=$(awk -v p="$path" '$1 == p { $1 = ""; sub(/^ +/, ""); print; exit }' "$allowed")
  fi
  if [ -n "$reason" ]; then
    echo "$path $rest (allowed: $reason)"
  else
    echo "$path $rest"
    unexplained=$((unexplained + 1))
  fi
done < "$work/disagree"
[ "$unexplained" -eq 0 ]
