#!/usr/bin/env bash
# Compiles one nodelist with qvindex and with the classic C compiler crashlist
# (Debian package crashmail), run after run in turn, and prints the median
# and mean time of each and their ratio.
#
#   bench/compile-vs-crashlist.sh [BUILD_DIR] [NODELIST] [RUNS]
#
# Defaults: build, the world nodelist nodelist.362 beside the project, 30 runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
list=${2:-$top/../shared/data/nodelists/nodelist.362}
runs=${3:-30}

qvindex="$build/qvindex"
[ -x "$qvindex" ] || { echo "no $qvindex: build it first (make build)" >&2; exit 1; }
[ -f "$list" ] || { echo "no nodelist $list" >&2; exit 1; }
if ! command -v crashlist >/dev/null 2>&1; then
  echo "installing crashmail for crashlist" >&2
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends crashmail >/dev/null ||
    { "${sudo_cmd[@]}" apt-get update >/dev/null &&
      "${sudo_cmd[@]}" apt-get install -y --no-install-recommends crashmail >/dev/null; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$list")
mkdir -p "$work/qv" "$work/cl"
cp "$list" "$work/qv/$name"
cp "$list" "$work/cl/$name"
echo "$name" > "$work/cl/cmnodelist.prefs"

run_qvindex() { "$qvindex" -q "$work/qv/$name"; }
run_crashlist() { crashlist "$work/cl" >/dev/null; }

# One run of a command, in microseconds (bash's own clock: no process for it).
time_us() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}

run_qvindex
run_crashlist # warm the page cache and the programs
qv_times=()
cl_times=()
for ((i = 0; i < runs; i++)); do
  qv_times+=("$(time_us run_qvindex)")
  cl_times+=("$(time_us run_crashlist)")
done

stats() { # median and mean of microsecond figures
  printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1; s += $1 }
    END { m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2;
          printf "%.2f %.2f", m / 1000, s / NR / 1000 }'
}
read -r qv_median qv_mean <<<"$(stats "${qv_times[@]}")"
read -r cl_median cl_mean <<<"$(stats "${cl_times[@]}")"
entries=$(grep -cv '^;' "$list" || true)
echo "$name, $entries lines other than comments, $runs runs each"
printf 'qvindex    median %8.2f ms   mean %8.2f ms\n' "$qv_median" "$qv_mean"
printf 'crashlist  median %8.2f ms   mean %8.2f ms\n' "$cl_median" "$cl_mean"
awk -v q="$qv_median" -v c="$cl_median" \
  'BEGIN { printf "crashlist / qvindex (medians): %.2f\n", c / q }'
