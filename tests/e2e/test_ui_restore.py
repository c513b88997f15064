# SPDX-License-Identifier: MIT
"""The terminal is given back however the program ends."""

import signal
import unittest

from tmux_driver import TmuxTestCase, binary


class Restore(TmuxTestCase):
    def run_end(self, args, end, expected_code, env=None, guard_runs=True):
        s = self.session()
        s.start(binary("ui_probe"), args, env=env)
        s.wait_for("ready")
        s.click("left", 3, 3)  # mouse reports are on
        s.wait_for("#0001 0201")
        end(s)
        code = s.wait_exit()
        self.assertEqual(code, expected_code)
        self.assertEqual(s.terminal_restored(), [])
        screen = s.capture()
        self.assertNotIn("ui_probe", screen.text, "the program's screen is gone")
        if guard_runs:
            self.assertIn("probe ended", screen.text, "static destructors write to the normal screen")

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

    def test_std_exit_with_a_message_at_the_end(self):
        self.run_end(["exit", "4"], lambda s: s.send_text("k"), 4, env={"QVPROBE_EXIT_MESSAGE": "1"})

    def test_signals_that_end_a_program(self):
        # Each ends the program as its default action does, with the terminal
        # given back first.
        for name in ("USR1", "USR2", "ALRM", "VTALRM", "XCPU", "XFSZ", "PROF", "PWR", "SYS",
                     "TRAP", "RTMIN"):
            with self.subTest(signal=name):
                number = getattr(signal, "SIG" + name)
                self.run_end(["events"], lambda s: s.signal(name), 128 + number, guard_runs=False)

    def test_fatal_signal(self):
        self.run_end(["crash"], lambda s: s.send_text("k"), 134, guard_runs=False)


if __name__ == "__main__":
    unittest.main()
