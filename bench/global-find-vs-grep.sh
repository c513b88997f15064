#!/usr/bin/env bash
# The global find over every nodelist entry, side by side with grep -ci of the
# same text over the same nodelist files, for the real world list and a
# generated list of 200,000 entries. Prints both times and their ratio.
#   bench/global-find-vs-grep.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
text=${FIND_TEXT:-ZQXJ_NOWHERE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best_grep() { # best of 5 wall times of grep -ci over the files
  local best=999
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s.%N)
    grep -ci -- "$text" "$@" >/dev/null || true
    t1=$(date +%s.%N)
    best=$(echo "$t1 - $t0" | bc -l | awk -v b="$best" '{print ($1 < b) ? $1 : b}')
  done
  echo "$best"
}

run() { # name dir files...
  local name=$1 dir=$2
  shift 2
  "$build/qvindex" -q -o "$dir" "$@"
  local find_line find_s grep_s
  find_line=$("$build/browser_find_bench" "$dir" "$text" 5)
  find_s=$(echo "$find_line" | awk '/global_find/ {print $2}')
  grep_s=$(best_grep "$@")
  printf '%-22s global find %.4f s   grep -ci %.4f s   ratio %.2f\n' "$name" "$find_s" "$grep_s" \
    "$(echo "$find_s / $grep_s" | bc -l)"
  echo "$find_line" | awk '/sort_3449/ {printf "%-22s sort of 3449 elements by name %.4f s\n", "", $2}'
}

world="$top/../shared/data/nodelists/nodelist.362"
if [ -f "$world" ]; then
  mkdir -p "$work/world"
  cp "$world" "$work/world/NODELIST.362"
  run "nodelist.362" "$work/world" "$work/world/NODELIST.362"
else
  echo "nodelist.362 not found beside the project: skipped" >&2
fi

mkdir -p "$work/gen"
"$top/tools/gen-nodelist" --entries 200000 --points 20000 --seed 1 -o "$work/gen" >/dev/null
run "generated 200,000" "$work/gen" "$work/gen"/NODELIST.001 "$work/gen"/POINTS.001
