# SPDX-License-Identifier: MIT
"""The flags and endpoints window (Alt/E): every flag of the current entry
with its meaning, then the endpoints as "binkp   host:port", over any list
and the found list; it scrolls when taller than the screen, follows a resize,
and Esc closes it and gives the list back as it was."""

import re
import unittest

from browser_fixture import (ListsTestCase, Nodelists, bar_address, settled, terminal_colour)
from test_browser_windows import window_lines

TITLE = "Flags and endpoints of "
PROMPT = "Enter search string:"


def window(screen):
    """The stripped rows of the open window, or None: found by its title, or
    by its place row once the title has scrolled away."""
    for marker in (TITLE, "PgUp PgDn  Esc"):
        if marker in screen.text:
            return [line.strip() for line in window_lines(screen, marker)]
    return None


class EndpointWindowOnFixtures(ListsTestCase):
    FIXTURES = ("PANEL.001",)

    def open(self, b):
        b.wait_for(settled)
        before = b.session.wait_still().lines
        b.send_keys("M-e")
        return before

    def test_flags_and_endpoints_of_a_node(self):
        b = self.start("6:60/1")
        self.wait_bar(b, "6:60/1")
        before = self.open(b)
        expected = [
            "Flags and endpoints of 6:60/1", "",
            "CM                        takes mail 24 hours a day",
            "XA                        file and update requests, Bark and WaZOO",
            "V34                       modem: ITU-T V.34, up to 33600 bps",
            "V32B                      modem: ITU-T V.32 bis, 14400 bps",
            "V42B                      error correction and compression: V.42 bis",
            "IBN                       binkp over the internet",
            "IFC                       EMSI over a raw TCP connection (ifcico)",
            "ITN                       telnet",
            "INA:long.example.net      internet host of the connection flags",
            "IMI:mail@long.example.net  mail over e-mail, MIME attachments",
            "ENC                       takes encrypted mail (user flag before U)",
            "NC                        net coordinator (user flag before U)",
            "",
            "binkp   long.example.net:24554",
            "ifcico  long.example.net:60179",
            "telnet  long.example.net:23",
        ]

        def shown(s):
            rows = window(s)
            if rows is None:
                return False
            self.assertEqual(rows, expected)
            col, row = s.find(TITLE)
            self.assertEqual((s.cell(col, row).fg, s.cell(col, row).bg),
                             (terminal_colour(0), terminal_colour(3)))
            return True
        b.wait_until(shown)
        b.send_keys("Escape")
        b.wait_for(lambda s: TITLE not in s.text and settled(s) and s.lines == before)
        self.wait_bar(b, "6:60/1")  # the list goes on where it was
        b.send_keys("Escape")
        self.assertEnds(b)

    def wait_window(self, b, first_row):
        b.wait_for(lambda s: window(s) is not None and window(s)[0] == first_row)
        b.send_keys("Escape")
        b.wait_for(lambda s: TITLE not in s.text and settled(s))

    def test_in_every_list(self):
        b = self.start("6:60/2")
        self.wait_bar(b, "6:60/2")
        b.send_keys("F7")
        b.wait_for(PROMPT)
        b.send_text("nachtigal")
        b.send_keys("Enter")
        b.wait_for(lambda s: settled(s) and PROMPT not in s.text and bar_address(s) == "6:60/2"
                   and "Night Owl" in s.text)
        self.open(b)
        b.wait_for(lambda s: window(s) is not None
                   and "TXA  online from 23:00 to 00:00 UTC" in window(s)
                   and "No internet endpoint" in window(s))
        b.send_keys("Escape")
        b.wait_for(lambda s: TITLE not in s.text and settled(s))
        b.send_keys("Left", "Left")  # the found list, then the node list, left
        self.wait_bar(b, "6:60")
        self.open(b)
        self.wait_window(b, "Flags and endpoints of 6:60/0")
        b.send_keys("Left")  # the zone list
        self.wait_bar(b, "6:6")
        self.open(b)
        self.wait_window(b, "Flags and endpoints of 6:6/0")
        b.send_keys("Escape")
        self.assertEnds(b)
        b = self.start("2:5020/42.6")  # a point list
        self.wait_bar(b, "2:5020/42.6")
        self.open(b)
        self.wait_window(b, "Flags and endpoints of 2:5020/42.6")
        b.send_keys("Escape")
        self.assertEnds(b)


class EndpointWindowOnARealList(ListsTestCase):
    """z2daily.067: a node whose window is taller than a small screen."""

    @classmethod
    def make_lists(cls):
        return Nodelists.real("z2daily.067")

    def test_scroll_resize_and_close(self):
        b = self.start("2:423/81", rows=24)
        self.wait_bar(b, "2:423/81")
        b.wait_for(settled)
        before = b.session.wait_still().lines
        b.send_keys("M-e")
        place = re.compile(r"^(\d+)-(\d+) of (\d+)")

        def at(first):
            """The window shows its rows from first on, with its place row."""
            def check(s):
                rows = window(s)
                if not rows:
                    return False
                m = place.match(rows[-1])
                return bool(m) and int(m.group(1)) == first and int(m.group(3)) > len(rows) - 1
            return check
        s = b.wait_for(at(1))
        rows = window(s)
        total = int(place.match(rows[-1]).group(3))
        self.assertEqual(rows[0], "Flags and endpoints of 2:423/81")
        shown = len(rows) - 1  # 24 screen rows: 16 rows of the window and its place
        self.assertEqual(shown, 16)
        b.send_keys("Down")
        s = b.wait_for(at(2))
        self.assertEqual(window(s)[0], rows[1])
        b.send_keys("End")
        s = b.wait_for(at(total - shown + 1))
        self.assertTrue(window(s)[-2].startswith(("binkp", "telnet", "ifcico", "ftp", "vmodem")),
                        window(s))
        # A taller window shows every row, and the place row goes.
        b.resize(80, 50)
        s = b.wait_for(lambda s: window(s) is not None and len(window(s)) == total)
        self.assertEqual(window(s)[0], "Flags and endpoints of 2:423/81")
        b.resize(80, 24)
        b.wait_for(at(total - shown + 1))
        b.send_keys("Escape")
        b.wait_for(lambda s: window(s) is None and settled(s) and s.lines == before)
        b.send_keys("Escape")
        self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
