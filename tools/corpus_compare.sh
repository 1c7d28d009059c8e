#!/bin/sh
# Compares our Go parser with the Go toolchain's on every .go file of the Go tree:
#
#   tools/corpus_compare.sh [-a ALLOWED] [-c CACHE] CHECKER [DIR...]
#
# CHECKER is the parse_check binary; the toolchain's side is tools/goparse_oracle (go/parser's
# ParseFile in its default mode, as plain gofmt and go vet parse), built here. Both print
# "accept PATH" or "reject PATH<TAB>LINE:COL: MESSAGE" per file, the position physical (line
# directives not applied). DIRs default to the source and test trees of the installed Go
# ($(go env GOROOT)/src and /test).
#
# Prints the verdicts ("N agree, M disagree", then each disagreeing file), then, for the files both
# reject, the tally of error lines: the same "line:col: message", the same position in other
# words, another position; and each file of the last two kinds with both lines. Exits 1 when a
# verdict differs, when the checker reports a file that breaks the rule between its two passes,
# or when an error line differs and the file is not in ALLOWED (default: error_lines_allowed.txt
# beside this script; lines "SHA256-PREFIX LABEL REASON", the first 16 hex digits of the file's
# SHA-256). CACHE, if given, keeps the oracle's output between runs (it depends only on the files
# and the Go installation; delete it when either changes).
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
allowed="$here/error_lines_allowed.txt"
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
  cp "$cache" "$work/theirs.raw"
else
  (cd "$here/goparse_oracle" && GO111MODULE=off GOFLAGS= go build -o "$work/oracle" main.go)
  "$work/oracle" -j "$jobs" < "$work/files" > "$work/theirs.raw"
  if [ -n "$cache" ]; then cp "$work/theirs.raw" "$cache"; fi
fi

# Ours; a checker run that finds a broken rule exits 1 and names the file on standard error.
status=0
tr '\n' '\0' < "$work/files" |
  xargs -0 -P "$jobs" -n 256 sh -c 'c=$0 o=$1; shift; "$c" "$@" 2>>"$o.stderr.$$" >>"$o.stdout.$$"' "$checker" "$work/ours" ||
  status=1
cat "$work"/ours.stdout.* > "$work/ours.raw"
cat "$work"/ours.stderr.* > "$work/rules"

# "path<TAB>verdict<TAB>error" for each side, sorted by path.
split() { awk '{ v = substr($0, 1, 6); r = substr($0, 8); t = index(r, "\t"); if (t) print substr(r, 1, t - 1) "\t" v "\t" substr(r, t + 1); else print r "\t" v "\t" }' "$1" | LC_ALL=C sort -t "$(printf '\t')" -k1,1 > "$2"; }
split "$work/ours.raw" "$work/ours"
split "$work/theirs.raw" "$work/theirs"
# "path<TAB>our verdict<TAB>our error<TAB>their verdict<TAB>their error"
LC_ALL=C join -t "$(printf '\t')" -a 1 -e missing -o 0,1.2,1.3,2.2,2.3 "$work/ours" "$work/theirs" > "$work/joined"

awk -F '\t' '$2 != $4 { print $1 " ours=" $2 " go=" $4 }' "$work/joined" > "$work/disagree"
agree=$(awk -F '\t' '$2 == $4' "$work/joined" | wc -l)
disagree=$(wc -l < "$work/disagree")
echo "$agree agree, $disagree disagree"
cat "$work/disagree"
if [ "$disagree" -ne 0 ]; then status=1; fi
if [ -s "$work/rules" ]; then
  echo "files that break the rule between the parser and its error pass:"
  cat "$work/rules"
  status=1
fi

# The error lines of the files both reject.
awk -F '\t' '$2 == "reject" && $4 == "reject" && $3 != $5 {
  po = $3; sub(/: .*/, "", po); pt = $5; sub(/: .*/, "", pt)
  print (po == pt ? "words" : "position") "\t" $1 "\t" $3 "\t" $5
}' "$work/joined" > "$work/differ"
rejected=$(awk -F '\t' '$2 == "reject" && $4 == "reject"' "$work/joined" | wc -l)
same=$(awk -F '\t' '$2 == "reject" && $4 == "reject" && $3 == $5' "$work/joined" | wc -l)
words=$(awk -F '\t' '$1 == "words"' "$work/differ" | wc -l)
other=$(awk -F '\t' '$1 == "position"' "$work/differ" | wc -l)
awk -v n="$rejected" -v s="$same" -v w="$words" -v o="$other" 'BEGIN {
  p = n ? 100 / n : 0
  printf "error lines: rejected %d  same line:col: message %d (%.2f%%)  same position, other words %d  other position %d\n", n, s, s * p, w, o
}'
unlisted=0
LC_ALL=C sort "$work/differ" > "$work/differ.sorted"
while IFS="$(printf '\t')" read -r kind path ours theirs; do
  sum=$(sha256sum "$path" | cut -c1-16)
  reason=""
  if [ -f "$allowed" ]; then
    reason=$(awk -v s="$sum" '$1 == s { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }' "$allowed")
  fi
  if [ -n "$reason" ]; then
    printf '%s %s %s (allowed: %s)\n    ours: %s\n    go:   %s\n' "$kind" "$sum" "$path" "$reason" "$ours" "$theirs"
  else
    printf '%s %s %s\n    ours: %s\n    go:   %s\n' "$kind" "$sum" "$path" "$ours" "$theirs"
    unlisted=$((unlisted + 1))
  fi
done < "$work/differ.sorted"
if [ "$unlisted" -ne 0 ]; then
  echo "$unlisted error lines differ from go/parser's and are not in $allowed"
  status=1
fi
exit "$status"
