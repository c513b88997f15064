# SPDX-License-Identifier: MIT
"""Mouse clicks, double clicks, drags and the wheel, as SGR reports from the
terminal: the event codes, then what the browser's lists do with them."""

import os
import re
import time
import unittest

from browser_fixture import (ListsTestCase, Nodelists, address_bytes, bar_address, bar_row,
                             bar_text, settled)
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


FIRST = 2  # the first list row
CHECK = "\u221a"  # the click feedback's mark, shown while a button is held


def report(button, col, row, press=True):
    code = {"left": 0, "middle": 1, "right": 2}[button]
    return f"\x1b[<{code};{col};{row}{'M' if press else 'm'}".encode()


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class BrowserMouse(ListsTestCase):
    """The lists' mouse rules on the demo lists."""

    def double_click(self, b, col, row, human):
        """A double click on a cell: all in one write, or as a person makes
        it, the second press held until the list marks the cell."""
        if not human:
            b.click("left", col, row, count=2)
            return
        b.send_bytes(report("left", col, row) + report("left", col, row, False)
                     + report("left", col, row))
        b.wait_for(lambda s: s.cell(col, row).char == CHECK)
        b.send_bytes(report("left", col, row, False))

    def test_a_double_click_acts_on_the_element_clicked(self):
        # (case, start address, the double click's cell, the list it gives:
        # the bar's address and row and a text on the screen, then a key and
        # the bar's address after it: nothing else was taken as a click)
        zones = "Eastern Continent Zone"
        cases = [
            ("zones, a row", None, (30, 4), ("3:3", FIRST, "Southern Cross Zone"), "Down", "3:54"),
            ("nets, a row", "2", (30, 11), ("2:5020/0", FIRST, "Kastelborg City Net"), "Down",
             "2:5020/10"),
            ("zones, the status row", None, (30, 25), ("1:1", FIRST, zones), "Down", "2:2"),
            ("zones, the scroll bar", None, (80, 4), ("1:1", FIRST, zones), "Down", "2:2"),
            ("zones, a row without an element", None, (30, 12), ("4:4", FIRST + 3, zones), "Up",
             "3:3"),
        ]
        for name, start, (col, row), (address, bar, shown), key, then in cases:
            for human in (False, True):
                with self.subTest(case=name, human=human):
                    b = self.start(start)
                    b.wait_for(settled)
                    self.double_click(b, col, row, human)
                    self.wait_bar(b, address, row=bar,
                                  check=lambda s: shown in s.text and CHECK not in s.text)
                    b.send_keys(key)
                    self.wait_bar(b, then, row=bar + (1 if key == "Down" else -1))
                    b.send_keys("Escape")
                    self.assertEnds(b)

    def test_a_double_click_in_the_found_list_jumps_to_the_entry_clicked(self):
        for human in (False, True):
            with self.subTest(human=human):
                b = self.start()
                b.wait_for(settled)
                b.send_keys("F7")
                b.wait_for("Enter search string:")
                b.send_text("kettle")
                b.send_keys("Enter")
                b.wait_for(lambda s: settled(s) and "1:101/42.4" in s.lines[FIRST])
                self.double_click(b, 30, FIRST + 1, human)
                self.wait_bar(b, "1:101/42.4")
                b.send_keys("Enter")
                self.assertEnds(b, 0, address_bytes(1, 101, 42, 4))

    def test_a_held_middle_button_toggles_the_panel_once(self):
        b = self.start("2:5020")
        self.wait_bar(b, "2:5020/0")
        b.send_bytes(report("middle", 40, 10))
        b.wait_for(lambda s: s.cell(40, 10).char == CHECK)  # held: marked, nothing else
        b.send_bytes(report("middle", 40, 10, False))
        b.wait_for(lambda s: settled(s, last=17) and "Host 2:5020/0 (" in s.text
                   and CHECK not in s.text)
        s = b.session.wait_still()
        self.assertIn("Host 2:5020/0 (", s.text)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_the_mouse_actions_end_the_quick_search(self):
        # (action, start, what was typed and where it put the bar, the
        # action's reports, keys and screens waited for, then a letter: a
        # search of its own, which leaves the bar's element; a longer one
        # would find nothing, and the last list row)
        both_down = report("left", 40, 10) + report("right", 40, 10)
        both_up = report("right", 40, 10, False) + report("left", 40, 10, False)
        cases = [
            ("right click", None, "zone", "1:1",
             [report("right", 40, 10) + report("right", 40, 10, False)], "s", None),
            ("the mark of the title", "2:5020", "owl", "2:5020/50",
             [report("left", 3, 1) + report("left", 3, 1, False), "x"], "i", None),
            ("the sort letter", "2:5020", "owl", "2:5020/50",
             [report("left", 67, 25) + report("left", 67, 25, False)], "i", None),
            ("both buttons", "2:5020", "owl", "2:5020/50",
             [both_down, lambda s: s.cell(40, 10).char == CHECK, both_up], "i", 17),
        ]
        for name, start, typed, found, actions, letter, last in cases:
            with self.subTest(action=name):
                b = self.start(start)
                b.wait_for(settled)
                b.send_text(typed)
                self.wait_bar(b, found)
                for action in actions:
                    if isinstance(action, bytes):
                        b.send_bytes(action)
                    elif callable(action):  # held until the screen shows it
                        b.wait_for(action)
                    else:  # a key that closes the window the click opened
                        b.wait_for("Tavrin nodelist browser")
                        b.send_text(action)
                        b.wait_gone("Tavrin nodelist browser")
                b.send_text(letter)

                def found_anew(s):
                    self.assertTrue(settled(s, last=last))
                    self.assertNotEqual(bar_address(s), found)
                    self.assertIn(letter, bar_text(s).lower())
                b.wait_until(found_anew)
                b.send_keys("Escape")
                self.assertEnds(b)

    def test_a_held_button_leaves_the_keyboard_working(self):
        # A press whose release never comes: the program waits without using
        # the processor, keys act (a key ends the hold), and Esc ends the run.
        def x10(col, row):
            return bytes([0x1B, ord("["), ord("M"), 32, 32 + col, 32 + row])

        def page_moved(s):
            return "2:5020/0 " not in s.lines[FIRST - 1]

        def marked(s):
            return s.cell(30, 10).char == CHECK

        # (press, start, the press's report, what shows while it is held,
        # where Down puts the bar then)
        cases = [
            ("on the scroll bar", "2:5020", report("left", 80, 20), page_moved, FIRST + 1),
            ("an X10 press on the scroll bar", "2:5020", x10(80, 20), page_moved, FIRST + 1),
            ("a right button that leaves", "2:5020", report("right", 30, 10), marked, 12),
            ("a right button in the zones", None, report("right", 30, 10), marked, FIRST + 1),
        ]
        for name, start, press, held, row in cases:
            with self.subTest(press=name):
                b = self.start(start)
                b.wait_for(settled)
                b.send_bytes(press)
                b.wait_for(held)
                self.assertLess(self.cpu_over(b, 2.0), 1.0, "while the button is held")
                b.send_keys("Down")
                b.wait_for(lambda s: settled(s) and bar_row(s) == row and CHECK not in s.text)
                self.assertLess(self.cpu_over(b, 2.0), 1.0, "after a key")
                b.send_keys("Escape")
                self.assertEnds(b)

    def cpu_over(self, b, seconds):
        """The processor time the program uses in the next seconds."""
        before = cpu_seconds(b.session.pid)
        time.sleep(seconds)  # a measurement over a span of time, not a wait for a screen
        return cpu_seconds(b.session.pid) - before


class RealListMouse(ListsTestCase):
    @classmethod
    def make_lists(cls):
        return Nodelists.real("nodelist.362")

    def test_a_picker_double_click_in_the_found_list_picks_the_entry_clicked(self):
        b = self.start()
        b.wait_for(settled)
        b.send_keys("F7")
        b.wait_for("Enter search string:")
        b.send_text("nightmare!,moscow")
        b.send_keys("Enter")
        b.wait_for(lambda s: settled(s) and "Nightmare!" in s.lines[FIRST - 1])
        # As a person double-clicks: the second press is still down when
        # the jump lands in the node list, and no list takes it as a click.
        b.send_bytes(report("left", 30, FIRST) + report("left", 30, FIRST, False)
                     + report("left", 30, FIRST))
        b.wait_for(lambda s: s.cell(30, FIRST).char == CHECK)
        b.send_bytes(report("left", 30, FIRST, False))
        self.wait_bar(b, "2:5020/1")
        b.send_keys("Enter")
        self.assertEnds(b, 0, address_bytes(2, 5020, 1, 0))


if __name__ == "__main__":
    unittest.main()
