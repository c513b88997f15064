# SPDX-License-Identifier: MIT
"""Runs a program in tmux for end-to-end tests: keys and mouse reports in,
screen text and colours out.

    from tmux_driver import TmuxSession, binary

    with TmuxSession() as s:
        s.start(binary("ui_probe"), ["events"], cols=80, rows=25, term="tmux-256color",
                env={"QVNODE_MONO": "1"})   # env values pass as they are, no quoting
        s.wait_for("ready")
        s.send_keys("F1")                      # tmux key names
        s.send_text("abc")                     # literal text
        s.click("left", 10, 5)                 # press and release in one write
        s.send_mouse("left", 10, 5, press=True)  # one report: drags, held buttons
        s.wait_for(lambda screen: "013B" in screen.text)

        # A check of a screen holds everything asserted about it: the wait
        # retries until all of it holds (an AssertionError or IndexError from
        # a screen still being drawn means "not yet") and returns that screen.
        def about_open(screen):
            assert "About" in screen.text
            assert screen.cell(3, 1).char == "x"
        s.wait_until(about_open)
        s.wait_still(quiet=0.5)                # the screen unchanged for a while

        s.screen_text()                        # list of rows
        s.cell(10, 5)                          # Cell(char, fg, bg, bold, ...), 1-based
        s.resize(100, 30)                      # the window, and so the pane
        s.signal("TERM")                       # to the program itself (s.pid)
        code = s.wait_exit()                   # its exit code
        s.terminal_restored()                  # mouse, alternate screen, tty modes

The program's own pid is noted by a small script run in front of it
(s.exec_noting_pid, which notes its pid and becomes the program by exec). A
caller that starts the program through a parent of its own passes
note_pid=False and puts s.exec_noting_pid right before the program itself.
The pid and exit-code files are written aside and renamed, so they are read
whole.

Each session has its own tmux server (tmux -L), killed on close even when a
test fails, and its socket file and temporary directory removed. A wait that
runs out raises AssertionError with the screen; the waits are generous (30 s)
because one that succeeds returns at once. Programs are found in
$QV_BINARY_DIR (the build directory of the test run).

Nothing outlives the test process, however it ends (a failure, Ctrl-C, a
kill by a test timeout): every temporary file of the process (tempfile's
directory) lies in one directory of its own, and a small guard process that
the test process starts removes it, kills each session's programs and tmux
server and removes their sockets once the test process is gone. A socket
that a test process left behind all the same is removed at the next start.
"""

import atexit
import itertools
import os
import re
import shlex
import shutil
import signal as signals
import subprocess
import sys
import tempfile
import time
import unittest

_counter = itertools.count()

SOCKET_PREFIX = "qvtest"
ROOT_PREFIX = "qv-e2e-run-"


def socket_dir():
    """Where tmux keeps the sockets of this user's servers."""
    return os.path.join(os.environ.get("TMUX_TMPDIR") or "/tmp", f"tmux-{os.getuid()}")


def process_alive(pid):
    """True while the process exists and is no zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False
    except OSError:
        return True


# The guard: started by the test process, outside its process group and not
# its child (so that a kill of the test process's group or tree spares it).
# It reads what to clean up from a pipe, one line each, and acts when the pipe
# ends, which is when the test process has ended, however it ended:
#   group PGID / ungroup PGID    a pane's process group: killed
#   server PID PATH / unserver PID    a tmux server: killed, its socket removed
#   root PATH                    the process's temporary directory: removed
_GUARD = r"""
import os, shutil, signal, sys
if os.fork():
    os._exit(0)
os.setsid()
print(os.getpid(), flush=True)
sys.stdout.close()
signal.signal(signal.SIGINT, signal.SIG_IGN)
signal.signal(signal.SIGHUP, signal.SIG_IGN)
groups, servers, roots = set(), {}, []
for line in sys.stdin:
    verb, _, rest = line.strip().partition(" ")
    if verb == "group":
        groups.add(int(rest))
    elif verb == "ungroup":
        groups.discard(int(rest))
    elif verb == "server":
        pid, _, path = rest.partition(" ")
        servers[int(pid)] = path
    elif verb == "unserver":
        servers.pop(int(rest), None)
    elif verb == "root":
        roots.append(rest)
for group in groups:
    try:
        os.killpg(group, signal.SIGKILL)
    except OSError:
        pass
for pid, path in servers.items():
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass
    try:
        os.unlink(path)
    except OSError:
        pass
for root in roots:
    shutil.rmtree(root, ignore_errors=True)
"""


class _Guard:
    """The test process's end of the guard's pipe."""

    def __init__(self):
        self.pipe = None
        self.pid = None

    def tell(self, *words):
        if self.pipe is None:
            process = subprocess.Popen([sys.executable, "-c", _GUARD], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       start_new_session=True, text=True)
            # The guard's own process has forked and ended: the guard is
            # nobody's child here; the pipe stays with it.
            self.pid = int(process.stdout.readline())
            process.stdout.close()
            process.wait()
            self.pipe = process.stdin
            # Closed last at a normal end, after the temporary files went.
            atexit.register(self.pipe.close)
        self.pipe.write(" ".join(str(w) for w in words) + "\n")
        self.pipe.flush()


_guard = _Guard()


def remove_stale_sockets():
    """Removes the sockets (and kills the servers) of test processes that
    ended without cleaning up, and their temporary directories."""
    def dead_owner(name, prefix):
        owner = name[len(prefix):].split("_" if prefix == SOCKET_PREFIX else "-", 1)[0]
        return owner.isdigit() and not process_alive(int(owner))

    directory = socket_dir()
    try:
        names = os.listdir(directory)
    except OSError:
        names = []
    for name in names:
        if name.startswith(SOCKET_PREFIX) and dead_owner(name, SOCKET_PREFIX):
            subprocess.run(["tmux", "-L", name, "kill-server"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30,
                           env={k: v for k, v in os.environ.items() if k != "TMUX"})
            try:
                os.unlink(os.path.join(directory, name))
            except OSError:
                pass
    base = os.path.dirname(_ROOT)
    for name in os.listdir(base):
        if name.startswith(ROOT_PREFIX) and dead_owner(name, ROOT_PREFIX):
            shutil.rmtree(os.path.join(base, name), ignore_errors=True)


def _make_root():
    """Every temporary file and directory of this process goes into one
    directory, removed when the process ends: at its normal end here, else by
    the guard."""
    root = tempfile.mkdtemp(prefix=f"{ROOT_PREFIX}{os.getpid()}-")
    tempfile.tempdir = root
    _guard.tell("root", root)
    atexit.register(shutil.rmtree, root, True)
    return root


_ROOT = _make_root()
_stale_sockets_removed = False


def temporary_root():
    """The directory of this process's temporary files."""
    return _ROOT


def guard_pid():
    """The guard process's pid."""
    return _guard.pid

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

    # Errors a check on a screen still being drawn may raise; a wait takes
    # them as "not yet".
    NOT_YET = (AssertionError, LookupError, TypeError, ValueError, AttributeError)

    def __init__(self):
        if not have_tmux():
            raise unittest.SkipTest("tmux is not installed")
        global _stale_sockets_removed
        if not _stale_sockets_removed:
            _stale_sockets_removed = True
            remove_stale_sockets()
        self.socket = f"{SOCKET_PREFIX}{os.getpid()}_{next(_counter)}"
        self.socket_path = os.path.join(socket_dir(), self.socket)
        self.server_pid = self.pane_pid = None
        self.dir = tempfile.mkdtemp(prefix="qv-e2e-")
        self.cols = self.rows = 0
        self.started = False
        self.pid = None
        # A script that notes its own pid (which the program it becomes by
        # exec keeps), written aside and renamed so that it is read whole.
        self.exec_noting_pid = os.path.join(self.dir, "exec-noting-pid")
        pid_file = shlex.quote(os.path.join(self.dir, "pid"))
        with open(self.exec_noting_pid, "w") as f:
            f.write("#!/bin/sh\n"
                    f"echo $$ > {pid_file}.tmp && mv {pid_file}.tmp {pid_file}\n"
                    'exec "$@"\n')
        os.chmod(self.exec_noting_pid, 0o755)

    # -- lifetime
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        """Kills the tmux server and removes its socket and the session's
        files; safe to call more than once."""
        if self.started:
            subprocess.run(self._tmux("kill-server"), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=self._env())
            self.started = False
        if self.pane_pid is not None:
            _guard.tell("ungroup", self.pane_pid)
            self.pane_pid = None
        if self.server_pid is not None:
            _guard.tell("unserver", self.server_pid)
            self.server_pid = None
        # The server leaves its socket file behind when it is killed.
        try:
            os.unlink(self.socket_path)
        except FileNotFoundError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def _tmux(self, *args):
        return ["tmux", "-L", self.socket, *args]

    @staticmethod
    def _env():
        return {k: v for k, v in os.environ.items() if k != "TMUX"}

    def _run(self, *args):
        result = subprocess.run(self._tmux(*args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=self._env())
        if result.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout

    def start(self, program, args=(), env=None, cols=80, rows=25, term="tmux-256color", cwd=None,
              note_pid=True):
        """Starts program with args in a pane of cols × rows under TERM=term,
        with the env values added to its environment.

        note_pid: the program's pid is noted by exec_noting_pid run in front
        of it. A caller that starts the program through a parent of its own
        passes False and puts self.exec_noting_pid right before the program
        in its command instead."""
        self.cols, self.rows = cols, rows
        config = os.path.join(self.dir, "tmux.conf")
        with open(config, "w") as f:
            f.write(f'set -g default-terminal "{term}"\n'
                    "set -g status off\n"
                    "set -g remain-on-exit on\n"
                    "set -g history-limit 0\n"
                    "set -s escape-time 0\n"
                    "set -s extended-keys on\n")
        command = [program, *args]
        if note_pid:
            command = [self.exec_noting_pid, *command]
        setting = [f"{k}={v}" for k, v in (env or {}).items()]
        words = " ".join(shlex.quote(str(w)) for w in ["env", *setting, *command])
        d = shlex.quote(self.dir)
        # The script notes the terminal modes before and after and the exit
        # code (written aside, then renamed), then stays so that the pane can
        # be inspected. No core files: a test may end a program by a signal.
        script = os.path.join(self.dir, "run")
        with open(script, "w") as f:
            f.write("ulimit -c 0\n"
                    + (f"cd {shlex.quote(cwd)} || exit 1\n" if cwd else "")
                    + f"stty -g > {d}/stty.before\n"
                    f"{words}\n"
                    f"echo $? > {d}/status.tmp\n"
                    f"stty -g > {d}/stty.after\n"
                    # The pane's title changes after everything the program
                    # wrote: seen set, the pane shows all of it.
                    f"printf '\\033]2;%s\\033\\\\' {self.ENDED_TITLE}\n"
                    f"mv {d}/status.tmp {d}/status\n"
                    "exec sleep 100000\n")
        self.started = True
        subprocess.run(self._tmux("-f", config, "new-session", "-d", "-x", str(cols), "-y", str(rows),
                                  "-s", "main", "sh", script),
                       check=True, env=self._env())
        # The guard ends the server and the pane's processes (the pane is a
        # process group of its own) should this process end before close.
        server, pane = self.pane("pid", "pane_pid")
        self.server_pid, self.pane_pid = int(server), int(pane)
        _guard.tell("server", self.server_pid, self.socket_path)
        _guard.tell("group", self.pane_pid)
        pid_file = os.path.join(self.dir, "pid")
        self._wait(lambda: os.path.exists(pid_file) or self.exit_code() is not None, 30,
                   "the program to start")
        if os.path.exists(pid_file):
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
        """Raw bytes, as the terminal would send them, in one write."""
        self._run("send-keys", "-t", "main", "-H", *(f"{b:02x}" for b in data))

    BUTTONS = {"left": 0, "middle": 1, "right": 2, "wheel-up": 64, "wheel-down": 65}

    def send_mouse(self, button, col, row, press=True, motion=False):
        """One SGR mouse report for a button ("left", "middle", "right",
        "wheel-up", "wheel-down" or its number) at a 1-based cell. A click is
        click(): its press and release in one write."""
        code = self.BUTTONS.get(button, button)
        if motion:
            code += 32
        self.send_bytes(f"\x1b[<{code};{col};{row}{'M' if press else 'm'}".encode())

    def click(self, button, col, row, count=1):
        """count presses and releases of a button at one cell, in one write."""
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

    def wait_for(self, expected, timeout=30):
        """Waits until the screen shows the text, or until the check, called
        with the Screen, returns true; returns that Screen. The check may
        also assert: an AssertionError (or an IndexError and the like, from a
        screen still being drawn) means "not yet", and the last one is told
        when the wait runs out. So a check holds everything a test asserts
        about one screen, and the screen it passed on is the one returned."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.capture()
            failure = None
            try:
                ok = expected(screen) if callable(expected) else expected in screen.text
            except self.NOT_YET as e:
                ok, failure = False, e
            if ok:
                return screen
            if time.monotonic() > deadline:
                what = getattr(expected, "__name__", "a condition") if callable(expected) else repr(expected)
                why = f" ({type(failure).__name__}: {failure})" if failure else ""
                raise AssertionError(
                    f"timed out after {timeout}s waiting for {what}{why}; screen:\n{screen}")
            time.sleep(0.02)

    def wait_until(self, check, timeout=30):
        """wait_for(check), for checks that assert rather than return true:
        passes when check(screen) returns without raising."""
        def passes(screen):
            check(screen)
            return True
        passes.__name__ = getattr(check, "__name__", "a check")
        return self.wait_for(passes, timeout)

    def wait_still(self, quiet=0.5, timeout=30):
        """Waits until the screen has not changed for quiet seconds; returns
        it. For checks that something does not happen, prefer a following
        input whose answer shows that the first was handled."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while True:
            screen = self.capture()
            now = time.monotonic()
            if last is None or screen.text != last.text or any(
                    (a.fg, a.bg) != (b.fg, b.bg) for ra, rb in zip(screen.rows, last.rows)
                    for a, b in zip(ra, rb)):
                last, since = screen, now
            elif now - since >= quiet:
                return screen
            if now > deadline:
                raise AssertionError(f"the screen did not rest for {quiet}s in {timeout}s:\n{screen}")
            time.sleep(0.05)

    def exit_code(self):
        """The program's exit code, or None while it runs."""
        path = os.path.join(self.dir, "status")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return int(f.read().strip())

    ENDED_TITLE = "qv-e2e-ended"

    def wait_exit(self, timeout=30):
        """Waits for the program to end and for the pane to show all it
        wrote; returns its exit code (128 + n for signal n)."""
        try:
            self._wait(lambda: self.exit_code() is not None
                       and self.pane("pane_title") == [self.ENDED_TITLE], timeout,
                       "the program to end")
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
