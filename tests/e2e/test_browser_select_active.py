# SPDX-License-Identifier: MIT
"""Select active (Alt/N) at a fixed time of day: the entries that take mail
now, by CM or by their T-flag hours shifted by UTC, show in the marked
colours."""

import os
import shutil
import unittest

from browser_fixture import ListsTestCase, bar_address, list_rows, settled, source_dir, terminal_colour

MARKED_FG, NORMAL_FG = terminal_colour(14), terminal_colour(7)


def flag_minutes(c, utc):
    base = "a" if c > "Z" else "A"
    hour = ord(c) - ord(base) + utc
    if hour > 23:
        hour -= 24
    if hour < 0:
        hour += 24
    return hour * 60 + (30 if c > "Z" else 0)


def active(line, minute, utc):
    """Whether the entry takes mail at the minute of the day: CM, or T-flag
    hours around it; the flags begin at the line's fifth comma."""
    commas = [i for i, ch in enumerate(line) if ch == ","]
    if len(commas) < 5:
        return False
    flags = line[commas[4]:]
    if ",CM" in flags:
        return True
    t = flags.find(",T")
    if t < 0 or len(flags) < t + 4:
        return False
    start, end = flag_minutes(flags[t + 2], utc), flag_minutes(flags[t + 3], utc)
    if start < end:
        return start <= minute <= end
    return start > end and (minute <= end or minute >= start)


def net_lines(path, host):
    """The lines of a net of the demo nodelist, the host's first, in order."""
    lines, inside = [], False
    with open(path) as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith(("Host,", "Region,", "Zone,")):
                inside = line.startswith(f"Host,{host},")
            if inside:
                lines.append(line)
    return lines


@unittest.skipUnless(shutil.which("faketime"), "faketime is not installed")
class SelectActive(ListsTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.net = net_lines(os.path.join(source_dir(), "demo", "NODELIST.001"), 5030)

    def marks(self, screen):
        return [screen.cell(40, r).fg == MARKED_FG for r in range(2, 2 + len(self.net))]

    def test_marks_at_a_fixed_time(self):
        # (clock, UTC setting, minute of the day, UTC hours)
        cases = [("@2024-03-01 12:00:00", None, 720, 0),
                 ("@2024-03-01 02:10:00", "UTC -5", 130, -5)]
        for clock, utc, minute, hours in cases:
            with self.subTest(clock=clock, utc=utc):
                expected = [active(line, minute, hours) for line in self.net]
                self.assertTrue(any(expected) and not all(expected), expected)
                b = self.start("2:5030", [utc] if utc else [], fake_time=clock,
                               env={"FAKETIME_DONT_FAKE_MONOTONIC": "1"})
                b.wait_for(lambda s: settled(s) and bar_address(s) == "2:5030/0"
                           and len([r for r in list_rows(s) if r]) == len(self.net)
                           and self.marks(s)[1:] == [False] * (len(self.net) - 1))
                b.send_keys("Down", "M-n")
                # The bar on a marked row takes the marked bar colours.
                want = (terminal_colour(14), terminal_colour(3)) if expected[1] else \
                    (terminal_colour(0), terminal_colour(3))
                b.wait_for(lambda s: settled(s) and bar_address(s) == "2:5030/5"
                           and self.marks(s)[2:] == expected[2:]
                           and (s.cell(40, 3).fg, s.cell(40, 3).bg) == want
                           and s.cell(40, 2).fg == (MARKED_FG if expected[0] else NORMAL_FG))
                b.send_keys("Escape")
                self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
