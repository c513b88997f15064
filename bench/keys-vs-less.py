#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Key-to-screen latency of qvnode against less on the same nodelist, both in
an 80 x 25 tmux pane, runs interleaved; prints the medians and their ratio.

    bench/keys-vs-less.py [BUILD_DIR] [RUNS]

The time of an action runs from the moment tmux is told to send the key (or
to start the program) to the last screen output that followed it, the
screen being still for QUIET seconds afterwards ("settled"). tmux reports
the pane's output as it reads it through a control-mode client, so no
screen polling is timed. Data: tools/gen-nodelist (100,000 entries with a
net 1:99 of 729 nodes), and the real world list beside the project when it
is there. qvnode shows the node list of the big net, and less the same
lines: the net's own lines of the nodelist (its Host line and its nodes),
so that End, PgDn and Down move over the same entries in both.
"""
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
REAL_LIST = os.path.join(TOP, "..", "shared", "data", "nodelists", "nodelist.362")
QUIET = 0.3
TIMEOUT = 30.0
# What qvnode shows on its bottom row while it works: a still screen with one
# of these is not settled yet.
BUSY_TEXTS = ("Reading", "Sorting", "Searching")

# (name, qvnode's key, less's key); None: the program has no such action.
ACTIONS = [("first screen", "", ""), ("Down", "Down", "Down"), ("PgDn", "NPage", "NPage"),
           ("End", "End", "End"), ("Alt/S", "M-s", None), ("Alt/N", "M-n", None)]


class Pane:
    """One tmux server with a control-mode client: commands in, the pane's
    output notifications out, each with the time it arrived."""

    def __init__(self):
        self.socket = f"qv-keys-{os.getpid()}"
        env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        self.proc = subprocess.Popen(
            ["tmux", "-L", self.socket, "-f", "/dev/null", "-C", "new-session", "-x", "80", "-y",
             "25", "sleep 1000000"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, bufsize=0, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        for command in ("refresh-client -C 80x25", "set -g status off",
                        "set -g remain-on-exit on", "set -s escape-time 0"):
            self.command(command)
        self.quiet()

    def _read(self):
        for line in iter(self.proc.stdout.readline, b""):
            self.lines.put((time.monotonic(), line))

    def command(self, text):
        self.proc.stdin.write(text.encode() + b"\n")

    def quiet(self, since=None):
        """Waits until the pane has been still for QUIET seconds; returns the
        time of its last output after since (None when there was none)."""
        last = None
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                at, line = self.lines.get(timeout=QUIET)
            except queue.Empty:
                return last
            if line.startswith(b"%output") and (since is None or at >= since):
                last = at
        raise RuntimeError("the pane never became still")

    def bottom_row(self):
        out = subprocess.run(["tmux", "-L", self.socket, "capture-pane", "-p", "-t", "%0"],
                             stdout=subprocess.PIPE, text=True).stdout.rstrip("\n").split("\n")
        return out[-1] if out else ""

    def timed(self, command):
        """Seconds from the command to the last output it caused, once the
        screen is still and shows no work in progress."""
        self.quiet()
        start = time.monotonic()
        self.command(command)
        deadline = start + TIMEOUT
        last = None
        while time.monotonic() < deadline:
            last = self.quiet(start) or last
            if not self.bottom_row().startswith(BUSY_TEXTS):
                return None if last is None else last - start
        raise RuntimeError(f"still busy {TIMEOUT} s after {command}")

    def close(self):
        path = subprocess.run(["tmux", "-L", self.socket, "display-message", "-p",
                               "#{socket_path}"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout.strip()
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.proc.wait()
        if path:
            try:
                os.unlink(path)  # the server leaves its socket file behind
            except FileNotFoundError:
                pass


def net_lines(nodelist, zone, net):
    """The entry lines of one net of a nodelist: its Host (or Region) line
    and the lines after it up to the next Zone, Region or Host line, without
    comments."""
    lines, current_zone, inside = [], None, False
    with open(nodelist, "rb") as f:
        for line in f.read().split(b"\x1a")[0].splitlines(keepends=True):
            fields = line.split(b",")
            keyword = fields[0].strip().lower()
            if keyword in (b"zone", b"region", b"host"):
                number = fields[1].strip() if len(fields) > 1 else b""
                if keyword == b"zone":
                    current_zone = number
                inside = (keyword != b"zone" and current_zone == str(zone).encode() and
                          number == str(net).encode())
            if inside and not line.startswith(b";"):
                lines.append(line)
    if not lines:
        raise RuntimeError(f"no net {zone}:{net} in {nodelist}")
    return b"".join(lines)


def prepare(build, work, name, nodelist, start):
    """A directory with the list, its index, qvnode with a configuration, and
    NET.TXT with the lines of the start net for less."""
    d = os.path.join(work, name)
    os.makedirs(d)
    shutil.copyfile(nodelist, os.path.join(d, "NODELIST.001"))
    zone, net = (int(part) for part in start.split(":"))
    with open(os.path.join(d, "NET.TXT"), "wb") as f:
        f.write(net_lines(nodelist, zone, net))
    subprocess.run([os.path.join(build, "qvindex"), "-q", "-o", d, os.path.join(d, "NODELIST.001")],
                   check=True)
    shutil.copy2(os.path.join(build, "qvnode"), os.path.join(d, "qvnode"))
    with open(os.path.join(d, "qvnode.cfg"), "w") as f:
        f.write(f"NODELIST {d}\nSTARTADDRESS {start}\nSCREENSAVERTIMEOUT 0\n")
    return d


def one_run(pane, program, keys):
    """Starts the program, then times each action; its times in ms."""
    env = "env TERM=tmux-256color LESSHISTFILE=- LESS= TZ=UTC"
    times = {}
    for name, key in keys:
        if key is None:
            continue
        if name == "first screen":
            seconds = pane.timed(f"respawn-pane -k '{env} {program}'")
        else:
            seconds = pane.timed(f"send-keys {key}")
        times[name] = None if seconds is None else seconds * 1000
    return times


def measure(pane, directory, runs):
    qvnode = os.path.join(directory, "qvnode")
    less = "less " + os.path.join(directory, "NET.TXT")
    have_less = shutil.which("less") is not None
    results = {"qvnode": {a[0]: [] for a in ACTIONS}, "less": {a[0]: [] for a in ACTIONS}}
    programs = [("qvnode", qvnode, [(a[0], a[1]) for a in ACTIONS])]
    if have_less:
        programs.append(("less", less, [(a[0], a[2]) for a in ACTIONS]))
    for r in range(runs):
        order = programs if r % 2 == 0 else programs[::-1]
        for label, program, keys in order:
            for name, ms in one_run(pane, program, keys).items():
                if ms is not None:
                    results[label][name].append(ms)
    return results, have_less


def report(title, results, have_less, runs):
    print(f"{title}: medians of {runs} interleaved runs, ms to the settled screen")
    print(f"  {'action':<14}{'qvnode':>9}{'less':>9}{'ratio':>8}")
    for name, _, less_key in ACTIONS:
        qv = results["qvnode"][name]
        le = results["less"][name]
        qv_m = statistics.median(qv) if qv else None
        le_m = statistics.median(le) if le else None
        cell = lambda v: f"{v:9.1f}" if v is not None else f"{'-':>9}"
        ratio = f"{qv_m / le_m:8.2f}" if qv_m and le_m else f"{'-':>8}"
        print(f"  {name:<14}{cell(qv_m)}{cell(le_m)}{ratio}")
    if not have_less:
        print("  less: not installed, skipped (the benchmark installs nothing)")
    alt_n = results["qvnode"]["Alt/N"]
    if alt_n:
        print(f"  goal: within 1.5 x less; Alt/N under 50 ms (measured {statistics.median(alt_n):.1f})")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    if shutil.which("tmux") is None:
        print("keys-vs-less: tmux is not installed, skipped")
        return 0
    for program in ("qvnode", "qvindex"):
        if not os.access(os.path.join(build, program), os.X_OK):
            print(f"keys-vs-less: {build}/{program} is not built (make build)", file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="qv-keys-")
    pane = None
    try:
        subprocess.run([os.path.join(TOP, "tools", "gen-nodelist"), "--entries", "100000",
                        "--big-net", "729", "-o", os.path.join(work, "gen")], check=True)
        lists = [("generated list, 100,000 entries, node list of net 1:99 (729 nodes)",
                  prepare(build, work, "generated", os.path.join(work, "gen", "NODELIST.001"),
                          "1:99"))]
        if os.path.isfile(REAL_LIST):
            lists.append(("real world list nodelist.362, node list of net 2:5020",
                          prepare(build, work, "real", REAL_LIST, "2:5020")))
        pane = Pane()
        for title, directory in lists:
            results, have_less = measure(pane, directory, runs)
            report(title, results, have_less, runs)
        if not os.path.isfile(REAL_LIST):
            print(f"real world list: skipped, {os.path.normpath(REAL_LIST)} is not there")
    finally:
        if pane:
            pane.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
