"""The screen on the terminal: geometry, colours of a monochrome run, and a
repaint when the terminal changes its size."""

import unittest

from tmux_driver import TmuxTestCase, binary


class Screen(TmuxTestCase):
    def test_resize_repaints_clipped_and_whole(self):
        s = self.session()
        s.start(binary("ui_probe"), ["events"], cols=100, rows=30)
        screen = s.wait_for("ready")
        self.assertIn("ui_probe events 100x30", screen.lines[0])
        self.assertIn("Esc - Quit", screen.lines[29])
        s._run("resize-window", "-t", "main", "-x", "60", "-y", "20")
        s.cols, s.rows = 60, 20
        s.send_text("a")
        screen = s.wait_for("#0001 0061")
        self.assertNotIn("Esc - Quit", screen.text, "the bottom row lies below the pane now")
        s._run("resize-window", "-t", "main", "-x", "100", "-y", "30")
        s.cols, s.rows = 100, 30
        screen = s.wait_for(lambda sc: len(sc.lines) == 30 and "Esc - Quit" in sc.lines[29])
        self.assertIn("#0001 0061", screen.text)
        self.assertEqual(screen.cell(1, 30).bg, 7, "status colours")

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
