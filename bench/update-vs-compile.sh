#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A weekly nodediff on a world list: qvindex --update (apply the diff, verify
# the new list, write it and compile the index) beside --apply alone and a
# plain compile of the new list, run after run in turn; prints the median and
# mean of each and the ratio of the update to the plain compile.
#
#   bench/update-vs-compile.sh [BUILD_DIR] [NODELIST] [RUNS]
#
# Defaults: build, the world nodelist nodelist.362 beside the project, 30 runs.
# The diff is made with tools/make-nodediff: 40 nodes changed, gone or added.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
list=${2:-$top/../shared/data/nodelists/nodelist.362}
runs=${3:-30}

qvindex="$build/qvindex"
[ -x "$qvindex" ] || { echo "no $qvindex: build it first (make build)" >&2; exit 1; }
# Without the real list (a fresh clone without the lists beside it) the
# benchmark has nothing to measure: a skip, not a failure.
[ -f "$list" ] || { echo "update vs compile: skipped, no nodelist $list"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/made" "$work/update" "$work/apply" "$work/plain"
cp "$list" "$work/made/NODELIST.001"
day=$("$top/tools/make-nodediff" --next "$work/made/NODELIST.001" -o "$work/made/new")
new=$(printf 'NODELIST.%03d' "$day")
diff=$(printf 'NODEDIFF.%03d' "$day")
mv "$work/made/new" "$work/made/$new"
"$top/tools/make-nodediff" "$work/made/NODELIST.001" "$work/made/$new" -o "$work/made/$diff"
cp "$work/made/NODELIST.001" "$work/made/$diff" "$work/update/"
cp "$work/made/NODELIST.001" "$work/made/$diff" "$work/apply/"
cp "$work/made/$new" "$work/plain/"

run_update() { "$qvindex" -q --update "$work/update"; }
run_apply() { "$qvindex" -q --apply "$work/apply/$diff" "$work/apply/NODELIST.001"; }
run_plain() { "$qvindex" -q "$work/plain/$new"; }
reset() { rm -f "$work/update/$new" "$work/update/VIZIR.IDX" "$work/apply/$new"; }

# One run of a command, in microseconds (bash's own clock: no process for it).
time_us() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}

run_update; run_apply; run_plain # warm the page cache and the program
cmp -s "$work/update/$new" "$work/made/$new" || { echo "the update made another list" >&2; exit 1; }
update_times=()
apply_times=()
plain_times=()
for ((i = 0; i < runs; i++)); do
  reset
  update_times+=("$(time_us run_update)")
  apply_times+=("$(time_us run_apply)")
  plain_times+=("$(time_us run_plain)")
done

stats() { # median and mean of microsecond figures
  printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1; s += $1 }
    END { m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2;
          printf "%.2f %.2f", m / 1000, s / NR / 1000 }'
}
read -r update_median update_mean <<<"$(stats "${update_times[@]}")"
read -r apply_median apply_mean <<<"$(stats "${apply_times[@]}")"
read -r plain_median plain_mean <<<"$(stats "${plain_times[@]}")"
echo "$(basename "$list") ($(wc -c <"$list") bytes) and a diff of $(wc -c <"$work/made/$diff") bytes, $runs runs each"
printf 'update (apply + compile)  median %8.2f ms   mean %8.2f ms\n' "$update_median" "$update_mean"
printf 'apply alone               median %8.2f ms   mean %8.2f ms\n' "$apply_median" "$apply_mean"
printf 'plain compile             median %8.2f ms   mean %8.2f ms\n' "$plain_median" "$plain_mean"
awk -v u="$update_median" -v p="$plain_median" \
  'BEGIN { printf "update / plain compile (medians): %.2f\n", u / p }'
