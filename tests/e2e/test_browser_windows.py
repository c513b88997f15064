# SPDX-License-Identifier: MIT
"""The help, About and memory-information windows, as each list opens them."""

import unittest

from browser_fixture import ListsTestCase, bar_address, settled, terminal_colour

HELP_ROWS = [
    ("Alt/H, F1", "This help"), ("ALt/A, F9", "About"), ("Alt/F, F7", "Global Find"),
    ("Alt/M, Ins", "Match AKA"), ("Alt/S", "Sort nodelist"), ("Alt/I, TAB", "Toggle node info"),
    ("Alt/N", "Select active"), ("Alt/E", "Flags, endpoints"), ("Any Letter", "Quick search on"),
    ("Ctrl/Enter", "Quick search next"), ("BackSpace", "Force screensaver"),
    ("Home, End, Up, Dn", None), ("PgUp, PgDn", "Navigate"), ("Left, RMB", "Leave level"),
    ("Right, Double LMB", "Enter level"), ("Esc", "Abort"), ("Enter", "Select'n'Exit"),
]


def window_lines(screen, text):
    """The inner lines of the framed window that shows the text."""
    _, row = screen.find(text)
    top = row
    while screen.lines[top - 1].find("\u250c") < 0:
        top -= 1
    left = screen.lines[top - 1].find("\u250c")
    right = screen.lines[top - 1].find("\u2510")
    lines = []
    r = top + 1
    while screen.lines[r - 1][left] == "\u2502":
        lines.append(screen.lines[r - 1][left + 1:right])
        r += 1
    return lines


class Windows(ListsTestCase):
    def open_and_close(self, b, keys, text, check):
        """Opens a window and waits until check, called with its lines,
        passes; a key closes it and the screen beneath comes back as it was."""
        b.wait_for(settled)
        before = b.session.wait_still().lines
        if callable(keys):
            keys()
        else:
            b.send_keys(keys)

        def window(s):
            col, row = s.find(text)
            self.assertEqual((s.cell(col, row).fg, s.cell(col, row).bg),
                             (terminal_colour(0), terminal_colour(3)))
            check(window_lines(s, text))
        b.wait_until(window)
        b.send_keys("x")
        b.wait_for(lambda s: text not in s.text and settled(s) and s.lines == before)

    def test_help(self):
        b = self.start("2:5020/32")  # from a point list
        # A blank line, the 17 rows (the key in 19 columns, then the dash and
        # the description, or blanks), a blank line.
        expected = ["  "] + ["  " + f"{k:<19}" + (f"- {d:<19}" if d else " " * 21)
                             for k, d in HELP_ROWS] + ["  "]
        for keys in ("F1", "M-h"):
            with self.subTest(keys=keys):
                def help_lines(lines):
                    self.assertEqual([l.rstrip() for l in lines], [e.rstrip() for e in expected])
                    self.assertEqual(lines[12].strip(), "Home, End, Up, Dn")
                self.open_and_close(b, keys, "Quick search on", help_lines)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_about(self):
        b = self.start("2:5020")
        for name, keys in (("F9", "F9"), ("Alt/A", "M-a"),
                           ("click on the mark", lambda: b.click("left", 3, 1))):
            with self.subTest(opened_by=name):
                def about_lines(lines):
                    self.assertEqual(lines[0].strip(), "")
                    self.assertEqual(len(lines), 7)
                    self.assertEqual(lines[1],
                                     "  QV-NODE v4.1, " + "Tavrin nodelist browser".ljust(35))
                    self.assertEqual(lines[2], "  " + "(C) 2026 QV-NODE developers".ljust(49))
                    self.assertEqual(lines[3], "  " + "browser for FidoNet nodelists".ljust(49))
                    self.assertEqual(lines[4].strip(), "(2:5099/42, 2:5099/42.1)")
                    self.assertRegex(lines[5], r"^  compiled at [A-Z][a-z]{2} \d{1,2} \d{4} "
                                               r"\d\d:\d\d:\d\d *$")
                    self.assertEqual(len(lines[5]), 51)
                    self.assertEqual(lines[6].strip(), "")
                self.open_and_close(b, keys, "Tavrin nodelist browser", about_lines)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_memory_window(self):
        cases = [
            # (start address, arguments, result file line, command line, totals)
            ("2:5020/10", (), "Result file:" + " " * 23, "Command line:" + " " * 22,
             "Totals:" + "2".rjust(23) + "/" + "31".rjust(4)),
            ("2:2", ["/f:result-file.txt", ":5020/79"], "Result file:" + "result-file.txt".rjust(23),
             "Command line:" + " /f:result-file.txt :5020/79"[:22], "Totals:" + "12".rjust(23) + "/" + "31".rjust(4)),
        ]
        for start_address, args, result, command, totals in cases:
            with self.subTest(args=args):
                b = self.start(start_address, args=args)
                b.wait_for(lambda s: settled(s) and bar_address(s) in ("2:5020/10", "2:5020/79"))
                def memory_lines(lines):
                    inner = [l.strip() for l in lines]
                    self.assertEqual(len(lines), 11)
                    self.assertRegex(inner[1], r"^Free stack size: +\d+$")
                    self.assertRegex(inner[2], r"^Free near memory: +\d+$")
                    self.assertRegex(inner[3], r"^Largest near memory: +\d+$")
                    self.assertRegex(inner[4], r"^Largest far memory: +\d+$")
                    self.assertEqual(lines[5], "  Transfer address:         1000:005C  ")
                    self.assertEqual(lines[6], "  PSP segment:                   1000  ")
                    self.assertEqual(lines[7], f"  {result}  ")
                    self.assertEqual(lines[8], f"  {command}  ")
                    self.assertEqual(lines[9], f"  {totals}  ")
                    self.assertTrue(all(len(l) == len(lines[0]) for l in lines))
                self.open_and_close(b, "M-g", "Free stack size:", memory_lines)
                b.send_keys("Escape")
                self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
