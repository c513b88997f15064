#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What each speed device of qvindex is worth: qvindex is built once as it is
# and once more for each device with that device alone turned off (the CMake
# setting QV_ABLATE), and the builds run in turn, run after run, on copies of
# the same list: the world list nodelist.362 beside the project (skipped when
# it is not there) and a generated list of 10^6 entries. The figures are the
# median CPU times (user + system) of the whole process; "plain / full" is the
# CPU of the build without the device over the build with all of them, and a
# device pays its way when that is at least 1.10. Every build must write the
# same index, byte for byte, or the benchmark stops.
#
#   bench/qvindex-ablation.sh [BUILD_DIR] [RUNS] [DEVICE...]
#
# A DEVICE may be NAME,NAME,... for several devices turned off together.
# BUILD_DIR is only where the measuring helper is built; the builds of
# qvindex are made from this source tree in a temporary directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${2:-31}
shift $(($# < 2 ? $# : 2))
devices=("$@")
# The devices that the sources can turn off (QV_ABLATE_<NAME> in the code).
[ ${#devices[@]} -gt 0 ] || devices=(CRC)
world=$top/../shared/data/nodelists/nodelist.362
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generator=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
build_variant() { # NAME ABLATE
  cmake -S "$top" -B "$work/build-$1" -G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DQV_ABLATE="$2" >"$work/build-$1.log" 2>&1 &&
    cmake --build "$work/build-$1" --target qvindex -j "$(nproc)" >>"$work/build-$1.log" 2>&1 ||
    { echo "the build $1 failed:"; tail -20 "$work/build-$1.log"; exit 1; }
}
variants=(full)
build_variant full ""
for d in "${devices[@]}"; do
  build_variant "$d" "${d//,/;}" # NAME,NAME: several devices off together
  variants+=("$d")
done

"${CXX:-c++}" -O2 -o "$work/measure" "$top/bench/measure_child.cpp"
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

ablate() { # LABEL LIST
  local label=$1 list=$2 base v i j count=${#variants[@]}
  base=$(basename "$list")
  for v in "${variants[@]}"; do
    mkdir -p "$work/run/$v"
    cp -p "$list" "$work/run/$v/$base" # the same time stamp in every index
    : >"$work/run/$v.times"
  done
  for ((i = 0; i <= runs; i++)); do # run 0 warms the caches and is not counted
    for ((j = 0; j < count; j++)); do
      v=${variants[$(((i + j) % count))]}
      figures=$("$work/measure" "$work/run/$v" "$work/build-$v/qvindex" -q "$base") ||
        { echo "$v failed on $base"; exit 1; }
      [ "$i" -gt 0 ] && echo "$figures" >>"$work/run/$v.times"
    done
  done
  for v in "${variants[@]}"; do
    cmp -s "$work/run/full/VIZIR.IDX" "$work/run/$v/VIZIR.IDX" ||
      { echo "$v wrote another index of $base than the full build"; exit 1; }
  done
  local full
  full=$(cut -d' ' -f2 "$work/run/full.times" | median)
  echo "== $label: $base, $runs runs each, median CPU; the same index from every build"
  printf '%-14s %10s %12s %8s\n' build "cpu ms" "plain/full" verdict
  for v in "${variants[@]}"; do
    local cpu
    cpu=$(cut -d' ' -f2 "$work/run/$v.times" | median)
    if [ "$v" = full ]; then
      printf '%-14s %10.3f %12s\n' "all devices" "$cpu" "1.00"
    else
      awk -v n="without $v" -v c="$cpu" -v f="$full" 'BEGIN {
        printf "%-14s %10.3f %12.3f %8s\n", n, c, c / f, (c / f >= 1.10 ? "pays" : "does not") }'
    fi
  done
  rm -rf "$work/run"
}

if [ -f "$world" ]; then
  ablate "world list" "$world"
else
  echo "world list: skipped (the real lists are not beside the project)"
fi
python3 "$top/tools/gen-nodelist" --entries 1000000 --seed 1 -o "$work/gen" >/dev/null
ablate "10^6 entries" "$work/gen/NODELIST.001"
