#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The report of a week's changes beside a plain compile of one list, run
# after run in turn (bench/side_by_side.py: interleaved runs, medians, peak
# memory, the ratio to the compile): qvindex --changes OLD NEW against
# qvindex NEW, on the world list nodelist.362 and its successor, then on a
# generated list of 10^6 entries and its successor. The successors come from
# tools/make-nodediff --next (nodes changed, gone or added).
#
#   bench/changes-vs-compile.sh [BUILD_DIR] [NODELIST] [RUNS] [ENTRIES]
#
# Defaults: build, nodelist.362 beside the project, 20 runs, 1000000 entries
# (0 leaves the generated list out).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
list=${2:-$top/../shared/data/nodelists/nodelist.362}
runs=${3:-20}
entries=${4:-1000000}

qvindex="$build/qvindex"
[ -x "$qvindex" ] || { echo "no $qvindex: build it first (make build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# compare NAME OLD: OLD and its successor, in a directory of their own.
compare() {
  local name=$1 old=$2 dir="$work/$1"
  mkdir -p "$dir"
  cp "$old" "$dir/NODELIST.001"
  "$top/tools/make-nodediff" --next "$dir/NODELIST.001" --changes "$3" -o "$dir/NODELIST.008" >/dev/null
  echo "$name: $(wc -c <"$dir/NODELIST.001") bytes; the report: $("$qvindex" --changes \
    "$dir/NODELIST.001" "$dir/NODELIST.008" | tail -n 1)"
  python3 "$top/bench/side_by_side.py" "$name" "$runs" \
    changes="$qvindex" --changes "$dir/NODELIST.001" "$dir/NODELIST.008" ::: \
    compile="$qvindex" -q "$dir/NODELIST.008"
}

if [ -f "$list" ]; then
  compare "$(basename "$list")" "$list" 40
else
  echo "no nodelist $list: the world list is left out" >&2
fi

if [ "$entries" -gt 0 ]; then
  "$top/tools/gen-nodelist" --entries "$entries" --seed 1 -o "$work" >/dev/null
  # A dated first line with its CRC, which make-nodediff --next moves on.
  python3 - "$work/NODELIST.001" "$work/generated" <<'PY'
import binascii, sys
data = open(sys.argv[1], "rb").read().split(b"\x1a", 1)[0]
lines = [l.rstrip(b"\r") for l in data.split(b"\n")[1:] if l.rstrip(b"\r")]
body = b"".join(l + b"\r\n" for l in lines)
header = b";A Generated Nodelist for Friday, January 2, 2026 -- Day number 002 : %05d" % (
    binascii.crc_hqx(body, 0))
open(sys.argv[2], "wb").write(header + b"\r\n" + body + b"\x1a")
PY
  compare "generated-$entries" "$work/generated" 1000
fi
