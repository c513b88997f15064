"""Mouse clicks, double clicks, drags and the wheel, as SGR reports from the
terminal."""

import re
import unittest

from tmux_driver import TmuxTestCase, binary

LINE = re.compile(r"#(\d{4}) ([0-9A-F]{4}) @(\d+),(\d+)")


def events(screen):
    return [(int(code, 16), int(c), int(r)) for _, code, c, r in LINE.findall(screen.text)]


class Mouse(TmuxTestCase):
    def setUp(self):
        self.s = self.session()
        self.s.start(binary("ui_probe"), ["events"], cols=100, rows=30)
        self.s.wait_for("ready")

    def expect_event(self, count, expected):
        """Waits until the count-th event logged is the expected (code, col,
        row), or has the expected code when only a code is given."""
        def logged(screen):
            found = events(screen)[count - 1]
            got = found[0] if isinstance(expected, int) else found
            assert got == expected, f"event {count} is {found}, not {expected}"
        self.s.wait_until(logged)

    def test_clicks(self):
        cases = [
            ("left", 1, 0x201), ("left", 2, 0x211), ("right", 1, 0x203), ("right", 2, 0x213),
            ("middle", 1, 0x202), ("middle", 2, 0x212),
        ]
        for n, (button, count, code) in enumerate(cases, start=1):
            with self.subTest(button=button, count=count):
                self.s.click(button, 10 + n, 5 + n, count)
                self.expect_event(n, (code, 10 + n, 5 + n))

    def test_wide_screen_and_wheel(self):
        self.s.click("left", 97, 28)
        self.expect_event(1, (0x201, 97, 28))
        self.s.send_mouse("wheel-up", 20, 10)
        self.s.send_mouse("wheel-down", 20, 10)
        self.expect_event(2, 0x148)
        self.expect_event(3, 0x150)

    def test_drag(self):
        s = self.s
        s.send_mouse("left", 10, 5, press=True)
        self.expect_event(1, (0x201, 10, 5))
        s.send_mouse("left", 12, 7, press=True, motion=True)
        s.wait_for("drag 12,7")
        s.send_mouse("left", 15, 9, press=True, motion=True)
        s.wait_for("drag 15,9")
        s.send_mouse("left", 15, 9, press=False)
        s.send_text("k")
        self.expect_event(2, ord("k"))


if __name__ == "__main__":
    unittest.main()
