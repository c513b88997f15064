#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# qvnode's lookups for scripts as a script runs them, whole processes side by
# side, interleaved, medians and ratios:
#   --find for a text found nowhere against grep -ci of it over the same files;
#   --lookup of one address against a peer lookup program (crashgetnode, with
#   its crashlist index) when one is installed, else a "skipped" line.
# On the real world list when it is beside the project, and on a generated
# list of 10^6 entries.
#   bench/lookup-vs-peers.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
text=${FIND_TEXT:-ZQXJ_NOWHERE}
runs=${RUNS:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
side_by_side() { python3 "$top/bench/side_by_side.py" "$@"; }

run() { # name address dir files...
  local name=$1 address=$2 dir=$3
  shift 3
  "$build/qvindex" -q -o "$dir" "$@"
  local bin="$work/bin-$(basename "$dir")"
  mkdir -p "$bin"
  cp "$build/qvnode" "$bin/qvnode"
  echo "NODELIST $dir" > "$bin/qvnode.cfg"
  # "middle": the entry in the middle of the index.
  [ "$address" = middle ] &&
    address=$("$bin/qvnode" --find "" | awk -F'\t' -v n=$(($(stat -c %s "$dir/VIZIR.IDX") / 30)) \
      'NR == n { print $1 }')
  "$bin/qvnode" --lookup "$address" >/dev/null ||
    { echo "$name: qvnode --lookup $address found nothing"; return 1; }
  side_by_side "--find, $name" "$runs" "qvnode=$bin/qvnode" --find "$text" ::: \
    "grep-ci=grep" -ci -- "$text" "$@"
  if command -v crashgetnode >/dev/null 2>&1 && command -v crashlist >/dev/null 2>&1; then
    local peer="$work/peer-$(basename "$dir")"
    mkdir -p "$peer"
    cp "$@" "$peer/"
    (cd "$peer" && ls | grep -v prefs > cmnodelist.prefs)
    if crashlist "$peer" >/dev/null 2>&1 && crashgetnode "$address" "$peer" >/dev/null 2>&1; then
      side_by_side "--lookup $address, $name" "$runs" "qvnode=$bin/qvnode" --lookup "$address" \
        ::: "crashgetnode=crashgetnode" "$address" "$peer"
    else
      echo "--lookup $address, $name: skipped (crashgetnode did not answer)"
    fi
  else
    side_by_side "--lookup $address, $name (no peer)" "$runs" \
      "qvnode=$bin/qvnode" --lookup "$address" ::: "true=true"
    echo "--lookup $address, $name against crashgetnode: skipped (not installed)"
  fi
}

world="$top/../shared/data/nodelists/nodelist.362"
if [ -f "$world" ]; then
  mkdir -p "$work/world"
  cp "$world" "$work/world/NODELIST.362"
  run "nodelist.362" 2:5020/100 "$work/world" "$work/world/NODELIST.362"
else
  echo "lookups, nodelist.362: skipped (the real lists are not beside the project)"
fi

mkdir -p "$work/gen"
"$top/tools/gen-nodelist" --entries 1000000 --points 100000 --seed 1 -o "$work/gen" >/dev/null
run "generated 10^6 entries" middle "$work/gen" "$work/gen"/NODELIST.001 "$work/gen"/POINTS.001
