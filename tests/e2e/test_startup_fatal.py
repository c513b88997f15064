"""Every stop of the program with its message and exit code: the message
box waits for a key, then the run ends with eight zero hand-off bytes, the
banner and the terminal given back."""

import os
import re
import subprocess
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
        s = b.wait_for(lambda s: all(f"  {line}  " in s.text for line in lines))
        col, row = s.find(lines[0])
        self.assertEqual((s.cell(col, row).fg, s.cell(col, row).bg),
                         (terminal_colour(15), terminal_colour(4)))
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
            # A line of 200 characters is read as two lines of 127 and 73.
            ([";" + "x" * 199, directory], 5,
             ["Error in configuration file in line 2:", "Lexical: syntax error at or near 'xxxxxxxxxxxx'"]),
            (["NODELIST " + os.path.join(self.lists.dir, "none")], 1,
             ["Cannot open index", os.path.join(self.lists.dir, "none") + "/VIZIR.IDX"]),
        ]
        for config, code, lines in cases:
            with self.subTest(config=config):
                b = self.browser(config=config)
                self.assertStops(b, code, *[l.format(dir=b.dir) for l in lines])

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
        s = b.wait_for(notice)
        self.assertIn(f"  {notice}  ", s.text)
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
                    s = b.wait_for(lambda s: settled(s) and "2:450/0" in s.lines[1])
                    b.send_keys("M-g")
                    s = b.wait_for("Totals:")
                    self.assertRegex(s.text, re.compile(r"Totals: +1/3449"))
                    b.send_keys("x")
                    b.wait_gone("Totals:")
                    b.send_keys("Escape")
                    self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
