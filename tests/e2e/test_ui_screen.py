# SPDX-License-Identifier: MIT
"""The screen on the terminal: geometry, colours of a monochrome run, and the
geometry following the terminal when it changes its size."""

import unittest

from tmux_driver import TmuxTestCase, binary


class Screen(TmuxTestCase):
    def test_resize_follows_the_terminal(self):
        s = self.session()
        s.start(binary("ui_probe"), ["events"], cols=100, rows=30)
        s.wait_for(lambda sc: "ready" in sc.text and "Esc - Quit " in sc.lines[29]
                   and "ui_probe events 100x30" in sc.lines[0])
        # Below 80 x 24 the screen keeps that size and shows its top-left part;
        # the bottom row lies below the pane now.
        s.resize(60, 20)
        s.send_text("a")
        s.wait_for(lambda sc: "#0001 0061" in sc.text and "80x24" in sc.lines[0]
                   and "Esc - Quit" not in sc.text)
        s.resize(100, 30)

        def whole_again(sc):
            self.assertTrue("100x30" in sc.lines[0] and "Esc - Quit" in sc.lines[29])
            self.assertIn("#0001 0061", sc.text, "what was drawn keeps its place")
            self.assertEqual(sc.cell(1, 30).bg, 7, "status colours")
            self.assertTrue(sc.lines[29].endswith("\u2502 Esc - Quit "), sc.lines[29])
        s.wait_until(whole_again)

    def test_small_terminal_keeps_the_smallest_geometry(self):
        s = self.session()
        s.start(binary("ui_probe"), ["events"], cols=70, rows=20)
        s.wait_for(lambda sc: "ready" in sc.text and "80x24" in sc.lines[0])

    def test_monochrome(self):
        s = self.session()
        s.start(binary("ui_probe"), ["message", "  |  Mono  |  "], env={"QVNODE_MONO": "1"})

        def mono_box(screen):
            cell = screen.cell(*screen.find("Mono"))
            assert cell.reverse, cell
            assert cell.fg in (None, 7) and cell.bg in (None, 0), f"no colours: {cell}"
            assert "\u2261" in screen.lines[0], "the title mark"
        s.wait_until(mono_box)


if __name__ == "__main__":
    unittest.main()
