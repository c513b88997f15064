"""Runs a program in tmux for end-to-end tests: keys and mouse reports in,
screen text and colours out.

    from tmux_driver import TmuxSession, binary

    with TmuxSession() as s:
        s.start(binary("ui_probe"), ["events"], cols=80, rows=25, term="tmux-256color")
        s.wait_for("ready")
        s.send_keys("F1")                      # tmux key names
        s.send_text("abc")                     # literal text
        s.send_mouse("left", 10, 5, press=True)
        s.send_mouse("left", 10, 5, press=False)
        s.wait_for(lambda screen: "013B" in screen.text, timeout=5)
        s.screen_text()                        # list of rows
        s.cell(10, 5)                          # Cell(char, fg, bg, bold, ...), 1-based
        s.signal("TERM")                       # to the program
        code = s.wait_exit()                   # its exit code
        s.terminal_restored()                  # mouse, alternate screen, tty modes

Each session has its own tmux server (tmux -L), killed on close even when a
test fails. A wait that runs out raises AssertionError with the screen.
Programs are found in $QV_BINARY_DIR (the build directory of the test run).
"""

import itertools
import os
import re
import shlex
import shutil
import signal as signals
import subprocess
import tempfile
import time
import unittest

_counter = itertools.count()

# PC colour numbers are not used here: colours are as tmux reports them,
# 0-15 for the terminal palette, None for the terminal default.
_SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def binary(name):
    """The path of a program of the build under test."""
    build = os.environ.get("QV_BINARY_DIR")
    if not build:
        raise unittest.SkipTest("QV_BINARY_DIR is not set")
    path = os.path.join(build, name)
    if not os.access(path, os.X_OK):
        raise unittest.SkipTest(f"{path} is not built")
    return path


def have_tmux():
    return shutil.which("tmux") is not None


class Cell:
    __slots__ = ("char", "fg", "bg", "bold", "reverse", "underline", "blink")

    def __init__(self, char=" ", fg=None, bg=None, bold=False, reverse=False,
                 underline=False, blink=False):
        self.char, self.fg, self.bg = char, fg, bg
        self.bold, self.reverse, self.underline, self.blink = bold, reverse, underline, blink

    def __repr__(self):
        flags = "".join(f for f, on in (("B", self.bold), ("R", self.reverse),
                                         ("U", self.underline), ("K", self.blink)) if on)
        return f"Cell({self.char!r}, fg={self.fg}, bg={self.bg}{', ' + flags if flags else ''})"


class Screen:
    """One capture of the pane: rows of text and of cells."""

    def __init__(self, rows):
        self.rows = rows  # list of lists of Cell

    @property
    def lines(self):
        return ["".join(c.char for c in row) for row in self.rows]

    @property
    def text(self):
        return "\n".join(self.lines)

    def cell(self, col, row):
        """The cell at a 1-based column and row."""
        return self.rows[row - 1][col - 1]

    def find(self, text):
        """(col, row), 1-based, of the first occurrence of text, or None."""
        for r, line in enumerate(self.lines):
            c = line.find(text)
            if c >= 0:
                return c + 1, r + 1
        return None

    def __str__(self):
        width = max((len(l) for l in self.lines), default=0)
        border = "+" + "-" * width + "+"
        return "\n".join([border] + ["|" + l.ljust(width) + "|" for l in self.lines] + [border])


# SGR codes that switch one attribute on or off.
_SGR_FLAGS = {1: ("bold", True), 22: ("bold", False), 4: ("underline", True),
              24: ("underline", False), 5: ("blink", True), 25: ("blink", False),
              7: ("reverse", True), 27: ("reverse", False)}
# SGR code ranges of the 16 palette colours: (first code, key, first colour).
_SGR_COLOURS = ((30, "fg", 0), (90, "fg", 8), (40, "bg", 0), (100, "bg", 8))


def _apply_sgr(params, state):
    values = [int(p) if p.isdigit() else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            state.update(fg=None, bg=None, bold=False, reverse=False, underline=False, blink=False)
        elif v in _SGR_FLAGS:
            key, on = _SGR_FLAGS[v]
            state[key] = on
        elif v in (39, 49):
            state["fg" if v == 39 else "bg"] = None
        elif v in (38, 48) and i + 2 < len(values) and values[i + 1] == 5:
            state["fg" if v == 38 else "bg"] = values[i + 2]
            i += 2
        elif v in (38, 48) and i + 4 < len(values) and values[i + 1] == 2:
            state["fg" if v == 38 else "bg"] = tuple(values[i + 2:i + 5])
            i += 4
        else:
            for first, key, colour in _SGR_COLOURS:
                if first <= v <= first + 7:
                    state[key] = colour + v - first
        i += 1


def parse_capture(output, cols):
    """Rows of cells from `capture-pane -p -e -N` output."""
    rows = []
    state = dict(fg=None, bg=None, bold=False, reverse=False, underline=False, blink=False)
    for line in output.split("\n"):
        row = []
        pos = 0
        for m in _SGR.finditer(line):
            for ch in line[pos:m.start()]:
                row.append(Cell(ch, **state))
            _apply_sgr(m.group(1), state)
            pos = m.end()
        for ch in re.sub(r"\x1b\[[0-9;:?]*[A-Za-z]|\x1b[()][0-9A-B]", "", line[pos:]):
            row.append(Cell(ch, **state))
        row = row[:cols] + [Cell() for _ in range(cols - len(row))]
        rows.append(row)
    return rows


class TmuxSession:
    """A program running alone in a tmux server of its own."""

    def __init__(self):
        if not have_tmux():
            raise unittest.SkipTest("tmux is not installed")
        self.socket = f"qvtest{os.getpid()}_{next(_counter)}"
        self.dir = tempfile.mkdtemp(prefix="qv-e2e-")
        self.cols = self.rows = 0
        self.started = False

    # -- lifetime
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        """Kills the tmux server; safe to call more than once."""
        if self.started:
            subprocess.run(self._tmux("kill-server"), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            self.started = False
        shutil.rmtree(self.dir, ignore_errors=True)

    def _tmux(self, *args):
        return ["tmux", "-L", self.socket, *args]

    def _run(self, *args):
        env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        result = subprocess.run(self._tmux(*args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=env)
        if result.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout

    def start(self, program, args=(), env=None, cols=80, rows=25, term="tmux-256color", cwd=None):
        """Starts program with args in a pane of cols × rows under TERM=term."""
        self.cols, self.rows = cols, rows
        config = os.path.join(self.dir, "tmux.conf")
        with open(config, "w") as f:
            f.write(f'set -g default-terminal "{term}"\n'
                    "set -g status off\n"
                    "set -g remain-on-exit on\n"
                    "set -g history-limit 0\n"
                    "set -s escape-time 0\n"
                    "set -s extended-keys on\n")
        setting = " ".join(f"{k}={shlex.quote(str(v))}" for k, v in (env or {}).items())
        command = " ".join(shlex.quote(str(a)) for a in (program, *args))
        d = shlex.quote(self.dir)
        # The shell notes the terminal modes before and after, the program's
        # pid and its exit code, then stays so that the pane can be inspected.
        script = (f"stty -g > {d}/stty.before; "
                  f"sh -c 'echo $$ > \"$0\"; exec env {setting} \"$@\"' {d}/pid {command}; "
                  f"echo $? > {d}/status.tmp; stty -g > {d}/stty.after; "
                  f"mv {d}/status.tmp {d}/status; exec sleep 100000")
        if cwd:
            script = f"cd {shlex.quote(cwd)} && {script}"
        env_vars = {k: v for k, v in os.environ.items() if k != "TMUX"}
        subprocess.run(self._tmux("-f", config, "new-session", "-d", "-x", str(cols), "-y", str(rows),
                                  "-s", "main", "sh", "-c", script),
                       check=True, env=env_vars)
        self.started = True
        # The shell creates the file before it writes the number into it.
        pid_file = os.path.join(self.dir, "pid")

        def pid_written():
            try:
                with open(pid_file) as f:
                    return f.read().endswith("\n")
            except FileNotFoundError:
                return False

        self._wait(pid_written, 10, "the program to start")
        with open(pid_file) as f:
            self.pid = int(f.read().strip())

    # -- input
    def send_keys(self, *keys):
        """tmux key names: "F1", "C-Home", "M-h", "Enter", "Escape", "BSpace", ..."""
        self._run("send-keys", "-t", "main", *keys)

    def send_text(self, text):
        """Literal text, as typed."""
        self._run("send-keys", "-t", "main", "-l", text)

    def send_bytes(self, data):
        """Raw bytes, as the terminal would send them."""
        self._run("send-keys", "-t", "main", "-H", *(f"{b:02x}" for b in data))

    BUTTONS = {"left": 0, "middle": 1, "right": 2, "wheel-up": 64, "wheel-down": 65}

    def send_mouse(self, button, col, row, press=True, motion=False):
        """An SGR mouse report for a button ("left", "middle", "right",
        "wheel-up", "wheel-down" or its number) at a 1-based cell."""
        code = self.BUTTONS.get(button, button)
        if motion:
            code += 32
        self.send_bytes(f"\x1b[<{code};{col};{row}{'M' if press else 'm'}".encode())

    def click(self, button, col, row, count=1):
        """count presses and releases of a button at one cell, in one burst."""
        code = self.BUTTONS.get(button, button)
        one = f"\x1b[<{code};{col};{row}M\x1b[<{code};{col};{row}m"
        self.send_bytes((one * count).encode())

    def resize(self, cols, rows):
        """Resizes the window (and so the pane) to cols x rows; the program
        gets SIGWINCH."""
        self._run("set-option", "-t", "main", "window-size", "manual")
        self._run("resize-window", "-t", "main", "-x", str(cols), "-y", str(rows))
        self.cols, self.rows = cols, rows

    def signal(self, name):
        """Sends a signal ("TERM", "HUP", "INT", ...) to the program."""
        os.kill(self.pid, getattr(signals, "SIG" + name))

    # -- output
    def capture(self):
        out = self._run("capture-pane", "-p", "-e", "-N", "-t", "main")
        return Screen(parse_capture(out.rstrip("\n"), self.cols)[:self.rows])

    def screen_text(self):
        return self.capture().lines

    def cell(self, col, row):
        return self.capture().cell(col, row)

    def colours_at(self, col, row):
        c = self.cell(col, row)
        return c.fg, c.bg

    def pane(self, *names):
        """tmux format values of the pane, e.g. pane("alternate_on")."""
        out = self._run("display-message", "-p", "-t", "main", "|".join(f"#{{{n}}}" for n in names))
        return out.rstrip("\n").split("|")

    # -- waiting
    def _wait(self, ready, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            if ready():
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out after {timeout}s waiting for {what}")
            time.sleep(0.02)

    def wait_for(self, expected, timeout=10):
        """Waits until the screen shows the text (or the predicate, called with
        the Screen, is true); returns the Screen."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.capture()
            ok = expected(screen) if callable(expected) else expected in screen.text
            if ok:
                return screen
            if time.monotonic() > deadline:
                what = getattr(expected, "__name__", "a condition") if callable(expected) else repr(expected)
                raise AssertionError(f"timed out after {timeout}s waiting for {what}; screen:\n{screen}")
            time.sleep(0.02)

    def exit_code(self):
        """The program's exit code, or None while it runs."""
        path = os.path.join(self.dir, "status")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return int(f.read().strip())

    def wait_exit(self, timeout=10):
        """Waits for the program to end; returns its exit code (128 + n for signal n)."""
        try:
            self._wait(lambda: self.exit_code() is not None, timeout, "the program to end")
        except AssertionError as e:
            raise AssertionError(f"{e}; screen:\n{self.capture()}") from None
        return self.exit_code()

    def terminal_restored(self):
        """After the end: the problems left behind, an empty list when the
        terminal is as it was (normal screen, no mouse reports, cursor shown,
        normal keypad, the same tty modes)."""
        problems = []
        alternate, mouse, cursor, keypad = self.pane("alternate_on", "mouse_any_flag",
                                                     "cursor_flag", "keypad_cursor_flag")
        if alternate != "0":
            problems.append("still on the alternate screen")
        if mouse != "0":
            problems.append("mouse reports still on")
        if cursor != "1":
            problems.append("cursor hidden")
        if keypad != "0":
            problems.append("cursor keys still in application mode")
        with open(os.path.join(self.dir, "stty.before")) as b, \
                open(os.path.join(self.dir, "stty.after")) as a:
            if b.read() != a.read():
                problems.append("terminal modes changed")
        return problems


class TmuxTestCase(unittest.TestCase):
    """A test case with a session() factory whose servers are always killed."""

    def session(self):
        s = TmuxSession()
        self.addCleanup(s.close)
        return s
