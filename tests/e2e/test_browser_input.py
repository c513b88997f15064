# SPDX-License-Identifier: MIT
"""Input as a hurried user gives it: long bursts of keys with mouse reports
among them, a click right after a key or right after another click, and
signals that reach a browser asleep in its wait."""

import unittest

from browser_fixture import (TITLE_MARK, ListsTestCase, Nodelists, bar_address, bar_row,
                             settled)

FIRST, LAST = 2, 24
NODES = 400
ABOUT = "Tavrin nodelist browser"


def long_net():
    """One zone with one net of NODES nodes."""
    lines = ["Zone,1,Zone_One,Place,Zone_Sysop,1-555-000-0000,9600,CM",
             "Host,100,Net_Hundred,Place,Host_Sysop,1-555-000-0001,9600,CM"]
    lines += [f",{n},Node_{n:03d},Place,Sysop_{n:03d},1-555-100-{n:04d},9600,CM"
              for n in range(1, NODES + 1)]
    return "\r\n".join(lines) + "\r\n"


def click(button, col, row):
    code = {"left": 0, "right": 2}[button]
    return f"\x1b[<{code};{col};{row}M\x1b[<{code};{col};{row}m".encode()


DOWN = b"\x1b[B"
WHEEL_DOWN = b"\x1b[<65;40;12M"


class Bursts(ListsTestCase):
    @classmethod
    def make_lists(cls):
        return Nodelists({"NODELIST.001": long_net()})

    def node_list(self):
        b = self.start("1:100")
        self.wait_bar(b, "1:100/0", row=FIRST)
        return b

    def test_two_hundred_downs_in_one_send(self):
        b = self.node_list()
        b.send_keys(*["Down"] * 200)
        self.wait_bar(b, "1:100/200", row=LAST)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_keys_wheel_and_a_click_in_one_burst_keep_their_order(self):
        b = self.node_list()
        # 150 moves down (the bar on the last row, element 150), a click on
        # row 10 (element 136), then 49 more: 14 to the last row, 35 scrolling.
        b.send_bytes(DOWN * 100 + WHEEL_DOWN * 50 + click("left", 30, 10) + DOWN * 49)
        self.wait_bar(b, "1:100/185", row=LAST)
        b.send_keys("Escape")
        self.assertEnds(b)


class QuickClicks(ListsTestCase):
    def about_opens(self, b, burst):
        b.send_bytes(burst)
        b.wait_for(ABOUT)
        b.send_keys("Escape")
        s = b.wait_for(lambda s: ABOUT not in s.text and settled(s))
        return s

    def test_a_click_right_after_a_key(self):
        b = self.start()
        self.wait_bar(b, "1:1", row=FIRST)
        s = self.about_opens(b, DOWN + click("left", 3, 1))
        self.assertEqual(bar_address(s), "2:2", "the key was handled first")
        self.assertEqual(s.cell(3, 1).char, TITLE_MARK)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_a_click_right_after_a_right_click_that_leaves_a_level(self):
        b = self.start("2")
        self.wait_bar(b, "2:2", row=FIRST)
        s = self.about_opens(b, click("right", 20, 10) + click("left", 3, 1))
        self.assertEqual(bar_address(s), "2:2", "the right click went back to the zones")
        self.assertEqual(bar_row(s), FIRST + 1)
        b.send_keys("Escape")
        self.assertEnds(b)


class SignalsWhileAsleep(ListsTestCase):
    def test_each_ends_the_run(self):
        for name in ("TERM", "HUP", "INT"):
            with self.subTest(signal=name):
                b = self.start(config=["SCREENSAVERTIMEOUT 0"])
                self.wait_bar(b, "1:1", row=FIRST)
                b.signal(name)
                self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
