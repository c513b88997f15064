# SPDX-License-Identifier: MIT
"""Under every terminal type a user of this program meets (the key table
itself is test_ui_keys): mouse clicks, a resize, and the terminal given back
at the end, with the program's screen gone also where there is no alternate
screen to leave (the Linux console)."""

import re
import unittest

from browser_fixture import QUIT_HINT, TITLE_MARK, ListsTestCase, bar_address
from tmux_driver import TmuxTestCase, binary

TERMS = ("xterm-256color", "screen-256color", "tmux-256color", "linux", "xterm")

LINE = re.compile(r"#(\d{4}) ([0-9A-F]{4}) @(\d+),(\d+)")


def events(screen):
    return [(int(code, 16), int(c), int(r)) for _, code, c, r in LINE.findall(screen.text)]


class TerminalTypes(TmuxTestCase):
    def test_mouse_resize_and_restore(self):
        for term in TERMS:
            with self.subTest(term=term):
                s = self.session()
                s.start(binary("ui_probe"), ["events"], term=term)
                s.wait_for(lambda sc: "ready" in sc.text and sc.lines[24].endswith(QUIT_HINT))
                clicks = [("left", 1, 0x201), ("left", 2, 0x211), ("right", 1, 0x203)]
                for n, (button, count, code) in enumerate(clicks, start=1):
                    s.click(button, 10 + n, 5 + n, count)
                    s.wait_for(lambda sc, n=n, code=code: events(sc)[n - 1:n] == [
                        (code, 10 + n, 5 + n)])
                s.resize(100, 30)
                s.wait_for(lambda sc: "100x30" in sc.lines[0] and sc.lines[29].endswith(QUIT_HINT))
                s.click("left", 97, 28)  # beyond column 80 as well
                s.wait_for(lambda sc: events(sc)[3:4] == [(0x201, 97, 28)])
                s.send_keys("Escape")
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])
                screen = s.capture()
                self.assertNotIn("ui_probe", screen.text, "the program's screen is gone")
                # At the top, where the shell's prompt follows.
                self.assertEqual(screen.lines[0].rstrip(), "probe ended", screen)


class BrowserEnds(ListsTestCase):
    def test_the_browser_gives_the_screen_back(self):
        for term in TERMS:
            with self.subTest(term=term):
                b = self.start("2:5020", term=term)
                # Eight colours (linux, xterm) show no bright thumb: the bar and
                # the hint tell that the list rests.
                b.wait_for(lambda s: bar_address(s) == "2:5020/0" and s.lines[24].endswith(QUIT_HINT)
                           and "Reading" not in s.lines[24])
                b.send_keys("Escape")
                self.assertEnds(b)
                screen = b.capture()
                self.assertNotIn(TITLE_MARK, screen.text, screen)
                self.assertNotIn("Esc - Quit", screen.text, screen)
                self.assertIn("QV-NODE v4.1, Tavrin nodelist browser", b.stderr())


if __name__ == "__main__":
    unittest.main()
