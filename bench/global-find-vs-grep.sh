#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The browser's global find over every nodelist entry, side by side with
# grep -ci of the same text over the same nodelist files: both whole
# processes, interleaved runs, medians, peak memory and the ratio. On the real
# world list when it is beside the project, and on generated lists of 10^5 and
# 10^6 entries.
#   bench/global-find-vs-grep.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
text=${FIND_TEXT:-ZQXJ_NOWHERE}
runs=${RUNS:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x "$build/browser_find_bench" ] || { echo "browser_find_bench is not built (Google Benchmark missing?): skipped"; exit 0; }

run() { # name dir files...
  local name=$1 dir=$2
  shift 2
  "$build/qvindex" -q -o "$dir" "$@"
  "$build/browser_find_bench" "$dir" "$text" once >/dev/null
  python3 "$top/bench/side_by_side.py" "global find, $name" "$runs" \
    "global-find=$build/browser_find_bench" "$dir" "$text" once ::: \
    "grep-ci=grep" -ci -- "$text" "$@"
}

world="$top/../shared/data/nodelists/nodelist.362"
if [ -f "$world" ]; then
  mkdir -p "$work/world"
  cp "$world" "$work/world/NODELIST.362"
  run "nodelist.362" "$work/world" "$work/world/NODELIST.362"
else
  echo "global find, nodelist.362: skipped (the real lists are not beside the project)"
fi

for entries in 100000 1000000; do
  mkdir -p "$work/gen$entries"
  "$top/tools/gen-nodelist" --entries "$entries" --points $((entries / 10)) --seed 1 \
    -o "$work/gen$entries" >/dev/null
  run "generated $entries entries" "$work/gen$entries" \
    "$work/gen$entries"/NODELIST.001 "$work/gen$entries"/POINTS.001
done
