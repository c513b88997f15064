# SPDX-License-Identifier: MIT
"""Searching: the list search again (Ctrl/F7), the global find from the
search prompt (F7) with its found list, aborted and full finds, a jump into
another zone, and Match AKA."""

import re
import unittest

from browser_fixture import ListsTestCase, Nodelists, addresses, bar_address, bar_row, list_rows, settled

FIRST = 2
PROMPT = "Enter search string:"
NOT_FOUND = "String was not found"


class Search(ListsTestCase):
    def start(self, start_address=None):
        b = super().start(start_address)
        b.wait_for(settled)
        return b

    def notice(self, b, text):
        """Waits for a notice window and closes it with a key."""
        b.wait_for(text)
        b.send_keys("x")
        b.wait_gone(text)

    def global_find(self, b, text):
        b.send_keys("F7")
        b.wait_for(PROMPT)
        b.send_text(text)
        b.send_keys("Enter")

    def test_search_again_in_a_list(self):
        b = self.start()
        b.send_keys("C-F7")  # no search text yet
        self.notice(b, "Nothing to find")
        b.send_text("zone")  # the quick search takes the first match, zone 1's line
        self.wait_bar(b, "1:1")
        b.send_keys("Home")  # ends the quick search; the text stays
        b.send_keys("C-F7")  # the next match after the current element
        self.wait_bar(b, "2:2", row=FIRST + 1)
        b.send_keys("C-F7")
        self.wait_bar(b, "3:3", row=FIRST + 2)
        b.send_keys("C-F7")  # zone 4 has no name: no further match, the bar stays
        self.notice(b, NOT_FOUND)
        self.wait_bar(b, "3:3", row=FIRST + 2)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_global_find_lists_the_matches_and_leaves_back(self):
        b = self.start("2:5020")
        b.send_keys("Down", "Down")
        self.wait_bar(b, "2:5020/19")
        self.global_find(b, "kettle")  # any part of the raw line, any case
        # 25 matches, the first page of them, in index order; the text may
        # stand in any field of the line.
        b.wait_for(lambda s: settled(s) and bar_row(s) == FIRST and "Kettle" in s.lines[1]
                   and PROMPT not in s.text and len(addresses(s)) == 23
                   and addresses(s)[:3] == ["1:10/13", "1:101/42.4", "1:102/15"])
        found = addresses(b.session.wait_still())
        b.send_keys("M-g")
        b.wait_for(lambda s: re.search(r"Totals: +1/  25", s.text))
        b.send_keys("x")
        b.wait_gone("Totals:")
        b.send_keys("F7")  # no second global find while the found list is open
        b.send_keys("Down")
        self.wait_bar(b, found[1], row=FIRST + 1, check=lambda s: PROMPT not in s.text)
        b.send_keys("Left")  # back to the node list, the bar where it was
        self.wait_bar(b, "2:5020/19", row=FIRST + 2)
        b.send_keys("C-F7")  # the list search goes on with the same text
        self.wait_bar(b, "2:5020/108")
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_raw_lines_have_underscores(self):
        b = self.start()
        self.global_find(b, "Jessamy Vexmoor")
        self.notice(b, NOT_FOUND)
        b.wait_for(lambda s: settled(s) and PROMPT not in s.text  # the list it came from
                   and "Northland Zone Gate" in s.text)
        self.global_find(b, "jessamy_vexmoor")
        s = b.wait_for(lambda s: settled(s) and addresses(s) == ["2:5020/39", "2:5020/50"])
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_aborted_find(self):
        b = self.start()
        b.send_keys("F7")
        b.wait_for(PROMPT)
        b.send_text("kettle")
        # Enter, and Esc (as a terminal reports it unambiguously) waiting
        # when the find starts.
        b.send_bytes(b"\r\x1b[27u")
        self.notice(b, "Search aborted")
        self.notice(b, NOT_FOUND)  # nothing found before the abort
        b.wait_for(lambda s: settled(s) and "Northland Zone Gate" in s.text)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_a_find_of_more_than_128_matches_stops_at_128(self):
        b = self.start()
        self.global_find(b, ",CM")
        b.wait_for(lambda s: settled(s) and len(addresses(s)) == 23)
        b.send_keys("End")
        b.wait_for(lambda s: settled(s) and bar_row(s) == 24 and NOT_FOUND not in s.text)
        b.send_keys("M-g")
        b.wait_for(lambda s: re.search(r"Totals: +128/ 128", s.text))
        b.send_keys("x")
        b.wait_gone("Totals:")
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_jump_from_the_found_list_into_another_zone(self):
        b = self.start("2:5020")
        self.global_find(b, "waratah_bay")
        s = b.wait_for(lambda s: settled(s) and addresses(s) == ["3:620/125", "3:633/12"])
        b.send_keys("Down")
        self.wait_bar(b, "3:633/12", row=FIRST + 1)
        b.send_keys("Right")  # the lists close and open again down to the entry
        self.wait_bar(b, "3:633/12", row=FIRST + 2, check=lambda s: addresses(s)[0] == "3:633/0")
        b.send_keys("Left")
        self.wait_bar(b, "3:633", row=FIRST + 4)
        b.send_keys("Left")
        self.wait_bar(b, "3:3", row=FIRST + 2)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_jump_inside_the_list_it_was_opened_from(self):
        b = self.start("2:5020/10")
        self.global_find(b, "jessamy_vexmoor")
        s = b.wait_for(lambda s: settled(s) and addresses(s) == ["2:5020/39", "2:5020/50"])
        b.send_keys("End", "Right")
        self.wait_bar(b, "2:5020/50", row=FIRST + 7, check=lambda s: addresses(s)[0] == "2:5020/0")
        b.send_keys("Left")  # the net list kept its place all along
        self.wait_bar(b, "2:5020", row=FIRST + 9)
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_match_aka(self):
        b = self.start("2:2400")
        self.wait_bar(b, "2:2400/0")  # Talise Vexmoor's net
        b.send_keys("Insert")
        b.wait_for(lambda s: settled(s) and addresses(s) == [
            "1:102/158", "2:2400/0", "2:5030/100", "4:40/10"]
            and all(r.endswith("Talise Vexmoor") for r in list_rows(s) if r))
        b.send_keys("Down", "Down", "Down", "Right")  # to the segment of zone 4
        self.wait_bar(b, "4:40/10")
        b.send_keys("Escape")
        self.assertEnds(b)

    def test_match_aka_on_an_unknown_entry_does_nothing(self):
        b = self.start("2")
        b.send_keys("End", "Up", "Up")
        self.wait_bar(b, "2:2999")  # a net without a Host line
        b.send_keys("M-m")
        b.send_keys("Down")
        self.wait_bar(b, "2:5020", check=lambda s: "Nordic Region" in s.text)
        b.send_keys("Escape")
        self.assertEnds(b)


class LongLines(ListsTestCase):
    """Today's lists grow long flag fields: the find reads every line whole."""

    @classmethod
    def make_lists(cls):
        flags = ",".join(f"INA:host{i}.example.org" for i in range(20))
        text = ("Zone,2,Long_Zone,Here,Zed_Zone,-Unpublished-,300,CM\r\n"
                ",1,Short_One,Here,Amy_Able,1-555-1,300,CM,FARTEXT\r\n"
                f",2,Long_Flags,There,Bo_Baker,1-555-2,33600,CM,{flags},IBN,U,ENCTAILTEXT\r\n"
                ",3,Third_One,There,Cy_Cole,1-555-3,300,CM\r\n")
        assert len(text.splitlines()[2]) > 400
        return Nodelists({"LONG.001": text})

    def test_a_text_at_the_end_of_a_long_line_is_found(self):
        b = self.browser(config=[f"NODELIST {self.lists.dir}"])
        b.wait_for(settled)
        b.send_keys("F7")
        b.wait_for(PROMPT)
        b.send_text("enctailtext")
        b.send_keys("Enter")
        # The found list keeps its columns.
        b.wait_for(lambda s: settled(s) and addresses(s) == ["2:2/2"]
                   and list_rows(s)[0][26:56].rstrip() == "Long Flags"
                   and list_rows(s)[0][56:] == "Bo Baker" and NOT_FOUND not in s.text)
        b.send_keys("Escape")
        self.assertEnds(b)


if __name__ == "__main__":
    unittest.main()
