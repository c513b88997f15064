# SPDX-License-Identifier: MIT
"""A message box and the input line, as the user sees and uses them."""

import unittest

from tmux_driver import TmuxTestCase, binary

SEARCH_ABORTED = "  |  Search aborted  |  "


class MessageBox(TmuxTestCase):
    def test_shows_centred_with_shadow_and_closes_on_a_key(self):
        s = self.session()
        s.start(binary("ui_probe"), ["message", SEARCH_ABORTED])

        def box(screen):
            self.assertEqual(screen.find("  Search aborted  "), (31, 13))
            self.assertEqual(screen.cell(30, 11).char, "\u250c")
            self.assertEqual(screen.cell(49, 15).char, "\u2518")
            # Red background (PC 4 is curses 1), white text; the shadow column
            # keeps the title's characters on black.
            self.assertEqual((screen.cell(33, 13).fg, screen.cell(33, 13).bg), (15, 1))
            self.assertEqual(screen.cell(52, 12).bg, 0)
            self.assertEqual(screen.cell(53, 12).bg, 4, "PC blue is curses 4")
        s.wait_until(box)
        s.send_keys("x")

        def closed(screen):
            self.assertIn("message closed", screen.text)
            self.assertNotIn("Search aborted", screen.text)
            self.assertIn("ui_probe message", screen.lines[0])
            self.assertEqual(screen.cell(52, 12).bg, 4, "the screen beneath is back")
        s.wait_until(closed)
        s.send_keys("Escape")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_click_closes_it(self):
        s = self.session()
        s.start(binary("ui_probe"), ["message", "  |  Cannot open index  |  /tmp/VIZIR.IDX  |  "])
        s.wait_for("Cannot open index")
        s.click("left", 5, 5)
        s.wait_for("message closed")


class InputLine(TmuxTestCase):
    def edit(self, start, max_len, keys, expected):
        s = self.session()
        s.start(binary("ui_probe"), ["edit", start, str(max_len)])
        s.wait_for("ready")
        for k in keys:
            if isinstance(k, tuple):
                s.send_text(k[0])
            else:
                s.send_keys(k)
        s.wait_until(lambda sc: self.assertEqual(sc.lines[2].strip(), expected))

    def test_cases(self):
        cases = [
            ("abc", 62, [("x",), "Enter"], "edit 1 len 1 [x]"),
            ("abc", 62, ["End", ("x",), "Enter"], "edit 1 len 4 [abcx]"),
            ("abc", 62, ["Home", ("x",), "Enter"], "edit 1 len 4 [xabc]"),
            ("abc", 62, ["IC", "Home", ("x",), "Enter"], "edit 1 len 3 [xbc]"),
            ("abc", 62, ["Left", "BSpace", "DC", ("Z",), "Enter"], "edit 1 len 2 [aZ]"),
            ("abc", 62, [("xyz",), "Escape"], "edit 0 len 3 [abc]"),
            ("abc", 3, ["IC", "Home", ("qrs",)], "edit 1 len 3 [qrs]"),
        ]
        for start, max_len, keys, expected in cases:
            with self.subTest(keys=keys):
                self.edit(start, max_len, keys, expected)

    def test_field_shows_the_text_and_cursor(self):
        s = self.session()
        s.start(binary("ui_probe"), ["edit", "hello", "20"])
        s.wait_for("ready")
        s.send_keys("Home")
        s.send_text("> ")

        def field(screen):
            self.assertEqual(screen.find("> hello"), (5, 2))
            self.assertEqual((screen.cell(5, 2).fg, screen.cell(5, 2).bg), (0, 6),
                             "PC cyan is curses 6")
            self.assertEqual(s.pane("cursor_x", "cursor_y", "cursor_flag"), ["6", "1", "1"])
        s.wait_until(field)
        s.send_keys("C-c")  # the break key cancels like Esc
        s.wait_for("edit 0 len 5 [hello]")


if __name__ == "__main__":
    unittest.main()
