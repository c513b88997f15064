"""The information panel on today's long flag fields: a line wider than the
screen is cut at its right end with a "»" and the other lines stay centred;
after a panel whose eighth line used the status row, the quit hint and the
sort letter come back."""

import unittest

from browser_fixture import QUIT_HINT, ListsTestCase, bar_address, settled

PANEL_TOP = 18  # the list ends on row 17 while the panel is shown


class LongLines(ListsTestCase):
    FIXTURES = ("PANEL.001", "CLIPS.001")

    def test_a_line_wider_than_the_screen_is_cut_at_its_right_end(self):
        b = self.start("7:70/1", ["STARTINFO"])
        s = b.wait_for(lambda s: settled(s, last=17) and bar_address(s) == "7:70/1"
                       and s.lines[PANEL_TOP + 4].startswith("Flags"))
        flags = s.lines[PANEL_TOP + 4]
        self.assertEqual(flags, ("Flags CM,XA,V34,IBN,INA:" + "relay-" * 14)[:79] + "\u00bb")
        # The other lines keep their centring over the 80 columns.
        for row in (PANEL_TOP - 1, PANEL_TOP, PANEL_TOP + 2):
            line = s.lines[row]
            left, right = len(line) - len(line.lstrip()), len(line) - len(line.rstrip())
            self.assertLessEqual(abs(left - right), 1, repr(line))
        self.assertIn("Wide Flags", s.lines[PANEL_TOP - 1])
        self.assertTrue(s.lines[24].endswith(QUIT_HINT))
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_the_quit_hint_comes_back_after_a_split_flag_line(self):
        b = self.start("6:60/1", ["STARTINFO"])
        # The split flag line pushes the panel's last line onto the status row.
        s = b.wait_for(lambda s: settled(s, last=17) and bar_address(s) == "6:60/1"
                       and s.lines[PANEL_TOP + 5].strip() == "IMI:mail@long.example.net,ENC,NC")
        self.assertNotIn("Esc - Quit", s.lines[24])
        b.send_keys("Down")
        # The whole screen, the new panel included: the list rests.
        s = b.wait_for(lambda s: settled(s, last=17) and bar_address(s) == "6:60/2"
                       and s.lines[24].endswith(QUIT_HINT) and s.lines[PANEL_TOP - 1].strip().endswith("Night Owl")
                       and s.lines[PANEL_TOP + 5].strip() == "(23:00-00:00)")
        self.assertEqual(s.lines[24][-15:-13], "\u2502A", "the sort letter")
        # A click on the hint still quits.
        b.click("left", 75, 25)
        self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
