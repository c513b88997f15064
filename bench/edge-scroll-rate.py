#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Edge scrolling: how many rows a second the list moves while the left
button is held on the bar at the bottom row of the area. The browser runs on
the node list of a generated 3000-node net in an 80 x 25 tmux pane; the bar
is put on the last row, the button is pressed there and held for a while, and
the memory window (Alt/G) tells how far the bar got.

    bench/edge-scroll-rate.py [BUILD_DIR [OTHER_BUILD_DIR]] [--seconds S] [--runs N]

Each scroll of one row waits out the press's release window, 13 readings
3 ms apart, so the goal is one row per 39 ms, about 25.6 rows a second. With
a second build directory the two run interleaved on the same list, and the
medians are compared side by side.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUSY_TEXTS = ("Reading", "Sorting", "Searching")
GOAL_RATE = 1000 / (13 * 3)  # one row per release window
TOTALS = re.compile(r"Totals: +(\d+)/ *(\d+)")


def tmux(socket, *args):
    env = {k: v for k, v in os.environ.items() if k != "TMUX"}
    return subprocess.run(["tmux", "-L", socket, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, env=env).stdout


def screen(socket):
    return tmux(socket, "capture-pane", "-p")


def wait_for(socket, ready, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        text = screen(socket)
        if ready(text):
            return text
        time.sleep(0.02)
    raise RuntimeError(f"timed out; screen:\n{screen(socket)}")


def still(socket, quiet=0.5):
    """Until the pane shows the same screen, with no work in progress."""
    last, since = None, time.monotonic()
    deadline = since + 30
    while time.monotonic() < deadline:
        text = screen(socket)
        busy = text.rstrip("\n").split("\n")[-1].startswith(BUSY_TEXTS)
        if text != last or busy:
            last, since = text, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return text
        time.sleep(0.05)
    raise RuntimeError("the screen never became still")


def bar_index(socket):
    """The bar's place in the list (1-based), from the memory window."""
    tmux(socket, "send-keys", "-t", "main", "M-g")
    text = wait_for(socket, lambda t: TOTALS.search(t) is not None)
    tmux(socket, "send-keys", "-t", "main", "x")
    wait_for(socket, lambda t: "Totals:" not in t)
    return int(TOTALS.search(text).group(1))


def send_bytes(socket, data):
    tmux(socket, "send-keys", "-t", "main", "-H", *(f"{b:02x}" for b in data))


def measure(directory, program, number, seconds):
    socket = f"qv-edge-{os.getpid()}-{number}"
    tmux(socket, "-f", "/dev/null", "new-session", "-d", "-s", "main", "-x", "80", "-y", "25",
         f"exec env TERM=tmux-256color {program}")
    try:
        still(socket)
        tmux(socket, "send-keys", "-t", "main", *(["Down"] * 22))  # the bar onto row 24
        still(socket)
        before = bar_index(socket)
        still(socket)
        send_bytes(socket, b"\x1b[<0;30;24M")
        start = time.monotonic()
        time.sleep(seconds)  # the hold being measured
        send_bytes(socket, b"\x1b[<0;30;24m")
        held = time.monotonic() - start
        still(socket)
        after = bar_index(socket)
        tmux(socket, "send-keys", "-t", "main", "Escape")
    finally:
        path = tmux(socket, "display-message", "-p", "#{socket_path}").strip()
        tmux(socket, "kill-server")
        if path and os.path.exists(path):
            os.unlink(path)  # the server leaves its socket file behind
    return (after - before) / held


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", default=[os.path.join(TOP, "build")])
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if shutil.which("tmux") is None:
        print("edge-scroll-rate: tmux is not installed, skipped")
        return 0
    builds = [os.path.abspath(b) for b in args.builds[:2]]
    for build in builds:
        for program in ("qvnode", "qvindex"):
            if not os.access(os.path.join(build, program), os.X_OK):
                print(f"edge-scroll-rate: {build}/{program} is not built", file=sys.stderr)
                return 1
    work = tempfile.mkdtemp(prefix="qv-edge-")
    try:
        subprocess.run([os.path.join(TOP, "tools", "gen-nodelist"), "--entries", "20000",
                        "--big-net", "3000", "-o", work], check=True)
        subprocess.run([os.path.join(builds[0], "qvindex"), "-q", "-o", work,
                        os.path.join(work, "NODELIST.001")], check=True)
        programs = []
        for number, build in enumerate(builds):
            directory = os.path.join(work, f"run{number}")
            os.mkdir(directory)
            with open(os.path.join(directory, "qvnode.cfg"), "w") as f:
                f.write(f"NODELIST {work}\nSTARTADDRESS 1:99\nSCREENSAVERTIMEOUT 0\n")
            shutil.copy2(os.path.join(build, "qvnode"), os.path.join(directory, "qvnode"))
            programs.append(os.path.join(directory, "qvnode"))
        rates = [[] for _ in programs]
        for run in range(args.runs):  # interleaved, so that the machine's load falls on both
            for number, program in enumerate(programs):
                rates[number].append(measure(work, program, run * len(programs) + number,
                                             args.seconds))
        print(f"edge scrolling, left button held {args.seconds:.1f} s on the bottom row,"
              f" median of {args.runs} runs")
        medians = [statistics.median(r) for r in rates]
        for build, r, median in zip(builds, rates, medians):
            print(f"  {build}: {median:5.1f} rows/s (runs {', '.join(f'{x:.1f}' for x in r)}),"
                  f" {median / GOAL_RATE:.2f} x the goal of {GOAL_RATE:.1f}")
        if len(medians) == 2 and medians[1] > 0:
            print(f"  ratio first / second: {medians[0] / medians[1]:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
