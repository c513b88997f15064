# SPDX-License-Identifier: MIT
"""The browser at home on Linux: a picker for shell scripts, the
configuration where Linux keeps it, and a hand-off file that cannot pass
silently."""

import os
import shutil
import subprocess
import tempfile
import unittest

from browser_fixture import QUIT_HINT, address_bytes, ListsTestCase
from tmux_driver import binary


class Picker(ListsTestCase):
    """sh -c 'qvnode > out': the browser on the terminal, the choice on
    standard output."""

    def test_choice_on_standard_output(self):
        # (start address, key, standard output, hand-off bytes)
        cases = [
            ("2:5020/42.6", "Enter", "2:5020/42.6\n", address_bytes(2, 5020, 42, 6)),
            ("2:5020/10", "Enter", "2:5020/10\n", address_bytes(2, 5020, 10, 0)),
            ("2:5020/10", "Escape", "", bytes(8)),
        ]
        for start, key, printed, handoff in cases:
            with self.subTest(start=start, key=key):
                b = self.start(start, picker=True, args=["/F:Res.txt"])
                self.wait_bar(b, start)
                b.send_keys(key)
                self.assertEnds(b, 0, handoff)
                self.assertEqual(b.stdout(), printed)
                self.assertNotIn(QUIT_HINT, b.capture().text, "the program's screen is gone")
                # The result file as in every other run.
                if printed:
                    with open(b.file("Res.txt"), "rb") as f:
                        self.assertEqual(f.read(), printed.strip().encode()
                                         + (b"" if "." in printed else b".0"))
                else:
                    self.assertFalse(os.path.exists(b.file("Res.txt")))

    def test_no_controlling_terminal(self):
        # A new session has no controlling terminal: nothing to draw on.
        result = subprocess.run([binary("qvnode")], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=60, start_new_session=True)
        self.assertEqual(result.returncode, 6)
        self.assertIn("controlling terminal", result.stderr)
        self.assertEqual(result.stdout, "")


class HandoffFile(ListsTestCase):
    def test_a_handoff_file_that_cannot_be_written(self):
        # Reported on standard error once the screen is back, with code 19;
        # a directory in the file's place stays as it was.
        for key, name in (("Enter", "nodir/handoff"), ("Escape", "taken")):
            with self.subTest(key=key, name=name):
                b = self.start("2:5020/10", env={"QVNODE_HANDOFF": name})
                os.mkdir(b.file("taken"))
                self.wait_bar(b, "2:5020/10")
                b.send_keys(key)
                self.assertEqual(b.wait_exit(), 19, b.stderr())
                self.assertIn(f"qvnode: cannot write the hand-off file {name}: ", b.stderr())
                self.assertEqual(b.terminal_restored(), [])
                self.assertEqual(sorted(os.listdir(b.dir)),
                                 ["qvnode", "qvnode.cfg", "stderr", "taken"],
                                 "no temporary file left")
                self.assertEqual(os.listdir(b.file("taken")), [])


class LongNodelistPath(ListsTestCase):
    def test_a_directory_deep_below_the_root(self):
        # Far beyond the 127 characters a configuration line once held.
        deep = os.path.join(tempfile.mkdtemp(prefix="qv-deep-"), "n" * 100, "l" * 100)
        self.addCleanup(shutil.rmtree, os.path.dirname(os.path.dirname(deep)), True)
        shutil.copytree(self.lists.dir, deep)
        b = self.browser(config=[f"NODELIST {deep}", "STARTADDRESS 2:5020/10"])
        self.wait_bar(b, "2:5020/10")
        b.send_keys("Enter")
        self.assertEnds(b, 0, address_bytes(2, 5020, 10, 0))


class ConfigurationPlaces(ListsTestCase):
    """No qvnode.cfg beside the program: QVNODE_CONFIG, then
    $XDG_CONFIG_HOME/qvnode, then /etc/qvnode."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="qv-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def write(self, path, lines):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("".join(line + "\n" for line in lines))

    def test_found_in_the_user_and_the_named_places(self):
        xdg = os.path.join(self.home, "xdg")
        named = os.path.join(self.home, "mine", "browse.conf")
        cases = [
            ("XDG_CONFIG_HOME", {"XDG_CONFIG_HOME": xdg},
             os.path.join(xdg, "qvnode", "qvnode.cfg")),
            ("~/.config", {"XDG_CONFIG_HOME": ""},
             os.path.join(self.home, ".config", "qvnode", "qvnode.cfg")),
            ("QVNODE_CONFIG", {"XDG_CONFIG_HOME": xdg, "QVNODE_CONFIG": named}, named),
        ]
        for name, env, config in cases:
            with self.subTest(name):
                self.write(config, [f"NODELIST {self.lists.dir}", "STARTADDRESS 2:5020/10"])
                b = self.browser(env={"HOME": self.home, **env})
                self.wait_bar(b, "2:5020/10")
                b.send_keys("Enter")
                self.assertEnds(b, 0, address_bytes(2, 5020, 10, 0))
                os.remove(config)

    def test_none_found_names_the_places_tried(self):
        if os.path.exists("/etc/qvnode/qvnode.cfg"):
            self.skipTest("this machine has /etc/qvnode/qvnode.cfg")
        b = self.browser(env={"HOME": self.home, "XDG_CONFIG_HOME": ""})

        def every_place_named(s):
            self.assertIn("Cannot open file", s.text)
            for place in (b.file("qvnode.cfg"),
                          os.path.join(self.home, ".config", "qvnode", "qvnode.cfg"),
                          "/etc/qvnode/qvnode.cfg"):
                self.assertIn(f"  {place}  ", s.text)
        b.wait_until(every_place_named)
        b.send_keys("x")
        self.assertEnds(b, 4)


if __name__ == "__main__":
    unittest.main()
