# SPDX-License-Identifier: MIT
"""How a run ends: the chosen address in the eight hand-off bytes and the
result file, the banner on stderr, the terminal given back; the program's
options that need no screen."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from browser_fixture import QUIT_HINT, address_bytes, BrowserTestCase, ListsTestCase
from tmux_driver import binary

BANNER = re.compile(r"\rQV-NODE v4\.1, Tavrin nodelist browser, compiled at "
                    r"[A-Z][a-z]{2} \d{1,2} \d{4} \d\d:\d\d:\d\d\n\(C\) [^\n]+\n")


class Ends(ListsTestCase):
    def test_select_writes_the_result_file_and_the_handoff_bytes(self):
        # The option letter in either case; the name keeps its case.
        picks = tempfile.mkdtemp(prefix="qv-Picks-")
        self.addCleanup(shutil.rmtree, picks, True)
        name = os.path.join(picks, "Res.Txt")
        b = self.start("2:5020/42.6", args=[f"/f:{name}"])
        self.wait_bar(b, "2:5020/42.6")
        b.send_keys("Enter")
        self.assertEnds(b, 0, address_bytes(2, 5020, 42, 6))
        with open(name, "rb") as f:
            self.assertEqual(f.read(), b"2:5020/42.6")
        self.assertEqual(os.listdir(picks), ["Res.Txt"])
        self.assertRegex(b.stderr(), BANNER)

    def test_select_from_the_found_list(self):
        b = self.start()
        self.wait_bar(b, "1:1")
        b.send_keys("F7")
        b.wait_for("Enter search string:")
        b.send_text("oak_cavern")
        b.send_keys("Enter")
        self.wait_bar(b, "3:400/105.2")
        b.send_keys("Enter")
        self.assertEnds(b, 0, address_bytes(3, 400, 105, 2))

    def test_an_empty_result_file_name(self):
        # Harmless until an address is chosen: then the file cannot be made.
        for key, code, handoff in (("Escape", 0, bytes(8)),
                                   ("Enter", 19, address_bytes(2, 5020, 10, 0))):
            with self.subTest(key=key):
                b = self.start("2:5020/10", args=["/F:"])
                self.wait_bar(b, "2:5020/10")
                b.send_keys(key)
                if code:
                    b.wait_for("Cannot open result file")
                    b.send_keys("x")
                self.assertEnds(b, code, handoff)

    def test_escape_removes_an_old_read_only_result_file(self):
        b = self.start("2:5020", args=["/F:RES.TXT"])
        with open(b.file("RES.TXT"), "w") as f:
            f.write("1:2/3.0")
        os.chmod(b.file("RES.TXT"), stat.S_IRUSR)
        self.wait_bar(b, "2:5020/0")
        b.send_keys("Escape")
        self.assertEnds(b)
        self.assertFalse(os.path.exists(b.file("RES.TXT")))

    def test_every_end_gives_the_terminal_back(self):
        # (how the run ends, exit code, hand-off bytes)
        def search_prompt_then_ctrl_c(b):
            b.send_keys("F7")
            b.wait_for("Enter search string:")
            b.send_keys("C-c")  # cancels the prompt like Esc
            b.wait_gone("Enter search string:")
            b.send_keys("C-c")

        cases = [
            ("Esc", lambda b: b.send_keys("Escape"), bytes(8)),
            ("Enter", lambda b: b.send_keys("Enter"), address_bytes(1, 1, 0, 0)),
            ("quit hint", lambda b: b.click("left", 80, 25), bytes(8)),
            ("Ctrl-C twice", search_prompt_then_ctrl_c, bytes(8)),
            ("SIGTERM", lambda b: b.signal("TERM"), bytes(8)),
            ("SIGHUP", lambda b: b.signal("HUP"), bytes(8)),
            ("SIGINT", lambda b: b.signal("INT"), bytes(8)),
        ]
        for name, end, handoff in cases:
            with self.subTest(end=name):
                b = self.start()
                self.wait_bar(b, "1:1")
                end(b)
                self.assertEnds(b, 0, handoff)
                self.assertRegex(b.stderr(), BANNER)
                self.assertNotIn(QUIT_HINT, b.capture().text, "the program's screen is gone")

    def test_the_noted_pid_is_the_programs_own_in_every_mode(self):
        # Started by the mail program, or under faketime (which runs it as
        # its child): a signal goes to the program itself.
        modes = [{"mailer": True}]
        if shutil.which("faketime"):
            modes.append({"fake_time": "+0d", "env": {"FAKETIME_DONT_FAKE_MONOTONIC": "1"}})
        for options in modes:
            with self.subTest(mode=next(iter(options))):
                b = self.start(**options)
                self.wait_bar(b, "1:1")
                with open(f"/proc/{b.pid}/comm") as f:
                    self.assertEqual(f.read().strip(), "qvnode")
                b.signal("TERM")
                self.assertEnds(b, 0, bytes(8))

    def test_unknown_entry_is_not_selected(self):
        b = self.start()
        b.send_keys("End")  # zone 4 has no entry of its own
        self.wait_bar(b, "4:4")
        b.send_keys("Enter")  # shows the panel instead
        b.wait_for("This address unknown -")
        b.send_keys("Enter")  # then nothing
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_result_file_that_cannot_be_created(self):
        b = self.start("2:5020/10", args=["/F:nodir/res.txt"])
        self.wait_bar(b, "2:5020/10")
        b.send_keys("Enter")
        b.wait_for(lambda s: "Cannot open result file" in s.text and "  nodir/res.txt  " in s.text)
        b.send_keys("x")
        # The hand-off bytes already hold the address when the file fails.
        self.assertEnds(b, 19, address_bytes(2, 5020, 10, 0))
        self.assertRegex(b.stderr(), BANNER)

    def test_handoff_place(self):
        # The memory window shows where the eight bytes go.
        cases = [
            ({}, "1000:005C", True),
            ({"args": ["/a:b800:0010"]}, "B800:0010", True),
            ({"mailer": True}, "0040:00F0", False),
        ]
        for options, place, banner in cases:
            with self.subTest(**options):
                b = self.start("2:5020/10", **options)
                self.wait_bar(b, "2:5020/10")
                b.send_keys("M-g")
                b.wait_for(f"Transfer address:         {place}")
                b.send_keys("x")
                b.wait_gone("Transfer address:")
                b.send_keys("Enter")
                self.assertEnds(b, 0, address_bytes(2, 5020, 10, 0))
                if banner:
                    self.assertRegex(b.stderr(), BANNER)
                else:
                    self.assertEqual(b.stderr(), "", "no banner for the mail program")


class WithoutScreen(BrowserTestCase):
    def run_plain(self, *args):
        # In a session of its own: no controlling terminal to fall back on.
        return subprocess.run([binary("qvnode"), *args], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=60, start_new_session=True)

    def test_help_and_version_need_no_terminal(self):
        for option, text in (("--help", "Usage: qvnode [/F:resultfile] [/A:segment:offset]"),
                             ("--version", "QV-NODE v4.1, Tavrin nodelist browser, compiled at")):
            with self.subTest(option=option):
                result = self.run_plain(option)
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith(text), result.stdout)
                self.assertEqual(result.stderr, "")

    def test_help_in_a_terminal_leaves_the_screen_alone(self):
        b = self.browser(args=["--help"])
        self.assertEqual(b.wait_exit(), 0)
        self.assertIn("Usage: qvnode", b.capture().text)
        self.assertEqual(b.terminal_restored(), [])
        self.assertIsNone(b.handoff(), "no run, no hand-off")

    def test_a_terminal_that_cannot_place_the_cursor_is_refused(self):
        for term in ("dumb", "no-such-terminal"):
            with self.subTest(term=term):
                b = self.browser(config=["NODELIST /nowhere"], term=term)
                self.assertEqual(b.wait_exit(), 6)
                self.assertIn(f"TERM={term}", b.stderr())
                self.assertEqual(b.terminal_restored(), [])
                self.assertEqual(b.handoff(), bytes(8), "nothing chosen")

    def test_no_terminal(self):
        result = self.run_plain()
        self.assertEqual(result.returncode, 6)
        self.assertIn("terminal", result.stderr)
        self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
