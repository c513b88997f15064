#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the shared libraries cost at start-up: the programs built twice, as
# Release builds without the tests, once on the system's shared C++ runtime
# and terminal library (the default) and once with their own copies
# (-DQV_STATIC_RUNTIME=ON), then whole runs side by side, interleaved,
# medians and the ratio: a lookup for a script and a compile of the demo
# lists, both over in a few milliseconds, so that the start is most of it.
#   bench/startup-static-vs-shared.sh [BUILD_DIR]
# BUILD_DIR is only where the two builds go (below it, kept for the next run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${RUNS:-41}
generator=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for runtime in shared static; do
  dir="$build/bench-runtime-$runtime"
  static=$([ $runtime = static ] && echo ON || echo OFF)
  cmake -S "$top" -B "$dir" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQV_STATIC_RUNTIME=$static >/dev/null
  cmake --build "$dir" --target qvnode qvindex >/dev/null
  echo "$runtime: qvnode links $(ldd "$dir/qvnode" | grep -cE 'libstdc|libncurses|libtinfo') of" \
    "libstdc++, libncursesw, libtinfo as shared libraries"
done

cp "$top"/demo/* "$work"/
"$build/bench-runtime-shared/qvindex" -q -z 4 "$work"/NODELIST.* "$work"/POINTS.*
echo "NODELIST $work" > "$work/qvnode.cfg"
export QVNODE_CONFIG="$work/qvnode.cfg"
shared=$build/bench-runtime-shared
static=$build/bench-runtime-static
# The index's first entry.
address=$("$shared/qvnode" --find "" | head -1 | cut -f1)

python3 "$top/bench/side_by_side.py" "qvnode --lookup $address, start-up" "$runs" \
  "static=$static/qvnode" --lookup "$address" ::: "shared=$shared/qvnode" --lookup "$address"
python3 "$top/bench/side_by_side.py" "qvindex of the demo lists, start-up" "$runs" \
  "static=$static/qvindex" -q -z 4 "$work"/NODELIST.001 "$work"/NODELIST.R40 ::: \
  "shared=$shared/qvindex" -q -z 4 "$work"/NODELIST.001 "$work"/NODELIST.R40
