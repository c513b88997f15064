#!/usr/bin/env bash
# The browser's first screen (the zone list counted, filled, its lines loaded
# and drawn) over indexes of generated lists of 10^4, 10^6 and 10^7 entries,
# in turn, run after run, in one process: the medians and the ratio of each to
# the list of 10^4 entries. The goal: 10^7 entries within 1.5 x 10^4.
#   bench/first-screen.sh [BUILD_DIR] [RUNS]
# QVINDEX_BENCH_LARGE=0 leaves out the list of 10^7 entries (750 MB, some
# minutes to generate).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-21}
bench="$build/browser_first_screen_bench"
[ -x "$bench" ] || { echo "first screen: skipped, browser_first_screen_bench is not built (Google Benchmark missing?)"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(10000 1000000)
[ "${QVINDEX_BENCH_LARGE:-1}" = 0 ] || sizes+=(10000000)
dirs=()
for entries in "${sizes[@]}"; do
  python3 "$top/tools/gen-nodelist" --entries "$entries" --seed 1 -o "$work/gen-$entries" >/dev/null
  "$build/qvindex" -q "$work/gen-$entries/NODELIST.001"
  dirs+=("$work/gen-$entries")
done
"$bench" "$runs" "${dirs[@]}" | tee "$work/out"
last=$(tail -1 "$work/out" | sed 's/.*ratio to the first //')
awk -v r="$last" -v n="${sizes[-1]}" 'BEGIN {
  printf "goal: first screen at %d entries within 1.5 x that at 10^4: %s (%.2f)\n", n,
    (r <= 1.5 ? "met" : "NOT met"), r }'
