#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# qvnode --find against grep -F -i -c of the same text over the same nodelist
# files, whole processes side by side (interleaved runs, medians, peak
# memory, the ratio), both writing into a pipe that is read and dropped (GNU
# grep stops at its first match when its output is /dev/null):
#   a text found nowhere, ZQXJ_NOWHERE;
#   a text found on every third line, online: tools/gen-nodelist ends one
#   system name in three with "_Online", and nothing else in its lists holds
#   the letters (the script counts the lines and prints the share).
# On generated lists of 10^6 and 10^7 entries with a tenth as many points in
# a pointlist; the list of 10^7 (870 MB, some minutes to generate) is left out
# when QVINDEX_BENCH_LARGE=0. FIND_BENCH_LISTS=DIR keeps the generated lists
# and their index in DIR (genN) and uses them again on the next run, where
# they are there whole (a .done mark, written last); without it they go at
# the end.
#
# qvnode and grep run in the C locale, where grep compares bytes as qvnode
# does; grep and qvnode in C.UTF-8 are shown beside, where the locale is
# there. The goal: qvnode in C no slower than grep in C (ratio at most 1.00)
# and, at 10^7 entries, at most 8 MiB of peak memory.
#   bench/find-vs-grep.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${RUNS:-11}
large=${QVINDEX_BENCH_LARGE:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x "$build/qvnode" ] && [ -x "$build/qvindex" ] || { echo "no qvnode or qvindex in $build: build them first (make build)" >&2; exit 1; }
utf8=$(locale -a 2>/dev/null | grep -qix 'c.utf-\?8' && echo C.UTF-8 || true)
[ -n "$utf8" ] || echo "(no C.UTF-8 locale here: the C.UTF-8 rows are left out)"

# The figures of one side_by_side line: "<name> <ms> <peak MB> <ratio>".
figures() {
  python3 -c '
import re, sys
for name, ms, peak, ratio in re.findall(r"(\S+) ([\d.]+) ms, peak (\S+)(?: MB)?[^,]*, ratio ([\d.]+)", sys.stdin.read()):
    print(name, ms, peak, ratio)'
}

compare() { # label dir text goal_mib files...
  local label=$1 dir=$2 text=$3 goal_mib=$4
  shift 4
  local commands=("qvnode-C=env" LC_ALL=C QVNODE_CONFIG="$dir/qvnode.cfg" "$build/qvnode" --find "$text")
  if [ -n "$utf8" ]; then
    commands+=(::: "qvnode-$utf8=env" LC_ALL="$utf8" QVNODE_CONFIG="$dir/qvnode.cfg" "$build/qvnode" --find "$text")
    commands+=(::: "grep-$utf8=env" LC_ALL="$utf8" grep -F -i -c -- "$text" "$@")
  fi
  commands+=(::: "grep-C=env" LC_ALL=C grep -F -i -c -- "$text" "$@")
  local line
  line=$(python3 "$top/bench/side_by_side.py" "$label" "$runs" "${commands[@]}")
  echo "$line"
  read -r _ ms peak ratio < <(echo "$line" | figures | grep '^qvnode-C ')
  local verdict=met why="ratio $ratio to grep -F -i -c in C"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.00) }' || verdict="NOT met"
  if [ -n "$goal_mib" ]; then
    why="$why, peak $peak MiB (goal <= $goal_mib MiB)"
    [ "$peak" != unknown ] && awk -v p="$peak" -v g="$goal_mib" 'BEGIN { exit !(p <= g) }' ||
      verdict="NOT met"
  fi
  echo "goal $label: qvnode --find <= 1.00 x grep${goal_mib:+ and <= $goal_mib MiB}: $verdict ($why)"
}

bench_list() { # entries goal_mib
  local entries=$1 goal_mib=$2 dir="${FIND_BENCH_LISTS:-$work}/gen$1"
  local files=("$dir/NODELIST.001" "$dir/POINTS.001")
  if [ -z "${FIND_BENCH_LISTS:-}" ] || [ ! -e "$dir/.done" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    "$top/tools/gen-nodelist" --entries "$entries" --points $((entries / 10)) --seed 1 -o "$dir" >/dev/null
    echo "NODELIST $dir" >"$dir/qvnode.cfg"
    touch "$dir/.done"
  fi
  # The index is compiled by the qvindex under test, each run.
  "$build/qvindex" -q -o "$dir" "${files[@]}"
  local lines found printed
  lines=$(cat "${files[@]}" | wc -l)
  found=$(LC_ALL=C grep -F -i -h -c -- online "${files[@]}" | awk '{ s += $1 } END { print s }')
  printed=$(LC_ALL=C QVNODE_CONFIG="$dir/qvnode.cfg" "$build/qvnode" --find online | wc -l)
  echo "$entries entries ($(du -m -c "${files[@]}" | tail -1 | cut -f1) MB of lists, $lines lines):" \
    "online is in $found lines (1 in $(awk -v l="$lines" -v f="$found" 'BEGIN { printf "%.2f", l / f }')), qvnode prints $printed entries"
  compare "--find nowhere, $entries entries" "$dir" ZQXJ_NOWHERE "$goal_mib" "${files[@]}"
  compare "--find every third line, $entries entries" "$dir" online "$goal_mib" "${files[@]}"
  [ -n "${FIND_BENCH_LISTS:-}" ] || rm -rf "$dir"
}

bench_list 1000000 ""
if [ "$large" != 0 ]; then
  bench_list 10000000 8
else
  echo "--find, 10^7 entries: skipped (QVINDEX_BENCH_LARGE=0)"
fi
