#!/bin/sh
# Compares our Go parser with the Go toolchain's on every .go file of the Go tree:
#
#   tools/corpus_compare.sh [-a ALLOWED] [-c CACHE] CHECKER [DIR...]
#
# CHECKER is the parse_check binary (prints "accept PATH" or "reject PATH" per file). DIRs default
# to the source and test trees of the installed Go ($(go env GOROOT)/src and /test). A file agrees
# when ours accepts it exactly when `gofmt -e -l` does. Prints "N agree, M disagree", then each
# disagreeing file with both verdicts, and exits 1 when a disagreement is not listed in ALLOWED
# (a file of "PATH  reason" lines). CACHE, if given, keeps gofmt's verdicts (and, in CACHE.errors,
# its first error lines) between runs (they depend only on the files and the gofmt binary; delete
# both when either changes).
#
# Then, for the files both reject, leaving out those with a line directive (gofmt maps their
# positions), it compares our error line with gofmt's first one and prints the tally: rejected,
# the same "line:col: message", the same position in other words, another position; and each file
# of the last two kinds with both lines. The tally does not change the exit status.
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

if [ -n "$cache" ] && [ -f "$cache" ] && [ -f "$cache.errors" ]; then
  cp "$cache" "$work/theirs"
  cp "$cache.errors" "$work/theirs.errors"
else
  # One gofmt per file: gofmt stops listing after a file's errors, and its exit status is per run.
  # A rejected file's first error line goes with its verdict, after a tab.
  tr '\n' '\0' < "$work/files" |
    xargs -0 -P "$jobs" -n 64 sh -c '
      for f; do
        if err=$(gofmt -e -l "$f" 2>&1 >/dev/null); then
          echo "accept $f"
        else
          printf "reject %s\t%s\n" "$f" "$(printf "%s\n" "$err" | head -n 1)"
        fi
      done' sh > "$work/theirs.raw"
  cut -f1 "$work/theirs.raw" | LC_ALL=C sort -k2 > "$work/theirs"
  awk -F '\t' 'NF > 1 { sub(/^reject /, "", $1); print $1 "\t" $2 }' "$work/theirs.raw" |
    LC_ALL=C sort > "$work/theirs.errors"
  if [ -n "$cache" ]; then
    cp "$work/theirs" "$cache"
    cp "$work/theirs.errors" "$cache.errors"
  fi
fi

# Our verdicts on standard output, our error lines ("PATH:line:col: message") on standard error.
tr '\n' '\0' < "$work/files" |
  xargs -0 -P "$jobs" -n 256 sh -c 'c=$0 o=$1; shift; "$c" "$@" 2>>"$o.stderr.$$" >>"$o.stdout.$$"' "$checker" "$work/ours"
cat "$work"/ours.stdout.* | LC_ALL=C sort -k2 > "$work/ours"
cat "$work"/ours.stderr.* > "$work/ours.errors.raw"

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

# The error lines of the files both reject; a line directive renames the file in gofmt's line.
awk '$1 == "reject" { print $2 }' "$work/theirs" | while read -r path; do
  if ! grep -q -e '//line ' -e '/\*line ' "$path"; then echo "$path"; fi
done > "$work/plain"
awk -v plain="$work/plain" -v ours="$work/ours.errors.raw" -v theirs="$work/theirs.errors" '
  BEGIN {
    while ((getline p < plain) > 0) want[p] = 1
    # Our paths hold no ":"; the first line a path opens is its error.
    while ((getline l < ours) > 0) {
      i = index(l, ":"); p = substr(l, 1, i - 1)
      if ((p in want) && !(p in o)) o[p] = substr(l, i + 1)
    }
    FS = "\t"
    while ((getline l < theirs) > 0) {
      split(l, f, "\t"); p = f[1]; m = substr(l, length(p) + 2)
      if (p in want) t[p] = substr(m, length(p) + 2)
    }
    n = same = words = other = escaped = 0
    for (p in want) {
      if (!(p in o) || !(p in t)) continue
      n++
      if (o[p] == t[p]) { same++; continue }
      po = o[p]; sub(/: .*/, "", po); pt = t[p]; sub(/: .*/, "", pt)
      if (po == pt) { words++; kind = "words" } else { other++; kind = "position" }
      # gofmt echoes a line break in a literal raw, ending its first line there; we escape it.
      u = o[p]; gsub(/\\n/, "\n", u); gsub(/\\t/, "\t", u); gsub(/\\r/, "\r", u); split(u, parts, "\n")
      if (po == pt && parts[1] == t[p]) escaped++
      print kind "\001" p "\001" o[p] "\001" t[p] > "/dev/stderr"
    }
    printf "error lines: rejected %d  same line:col: message %d  same position, other words %d  other position %d\n", n, same, words, other
    printf "  of the other words, %d only escape the control characters gofmt echoes raw\n", escaped
  }' 2>"$work/error_diffs"
LC_ALL=C sort "$work/error_diffs" | awk -F '\001' '{ print $1 " " $2 "\n    ours:  " $3 "\n    gofmt: " $4 }'
[ "$unexplained" -eq 0 ]
