# SPDX-License-Identifier: MIT
"""The browser when its terminal window changes size: the whole screen is
laid out again (title, list area, scroll bar, status row with sort letter and
quit hint, the information panel) with the bar on its element, and the
windows open at that moment are drawn again centred."""

import unittest

from browser_fixture import (QUIT_HINT, TITLE_MARK, ListsTestCase, bar_address, bar_row, list_rows,
                             settled, thumb_rows)

# (cols, rows) of the window, and the geometry the screen takes for it.
SIZES = [((100, 30), (100, 30)), ((70, 22), (80, 24)), ((80, 25), (80, 25)),
         ((132, 43), (132, 43))]


def laid_out(screen, cols, rows, panel=False):
    """The problems of a screen laid out for cols x rows (an empty list when
    it is whole): title across the first row, the scroll bar in the last
    column down to the list's bottom row, the status row ending with the sort
    letter and the quit hint."""
    problems = []
    last_list_row = rows - 1 - (7 if panel else 0)
    title = screen.lines[0]
    if not title.startswith(f"  {TITLE_MARK}  QV-NODE v4.1, "):
        problems.append(f"title: {title!r}")
    if screen.cell(cols, 1).bg != screen.cell(1, 1).bg:
        problems.append("the title row does not reach the last column")
    bottom = screen.lines[rows - 1]
    if not bottom.endswith(QUIT_HINT) or bottom[cols - 15] != "\u2502":
        problems.append(f"status row: {bottom!r}")
    bar = "".join(screen.cell(cols, r).char for r in range(2, last_list_row + 1))
    if bar != "\u2593" * (last_list_row - 1):
        problems.append(f"scroll bar column: {bar!r}")
    thumb = thumb_rows(screen, last=last_list_row)
    if not thumb:
        problems.append("no thumb")
    row = bar_row(screen, last=last_list_row)
    if row is None or not 2 <= row <= last_list_row:
        problems.append(f"cursor bar on row {row}")
    return problems


class Resizing(ListsTestCase):
    def wait_laid_out(self, b, cols, rows, address, panel=False, also=lambda s: True):
        """Waits for the layout at the size with the bar on the address and
        the check also, which may return a truth value or assert."""
        return b.wait_for(lambda s: len(s.lines) >= rows and settled(s, last=rows - 1 - (7 if panel else 0))
                          and not laid_out(s, cols, rows, panel) and bar_address(s) == address
                          and also(s) is not False)

    def test_a_list_follows_the_window(self):
        b = self.start("2:5020")
        self.wait_bar(b, "2:5020/0")
        b.send_keys("End")  # the last of the net's 31 entries: the bar on the last row
        b.wait_for(lambda s: settled(s) and bar_row(s) == 24)
        last = bar_address(b.session.wait_still())
        for (cols, rows), (screen_cols, screen_rows) in SIZES:
            with self.subTest(window=(cols, rows)):
                b.resize(cols, rows)
                if (cols, rows) == (screen_cols, screen_rows):
                    # The last page shown full, or the whole list when it fits.
                    self.wait_laid_out(b, cols, rows, last,
                                       also=lambda s: bar_row(s) == min(rows - 1, 32))
                else:
                    # Smaller than 80 x 24: the top-left part of that screen.
                    b.wait_for(lambda s: s.lines[0].startswith(f"  {TITLE_MARK}  QV-NODE")
                               and len(s.lines[0].rstrip()) == cols
                               and s.lines[rows - 1].startswith("        2:5020/"))
        # The list still works at the new size.
        b.send_keys("Up")
        b.wait_for(lambda s: settled(s) and bar_row(s) == 31 and laid_out(s, 132, 43) == [])
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_a_resize_and_back_keeps_the_place(self):
        b = self.start("2:5020")
        self.wait_bar(b, "2:5020/0")
        b.send_keys("End", "Up", "Up", "Up")  # the 28th of 31 entries, three rows from the end
        s = b.wait_for(lambda s: settled(s) and bar_row(s) == 21)
        page, address = list_rows(s), bar_address(s)
        b.resize(132, 43)  # all of them fit: the bar stays on its entry
        self.wait_laid_out(b, 132, 43, address, also=lambda s: bar_row(s) == 29)
        b.resize(80, 25)  # back: the same page, the bar on the same row
        self.wait_laid_out(b, 80, 25, address,
                           also=lambda s: bar_row(s) == 21 and list_rows(s) == page)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_the_panel_and_a_suspended_list(self):
        b = self.start("2:5020/100", ["STARTINFO"])
        b.wait_for(lambda s: settled(s, last=17) and bar_address(s) == "2:5020/100")
        b.resize(100, 30)
        # The panel's lines fill the rows between the list and the status row,
        # centred across the new width.
        def panel_centred(s):
            first = s.lines[22]
            self.assertIn("Owl Foundry BBS", first)
            left = len(first) - len(first.lstrip())
            right = len(first) - len(first.rstrip())
            self.assertLessEqual(abs(left - right), 1, repr(first))
            self.assertIn("Route via -Unknown-", s.lines[24])
        self.wait_laid_out(b, 100, 30, "2:5020/100", panel=True, also=panel_centred)
        # The net list, suspended meanwhile, takes the new size too.
        b.send_keys("Left")
        self.wait_laid_out(b, 100, 30, "2:5020", panel=True,
                           also=lambda s: s.lines[22].strip().startswith("Host 2:5020/0"))
        b.send_keys("Tab")
        self.wait_laid_out(b, 100, 30, "2:5020", also=lambda s: "Host 2:5020/0 (" not in s.text)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_a_message_box_is_centred_again(self):
        b = self.start("2:5020")
        self.wait_bar(b, "2:5020/0")
        b.send_keys("F1")
        b.wait_for("Quick search next")
        b.resize(120, 40)

        def centred(s):
            self.assertTrue(len(s.lines) == 40 and s.lines[39].endswith(QUIT_HINT)
                            and "Quick search next" in s.text)
            # Centred: as much room left and right, above and below the frame.
            top = next(r for r, line in enumerate(s.lines) if "\u250c" in line)
            bottom = next(r for r, line in enumerate(s.lines) if "\u2514" in line)
            line = s.lines[top]
            left, right = line.index("\u250c"), line.index("\u2510")
            self.assertLessEqual(abs(left - (119 - right)), 4, repr(line))  # frame, margin, shadow
            self.assertLessEqual(abs(top - (39 - bottom)), 2, (top, bottom))
            self.assertEqual(s.text.count("Quick search next"), 1)
        b.wait_until(centred)
        b.send_keys("x")  # closed: the list at the new size, nothing of the box left
        self.wait_laid_out(b, 120, 40, "2:5020/0",
                           also=lambda s: "Quick search next" not in s.text
                           and "\u2502 Home" not in s.text)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_the_input_line_keeps_its_text(self):
        b = self.start("2:5020")
        self.wait_bar(b, "2:5020/0")
        b.send_keys("F7")
        b.wait_for("Enter search string:")
        b.send_text("Owl")
        b.wait_for(lambda s: "Owl" in s.text)
        b.resize(100, 30)
        def field_moved(s):
            self.assertTrue(len(s.lines) == 30 and s.lines[29].endswith(QUIT_HINT)
                            and "Enter search string:" in s.text and "Owl" in s.text)
            prompt_col, prompt_row = s.find("Enter search string:")
            field = s.lines[prompt_row]
            self.assertEqual(field[field.index("\u2502") + 1:field.rindex("\u2502")].strip(), "Owl")
            self.assertEqual(field.index("\u2502") + 1, prompt_col - 1, "the frame beside the prompt")
            self.assertEqual(s.text.count("Enter search string:"), 1)
        s = b.wait_until(field_moved)
        field_row = s.find("Enter search string:")[1] + 1
        # Typing goes on in the moved field; Enter finds it in the nodelists.
        b.send_text("_Foundry")
        b.wait_for(lambda s: "Owl_Foundry" in s.lines[field_row - 1])
        b.send_keys("Enter")
        self.wait_laid_out(b, 100, 30, "2:5020/100",
                           also=lambda s: "Enter search string:" not in s.text)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_the_start_address_notice_is_centred_again(self):
        b = self.start("9")  # no zone 9
        b.wait_for("Zone 9 doesn't exist")
        b.resize(100, 30)
        def notice_centred(s):
            self.assertTrue(len(s.lines) == 30 and s.lines[29].endswith(QUIT_HINT)
                            and "Zone 9 doesn't exist" in s.text)
            col, row = s.find("Zone 9 doesn't exist")
            line = s.lines[row - 1]
            left, right = line.index("\u2502"), line.rindex("\u2502")
            self.assertLessEqual(abs(left - (99 - right)), 4, repr(line))  # frame, margin, shadow
            self.assertEqual(s.text.count("Zone 9 doesn't exist"), 1)
        b.wait_until(notice_centred)
        b.send_keys("x")  # the zone list from its top, at the new size
        self.wait_laid_out(b, 100, 30, "1:1", also=lambda s: "exist" not in s.text)
        b.send_keys("Escape")
        self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
