# SPDX-License-Identifier: MIT
"""The information panel on today's long flag fields: a line wider than the
screen is cut at its right end with a "»" and the other lines stay centred;
after a panel whose eighth line used the status row, the quit hint and the
sort letter come back."""

import unittest

from browser_fixture import (QUIT_HINT, ListsTestCase, Nodelists, bar_address, bar_row, settled,
                             terminal_colour)

PANEL_TOP = 18  # the list ends on row 17 while the panel is shown


class LongLines(ListsTestCase):
    FIXTURES = ("PANEL.001", "CLIPS.001")

    def test_a_line_wider_than_the_screen_is_cut_at_its_right_end(self):
        b = self.start("7:70/1", ["STARTINFO"])
        def cut_at_the_right(s):
            self.assertTrue(settled(s, last=17) and bar_address(s) == "7:70/1")
            flags = s.lines[PANEL_TOP + 4]
            self.assertEqual(flags, ("Flags CM,XA,V34,IBN,INA:" + "relay-" * 14)[:79] + "\u00bb")
            # The other lines keep their centring over the 80 columns.
            for row in (PANEL_TOP - 1, PANEL_TOP, PANEL_TOP + 2):
                line = s.lines[row]
                left, right = len(line) - len(line.lstrip()), len(line) - len(line.rstrip())
                self.assertLessEqual(abs(left - right), 1, repr(line))
            self.assertIn("Wide Flags", s.lines[PANEL_TOP - 1])
            self.assertTrue(s.lines[24].endswith(QUIT_HINT))
        b.wait_until(cut_at_the_right)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_the_quit_hint_comes_back_after_a_split_flag_line(self):
        b = self.start("6:60/1", ["STARTINFO"])
        # The split flag line pushes the panel's last line onto the status row.
        b.wait_for(lambda s: settled(s, last=17) and bar_address(s) == "6:60/1"
                   and s.lines[PANEL_TOP + 5].strip() == "IMI:mail@long.example.net,ENC,NC"
                   and "Esc - Quit" not in s.lines[24])
        b.send_keys("Down")
        # The whole screen, the new panel included: the list rests.
        b.wait_for(lambda s: settled(s, last=17) and bar_address(s) == "6:60/2"
                   and s.lines[24].endswith(QUIT_HINT) and s.lines[PANEL_TOP - 1].strip().endswith("Night Owl")
                   and s.lines[PANEL_TOP + 5].strip() == "(23:00-00:00)"
                   and s.lines[24][-15:-13] == "\u2502A")  # the sort letter
        # A click on the hint still quits.
        b.click("left", 75, 25)
        self.assertEnds(b)


class WholeLinesOfARealList(ListsTestCase):
    """Lines of today's lists longer than 149 bytes are read whole by the
    SELECT filter and the panel, as by the global find."""

    @classmethod
    def make_lists(cls):
        return Nodelists.real("z2daily.067")

    def test_a_flag_past_byte_149_marks_and_shows(self):
        # 1:16's own line has its TRACE flag far into the line.
        b = self.start("1:16", ["SELECT TRACE", "STARTINFO"])
        def marked_with_its_flag(s):
            self.assertTrue(settled(s, last=17) and bar_address(s) == "1:16/0")
            row = bar_row(s, last=17)
            # The bar on a marked row takes the marked bar colours.
            self.assertEqual((s.cell(30, row).fg, s.cell(30, row).bg),
                             (terminal_colour(14), terminal_colour(3)))
            self.assertIn("TRACE", "".join(s.lines[PANEL_TOP - 1:]))
        b.wait_until(marked_with_its_flag)
        b.send_keys("Escape")
        self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
