#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Wake-ups and CPU of an idle qvnode: the browser on a generated list in an
80 x 25 tmux pane, left alone once its screen is still; counted from
/proc/<pid>/status (voluntary context switches: each is the process going to
sleep again after a wake-up) and /proc/<pid>/stat (user + system time).

    bench/idle-wakeups.py [BUILD_DIR] [SECONDS]

Cases: no screensaver pending (SCREENSAVERTIMEOUT 0), one pending
(SCREENSAVERTIMEOUT 3600, so it does not start within the window), and, for
comparison, the clock screensaver running (its colon blinks in steps of
100 ms). Goals: 0 wake-ups with none pending, at most 1 a second with one
pending.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUSY_TEXTS = ("Reading", "Sorting", "Searching")
# (name, configuration lines, whether the screen comes to rest)
CASES = [("no screensaver pending", ["SCREENSAVERTIMEOUT 0"], True),
         ("screensaver pending (timeout 3600 s)", ["SCREENSAVERTIMEOUT 3600"], True),
         ("clock screensaver running", ["SCREENSAVERTIMEOUT 1", "SCREENSAVERTYPE CLOCK"], False)]


def tmux(socket, *args):
    env = {k: v for k, v in os.environ.items() if k != "TMUX"}
    return subprocess.run(["tmux", "-L", socket, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, env=env).stdout


def wait_still(socket, still=1.0, timeout=30.0):
    """Until the pane shows the same screen, with no work in progress, for
    still seconds."""
    deadline = time.monotonic() + timeout
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        screen = tmux(socket, "capture-pane", "-p")
        busy = screen.rstrip("\n").split("\n")[-1].startswith(BUSY_TEXTS)
        if screen != last or busy:
            last, since = screen, time.monotonic()
        elif time.monotonic() - since >= still:
            return
        time.sleep(0.05)
    raise RuntimeError("the screen never became still")


def counters(pid):
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    return int(status["voluntary_ctxt_switches"]), int(status["nonvoluntary_ctxt_switches"]), ticks


def measure(directory, number, config, rests, seconds):
    with open(os.path.join(directory, "qvnode.cfg"), "w") as f:
        f.write("".join(line + "\n" for line in [f"NODELIST {directory}", "STARTADDRESS 1:99"]
                        + config))
    socket = f"qv-idle-{os.getpid()}-{number}"
    program = os.path.join(directory, "qvnode")
    tmux(socket, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25",
         f"exec env TERM=tmux-256color {program}")
    try:
        pid = int(tmux(socket, "display-message", "-p", "#{pane_pid}").strip())
        deadline = time.monotonic() + 10
        while True:  # the pane's shell becomes qvnode once it has run exec
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == "qvnode":
                    break
            if time.monotonic() > deadline:
                raise RuntimeError("the pane's process never became qvnode")
            time.sleep(0.02)
        if rests:
            wait_still(socket)
        else:
            time.sleep(3)  # started and running
        v0, n0, t0 = counters(pid)
        start = time.monotonic()
        time.sleep(seconds)
        v1, n1, t1 = counters(pid)
        wall = time.monotonic() - start
    finally:
        path = tmux(socket, "display-message", "-p", "#{socket_path}").strip()
        tmux(socket, "kill-server")
        if path and os.path.exists(path):
            os.unlink(path)  # the server leaves its socket file behind
    cpu_ms = (t1 - t0) * 1000 / os.sysconf("SC_CLK_TCK")
    return v1 - v0, n1 - n0, cpu_ms, wall


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build"))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    if shutil.which("tmux") is None:
        print("idle-wakeups: tmux is not installed, skipped")
        return 0
    for program in ("qvnode", "qvindex"):
        if not os.access(os.path.join(build, program), os.X_OK):
            print(f"idle-wakeups: {build}/{program} is not built (make build)", file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="qv-idle-")
    try:
        subprocess.run([os.path.join(TOP, "tools", "gen-nodelist"), "--entries", "20000",
                        "--big-net", "729", "-o", work], check=True)
        subprocess.run([os.path.join(build, "qvindex"), "-q", "-o", work,
                        os.path.join(work, "NODELIST.001")], check=True)
        shutil.copy2(os.path.join(build, "qvnode"), os.path.join(work, "qvnode"))
        print(f"idle qvnode, node list of a 729-node net, {seconds:.0f} s after the screen was still")
        print(f"  {'case':<40}{'wake-ups':>9}{'per s':>8}{'forced':>8}{'CPU ms':>8}{'CPU %':>8}")
        for number, (name, config, rests) in enumerate(CASES):
            woken, forced, cpu_ms, wall = measure(work, number, config, rests, seconds)
            print(f"  {name:<40}{woken:>9}{woken / wall:>8.2f}{forced:>8}{cpu_ms:>8.0f}"
                  f"{100 * cpu_ms / 1000 / wall:>8.2f}")
        print("  goal: 0 wake-ups with no screensaver pending, at most 1 a second with one pending")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
