#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times two or more whole commands side by side: the runs interleave (A B
A B ...), and the median wall times are printed with each command's ratio to
the last one (the reference). A first run of each, not timed, warms the
caches and measures the command's peak resident memory.

    bench/side_by_side.py LABEL RUNS NAME=CMD... ::: NAME=CMD... [::: ...]

Every command's standard output goes to a pipe that is read and dropped
(not to /dev/null, where GNU grep stops at the first match); a command that
fails stops the benchmark (grep's status 1, nothing matched, is a result).
"""
import os
import statistics
import sys
import time


# A process forked from this interpreter starts with the interpreter's
# resident size, which its peak would include; GNU time's small process forks
# the command instead and reports the command's own peak.
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
PEAK_FILE = f"/tmp/side-by-side-{os.getpid()}.peak"


def run_once(argv, measure_peak):
    if measure_peak and GNU_TIME:
        argv = [GNU_TIME, "-q", "-f", "%x %M", "-o", PEAK_FILE] + argv
    # The output goes through a pipe that is read and dropped, not to
    # /dev/null: GNU grep stops at its first match when its output is
    # /dev/null (-c included), which would be another piece of work.
    read_end, write_end = os.pipe()
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, write_end, 1),
                                        (os.POSIX_SPAWN_CLOSE, read_end),
                                        (os.POSIX_SPAWN_CLOSE, write_end)])
    os.close(write_end)
    while os.read(read_end, 65536):
        pass
    os.close(read_end)
    _, status, _ = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    code, peak = os.waitstatus_to_exitcode(status), None
    if measure_peak and GNU_TIME:
        with open(PEAK_FILE) as f:
            fields = f.read().split()
        code, peak = int(fields[-2]), int(fields[-1]) / 1024.0
        os.remove(PEAK_FILE)
    return elapsed, peak, code


def main():
    label, runs = sys.argv[1], int(sys.argv[2])
    commands, current = [], []
    for arg in sys.argv[3:] + [":::"]:
        if arg == ":::":
            if current:
                name, first = current[0].split("=", 1)
                commands.append((name, [first] + current[1:]))
            current = []
        else:
            current.append(arg)
    times = {name: [] for name, _ in commands}
    peaks = {name: 0.0 for name, _ in commands}
    for run in range(runs + 1):
        for name, argv in commands:
            elapsed, peak, code = run_once(argv, measure_peak=run == 0)
            # grep's status 1 (no line matched) is a result, not a failure.
            if code not in (0, 1):
                sys.exit(f"{label}: {name} failed with status {code}: {' '.join(argv)}")
            if run:
                times[name].append(elapsed)
            if run == 0:
                peaks[name] = peak
    reference = statistics.median(times[commands[-1][0]])
    parts = []
    for name, _ in commands:
        median = statistics.median(times[name])
        peak = "unknown (no /usr/bin/time)" if peaks[name] is None else f"{peaks[name]:.1f} MB"
        parts.append(f"{name} {median * 1000:.1f} ms, peak {peak}, ratio {median / reference:.2f}")
    print(f"{label} ({runs} interleaved runs, medians): " + "; ".join(parts))


if __name__ == "__main__":
    main()
