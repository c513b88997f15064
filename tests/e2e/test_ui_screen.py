"""The screen on the terminal: geometry, colours of a monochrome run, and the
geometry following the terminal when it changes its size."""

import unittest

from tmux_driver import TmuxTestCase, binary


class Screen(TmuxTestCase):
    def test_resize_follows_the_terminal(self):
        s = self.session()
        s.start(binary("ui_probe"), ["events"], cols=100, rows=30)
        screen = s.wait_for(lambda sc: "ready" in sc.text and "Esc - Quit " in sc.lines[29])
        self.assertIn("ui_probe events 100x30", screen.lines[0])
        # Below 80 x 24 the screen keeps that size and shows its top-left part.
        s.resize(60, 20)
        s.send_text("a")
        screen = s.wait_for(lambda sc: "#0001 0061" in sc.text and "80x24" in sc.lines[0])
        self.assertNotIn("Esc - Quit", screen.text, "the bottom row lies below the pane now")
        s.resize(100, 30)
        screen = s.wait_for(lambda sc: "100x30" in sc.lines[0] and "Esc - Quit" in sc.lines[29])
        self.assertIn("#0001 0061", screen.text, "what was drawn keeps its place")
        self.assertEqual(screen.cell(1, 30).bg, 7, "status colours")
        self.assertTrue(screen.lines[29].endswith("\u2502 Esc - Quit "), screen.lines[29])

    def test_small_terminal_keeps_the_smallest_geometry(self):
        s = self.session()
        s.start(binary("ui_probe"), ["events"], cols=70, rows=20)
        screen = s.wait_for("ready")
        self.assertIn("80x24", screen.lines[0])

    def test_monochrome(self):
        s = self.session()
        s.start(binary("ui_probe"), ["message", "  |  Mono  |  "], env={"QVNODE_MONO": "1"})
        screen = s.wait_for("Mono")
        col, row = screen.find("Mono")
        cell = screen.cell(col, row)
        self.assertTrue(cell.reverse, cell)
        self.assertIn(cell.fg, (None, 7), "no colours")
        self.assertIn(cell.bg, (None, 0), "no colours")
        self.assertIn("\u2261", screen.lines[0], "the title mark")


if __name__ == "__main__":
    unittest.main()
