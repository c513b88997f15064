"""The terminal is given back however the program ends."""

import unittest

from tmux_driver import TmuxTestCase, binary


class Restore(TmuxTestCase):
    def run_end(self, args, end, expected_code):
        s = self.session()
        s.start(binary("ui_probe"), args)
        s.wait_for("ready")
        s.send_mouse("left", 3, 3)  # mouse reports are on
        s.send_mouse("left", 3, 3, press=False)
        s.wait_for("#0001 0201")
        end(s)
        code = s.wait_exit()
        self.assertEqual(code, expected_code)
        self.assertEqual(s.terminal_restored(), [])
        self.assertNotIn("ui_probe", s.capture().text, "the program's screen is gone")

    def test_escape(self):
        self.run_end(["events"], lambda s: s.send_keys("Escape"), 0)

    def test_ctrl_c(self):
        self.run_end(["events"], lambda s: s.send_keys("C-c"), 0)

    def test_sigint(self):
        self.run_end(["events"], lambda s: s.signal("INT"), 0)

    def test_sigterm(self):
        self.run_end(["events"], lambda s: s.signal("TERM"), 0)

    def test_sighup(self):
        self.run_end(["events"], lambda s: s.signal("HUP"), 0)

    def test_std_exit(self):
        self.run_end(["exit", "3"], lambda s: s.send_text("k"), 3)

    def test_fatal_signal(self):
        self.run_end(["crash"], lambda s: s.send_text("k"), 134)


if __name__ == "__main__":
    unittest.main()
