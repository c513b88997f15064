# SPDX-License-Identifier: MIT
"""Browsing the lists: the first screen, the four levels, the movement keys,
the mouse and the quick search, against the demo nodelist and the real
world list."""

import random
import unittest

from browser_fixture import (QUIT_HINT, TITLE_MARK, ListsTestCase, Nodelists, bar_row, bar_text,
                             list_rows, settled, terminal_colour)

ROWS = 25  # rows 2..24 are the list, 23 of them
FIRST, LAST = 2, 24


def status(screen):
    return screen.lines[-1]


class DemoBrowsing(ListsTestCase):
    def start(self, **kwargs):
        b = super().start(**kwargs)
        b.wait_for(lambda s: settled(s) and "Brindle Creek" in status(s))
        return b

    def test_first_screen(self):
        b = self.start()
        b.wait_until(self.first_screen)
        b.send_keys("Escape")
        self.assertEnds(b)

    def first_screen(self, s):
        # The credit line fits the title row of an 80-column screen whole.
        self.assertRegex(s.lines[0], rf"^  {TITLE_MARK}  QV-NODE v4\.1, \(C\) .*, [^,]*nodelists +$")
        self.assertEqual(s.cell(3, 1).char, TITLE_MARK)
        self.assertEqual(s.find(QUIT_HINT), (68, ROWS))
        self.assertEqual(list_rows(s)[:4], [
            "Zone    1:1          [+]  Northland Zone Gate           Orvin Brackwell",
            "Zone    2:2          [+]  Eastern Continent Zone        Davor Thornvik",
            "Zone    3:3          [+]  Southern Cross Zone           Kaelen Tindlewood",
            "Unknown 4:4          [+]",
        ])
        self.assertTrue(all(r == "" for r in list_rows(s)[4:]))
        # The status text of zone 1's entry, the divider and the sort letter.
        self.assertTrue(status(s).startswith("Brindle Creek,1-555-316-6506,9600,CM,IFC,MO,"))
        self.assertEqual(s.lines[-1][65:67], "\u2502A")
        # Default colours (PC numbers): title and hint red on grey, the bar
        # black on cyan, rows grey on blue, blank rows blue, the thumb white
        # on brown over the whole column of a list that fits.
        c = terminal_colour
        expected = {
            (3, 1): (c(4), c(7)), (20, 1): (c(4), c(7)),
            (70, ROWS): (c(4), c(7)), (1, ROWS): (c(4), c(7)), (67, ROWS): (c(4), c(7)),
            (1, 2): (c(0), c(3)), (40, 2): (c(0), c(3)),
            (1, 3): (c(7), c(1)), (1, 10): (c(7), c(1)),
        }
        for (col, row), colours in expected.items():
            self.assertEqual((s.cell(col, row).fg, s.cell(col, row).bg), colours, (col, row))
        for row in range(FIRST, LAST + 1):
            self.assertEqual(s.cell(80, row).char, "\u2593")
            self.assertEqual((s.cell(80, row).fg, s.cell(80, row).bg), (c(15), c(6)), row)

    def test_a_larger_terminal(self):
        b = self.browser(config=[f"NODELIST {self.lists.dir}"], cols=100, rows=30)

        def larger(s):
            self.assertTrue(settled(s, last=29) and "Brindle Creek" in status(s))
            self.assertEqual(s.find(QUIT_HINT), (88, 30))
            self.assertEqual(s.lines[-1][85:87], "\u2502A")
            self.assertRegex(s.lines[0], r"nodelists {23}$")  # the title spans the width
            self.assertEqual([s.cell(100, r).char for r in range(2, 30)], ["\u2593"] * 28)
        b.wait_until(larger)
        b.send_keys("End")
        s = b.wait_for(lambda s: settled(s, last=29) and bar_row(s, last=29) == 5)
        b.click("left", 99, 30)  # the quit hint at its new place
        self.assertEnds(b)

    def test_four_levels_and_back(self):
        b = self.start()
        b.send_keys("Down")
        self.wait_bar(b, "2:2", row=3)
        b.send_keys("Right")

        def net_list(s):
            self.assertEqual([r.split()[1] for r in list_rows(s)[:11]], [
                "2:2", "2:20", "2:24", "2:50", "2:201", "2:203", "2:2400", "2:2410", "2:2999",
                "2:5020", "2:5030"])
            self.assertEqual(list_rows(s)[8], "Unknown 2:2999       [+]")
        self.wait_bar(b, "2:2", row=FIRST, check=net_list)
        b.send_keys(*["Down"] * 9)
        self.wait_bar(b, "2:5020")
        b.send_keys("Right")
        self.wait_bar(b, "2:5020/0", row=FIRST,
                      check=lambda s: list_rows(s)[0].startswith("Host    2:5020/0"))
        # Straight back: the node list (longer than the net list) has
        # refilled the element store the net list came from.
        b.send_keys("Left")
        self.wait_bar(b, "2:5020", row=FIRST + 9)
        b.send_keys("Right")
        self.wait_bar(b, "2:5020/0", row=FIRST)
        b.send_keys(*["Down"] * 4)
        self.wait_bar(b, "2:5020/32", check=lambda s: "[+]" in bar_text(s))
        b.send_keys("Right")
        self.wait_bar(b, "2:5020/32.0", row=FIRST, check=lambda s: [
            r.split()[0] for r in list_rows(s)[:5]] == [
            "Hold", "2:5020/32.4", "2:5020/32.5", "2:5020/32.6", "2:5020/32.10"])
        b.send_keys("Right")  # nothing below a point list
        b.send_keys("End")
        self.wait_bar(b, "2:5020/32.10", row=FIRST + 4)
        # Back up: each list shows the bar where it was left.
        b.send_keys("Left")
        self.wait_bar(b, "2:5020/32", row=FIRST + 4)
        b.send_keys("Left")
        self.wait_bar(b, "2:5020", row=FIRST + 9)
        b.send_keys("Left")
        self.wait_bar(b, "2:2", row=FIRST + 1)
        b.send_keys("Left")  # nothing above the zone list
        b.send_keys("Right")
        # A net list entered anew starts at its top.
        self.wait_bar(b, "2:2", row=FIRST, check=lambda s: "Nordic Region" in s.text)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_a_node_without_points_is_not_entered(self):
        b = self.start()
        b.send_keys("Right")
        self.wait_bar(b, "1:1", row=FIRST, check=lambda s: "Lakeshore Region" in s.text)
        b.send_keys("Right")
        self.wait_bar(b, "1:1/0")
        b.send_keys("Down", "Right", "Down")
        self.wait_bar(b, "1:1/3", check=lambda s: "Zone 1 Mail Relay" in list_rows(s)[1])
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_backspace_starts_the_screensaver(self):
        b = self.start(config=["SCREENSAVERTYPE STARFIELD"])
        b.send_keys("BSpace")  # no quick search in progress
        b.wait_for(lambda s: "Northland Zone Gate" not in s.text and QUIT_HINT not in s.text)
        b.send_keys("Home")  # ends it, and reaches the list: nothing to do on the first row
        self.wait_bar(b, "1:1", row=FIRST)
        b.send_text("nor")  # in a quick search BackSpace takes a character back
        self.wait_bar(b, "1:1", row=FIRST)
        b.send_keys("BSpace")
        b.wait_for(lambda s: settled(s) and "Searching..." not in status(s)
                   and "Northland Zone Gate" in s.text)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_mouse(self):
        b = self.start()
        b.click("left", 20, 4)  # a row: the bar moves there
        self.wait_bar(b, "3:3", row=4)
        b.click("left", 20, 3)
        self.wait_bar(b, "2:2", row=3)
        b.click("left", 20, 3, count=2)  # double click on the bar: enter zone 2
        self.wait_bar(b, "2:2", row=FIRST, check=lambda s: "Nordic Region" in s.text)
        b.click("left", 30, 11)
        self.wait_bar(b, "2:5020", row=11)
        b.click("left", 30, 11, count=2)
        self.wait_bar(b, "2:5020/0", row=FIRST)
        b.click("right", 30, 11)  # right click: leave
        self.wait_bar(b, "2:5020", row=11)
        b.click("right", 30, 11)
        self.wait_bar(b, "2:2", row=3)
        b.click("left", 3, 1)  # the title's mark: About
        b.wait_for("Tavrin nodelist browser   ")
        b.click("left", 3, 1)
        b.wait_gone("Tavrin nodelist browser   ")
        b.click("left", 75, ROWS)  # the quit hint
        self.assertEnds(b)


class AnyInput(ListsTestCase):
    """A long seeded walk of keys and clicks over every list and window: the
    program keeps running and ends cleanly."""

    KEYS = ["Up", "Down", "Left", "Right", "Home", "End", "PgUp", "PgDn", "C-Home", "C-End", "Tab",
            "M-s", "M-n", "M-i", "M-g", "F1", "F9", "Insert", "C-F7", "S-F7", "F7", "M-f", "BSpace",
            "C-j", "a", "e", "o", "x"]

    def test_a_seeded_walk(self):
        rng = random.Random(7)
        b = self.start(config=["SCREENSAVERTIMEOUT 0", "SELECT ,CM"])
        b.wait_for(settled)
        for _ in range(250):
            if rng.random() < 0.15:
                col, row = rng.randint(1, 80), rng.randint(1, 24)  # not the quit hint
                b.click(rng.choice(["left", "left", "right", "middle"]), col, row,
                        rng.choice([1, 1, 2]))
            else:
                key = rng.choice(self.KEYS)
                b.send_text(key) if len(key) == 1 else b.send_keys(key)
        self.assertIsNone(b.exit_code(), b.stderr())
        for _ in range(6):  # a prompt or a window may be open
            b.send_keys("Escape")
            try:
                b.session.wait_exit(3)
                break
            except AssertionError:
                pass
        self.assertEnds(b)


class WorldListBrowsing(ListsTestCase):
    """The net list of zone 1 in the real world list: 416 entries."""

    @classmethod
    def make_lists(cls):
        return Nodelists.real("nodelist.362")

    def start(self):
        b = super().start()
        b.wait_for(lambda s: settled(s) and "Surrey BC" in status(s))
        b.send_keys("Right")
        b.wait_for(lambda s: settled(s) and bar_row(s) == FIRST
                   and s.lines[2].startswith("Region  1:10 "))
        return b

    def settled(self, b, predicate):
        return b.wait_for(lambda s: settled(s) and predicate(s))

    def first_page(self, b):
        """The rows of the first page of the net list once it is whole."""
        thumb = terminal_colour(15), terminal_colour(6)

        def whole(s):
            self.assertEqual(len(set(list_rows(s))), 23)
            self.assertEqual((s.cell(80, 2).fg, s.cell(80, 2).bg), thumb)
            self.assertNotEqual((s.cell(80, 24).fg, s.cell(80, 24).bg), thumb)
        b.wait_until(whole)
        return list_rows(b.session.wait_still())

    def test_keys_and_scrolling_at_the_edges(self):
        b = self.start()
        page = self.first_page(b)  # elements 0..22
        thumb = terminal_colour(15), terminal_colour(6)

        b.send_keys(*["Down"] * 22)  # to the last row, no scrolling
        self.settled(b, lambda s: bar_row(s) == LAST and list_rows(s) == page)
        b.send_keys("Down")  # scrolls one row up
        s = self.settled(b, lambda s: bar_row(s) == LAST and list_rows(s)[:22] == page[1:]
                         and list_rows(s)[22] not in page)
        element_23 = list_rows(s)[22]
        b.send_keys(*["Up"] * 22)  # to the first row, no scrolling
        self.settled(b, lambda s: bar_row(s) == FIRST and list_rows(s)[0] == page[1])
        b.send_keys("Up")  # scrolls one row down
        self.settled(b, lambda s: bar_row(s) == FIRST and list_rows(s) == page)
        b.send_keys("Up")  # on element 0: nothing
        b.send_keys("PgDn")  # the bar keeps its row, 23 elements on
        self.settled(b, lambda s: bar_row(s) == FIRST and list_rows(s)[0] == element_23)
        b.send_keys("PgUp")
        self.settled(b, lambda s: bar_row(s) == FIRST and list_rows(s) == page)

        b.send_keys("End")  # the last page full, the bar on the last row, the thumb low
        self.settled(b, lambda s: bar_row(s) == LAST and list_rows(s) != page
                     and (s.cell(80, 24).fg, s.cell(80, 24).bg) == thumb
                     and (s.cell(80, 2).fg, s.cell(80, 2).bg) != thumb)
        last_page = list_rows(b.session.wait_still())
        b.send_keys("Down", "PgDn")  # nothing beyond the end
        b.send_keys("Up", "Up")
        self.settled(b, lambda s: bar_row(s) == LAST - 2 and list_rows(s) == last_page)
        b.send_keys("PgDn")  # fewer than a page below: like End
        self.settled(b, lambda s: bar_row(s) == LAST and list_rows(s) == last_page)
        b.send_keys("C-Home")
        self.settled(b, lambda s: bar_row(s) == FIRST and list_rows(s) == page)
        b.send_keys("C-End")
        self.settled(b, lambda s: bar_row(s) == LAST and list_rows(s) == last_page)
        b.send_keys("Home")
        self.settled(b, lambda s: list_rows(s) == page)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_scroll_bar_click_and_drag(self):
        b = self.start()
        page = self.first_page(b)
        thumb = terminal_colour(15), terminal_colour(6)
        b.click("left", 80, 13)  # the middle of the column: the middle of the list

        def thumb_in_the_middle(s):
            thumb_rows = [r for r in range(FIRST, LAST + 1)
                          if (s.cell(80, r).fg, s.cell(80, r).bg) == thumb]
            return 13 in thumb_rows and thumb_rows[0] > FIRST and thumb_rows[-1] < LAST
        self.settled(b, lambda s: list_rows(s) != page and thumb_in_the_middle(s))
        middle = list_rows(b.session.wait_still())
        b.send_keys("M-g")  # the memory window tells the bar's place
        b.wait_for("Totals:                    209/ 416")
        b.send_keys("x")
        b.wait_gone("Totals:")
        # Dragging: press on the column and hold (the list jumps), move off
        # the column to the bottom (the pointer snaps back onto it), release.
        b.send_mouse("left", 80, 5, press=True)
        # While the button is held the bar is not drawn.
        b.wait_for(lambda s: list_rows(s) not in (middle, page))
        near_top = list_rows(b.session.wait_still())
        b.send_mouse("left", 60, 30, press=True, motion=True)
        b.wait_for(lambda s: (s.cell(80, 24).fg, s.cell(80, 24).bg) == thumb
                   and list_rows(s) not in (middle, near_top))
        b.send_mouse("left", 60, 30, press=False)
        b.send_keys("M-g")
        b.wait_for("Totals:                    394/ 416")
        b.send_keys("x")
        b.wait_gone("Totals:")
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_quick_search(self):
        b = self.start()
        b.send_text("calif")  # a substring of the list line, anywhere
        # The matched characters are inverted inside the bar.
        inverted = terminal_colour(3), terminal_colour(0)

        def match_inverted(s):
            row, line = bar_row(s), bar_text(s)
            col = line.upper().find("CALIF") + 1
            self.assertGreater(col, 0, line)
            self.assertEqual([(s.cell(col + i, row).fg, s.cell(col + i, row).bg)
                              for i in range(5)], [inverted] * 5)
            self.assertEqual((s.cell(col + 5, row).fg, s.cell(col + 5, row).bg),
                             (terminal_colour(0), terminal_colour(3)))
        s = self.settled(b, lambda s: match_inverted(s) is None)
        seen = [bar_text(s)]
        for _ in range(3):  # Ctrl/Enter: the next match
            b.send_keys("C-j")
            s = self.settled(b, lambda s: bar_text(s) not in (None, seen[-1])
                             and "CALIF" in bar_text(s).upper())
            seen.append(bar_text(s))
        b.send_text("q")  # a text found nowhere: the bar stays
        b.send_keys("C-j")
        self.settled(b, lambda s: bar_text(s) not in (None, seen[-1])
                     and "CALIF" in bar_text(s).upper())
        b.send_keys("Home", "C-j")  # Home ends the quick search: Ctrl/Enter does nothing
        b.send_text("}{")  # nothing matches: the bar stays on the first element
        b.send_keys("M-g")
        b.wait_for(lambda s: "Totals:                      1/ 416" in s.text
                   and (bar_text(s) is None or bar_text(s).startswith("Zone    1:1 ")))
        b.send_keys("Escape")
        b.wait_gone("Totals:")
        b.send_keys("Escape")
        self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
