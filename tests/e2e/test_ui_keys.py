# SPDX-License-Identifier: MIT
"""Every key of the key table reaches a program as its code, under the
terminal types a user of tmux or screen has."""

import re
import string
import unittest

from tmux_driver import TmuxTestCase, binary

# tmux key name -> event code
KEYS = [
    ("F1", 0x13B), ("F7", 0x141), ("F9", 0x143), ("S-F7", 0x15A), ("C-F7", 0x164),
    ("Home", 0x147), ("End", 0x14F), ("Up", 0x148), ("Down", 0x150), ("Left", 0x14B),
    ("Right", 0x14D), ("PPage", 0x149), ("NPage", 0x151), ("IC", 0x152), ("DC", 0x153),
    ("C-Home", 0x177), ("C-End", 0x175), ("C-PPage", 0x184), ("C-NPage", 0x176),
    ("Enter", 0x0D), ("BSpace", 0x08), ("C-h", 0x08), ("Tab", 0x09), ("C-Enter", 0x0A),
    ("C-j", 0x0A), ("F2", 0x13C), ("F10", 0x144),
]
ALT_SCAN = {c: 0x110 + i for i, c in enumerate("qwertyuiop")}
ALT_SCAN.update({c: 0x11E + i for i, c in enumerate("asdfghjkl")})
ALT_SCAN.update({c: 0x12C + i for i, c in enumerate("zxcvbnm")})
KEYS += [(f"M-{c}", code) for c, code in sorted(ALT_SCAN.items())]
KEYS += [(f"M-{c.upper()}", code) for c, code in sorted(ALT_SCAN.items())]

LINE = re.compile(r"#(\d{4}) ([0-9A-F]{4})")


def logged(screen):
    return {int(n): int(code, 16) for n, code in LINE.findall(screen.text)}


class KeyTable(TmuxTestCase):
    def run_table(self, term, skip=()):
        s = self.session()
        s.start(binary("ui_probe"), ["events"], term=term)
        s.wait_for("ready")
        # Typed text last: é is code page 437 82h.
        table = [(k, c) for k, c in KEYS if k not in skip] + [
            (("a",), 0x61), (("Z",), 0x5A), (("\u00e9",), 0x82)]
        for n, (key, code) in enumerate(table, start=1):
            if isinstance(key, tuple):
                s.send_text(key[0])
            else:
                s.send_keys(key)

            def logged_as_expected(screen, n=n, key=key, code=code):
                got = logged(screen).get(n)
                assert got == code, f"{key} under {term} gave {got!r}, not {code:#x}"
            s.wait_until(logged_as_expected)
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])

    def test_tmux_256color(self):
        self.run_table("tmux-256color")

    def test_screen_256color(self):
        self.run_table("screen-256color")

    def test_xterm_256color(self):
        self.run_table("xterm-256color")

    def test_xterm(self):
        self.run_table("xterm")

    def test_linux(self):
        # The console reports no Ctrl/Enter, so the program does not ask for it.
        self.run_table("linux", skip=("C-Enter",))


if __name__ == "__main__":
    unittest.main()
