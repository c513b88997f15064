# SPDX-License-Identifier: MIT
"""The screensavers: started by the idle timeout or on request, ended by a
key (which is then delivered) or a move of the mouse, the screen back as it
was."""

import datetime
import re
import unittest

from tmux_driver import TmuxTestCase, binary

H, V = "\u2500", "\u2502"


def clock_digits(screen):
    """The four big digits of the clock, read from the segments, and the
    top-left corner of the first; None when no clock is shown."""
    pos = None
    for r, line in enumerate(screen.lines):
        c = line.find(H * 6)
        if c > 0 or (c == 0 and False):
            pos = (c, r)  # column of the first segment cell is x + 1
            break
    if pos is None:
        return None
    lines = screen.lines
    # The top segment may be missing (1, 4): find the frame from the diamond
    # at (x + 40, y + 8) instead.
    for r, line in enumerate(lines):
        c = line.find("\u2666")
        if c >= 40 and r >= 8 and line.count("\u2666") == 1 and r + 1 < len(lines):
            x, y = c - 40, r - 8
            break
    else:
        return None

    def at(col, row):
        return lines[row][col] if 0 <= row < len(lines) and 0 <= col < len(lines[row]) else " "

    segments = {
        (1, 1, 1, 0, 1, 1, 1): 0, (0, 0, 1, 0, 0, 1, 0): 1, (1, 0, 1, 1, 1, 0, 1): 2,
        (1, 0, 1, 1, 0, 1, 1): 3, (0, 1, 1, 1, 0, 1, 0): 4, (1, 1, 0, 1, 0, 1, 1): 5,
        (1, 1, 0, 1, 1, 1, 1): 6, (1, 0, 1, 0, 0, 1, 0): 7, (1, 1, 1, 1, 1, 1, 1): 8,
        (1, 1, 1, 1, 0, 1, 1): 9,
    }
    digits = []
    for dx in (0, 9, 21, 30):
        d = x + dx
        key = (int(at(d + 1, y) == H), int(at(d, y + 1) == V), int(at(d + 7, y + 1) == V),
               int(at(d + 1, y + 4) == H), int(at(d, y + 5) == V), int(at(d + 7, y + 5) == V),
               int(at(d + 1, y + 8) == H))
        if key not in segments:
            return None
        digits.append(segments[key])
    return digits, (x + 1, y + 1)


class Screensaver(TmuxTestCase):
    def test_clock_after_the_idle_timeout_then_a_key(self):
        s = self.session()
        s.start(binary("ui_probe"), ["saver", "C", "1"])
        before = s.wait_for(lambda sc: "ready" in sc.text and "ui_probe saver" in sc.lines[0])

        def clock_shows_the_time(screen):
            digits, (x, y) = clock_digits(screen)
            now = datetime.datetime.now()
            shown = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]
            expected = {now.hour * 100 + now.minute,
                        ((now - datetime.timedelta(minutes=1)).hour * 100
                         + (now - datetime.timedelta(minutes=1)).minute)}
            self.assertIn(shown, expected, f"clock shows {digits}")
            self.assertTrue(1 <= x <= 39 and 1 <= y <= 16, (x, y))
            self.assertNotIn("ready", screen.text)
            self.assertEqual(s.pane("cursor_flag"), ["0"], "the cursor is hidden")
        s.wait_until(clock_shows_the_time)
        s.send_text("q")
        s.wait_for(lambda sc: "#0001 0071" in sc.text and sc.lines[:3] == before.lines[:3])

    def test_forced_starfield_ends_on_a_mouse_move(self):
        s = self.session()
        s.start(binary("ui_probe"), ["saver", "S", "60", "force"])
        stars = set("\u00b7\u2219\u2022*\u263c")
        s.wait_for(lambda sc: sum(ch in stars for ch in sc.text) >= 20)
        s.send_mouse(0 + 35, 30, 12, press=True)  # a move with no button
        s.wait_for("ready")
        s.send_text("k")  # the first event: the move was none
        s.wait_for(lambda sc: "#0001 006B" in sc.text and "#0002" not in sc.text)
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
