# SPDX-License-Identifier: MIT
"""Every stop of the program with its message and exit code: the message
box waits for a key, then the run ends with eight zero hand-off bytes, the
banner and the terminal given back."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from browser_fixture import ListsTestCase, Nodelists, binary, settled, terminal_colour

NET = ("Zone,2,Test_Zone,Place,Zone_Sysop,1-555-000-0000,9600,CM\n"
       "Host,450,Test_Net,Place,Host_Sysop,1-555-000-0001,9600,CM\n")


def big_net(nodes):
    """A zone with one net of the given number of nodes."""
    return NET + "".join(f",{n},Node_{n},Place,Sysop_{n},1-555-000-{n:04d},9600,CM\n"
                         for n in range(1, nodes + 1))


class FatalStops(ListsTestCase):
    @classmethod
    def make_lists(cls):
        return Nodelists({"NODELIST.001": NET})

    def own_lists(self, text=NET):
        lists = Nodelists({"NODELIST.001": text})
        self.addCleanup(lists.remove)
        return lists

    def assertStops(self, b, code, *lines):
        """The message box shows the lines in the error colours; a key ends
        the run with the code."""
        # The whole window: it may show half drawn for a moment.
        def message(s):
            for line in lines:
                self.assertIn(f"  {line}  ", s.text)
            col, row = s.find(lines[0])
            self.assertEqual((s.cell(col, row).fg, s.cell(col, row).bg),
                             (terminal_colour(15), terminal_colour(4)))
        b.wait_until(message)
        self.assertIsNone(b.exit_code(), "the message waits for a key")
        b.send_keys("x")
        self.assertEnds(b, code, bytes(8))
        self.assertIn("QV-NODE v4.1, Tavrin nodelist browser", b.stderr())

    def test_configuration(self):
        directory = f"NODELIST {self.lists.dir}"
        cases = [
            # (configuration lines, exit code, message lines)
            (None, 4, ["Cannot open file", "{dir}/qvnode.cfg"]),
            (["; comment", "", "   ; indented comment", directory, "BOGUS 1"], 5,
             ["Error in configuration file in line 5:", "Lexical: syntax error at or near 'BOGUS 1'"]),
            ([directory, "SCREENSAVERTYPE"], 5,
             ["Error in configuration file in line 2:", "Lexical: unexpected end of command"]),
            # A long line is one line; values that do not fit their setting
            # are refused, never wrapped.
            ([";" + "x" * 199, directory, "UTC 26"], 5,
             ["Error in configuration file in line 3:", "Lexical: failed translation at or near ' 26'"]),
            ([directory, "SCREENSAVERTIMEOUT 40000"], 5,
             ["Error in configuration file in line 2:",
              "Lexical: failed translation at or near '40000'"]),
            ([directory, "STARTADDRESS 2:70556/100"], 5,
             ["Error in configuration file in line 2:", "Error in address 2:70556/100"]),
            (["NODELIST " + os.path.join(self.lists.dir, "none")], 1,
             ["Cannot open index", os.path.join(self.lists.dir, "none") + "/VIZIR.IDX"]),
        ]
        for config, code, lines in cases:
            with self.subTest(config=config):
                b = self.browser(config=config)
                self.assertStops(b, code, *[l.format(dir=b.dir) for l in lines])

    def test_the_message_stays_on_standard_error(self):
        # The window is gone with the screen: after the banner its message
        # stays on standard error, in the form of a Linux program, the
        # configuration error with its file and line.
        directory = f"NODELIST {self.lists.dir}"
        missing = os.path.join(self.lists.dir, "none")
        cases = [
            ([directory, "BOGUS 1"], [], 5, "{cfg}:2: syntax error at or near 'BOGUS 1'"),
            ([directory, "SCREENSAVERTYPE"], [], 5, "{cfg}:2: unexpected end of command"),
            ([f"NODELIST {missing}"], [], 1, f"Cannot open index: {missing}/VIZIR.IDX"),
            ([directory], ["/x"], 10, "Error in command line: syntax error at or near 'X'"),
            ([directory], ["2:450/0.1"], 10, "Error in address: 2:450/0.1"),
        ]
        for config, args, code, message in cases:
            with self.subTest(config=config, args=args):
                b = self.browser(config=config, args=args)
                b.wait_for("Esc - Quit")
                b.wait_until(lambda s: "Error" in s.text or "Cannot" in s.text)
                b.send_keys("x")
                self.assertEnds(b, code, bytes(8))
                # The banner begins with a carriage return: lines end in "\n".
                lines = b.stderr().split("\n")
                self.assertEqual((len(lines), lines[-1]), (4, ""), lines)
                self.assertTrue(lines[0].startswith("\rQV-NODE v4.1, "), lines)
                self.assertEqual(lines[2], "qvnode: " + message.format(cfg=b.file("qvnode.cfg")))

    def test_the_message_is_seen_in_the_terminal_once_it_is_back(self):
        # Standard error on the terminal itself, as from a shell: the message
        # is on the screen that the browser gave back.
        session = self.session()
        run = tempfile.mkdtemp(prefix="qv-run-")
        self.addCleanup(shutil.rmtree, run, True)
        config = os.path.join(run, "my.cfg")
        with open(config, "w") as f:
            f.write(f"NODELIST {self.lists.dir}\nBOGUS\n")
        session.start(binary("qvnode"), env={"QVNODE_CONFIG": config, "TZ": "UTC"}, cwd=run)
        session.wait_for("Error in configuration file in line 2:")
        session.send_keys("x")
        self.assertEqual(session.wait_exit(), 5)
        message = f"qvnode: {config}:2: syntax error at or near 'BOGUS'"
        # The line may wrap at the terminal's edge: the rows are read joined.
        session.wait_for(lambda s: message in s.text.replace("\n", "") and "QV-NODE v4.1" in s.text)
        self.assertEqual(session.terminal_restored(), [])

    def test_special_files_are_not_read(self):
        # An endless device or a FIFO in place of a file: refused at once as a
        # file that cannot be opened, never read for ever or waited on.
        def link_zero(name):
            return lambda directory: os.symlink("/dev/zero", os.path.join(directory, name))

        def fifo(name):
            return lambda directory: os.mkfifo(os.path.join(directory, name))

        index_dir = tempfile.mkdtemp(prefix="qv-lists-")
        self.addCleanup(shutil.rmtree, index_dir, True)
        link_zero("VIZIR.IDX")(index_dir)
        cases = [
            ("qvnode.cfg is /dev/zero", link_zero("qvnode.cfg"), None, 4,
             ["Cannot open file", "{dir}/qvnode.cfg"]),
            ("qvnode.cfg is a FIFO", fifo("qvnode.cfg"), None, 4,
             ["Cannot open file", "{dir}/qvnode.cfg"]),
            ("VIZIR.IDX is /dev/zero", None, [f"NODELIST {index_dir}"], 1,
             ["Cannot open index", index_dir + "/VIZIR.IDX"]),
        ]
        for name, prepare, config, code, lines in cases:
            with self.subTest(name):
                b = self.browser(config=config, prepare=prepare)
                self.assertStops(b, code, *[l.format(dir=b.dir) for l in lines])
        with self.subTest("qvnode.clr is a FIFO"):  # the default colours
            b = self.start(prepare=fifo("qvnode.clr"))
            b.wait_for(lambda s: settled(s) and "Test Zone" in s.text
                       and s.cell(1, 2).bg == terminal_colour(3))
            b.send_keys("Escape")
            self.assertEnds(b)

    def test_command_line(self):
        config = [f"NODELIST {self.lists.dir}"]
        syntax = "Lexical: syntax error at or near "
        cases = [
            (["/x"], ["Error in command line:", syntax + "'X'"]),
            (["/Q"], ["Error in command line:", syntax + "'Q'"]),
            (["/A:B800"], ["Error in command line:", "Lexical: unexpected end of command"]),
            (["2:450/0.1"], ["Error in address", "2:450/0.1"]),
            (["/17"], ["Error in address", "0:0/17.0"]),  # on top of no start address
            # An argument is read whole, its option written in full.
            (["2:450x"], ["Error in address", "2:450x"]),
            (["/B:1"], ["Error in command line:", "/B:1"]),
            (["2:450/66536"], ["Error in address", "2:450/66536"]),
        ]
        for args, lines in cases:
            with self.subTest(args=args):
                b = self.browser(config=config, args=args)
                self.assertStops(b, 10, *lines)

    def test_a_result_file_named_on_a_bad_command_line_stays(self):
        b = self.start(args=["/F:OLD.TXT", "/x"])
        with open(b.file("OLD.TXT"), "w") as f:
            f.write("1:2/3.0")
        self.assertStops(b, 10, "Error in command line:")
        # The name was taken, the file is deleted at the end: nothing chosen.
        self.assertFalse(os.path.exists(b.file("OLD.TXT")))

    def test_nodelist_gone(self):
        lists = self.own_lists()
        os.remove(lists.path("NODELIST.001"))
        b = self.browser(config=[f"NODELIST {lists.dir}"])
        self.assertStops(b, 2, "Cannot open nodelist", lists.path("NODELIST.001"))

    def test_damaged_index(self):
        lists = self.own_lists()
        index = lists.path("VIZIR.IDX")
        with open(index, "ab") as f:
            f.write(b"\x01\x02")  # a copy cut off inside a record
        size = os.path.getsize(index)
        b = self.browser(config=[f"NODELIST {lists.dir}"])
        self.assertStops(b, 1, "Index damaged - recompile", index,
                         f"size: {size} bytes, 2 after the last whole record")

    def test_an_index_without_entries_says_so_and_ends_normally(self):
        lists = self.own_lists()
        with open(lists.path("VIZIR.IDX"), "r+b") as f:
            f.truncate(5 + 17)  # the header and its file table, no record
        b = self.browser(config=[f"NODELIST {lists.dir}"])
        notice = "The index holds no nodelist entries - run qvindex"
        b.wait_for(f"  {notice}  ")
        self.assertIsNone(b.exit_code(), "the notice waits for a key")
        b.send_keys("x")
        self.assertEnds(b, 0, bytes(8))

    def test_nodelist_renamed_in_another_case_still_opens(self):
        lists = self.own_lists()
        os.rename(lists.path("NODELIST.001"), lists.path("nodelist.001"))
        b = self.browser(config=[f"NODELIST {lists.dir}"])
        b.wait_for(lambda s: settled(s) and "Test Zone" in s.text)
        b.send_keys("Right")
        b.wait_for(lambda s: settled(s) and "Test Net" in s.text)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_nodelist_changed_after_compiling(self):
        lists = self.own_lists()
        st = os.stat(lists.path("NODELIST.001"))
        os.utime(lists.path("NODELIST.001"), (st.st_atime, st.st_mtime - 3600))
        b = self.browser(config=[f"NODELIST {lists.dir}"])
        self.assertStops(b, 4, "File " + lists.path("NODELIST.001"), "time mismatch - recompile")

    def test_a_list_of_more_than_3449_elements(self):
        for nodes, stops in ((3448, False), (3449, True)):  # the net's own entry counts too
            with self.subTest(elements=nodes + 1):
                lists = self.own_lists(big_net(nodes))
                # qvindex names the net that the browser refuses, and only that one.
                compiled = subprocess.run(
                    [binary("qvindex"), lists.path("NODELIST.001")], stderr=subprocess.PIPE,
                    text=True, check=True)
                warning = (f"NODELIST.001: warning: net 2:450 has {nodes + 1} nodes, more than "
                           "the 3449 of one list of the browser")
                self.assertEqual(warning in compiled.stderr, stops, compiled.stderr)
                b = self.browser(config=[f"NODELIST {lists.dir}", "STARTADDRESS 2:450"])
                if stops:
                    self.assertStops(b, 22, "Segment too large")
                else:
                    b.wait_for(lambda s: settled(s) and "2:450/0" in s.lines[1])
                    b.send_keys("M-g")
                    b.wait_for(lambda s: re.search(r"Totals: +1/3449", s.text))
                    b.send_keys("x")
                    b.wait_gone("Totals:")
                    b.send_keys("Escape")
                    self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
