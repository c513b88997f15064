# SPDX-License-Identifier: MIT
"""Sorting the lists with Alt/S or a click on the sort letter: the cycles,
the letters, the orders, and sorted lists coming back sorted."""

import unittest

from browser_fixture import ListsTestCase, addresses, bar_address, bar_row, settled

FIRST = 2


def sort_letter(screen):
    return screen.lines[-1][66]


class Sorting(ListsTestCase):
    FIXTURES = ("SORTS.001",)

    def sorted_by(self, b, letter, order, bar=None, row=None):
        """Waits for the letter and the order of the list's addresses (and
        the bar on an address, on a row)."""
        return b.wait_for(lambda s: settled(s) and sort_letter(s) == letter
                          and addresses(s) == order and (bar is None or bar_address(s) == bar)
                          and (row is None or bar_row(s) == row))

    def cycle(self, b, steps, bar):
        for letter, order in steps:
            b.send_keys("M-s")
            self.sorted_by(b, letter, order, bar)

    def test_node_list_cycle_keeps_the_bar_on_its_element(self):
        b = self.start("5:30/7")
        by_address = ["5:30/0", "5:30/2", "5:30/5", "5:30/7", "5:30/50", "5:30/100", "5:30/300",
                      "5:30/400"]
        self.sorted_by(b, "A", by_address, "5:30/7")
        self.cycle(b, [
            # Names compared upper-cased: "alpha" before "Bravo".
            ("B", ["5:30/400", "5:30/0", "5:30/50", "5:30/5", "5:30/300", "5:30/7", "5:30/100",
                   "5:30/2"]),
            ("S", ["5:30/5", "5:30/100", "5:30/2", "5:30/300", "5:30/7", "5:30/50", "5:30/0",
                   "5:30/400"]),
            # The net's own entry and the nodes under no hub, then each hub
            # ahead of its nodes, the hubs by number.
            ("H", ["5:30/0", "5:30/50", "5:30/100", "5:30/2", "5:30/400", "5:30/300", "5:30/5",
                   "5:30/7"]),
            ("A", by_address),
        ], bar="5:30/7")
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_net_list_cycle_and_the_sort_coming_back(self):
        b = self.start("5")
        by_address = ["5:5", "5:15", "5:20", "5:30", "5:60", "5:70", "5:900"]
        self.sorted_by(b, "A", by_address, "5:5")
        by_region = ["5:5", "5:20", "5:60", "5:30", "5:900", "5:70", "5:15"]
        self.cycle(b, [
            ("B", ["5:15", "5:30", "5:900", "5:20", "5:70", "5:60", "5:5"]),
            ("S", ["5:60", "5:900", "5:20", "5:70", "5:30", "5:15", "5:5"]),
            # A region's own entry heads the nets of that region.
            ("R", by_region),
        ], bar="5:5")
        b.send_keys("Down", "Down", "Down")
        self.sorted_by(b, "R", by_region, "5:30")
        b.send_keys("Right")  # a node list opens in address order
        b.wait_for(lambda s: settled(s) and sort_letter(s) == "A" and "Echo BBS" in s.text)
        b.send_keys("M-s")
        b.wait_for(lambda s: settled(s) and sort_letter(s) == "B")
        b.send_keys("Left")  # the net list is rebuilt and sorted again, the bar in place
        self.sorted_by(b, "R", by_region, "5:30", row=FIRST + 3)
        b.send_keys("Right")  # and the node list was left in address order
        b.wait_for(lambda s: settled(s) and sort_letter(s) == "A" and addresses(s)[:2] == [
            "5:30/0", "5:30/2"])
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_zone_list_cycle_by_clicks_on_the_letter(self):
        b = self.start()
        self.sorted_by(b, "A", ["1:1", "2:2", "3:3", "4:4", "5:5"])
        for letter, order in [
            # Zone 4 has no entry of its own: unknown entries come last.
            ("B", ["2:2", "1:1", "3:3", "5:5", "4:4"]),
            ("S", ["2:2", "3:3", "1:1", "5:5", "4:4"]),
            ("A", ["1:1", "2:2", "3:3", "4:4", "5:5"]),
        ]:
            b.click("left", 67, 25)
            self.sorted_by(b, letter, order, bar="1:1")
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_point_list_cycle(self):
        b = self.start("2:5020/32")
        self.sorted_by(b, "A", ["2:5020/32.0", "2:5020/32.4", "2:5020/32.5", "2:5020/32.6",
                                "2:5020/32.10"])
        names = ["2:5020/32.6", "2:5020/32.5", "2:5020/32.10", "2:5020/32.4", "2:5020/32.0"]
        self.cycle(b, [("B", names)], bar="2:5020/32.0")
        b.send_keys("M-s", "M-s")  # sysop, then address: no third order here
        self.sorted_by(b, "A", ["2:5020/32.0", "2:5020/32.4", "2:5020/32.5", "2:5020/32.6",
                                "2:5020/32.10"])
        b.send_keys("Escape")
        self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
