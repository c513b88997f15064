#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# qvindex against the classic C nodelist compiler crashlist (Debian package
# crashmail) and against qvindex's own earlier revision that mapped its whole
# input: CPU time, wall time and peak memory, on generated lists of 10^4,
# 10^5, 10^6 and 10^7 entries and on the world list nodelist.362 beside the
# project. The programs run in turn, run after run, on copies of the same
# list; the figures are medians, and the ratios are taken from the medians.
# qvindex must write the baseline's index byte for byte, or the benchmark
# stops.
#
#   bench/qvindex-vs-crashlist.sh [BUILD_DIR] [RUNS]
#
# The list of 10^7 entries (750 MB, some minutes to generate) is left out
# when QVINDEX_BENCH_LARGE=0; it is run RUNS_LARGE times (default 5).
#
# A missing crashlist is reported and skipped: this benchmark installs nothing.
# The earlier revision (QVINDEX_BASELINE, a git revision) is built from git into
# the benchmark's temporary directory; without git it is skipped too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-12}
runs_large=${RUNS_LARGE:-5}
large=${QVINDEX_BENCH_LARGE:-1}
baseline_rev=${QVINDEX_BASELINE:-74aa04f7a6410ddc3a5f42a9d3e8348cf9b59529}
world=$top/../shared/data/nodelists/nodelist.362

qvindex="$build/qvindex"
[ -x "$qvindex" ] || { echo "no $qvindex: build it first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---------------------------------------------------------------- the programs
baseline=""
if commit=$(git -C "$top" rev-parse --verify --quiet "$baseline_rev^{commit}" 2>/dev/null); then
  echo "building the baseline qvindex of ${commit:0:10} (whole input mapped)..."
  mkdir -p "$work/baseline-src"
  git -C "$top" archive "$commit" | tar -x -C "$work/baseline-src"
  generator=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
  if cmake -S "$work/baseline-src" -B "$work/baseline-build" -G "$generator" \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=OFF >"$work/baseline.log" 2>&1 &&
     cmake --build "$work/baseline-build" --target qvindex -j "$(nproc)" >>"$work/baseline.log" 2>&1; then
    baseline="$work/baseline-build/qvindex"
  else
    echo "baseline skipped: it did not build (see the log below)"; tail -5 "$work/baseline.log"
  fi
else
  echo "baseline skipped: revision $baseline_rev is not in this repository"
fi
crashlist=$(command -v crashlist || true)
[ -n "$crashlist" ] || echo "crashlist skipped: not installed (Debian package crashmail; this benchmark installs nothing)"

# ---------------------------------------------------------------- measuring
# One run of a program in its own directory: wall ms, CPU ms (user + system)
# and peak resident KiB of the child alone, from wait4, by a small C++ wrapper
# (its own footprint before the exec is about a megabyte; a script language's
# would be counted in the child's peak).
"${CXX:-c++}" -O2 -o "$work/measure" "$top/bench/measure_child.cpp"
measure() { "$work/measure" "$@"; }

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# bench NAME LIST [RUNS]: every program on its own copy of LIST, interleaved.
bench() {
  local name=$1 list=$2 runs=${3:-$runs} base
  base=$(basename "$list")
  local programs=(qvindex) p
  [ -n "$baseline" ] && programs+=(baseline)
  [ -n "$crashlist" ] && programs+=(crashlist)
  for p in "${programs[@]}"; do
    mkdir -p "$work/run/$p"
    cp -p "$list" "$work/run/$p/$base" # one time stamp: the same file table
    : >"$work/run/$p.times"
  done
  if [ -n "$crashlist" ]; then echo "$base" >"$work/run/crashlist/cmnodelist.prefs"; fi
  local command count=${#programs[@]} j
  # The order turns by one program every round, so that each program follows
  # each of the others equally often: a run right after crashlist is charged
  # up to a millisecond more CPU, whatever the program.
  for ((i = 0; i <= runs; i++)); do # run 0 warms the page cache and is not counted
    for ((j = 0; j < count; j++)); do
      p=${programs[$(((i + j) % count))]}
      case $p in
        qvindex) command=("$qvindex" -q "$base") ;;
        baseline) command=("$baseline" -q "$base") ;;
        crashlist) command=("$crashlist" .) ;;
      esac
      local figures
      figures=$(measure "$work/run/$p" "${command[@]}")
      [ "$i" -gt 0 ] && echo "$figures" >>"$work/run/$p.times"
    done
  done
  if [ -n "$baseline" ]; then
    cmp -s "$work/run/qvindex/VIZIR.IDX" "$work/run/baseline/VIZIR.IDX" ||
      { echo "$name: qvindex wrote another index than the baseline" >&2; exit 1; }
  fi
  echo "== $name: $base, $(($(stat -c %s "$list") / 1024)) KiB, $runs runs each, medians" \
    "${baseline:+(the same index as the baseline, byte for byte)}"
  for p in "${programs[@]}"; do
    local wall cpu peak
    wall=$(cut -d' ' -f1 "$work/run/$p.times" | median)
    cpu=$(cut -d' ' -f2 "$work/run/$p.times" | median)
    peak=$(cut -d' ' -f3 "$work/run/$p.times" | median)
    printf '%-10s wall %9.2f ms   cpu %9.2f ms   peak %9.1f MiB\n' "$p" "$wall" "$cpu" \
      "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
    eval "${p}_cpu=$cpu ${p}_peak=$peak"
  done
  if [ -n "$baseline" ]; then
    awk -v c="$qvindex_cpu" -v bc="$baseline_cpu" -v m="$qvindex_peak" -v bm="$baseline_peak" \
      'BEGIN { printf "qvindex / baseline: cpu %.2f, peak memory %.2f (qvindex also syncs its index to the disk)\n", c / bc, m / bm }'
  fi
  if [ -n "$crashlist" ]; then
    awk -v c="$qvindex_cpu" -v cc="$crashlist_cpu" -v m="$qvindex_peak" -v cm="$crashlist_peak" \
      'BEGIN { printf "qvindex / crashlist: cpu %.2f, peak memory %.2f\n", c / cc, m / cm }'
  fi
  rm -rf "$work/run"
}

sizes=(10000 100000 1000000)
[ "$large" = 0 ] || sizes+=(10000000)
for entries in "${sizes[@]}"; do
  python3 "$top/tools/gen-nodelist" --entries "$entries" --seed 1 -o "$work/gen-$entries"
  if [ "$entries" = 10000000 ]; then
    bench "$entries entries" "$work/gen-$entries/NODELIST.001" "$runs_large"
  else
    bench "$entries entries" "$work/gen-$entries/NODELIST.001"
  fi
  if [ "$entries" = 10000000 ]; then
    awk -v m="$qvindex_peak" 'BEGIN { printf "goal: peak <= 32 MiB at 10^7 entries: %s (%.1f MiB)\n",
      (m <= 32768 ? "met" : "NOT met"), m / 1024 }'
  fi
  if [ "$entries" -ge 1000000 ]; then
    if [ -n "$crashlist" ]; then
      awk -v n="$entries" -v c="$qvindex_cpu" -v cc="$crashlist_cpu" 'BEGIN {
        printf "goal: cpu <= 0.25 x crashlist at %d entries: %s (%.2f)\n", n,
          (c <= 0.25 * cc ? "met" : "NOT met"), c / cc }'
    else
      echo "goal: cpu <= 0.25 x crashlist at $entries entries: not measured, crashlist missing"
    fi
  fi
  rm -rf "$work/gen-$entries"
done
if [ -f "$world" ]; then
  bench "world list" "$world"
  if [ -n "$crashlist" ]; then
    awk -v c="$qvindex_cpu" -v cc="$crashlist_cpu" 'BEGIN {
      printf "goal: cpu <= 0.3 x crashlist on the world list: %s (%.2f)\n",
        (c <= 0.3 * cc ? "met" : "NOT met"), c / cc }'
  else
    echo "goal: cpu <= 0.3 x crashlist on the world list: not measured, crashlist missing"
  fi
else
  echo "world list skipped: no $world"
fi
