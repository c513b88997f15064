#!/usr/bin/env bash
# CPU time an idle program uses: starts the UI probe (or another program of
# the build) in a tmux pane, waits until it is idle in its event wait, and
# reads its user and system time from /proc over a few seconds.
#   bench/idle-cpu.sh [build-dir] [seconds] [program args...]
set -euo pipefail
build=${1:-build}
seconds=${2:-5}
shift 2 || shift $#
program=("$@")
[ ${#program[@]} -eq 0 ] && program=("$build/ui_probe" events)
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }
[ -x "${program[0]}" ] || { echo "${program[0]} is not built" >&2; exit 1; }

socket="qv-idle-$$"
dir=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
printf -v cmd '%q ' "${program[@]}"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
  "sh -c 'echo \$\$ > $dir/pid; exec env TERM=tmux-256color $cmd'"
for _ in $(seq 200); do [ -s "$dir/pid" ] && break; sleep 0.05; done
pid=$(cat "$dir/pid")
# Idle once the screen has settled.
for _ in $(seq 200); do
  tmux -L "$socket" capture-pane -p | grep -q . && break
  sleep 0.05
done
sleep 1

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
start_ticks=$(ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(ticks)
end_ns=$(date +%s%N)
used_ms=$(( (end_ticks - start_ticks) * 1000 / hz ))
wall_ms=$(( (end_ns - start_ns) / 1000000 ))
wakeups=$(awk '/voluntary_ctxt_switches/ && !/non/ { print $2 }' "/proc/$pid/status")
awk -v used="$used_ms" -v wall="$wall_ms" -v w="$wakeups" -v p="${program[*]}" 'BEGIN {
  printf "idle %s: %d ms CPU in %d ms (%.2f%%), %d voluntary context switches since start\n",
         p, used, wall, 100 * used / wall, w }'
