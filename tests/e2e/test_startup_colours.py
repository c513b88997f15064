# SPDX-License-Identifier: MIT
"""The colour file beside the program: 57 bytes recolour everything, any
other size is ignored as a whole."""

import unittest

from browser_fixture import ListsTestCase, pack_colours, terminal_colour

# PC colour pairs (foreground, background) in the file's order.
SCHEME = {
    "normal": (14, 5), "cursor": (1, 2), "marked": (3, 4), "marked_cursor": (5, 6),
    "title": (2, 3), "status": (6, 1), "track": (4, 2), "thumb": (13, 0),
    "search": (1, 7), "input": (7, 5), "info": (15, 2), "error": (0, 6),
    "accent": (12, 3), "panel": (10, 1),
}
DEFAULTS = {
    "normal": (7, 1), "cursor": (0, 3), "marked": (14, 1), "marked_cursor": (14, 3),
    "title": (4, 7), "status": (4, 7), "track": (0, 6), "thumb": (15, 6),
    "search": (0, 7), "input": (0, 3), "info": (0, 3), "error": (15, 4),
    # Without a colour file the accent marks keep the title's colours.
    "accent": (4, 7), "panel": (0, 2),
}


def colour_file(scheme, blink=0):
    return pack_colours(blink, [scheme[k] for k in SCHEME])


class ColourFile(ListsTestCase):
    def colours(self, s, col, row):
        c = s.cell(col, row)
        return c.fg, c.bg

    def expect(self, s, scheme, places):
        for name, (col, row) in places:
            fg, bg = scheme[name]
            self.assertEqual(self.colours(s, col, row), (terminal_colour(fg), terminal_colour(bg)),
                             f"{name} at {col},{row}")

    def walk(self, b, scheme):
        """The notice, the lists, the windows and the panel, each in its
        colours."""
        b.wait_until(lambda s: self.expect(s, scheme, [("error", s.find("Zone 9"))]))
        b.send_keys("x")
        # The scroll bar is the last thing drawn.
        def lists(s):
            self.assertTrue("doesn't exist" not in s.text and "Brindle Creek" in s.lines[-1])
            self.expect(s, scheme, [
                ("title", (20, 1)), ("accent", (3, 1)), ("status", (1, 25)), ("accent", (70, 25)),
                ("accent", (66, 25)), ("accent", (67, 25)),
                ("cursor", (1, 2)), ("normal", (1, 3)), ("normal", (1, 12)), ("marked", (1, 4)),
                ("thumb", (80, 2)), ("thumb", (80, 24)),
            ])
        b.wait_until(lists)
        b.send_keys("Down", "Down")  # the bar on the marked row
        b.wait_until(lambda s: self.expect(s, scheme, [("marked_cursor", (1, 4)),
                                                      ("normal", (1, 2))]))
        b.send_keys("F1")
        b.wait_until(lambda s: self.expect(s, scheme, [("info", s.find("Quick search on"))]))
        b.send_keys("x")
        b.wait_gone("Quick search on")
        b.send_keys("F7")
        input_colours = tuple(map(terminal_colour, scheme["input"]))
        def prompt(s):
            col, row = s.find("Enter search string:")
            self.assertEqual(self.colours(s, col, row + 1), input_colours)
            self.expect(s, scheme, [("search", (col, row))])
        b.wait_until(prompt)
        b.send_keys("Escape")
        b.wait_gone("Enter search string:")
        b.send_keys("Tab")
        b.wait_until(lambda s: self.assertIn("Tindal Point,-Unpublished-", s.text) or self.expect(
            s, scheme, [("panel", s.find("Kaelen Tindlewood from Tindal Point"))]))
        b.send_keys("Escape")
        self.assertEnds(b)

    def start(self, colours):
        return super().start("9", ["SELECT Southern"], colours=colours)

    def test_a_file_of_57_bytes_recolours_everything(self):
        self.walk(self.start(colour_file(SCHEME)), SCHEME)

    def test_files_of_other_sizes_are_ignored(self):
        for size in (56, 58):
            with self.subTest(size=size):
                data = (colour_file(SCHEME) + b"\x00")[:size]
                self.walk(self.start(data), DEFAULTS)

    def test_monochrome_defaults_and_a_file_over_them(self):
        # A monochrome adapter shows its attributes: 0 on 7 reverse, 15 on
        # 0 bright, 1 on 0 underlined, 7 on 0 plain.
        def look(cell):
            return ("reverse" if cell.reverse else "bold" if cell.bold else
                    "underline" if cell.underline else "plain")

        mono = {"QVNODE_MONO": "1"}
        cases = [
            (None, {(20, 1): "reverse", (3, 1): "reverse", (1, 25): "reverse",
                    (70, 25): "reverse", (1, 2): "bold", (1, 3): "plain", (1, 4): "underline",
                    (80, 2): "bold"}),
            # The file's pairs replace the monochrome defaults as they do the
            # colour ones: here normal rows 1 on 0, the bar 0 on 7.
            (colour_file(dict(SCHEME, normal=(1, 0), cursor=(0, 7), marked=(7, 0))),
             {(1, 2): "reverse", (1, 3): "underline", (1, 4): "plain"}),
        ]
        for colours, looks in cases:
            with self.subTest(colour_file=colours is not None):
                b = super().start(config=["SELECT Southern"], env=mono, colours=colours)
                b.wait_for(lambda s: "Brindle Creek" in s.lines[-1]
                           and {place: look(s.cell(*place)) for place in looks} == looks)
                if colours is None:
                    b.send_keys("F1")  # the information windows 0 on 7
                    b.wait_for(lambda s: look(s.cell(*s.find("Quick search on"))) == "reverse")
                    b.send_keys("x")
                b.send_keys("Escape")
                self.assertEnds(b)

    def test_blink_byte(self):
        # Attribute bit 7: a bright background, or blinking with blink on.
        bright = dict(SCHEME, normal=(7, 9))
        for blink, bg, blinking in ((0, terminal_colour(9), False), (1, terminal_colour(1), True)):
            with self.subTest(blink=blink):
                b = super().start(colours=colour_file(bright, blink))
                b.wait_for(lambda s: "Brindle Creek" in s.lines[-1]
                           and s.cell(1, 2).bg == terminal_colour(2)
                           and (s.cell(1, 3).bg, s.cell(1, 3).blink) == (bg, blinking))
                b.send_keys("Escape")
                self.assertEnds(b)

    def test_black_on_black_still_runs(self):
        b = super().start(colours=pack_colours(1, [(0, 0)] * 14))
        b.wait_for(lambda s: "Brindle Creek" in s.lines[-1] and {
            (s.cell(c, r).fg, s.cell(c, r).bg) for c, r in ((1, 1), (1, 2), (1, 3), (80, 5))} == {(0, 0)})
        b.send_keys("Right")
        b.wait_for("Lakeshore Region")
        b.send_keys("Enter")
        self.assertEnds(b, 0, bytes([1, 0, 1, 0, 0, 0, 0, 0]))


if __name__ == "__main__":
    unittest.main()
