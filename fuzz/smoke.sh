#!/usr/bin/env bash
# Builds the fuzz targets and runs each one briefly, all in parallel, on a scratch copy of its
# seed corpus (see seed_dirs below). Exits non-zero if any target crashes, hangs, leaks or runs
# out of memory; the inputs that did so are kept under <build dir>/smoke-artifacts/<name>/.
#
#   fuzz/smoke.sh [seconds per target, default 60]
#
# TOLVIK_FUZZ_BUILD_DIR names an already configured build directory to use instead of the `fuzz`
# preset's.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case $seconds in '' | *[!0-9]*) echo "smoke.sh: seconds must be a number, got '$seconds'" >&2; exit 2 ;; esac

if [ -n "${TOLVIK_FUZZ_BUILD_DIR:-}" ]; then
  build=$TOLVIK_FUZZ_BUILD_DIR
  targets=()
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
  cmake --build "$build" --target "${targets[@]}" || exit 1
else
  build=build/fuzz
  { cmake --preset fuzz && cmake --build --preset fuzz; } || exit 1
fi

# Longest input per target: the decoders get room for their nesting limits (10,000 levels of
# JSON take 20 kB), the rest stay small enough to be mutated quickly.
max_len() {
  case $1 in
    json | catalogue) echo 32768 ;;
    go_scanner | go_parser | scan) echo 16384 ;;
    path) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

# Token dictionaries: fuzz/go.dict for everything that reads Go, fuzz/json.dict for JSON.
dict_args() {
  case $1 in
    json | catalogue) echo "-dict=fuzz/json.dict" ;;
    go_scanner | go_parser | scan) echo "-dict=fuzz/go.dict" ;;
  esac
}

# Seed directories: the targets that read Go share fuzz/corpus/go, the others have their own.
seed_dirs() {
  case $1 in
    go_scanner | go_parser | scan) echo fuzz/corpus/go ;;
    catalogue) echo fuzz/corpus/json ;;
    *) echo "fuzz/corpus/$1" ;;
  esac
}

# A few real files of the installed Go tree, when there is one, as seeds for the targets that read
# Go: plain, well-formed code of every kind, which the hand-written seeds do not cover.
real_go_seeds=()
if command -v go >/dev/null 2>&1; then
  goroot=$(go env GOROOT 2>/dev/null)
  for f in container/list/list.go errors/wrap.go sort/search.go strings/replace.go unicode/utf8/utf8.go; do
    if [ -n "$goroot" ] && [ -f "$goroot/src/$f" ]; then real_go_seeds+=("$goroot/src/$f"); fi
  done
fi

# The example project's own files seed their targets too, taken where they live rather than copied.
example_seeds() {
  case $1 in
    go_scanner | go_parser | scan) echo examples/cmd/shop/main.go examples/internal/ui/menu.go ;;
    json | catalogue) echo examples/pkg/i18n/locales/*.json ;;
  esac
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-fuzz-smoke-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
keep="$build/smoke-artifacts"

pids=()
names=()
for src in fuzz/*_fuzz.cpp; do
  name=$(basename "$src" _fuzz.cpp)
  bin="$build/fuzz/${name}_fuzz"
  if [ ! -x "$bin" ]; then
    echo "smoke.sh: $bin was not built" >&2
    exit 1
  fi
  mkdir -p "$scratch/$name/corpus" "$scratch/$name/artifacts"
  seeds=$(seed_dirs "$name")
  if [ -d "$seeds" ]; then cp -R "$seeds/." "$scratch/$name/corpus/"; fi
  if [ "$seeds" = fuzz/corpus/go ]; then
    for f in "${real_go_seeds[@]}"; do
      # Named after their place in the tree: two files of one name stay two seeds.
      cp "$f" "$scratch/$name/corpus/real_$(echo "${f#"$goroot/src/"}" | tr / _)"
    done
  fi
  for f in $(example_seeds "$name"); do cp "$f" "$scratch/$name/corpus/example_$(basename "$f")"; done
  # shellcheck disable=SC2046
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len="$(max_len "$name")" $(dict_args "$name") \
    -print_final_stats=1 -artifact_prefix="$scratch/$name/artifacts/" "$scratch/$name/corpus" \
    >"$scratch/$name/log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  wait "${pids[$i]}"
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$scratch/$name/log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    printf 'fuzz %-12s ok      %s runs, %s\n' "$name" "${runs:-?}" "${cov:-no coverage line}"
  else
    failed=1
    printf 'fuzz %-12s FAILED  (status %d) after %s runs\n' "$name" "$rc" "${runs:-?}"
    grep -a -E -m 12 -A 12 '^==[0-9]+==ERROR|property violated|^SUMMARY|Test unit written' "$scratch/$name/log" | sed 's/^/    /'
    mkdir -p "$keep/$name"
    cp "$scratch/$name/artifacts/"* "$keep/$name/" 2>/dev/null
    cp "$scratch/$name/log" "$keep/$name/log"
    echo "    inputs and log kept in $keep/$name/"
  fi
done
exit "$failed"
