#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The browser's first screen over generated lists of 10^4, 10^6 and 10^7
entries: the whole program started in an 80 x 25 tmux pane until its screen
is settled (as keys-vs-less.py times it), and the zone list's work alone in
one process (browser_first_screen_bench: counted, filled, its lines loaded
and drawn). Runs in turn, medians, and each ratio to 10^4 entries; the goal
is the whole program's first screen at 10^7 entries within 1.5 x that at
10^4. The largest list is also run without the zone directory that qvindex
writes beside the index (its twin of hard links to the same index and list),
which shows what searching the index for the zones costs.

    bench/first-screen.py [BUILD_DIR] [RUNS]

QVINDEX_BENCH_LARGE=0 leaves out the list of 10^7 entries (750 MB, some
minutes to generate).
"""
import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def keys_module():
    found = importlib.util.spec_from_file_location("keys_vs_less",
                                                   os.path.join(TOP, "bench", "keys-vs-less.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    for program in ("qvnode", "qvindex"):
        if not os.access(os.path.join(build, program), os.X_OK):
            print(f"first-screen: {build}/{program} is not built (make build)", file=sys.stderr)
            return 1
    sizes = [10000, 1000000]
    if os.environ.get("QVINDEX_BENCH_LARGE", "1") != "0":
        sizes.append(10000000)
    work = tempfile.mkdtemp(prefix="qv-first-")
    try:
        dirs = []
        for entries in sizes:
            d = os.path.join(work, str(entries))
            subprocess.run([os.path.join(TOP, "tools", "gen-nodelist"), "--entries", str(entries),
                            "--seed", "1", "-o", d], check=True, stdout=subprocess.DEVNULL)
            subprocess.run([os.path.join(build, "qvindex"), "-q", os.path.join(d, "NODELIST.001")],
                           check=True)
            shutil.copy2(os.path.join(build, "qvnode"), os.path.join(d, "qvnode"))
            with open(os.path.join(d, "qvnode.cfg"), "w") as f:
                f.write(f"NODELIST {d}\nSCREENSAVERTIMEOUT 0\n")
            dirs.append(d)
        # The largest list again, the same files without VIZIR.ZON.
        twin = dirs[-1] + "-searched"
        os.mkdir(twin)
        for name in ("NODELIST.001", "VIZIR.IDX", "qvnode"):
            os.link(os.path.join(dirs[-1], name), os.path.join(twin, name))
        with open(os.path.join(twin, "qvnode.cfg"), "w") as f:
            f.write(f"NODELIST {twin}\nSCREENSAVERTIMEOUT 0\n")
        labels = [f"{entries:>9} entries" for entries in sizes]
        labels.append(f"{sizes[-1]:>9} entries without the zone directory")
        dirs.append(twin)

        bench = os.path.join(build, "browser_first_screen_bench")
        if os.access(bench, os.X_OK):
            print("zone list in one process:")
            subprocess.run([bench, str(runs)] + dirs, check=True)
        else:
            print("zone list in one process: skipped, browser_first_screen_bench is not built")

        if shutil.which("tmux") is None:
            print("whole program: skipped, tmux is not installed")
            return 0
        keys = keys_module()
        pane = keys.Pane()
        times = {d: [] for d in dirs}
        try:
            for _ in range(runs + 1):  # the first round warms the caches
                for d in dirs:
                    seconds = pane.timed(
                        f"respawn-pane -k 'env TERM=tmux-256color TZ=UTC {d}/qvnode'")
                    if seconds is not None:
                        times[d].append(seconds * 1000)
        finally:
            pane.close()
        print(f"whole program in tmux, ms to the settled first screen, medians of {runs} runs:")
        medians = {d: statistics.median(t[1:]) for d, t in times.items()}
        first = medians[dirs[0]]
        for label, d in zip(labels, dirs):
            print(f"  {label}: {medians[d]:7.1f} ms, ratio {medians[d] / first:.2f}")
        print(f"  the zone directory at {sizes[-1]} entries: "
              f"{medians[dirs[-1]] / medians[dirs[-2]]:.2f} x as fast as searching the index")
        largest = medians[dirs[-2]] / first
        print(f"goal: first screen at {sizes[-1]} entries within 1.5 x that at 10^4: "
              f"{'met' if largest <= 1.5 else 'NOT met'} ({largest:.2f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
