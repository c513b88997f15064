# SPDX-License-Identifier: MIT
"""The browser as a user meets it: nodelists compiled with qvindex into a
directory of their own, qvnode installed beside its qvnode.cfg (and
qvnode.clr), run in tmux; then the screen, the eight hand-off bytes, the
result file, the exit code and what it wrote to stderr.

    from browser_fixture import ListsTestCase

    class Demo(ListsTestCase):               # the demo lists, compiled once per class
        FIXTURES = ("SORTS.001",)            # and files of tests/fixtures/browser

        def test_net(self):
            b = self.start("2:5020", ["STARTINFO"])   # STARTADDRESS, more lines
            self.wait_bar(b, "2:5020/0")
            b.send_keys("Enter")
            self.assertEnds(b, 0, struct.pack("<4H", 2, 5020, 0, 0))

The program finds its configuration beside /proc/self/exe, so each run gets
a hard link (or a copy) of the built qvnode in a directory of its own.
"""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from tmux_driver import TmuxTestCase, binary

# Colours as tmux reports them for the PC colours of the program (PC colour
# numbers are BGR, the terminal's RGB).
PC_TO_TERMINAL = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]

# The window texts' line separator as the screen shows nothing of it; the
# quit hint of the bottom row.
QUIT_HINT = "\u2502 Esc - Quit "
TITLE_MARK = "\u2261"


def address_bytes(zone, net, node, point):
    """The eight hand-off bytes of an address."""
    return struct.pack("<4H", zone, net, node, point)


def terminal_colour(pc):
    return PC_TO_TERMINAL[pc & 15]


def source_dir():
    path = os.environ.get("QV_SOURCE_DIR")
    if not path:
        path = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    return path


def real_nodelists_path():
    """Where the real nodelists are kept beside the project."""
    return os.path.normpath(os.path.join(os.path.abspath(source_dir()), "..", "shared", "data",
                                         "nodelists"))


def real_nodelists_dir():
    """The directory of the real nodelists kept beside the project, or None."""
    path = real_nodelists_path()
    return path if os.path.isdir(path) else None


def require_real_nodelist(name):
    """The path of a real nodelist; skips the test, naming the directory,
    when it is not there (the same words as the unit tests', so that the
    test run's summary counts them together)."""
    directory = real_nodelists_path()
    if not os.path.isdir(directory):
        reason = f"the real nodelists are not in {directory}"
    elif not os.path.isfile(os.path.join(directory, name)):
        reason = f"the real nodelist {name} is not in {directory}"
    else:
        return os.path.join(directory, name)
    raise unittest.SkipTest(reason)


def pack_colours(blink, pairs):
    """A 57-byte colour file: the blink byte and 28 words (14 pairs, each
    foreground first) in the file's order."""
    assert len(pairs) == 14
    words = [w for pair in pairs for w in pair]
    return bytes([blink]) + struct.pack("<28H", *words)


class Nodelists:
    """Nodelist files compiled into VIZIR.IDX in a temporary directory."""

    def __init__(self, files, zone=None):
        """files: {name: source path or text (str) or bytes}."""
        self.dir = tempfile.mkdtemp(prefix="qv-lists-")
        names = []
        for name, content in files.items():
            target = os.path.join(self.dir, name)
            if isinstance(content, bytes):
                with open(target, "wb") as f:
                    f.write(content)
            elif "\n" in content or not os.path.isfile(content):
                with open(target, "w", newline="") as f:
                    f.write(content)
            else:
                shutil.copyfile(content, target)
            names.append(target)
        self.compile(zone)

    def compile(self, zone=None):
        command = [binary("qvindex"), "-q", "-o", self.dir]
        if zone is not None:
            command += ["-z", str(zone)]
        files = sorted(os.path.join(self.dir, n) for n in os.listdir(self.dir) if n != "VIZIR.IDX")
        result = subprocess.run(command + files, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        if result.returncode != 0:
            raise AssertionError(f"qvindex failed: {result.stderr}")

    def path(self, name):
        return os.path.join(self.dir, name)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    @classmethod
    def demo(cls, fixtures=()):
        """The bundled demo nodelist, regional segment and pointlists, and the
        named files of tests/fixtures/browser beside them."""
        demo = os.path.join(source_dir(), "demo")
        files = {n: os.path.join(demo, n) for n in sorted(os.listdir(demo))}
        for name in fixtures:
            files[name] = os.path.join(source_dir(), "tests", "fixtures", "browser", name)
        return cls(files, zone=4)

    @classmethod
    def real(cls, name):
        """One real nodelist (skips when it is not available)."""
        return cls({name: require_real_nodelist(name)})


class Browser:
    """One run of qvnode in a tmux pane of its own."""

    def __init__(self, session, config=None, colours=None, args=(), env=None, cols=80, rows=25,
                 fake_time=None, term="tmux-256color", cwd=None, config_bytes=None,
                 mailer=False, picker=False, prepare=None):
        """mailer: started by a parent process named qv-mail, as the mail
        program starts it. picker: standard output goes to a file, as in a
        shell script's to=$(qvnode). prepare: called with the program's
        directory before the start, to put other files there (a FIFO, a
        link)."""
        self.session = session
        self.dir = tempfile.mkdtemp(prefix="qv-run-")
        self.program = os.path.join(self.dir, "qvnode")
        built = binary("qvnode")
        try:
            os.link(built, self.program)
        except OSError:
            shutil.copy2(built, self.program)
        if config_bytes is not None:
            with open(os.path.join(self.dir, "qvnode.cfg"), "wb") as f:
                f.write(config_bytes)
        elif config is not None:
            with open(os.path.join(self.dir, "qvnode.cfg"), "w") as f:
                f.write("".join(line + "\n" for line in config))
        if colours is not None:
            with open(os.path.join(self.dir, "qvnode.clr"), "wb") as f:
                f.write(colours)
        if prepare is not None:
            prepare(self.dir)
        self.handoff_path = os.path.join(self.dir, "handoff")
        self.stderr_path = os.path.join(self.dir, "stderr")
        self.stdout_path = os.path.join(self.dir, "stdout")
        # An empty QVNODE_CONFIG counts as unset: the configuration beside the
        # program, whatever the environment of the test run names.
        run_env = {"QVNODE_HANDOFF": self.handoff_path, "TZ": "UTC", "QVNODE_CONFIG": ""}
        run_env.update(env or {})
        # The program runs with its stderr in a file, after the pid note so
        # that the noted pid is the program's own in every mode.
        redirect = '2>"$QV_STDERR"' + (' >"$QV_STDOUT"' if picker else "")
        program, program_args = "sh", ["-c", f'exec "$0" "$@" {redirect}']
        if mailer:
            # A shell named qv-mail that waits for the program as its parent.
            program = os.path.join(self.dir, "qv-mail")
            os.symlink(shutil.which("sh"), program)
            program_args = ["-c", f'"$0" "$@" {redirect}; exit $?']
        run_env["QV_STDERR"] = self.stderr_path
        run_env["QV_STDOUT"] = self.stdout_path
        if fake_time:
            # faketime's preloaded library would be refused by the
            # sanitizer runtime's link-order check.
            run_env["ASAN_OPTIONS"] = ":".join(
                o for o in (os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0") if o)
            # Only the clock is faked: file time stamps stay as they are, or
            # every nodelist would look changed since it was compiled.
            run_env["NO_FAKE_STAT"] = "1"
            # faketime runs the program as its child.
            program_args += ["faketime", "-f", fake_time]
        program_args += [session.exec_noting_pid, self.program, *args]
        session.start(program, program_args, env=run_env, cols=cols, rows=rows, term=term,
                      cwd=cwd or self.dir, note_pid=False)

    # -- input and output, as in the tmux driver
    def __getattr__(self, name):
        return getattr(self.session, name)

    def wait_exit(self, timeout=30):
        return self.session.wait_exit(timeout)

    def wait_for(self, expected, timeout=30):
        return self.session.wait_for(expected, timeout)

    def wait_until(self, check, timeout=30):
        return self.session.wait_until(check, timeout)

    def wait_gone(self, text, timeout=30):
        return self.session.wait_for(lambda s: text not in s.text, timeout)

    # -- files left behind
    def handoff(self):
        """The bytes written to QVNODE_HANDOFF, or None when it was not written."""
        if not os.path.exists(self.handoff_path):
            return None
        with open(self.handoff_path, "rb") as f:
            return f.read()

    def handoff_address(self):
        data = self.handoff()
        return None if data is None or len(data) != 8 else struct.unpack("<4H", data)

    def stderr(self):
        if not os.path.exists(self.stderr_path):
            return ""
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stdout(self):
        """What a picker run wrote to standard output, or None without a file."""
        if not os.path.exists(self.stdout_path):
            return None
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def file(self, name):
        return os.path.join(self.dir, name)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class BrowserTestCase(TmuxTestCase):
    """A test case whose browser runs and their directories are cleaned up."""

    def browser(self, **kwargs):
        b = Browser(self.session(), **kwargs)
        self.addCleanup(b.remove)
        return b

    def assertEnds(self, b, code=0, handoff=bytes(8)):
        """The program ended with the code, wrote the hand-off bytes and gave
        the terminal back."""
        self.assertEqual(b.wait_exit(), code, f"stderr: {b.stderr()}")
        self.assertEqual(b.handoff(), handoff)
        self.assertEqual(b.terminal_restored(), [])


class ListsTestCase(BrowserTestCase):
    """Test cases that share one compiled nodelist set, the demo with the
    FIXTURES files unless make_lists says otherwise."""

    FIXTURES = ()

    @classmethod
    def make_lists(cls):
        return Nodelists.demo(cls.FIXTURES)

    @classmethod
    def setUpClass(cls):
        cls.lists = cls.make_lists()

    @classmethod
    def tearDownClass(cls):
        cls.lists.remove()

    def start(self, start_address=None, config=(), **kwargs):
        """A run on the lists, at the start address when one is given."""
        lines = [f"NODELIST {self.lists.dir}"]
        if start_address:
            lines.append(f"STARTADDRESS {start_address}")
        return self.browser(config=lines + list(config), **kwargs)

    def wait_bar(self, b, address, row=None, check=None):
        """Waits until the list rests with the bar on the address (on the
        row, when given) and the check, called with the screen, holds (it may
        return a truth value or assert)."""
        def resting(s):
            if not (settled(s) and bar_address(s) == address
                    and (row is None or bar_row(s) == row)):
                return False
            return check is None or check(s) is not False
        return b.wait_for(resting)


def addresses(screen):
    """The address column of the list rows that show something."""
    return [r[8:26].split("[+]")[0].strip() for r in list_rows(screen) if r]


def list_rows(screen, first=2, last=None):
    """The text of the list rows (without the scroll-bar column), rstripped."""
    last = last or len(screen.lines) - 1
    return [screen.lines[r - 1][:-1].rstrip() for r in range(first, last + 1)]


def bar_row(screen, cursor_bg=3, first=2, last=None):
    """The 1-based screen row of the cursor bar (most of the row's text
    columns in its background: a search match is shown inverted in it), or
    None."""
    last = min(last or len(screen.lines) - 1, len(screen.rows))
    want = terminal_colour(cursor_bg)
    width = len(screen.rows[0]) - 1
    for r in range(first, last + 1):
        if sum(screen.cell(c, r).bg == want for c in range(1, width + 1)) > width // 2:
            return r
    return None


BUSY_TEXTS = ("Reading", "Sorting", "Searching...")


def thumb_rows(screen, thumb=(15, 6), first=2, last=None):
    """The rows of the scroll-bar thumb (PC colours fg, bg) in the last column."""
    last = min(last or len(screen.lines) - 1, len(screen.rows))
    want = terminal_colour(thumb[0]), terminal_colour(thumb[1])
    col = len(screen.rows[0])
    return [r for r in range(first, last + 1)
            if (screen.cell(col, r).fg, screen.cell(col, r).bg) == want]


def settled(screen, last=None):
    """The list rests: the bar and the thumb are drawn, no busy text shows."""
    return (bar_row(screen, last=last) is not None and bool(thumb_rows(screen, last=last))
            and not screen.lines[-1].startswith(BUSY_TEXTS))


def bar_address(screen, cursor_bg=3):
    """The address column of the cursor bar's row, or None."""
    row = bar_row(screen, cursor_bg)
    return None if row is None else screen.lines[row - 1][8:26].split("[+]")[0].strip()


def bar_text(screen, cursor_bg=3):
    row = bar_row(screen, cursor_bg)
    return None if row is None else screen.lines[row - 1][:-1].rstrip()
