#!/usr/bin/env bash
# Turns a copy of a Go source tree into a project for the whole-run benchmark: a go.mod, a locale
# catalogue, a generated file of translation calls in every package directory (some keys defined,
# some not), and without the files the Go toolchain itself cannot parse.
#
# Usage: bench/whole_run_project.sh DIR
set -euo pipefail
project=${1:?usage: whole_run_project.sh DIR}
cd "$project"

# The tree holds deliberately broken files (mostly under testdata); a run would stop at the first.
gofmt -l -e . 2>&1 >/dev/null | sed -n 's/^\(.*\.go\):[0-9]*:[0-9]*: .*/\1/p' | sort -u >../unparsable.txt || true
echo "== removing $(wc -l <../unparsable.txt) files gofmt cannot parse"
xargs -r -d '\n' rm -f <../unparsable.txt

printf 'module bench.example/std\n\ngo 1.19\n' >go.mod
mkdir -p pkg/i18n/locales
{
  printf '{\n  "bench": {\n'
  for i in $(seq 1 20); do printf '    "defined%d": "Message %d",\n' "$i" "$i"; done
  printf '    "plural": {"one": "one item", "other": "%%d items"}\n  }\n}\n'
} >pkg/i18n/locales/en_GB.json

# One generated file per directory that directly holds non-test Go source, in the directory's own
# package. Per directory: 20 defined message keys, 2 missing ones, 4 intents (one missing).
count=0
while IFS= read -r dir; do
  first=$(find "$dir" -maxdepth 1 -type f -name '*.go' ! -name '*_test.go' | sort | head -1)
  pkg=$(sed -n 's/^package[[:space:]]\{1,\}\([A-Za-z0-9_]\{1,\}\).*/\1/p' "$first" | head -1)
  [[ -n "$pkg" ]] || continue
  {
    printf '// Code generated for the tolvik benchmark. DO NOT EDIT.\n\npackage %s\n\n' "$pkg"
    printf 'var tolvikBenchKeys = []string{\n'
    for i in $(seq 1 20); do printf '\ti18n.T("bench.defined%d"),\n' "$i"; done
    printf '\tT("bench.missing.%d.a"),\n\t_("bench.missing.%d.b"),\n' "$count" "$count"
    printf '\tT(`bench.plural`),\n'
    printf '\tC("zarn.delete"),\n\tI("shop.checkout"),\n\ti18n.C("zarn.missing%d"),\n' "$count"
    printf '}\n'
  } >"$dir/zz_tolvik_bench.go"
  count=$((count + 1))
done < <(find . \( -type d \( -name vendor -o -name testdata -o -name '.?*' \) -prune \) -o \
  \( -type f -name '*.go' ! -name '*_test.go' -printf '%h\n' \) | sort -u)
echo "== generated translation calls in $count package directories"
