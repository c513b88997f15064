# SPDX-License-Identifier: MIT
"""Starting at an address: STARTADDRESS in the configuration and addresses on
the command line make the lists descend by themselves."""

import unittest

from browser_fixture import ListsTestCase, Nodelists, list_rows, terminal_colour

FIRST, LAST = 2, 24
NOT_FOUND = " doesn't exist, La/\\/\\er!"


class StartAddress(ListsTestCase):
    def test_a_net_opens_its_node_list_and_the_way_back_keeps_the_places(self):
        b = self.start("2:5020")
        self.wait_bar(b, "2:5020/0", row=FIRST, check=lambda s: "Beacon Blue" in s.text)
        b.send_keys("Left")
        self.wait_bar(b, "2:5020", row=FIRST + 9)
        b.send_keys("Left")
        self.wait_bar(b, "2:2", row=FIRST + 1)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_descents(self):
        # (configuration, arguments, address under the bar, its row, a text of that list)
        cases = [
            ("2", (), "2:2", FIRST, "Nordic Region"),  # a bare zone: its net list from the top
            ("2:5020/10", (), "2:5020/10", FIRST + 1, "Beacon Blue"),  # a node without points
            # A node near the end of its list: the last page is shown full.
            ("2:5020/328", (), "2:5020/328", LAST - 1, "Attic Hollow Online"),
            ("2:5020/32", (), "2:5020/32.0", FIRST, "Oak Crystal"),  # a node with points
            # Points: the first not below the one asked for, else the last.
            ("2:5020/32.5", (), "2:5020/32.5", FIRST + 2, "Oak Crystal"),
            ("2:5020/32.7", (), "2:5020/32.10", FIRST + 4, "Oak Crystal"),
            ("2:5020/32.12", (), "2:5020/32.10", FIRST + 4, "Oak Crystal"),
            # The command line refines the configuration's address, left to right.
            ("2:5020/32", ("/42",), "2:5020/42.0", FIRST, "Paper Windy BBS"),
            ("2:5020/32", (":5030",), "2:5030/0", FIRST, "Attic Tin"),
            ("2:5020", ("3:620/100", ".7"), "3:620/100.7", FIRST + 4, "Northern Amber"),
            ("2:5020", (".",), "1:1", FIRST, "Southern Cross Zone"),  # "." clears it
            (None, ("2", "."), "1:1", FIRST, "Southern Cross Zone"),
            (None, ("4:400/100",), "4:400/100", FIRST + 1, "Paper Rusty BBS"),  # unknown zone entry
        ]
        for config, args, address, row, text in cases:
            with self.subTest(config=config, args=args):
                b = self.start(config, args=args)
                self.wait_bar(b, address, row, check=lambda s: text in s.text and (
                    row != LAST - 1 or list_rows(s)[-1].startswith("        2:5020/331")))
                b.send_keys("Escape")
                self.assertEnds(b)

    def test_addresses_that_do_not_exist(self):
        # (start address, the notice, the list then shown from its top: the
        # address of its first row and a text of it)
        cases = [
            ("7", "Zone 7", "1:1", "Southern Cross Zone"),
            ("2:9999", "Net 2:9999", "2:2", "Nordic Region"),
            ("2:5020/999", "Node 2:5020/999", "2:5020/0", "Beacon Blue"),
            ("2:9999/5.1", "Net 2:9999", "2:2", "Nordic Region"),
        ]
        for start_address, notice, address, text in cases:
            with self.subTest(start_address=start_address):
                b = self.start(start_address)
                def notice_box(s):
                    col, row = s.find(notice + NOT_FOUND)
                    # Between a blank first and a blank last line, with
                    # margins, in the error colours.
                    self.assertEqual(s.lines[row - 1][col - 3:col - 1], "  ")
                    self.assertEqual(s.lines[row - 2][col - 2:col + 30].strip(), "")
                    self.assertEqual(s.lines[row][col - 2:col + 30].strip(), "")
                    self.assertEqual((s.cell(col, row).fg, s.cell(col, row).bg),
                                     (terminal_colour(15), terminal_colour(4)))
                b.wait_until(notice_box)
                b.send_keys("x")
                self.wait_bar(b, address, FIRST,
                              check=lambda s: NOT_FOUND not in s.text and text in s.text)
                b.send_keys("Escape")
                self.assertEnds(b)


# A network whose one region is numbered like its zone, as fsxNet's is.
ZONE_21 = ("Zone,21,Zone_Twenty-One,Wellington,Zed_Zone,-Unpublished-,300,CM\r\n"
           "Region,21,Region_Twenty-One,Wellington,Rex_Region,-Unpublished-,300,CM\r\n"
           ",2,Region_Node,Auckland,Nia_Node,-Unpublished-,300,CM\r\n"
           "Host,100,Net_Hundred,Hamilton,Hal_Host,-Unpublished-,300,CM\r\n"
           ",1,Net_Node,Hamilton,Ned_Node,-Unpublished-,300,CM\r\n")


class RegionNumberedLikeItsZone(ListsTestCase):
    @classmethod
    def make_lists(cls):
        return Nodelists({"FSXNET.001": ZONE_21})

    def test_it_is_a_region_of_the_net_list(self):
        b = self.start("21")
        self.wait_bar(b, "21:21", row=FIRST, check=lambda s: list_rows(s)[:3] == [
            "Region  21:21        [+]  Region Twenty-One             Rex Region",
            "Host    21:100       [+]  Net Hundred                   Hal Host",
            ""])
        b.send_keys("Right")
        self.wait_bar(b, "21:21/0", row=FIRST, check=lambda s: list_rows(s)[:3] == [
            "Region  21:21/0           Region Twenty-One             Rex Region",
            "        21:21/2           Region Node                   Nia Node",
            ""])
        b.send_keys("Left", "Left")
        self.wait_bar(b, "21:21", row=FIRST, check=lambda s: list_rows(s)[0].startswith("Zone    21:21"))
        b.send_keys("Escape")
        self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
