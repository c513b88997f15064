# SPDX-License-Identifier: MIT
"""The node information panel below the list (TAB): the entry's lines for
hubs, nodes under a hub, nets of a region, zones, unknown entries, a long
flag line and mail hours in local time."""

import unittest

from browser_fixture import ListsTestCase, bar_address, bar_row, settled, terminal_colour

PANEL_TOP = 18  # the list ends on row 17 while the panel is shown


def panel(screen, rows=7):
    return [line.strip() for line in screen.lines[PANEL_TOP - 1:PANEL_TOP - 1 + rows]]


class Panel(ListsTestCase):
    FIXTURES = ("PANEL.001",)

    def shown(self, b, address, lines, check=lambda s: True):
        """Waits for the bar on the address and the panel's lines; the panel
        may show for a moment half drawn."""
        return b.wait_for(lambda s: settled(s, last=17) and bar_address(s) == address
                          and panel(s) == lines and check(s))

    def test_entries(self):
        # (start address, keys, the address under the bar, the panel's lines)
        cases = [
            ("2:5020/100", (), "2:5020/100", [
                "Hub 2:5020/100 (024ss034.00) Owl Foundry BBS",
                "Avelar Lorimont from Pellstadt",
                "Route via -Unknown-",  # a hub is its own hub
                "Phone 31-555-206-4616", "Speed 9600", "Flags TTW,MO,V34,V32B",
                "(19:00-22:00)"]),
            ("2:5020/108", (), "2:5020/108", [
                "Pvt 2:5020/108 (024ss03c.00) Anchor Kettle",
                "Hollis Dunmarrow from Marenholm",
                "Route via 2:5020/100",
                "Phone -Unpublished-", "Speed 300", "Flags Tvb,IBN", "(21:30-01:30)"]),
            ("2:5020/10", (), "2:5020/10", [
                # A plain node: the line starts with a blank, centred away.
                "2:5020/10 (024ss00a.00) Beacon Blue",
                "Imre Merrivane from Zalewo", "Route via -Unknown-",
                "Phone -Unpublished-", "Speed 33600", "Flags CM,ITN,V32B,MO,IFC,INA:signal.example",
                ""]),
            ("2:5020", ("Left",), "2:5020", [
                "Host 2:5020/0 (024ss000.00) Kastelborg City Net",
                "Rurik Varnel from Velmarra", "Region 2:50",
                "Phone 47-555-268-7371", "Speed 33600",
                "Flags CM,LO,MO,IBN,V42B,INA:cobalt.example.org", ""]),
            ("2:5020", ("Left", "Left"), "2:2", [
                "Zone 2:2/0 (02002000.00) Eastern Continent Zone",
                "Davor Thornvik from Oderwick", "",
                "Phone 47-555-112-6377", "Speed 9600", "Flags CM,H16", ""]),
            ("2:5020/42.6", (), "2:5020/42.6", [
                "2:5020/42.6 (024ss01a.06) Paper Windy BBS",
                "Gorim Orrington from Zalewo", "",  # a point has no route
                "Phone -Unpublished-", "Speed 9600", "Flags TtH,IBN,XW", "(19:30-07:00)"]),
        ]
        for start_address, keys, address, lines in cases:
            with self.subTest(start_address=start_address, keys=keys):
                b = self.start(start_address, ["STARTINFO"])
                if keys:
                    b.wait_for(settled)
                    b.send_keys(*keys)
                def panel_colours(s):
                    col, row = s.find(lines[1])
                    return (s.cell(col, row).fg, s.cell(col, row).bg) == (
                        terminal_colour(0), terminal_colour(2))
                self.shown(b, address, lines, panel_colours)
                b.send_keys("Escape")
                self.assertEnds(b)

    def test_unknown_entry(self):
        b = self.start("2", ["STARTINFO"])
        b.wait_for(settled)
        b.send_keys("End", "Up", "Up")  # 2:2999, a net without a Host line
        def unknown(s):
            col, row = s.find("This address unknown -")
            return ((s.cell(col, row).fg, s.cell(col, row).bg)
                    == (terminal_colour(15), terminal_colour(4))
                    and s.lines[-1].split("\u2502")[0].strip() == "Unknown address")
        self.shown(b, "2:2999", ["", "", "This address unknown -", "check nodelist", "", "", ""],
                   unknown)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_long_flag_line_and_mail_hours_in_local_time(self):
        # (UTC setting, node, the flag and mail-hours lines)
        cases = [
            (None, "6:60/1", [
                "Flags CM,XA,V34,V32B,V42B,IBN,IFC,ITN,INA:long.example.net,",
                "IMI:mail@long.example.net,ENC,NC", ""]),
            (None, "6:60/2", ["Flags TXA,V34", "(23:00-00:00)"]),
            ("UTC 3", "6:60/3", ["Flags XA,Tab", "(03:30-04:30)"]),
            ("UTC -2", "6:60/4", ["Flags TAB,V34", "(22:00-23:00)"]),
        ]
        for utc, address, lines in cases:
            with self.subTest(utc=utc, address=address):
                config = ["STARTINFO"] + ([utc] if utc else [])
                b = self.start(address, config)
                # A split flag line pushes the last line onto the status row.
                b.wait_for(lambda s: settled(s, last=17) and bar_address(s) == address and [
                    line.strip() for line in s.lines[PANEL_TOP + 4:]][:len(lines)] == lines)
                b.send_keys("Escape")
                self.assertEnds(b)

    def test_the_toggles_shrink_and_grow_every_list(self):
        b = self.start("2:5020/100")
        b.wait_for(lambda s: settled(s) and bar_address(s) == "2:5020/100")
        row = bar_row(b.session.wait_still())
        toggles = [
            ("Tab", lambda: b.send_keys("Tab")),
            ("Alt/I", lambda: b.send_keys("M-i")),
            ("middle button", lambda: b.click("middle", 40, 10)),
        ]
        for name, toggle in toggles:
            with self.subTest(toggle=name):
                toggle()  # on: the list ends on row 17, the bar's element stays
                b.wait_for(lambda s: settled(s, last=17) and panel(s)[0].startswith("Hub ")
                           and bar_address(s) == "2:5020/100" and s.cell(80, 18).char == " ")
                toggle()  # off: the list is drawn over the panel again
                b.wait_for(lambda s: settled(s) and "Owl Foundry BBS (" not in s.text
                           and s.cell(80, 24).char == "\u2593" and bar_row(s) == row)
        # Both outer buttons together, and the panel follows into other lists.
        b.send_bytes(b"\x1b[<0;40;10M\x1b[<2;40;10M")  # pressed at one moment
        b.wait_for(lambda s: s.cell(40, 10).char == "\u221a")  # marked while held
        b.send_bytes(b"\x1b[<2;40;10m\x1b[<0;40;10m")
        b.wait_for(lambda s: settled(s, last=17) and panel(s)[0].startswith("Hub ")
                   and s.cell(40, 10).char != "\u221a")
        b.send_keys("Left")
        b.wait_for(lambda s: settled(s, last=17) and panel(s)[0].startswith("Host 2:5020/0")
                   and bar_address(s) == "2:5020")
        b.send_keys("Escape")
        self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
