#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every Google Benchmark program of a build (bench/*_bench.cpp built
# with BENCHMARK_MAIN); programs with a main of their own are run by the
# scripts that need them.
#   bench/google-benchmarks.sh [BUILD_DIR]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
status=0
found=0
for program in "$build"/*_bench; do
  [ -x "$program" ] || continue
  "$program" --benchmark_list_tests >/dev/null 2>&1 || continue
  found=1
  echo "-- $(basename "$program")"
  "$program" --benchmark_min_time=0.2 || status=1
done
if [ "$found" -eq 0 ]; then
  echo "google-benchmarks: skipped, no Google Benchmark program in $build" \
       "(Google Benchmark, Debian libbenchmark-dev, was not found when it was configured)"
fi
exit $status
