// SPDX-License-Identifier: MIT
// The level views as a user meets them, on the in-memory terminal over a
// small nodelist and its index: the descent to a start address, the notice of
// an address that is not there, entering and leaving levels, the jump from
// the found list, Select'n'Exit and Esc. The browser ends the process from
// inside its lists, so each session runs in a child process; the child writes
// what the screen showed each time the program waited for the user, and what
// it chose at the end, for the test to read back.
#include "browser/level_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "browser/screen_layout.h"
#include "core/settings.h"
#include "nodelist_index_builder.h"
#include "ui_fixture.h"

namespace {

using testing_support::TempDir;

// The nodelist: the lines and the addresses their records carry.
struct Line {
    NodeAddress address;
    const char* text;
};
const Line NODELIST[] = {
    {{1, 1, 0, 0}, "Zone,1,Zone_One,Town,Sysop_One,1-1,9600,CM"},
    {{1, 1, 1, 0}, ",1,Node_One_One,Town,Sysop_Eleven,1-2,9600,CM"},
    {{2, 2, 0, 0}, "Zone,2,Zone_Two,Town,Sysop_Two,2-1,9600,CM"},
    {{2, 5020, 0, 0}, "Host,5020,Net_Five_Oh,Town,Sysop_Host,2-2,9600,CM"},
    {{2, 5020, 100, 0}, ",100,Node_Hundred,Town,Sysop_Hundred,2-3,9600,CM"},
    {{2, 5020, 100, 1}, "Point,1,Point_One,Town,Sysop_P1,2-3,9600"},
    {{2, 5020, 100, 5}, "Point,5,Point_Five,Town,Sysop_P5,2-3,9600"},
    {{2, 5020, 100, 9}, "Point,9,Point_Nine,Town,Sysop_P9,2-3,9600"},
    {{2, 5020, 200, 0}, ",200,Node_Two_Hundred,Town,Quiet_Sysop,2-4,9600,CM"},
    {{2, 5030, 0, 0}, "Host,5030,Net_Thirty,Town,Sysop_Thirty,2-5,9600,CM"},
    {{2, 5030, 1, 0}, ",1,Node_Thirty_One,Town,Rare_Person,2-6,9600,CM"},
    // A zone without its own line: its row in the zone list is "Unknown".
    {{3, 300, 0, 0}, "Host,300,Net_Three,Town,Sysop_Three,3-1,9600,CM"},
    {{3, 300, 5, 0}, ",5,Node_Three_Five,Town,Sysop_Five,3-2,9600,CM"},
};

// What the test child writes to.
std::string transcript_path;
std::vector<std::string> transcript;

void append(const std::string& line) {
    if (!transcript.empty() && transcript.back() == line) return;
    transcript.push_back(line);
    std::ofstream(transcript_path, std::ios::app) << line << '\n';
}

std::string collapsed(const std::string& row) {
    std::string out;
    for (char c : row) {
        if (c < ' ' || c > '~') c = ' '; // frames and the scroll bar
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

class LevelViewTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        std::string text;
        std::vector<IndexRecord> records;
        for (const Line& line : NODELIST) {
            records.push_back(
                testing_support::record(line.address, static_cast<std::uint32_t>(text.size())));
            text += line.text;
            text += "\r\n";
        }
        testing_support::write_file(dir.file("NODELIST.001"), text);
        testing_support::write_file(
            dir.file(INDEX_FILE_NAME),
            testing_support::index_bytes(
                {{"NODELIST.001", testing_support::stamp_of_file(dir.file("NODELIST.001"))}},
                records));
        testing_support::open_index_in(dir.path());
        draw_screen_furniture();
        lay_out_views();
        transcript_path = dir.file("transcript");
        transcript.clear();
        start_address = {};
    }
    void TearDown() override {
        close_index();
        UiTest::TearDown();
    }

    // What the user sees while the program waits: a notice, or the row under
    // the bar, and whether the information panel is open.
    static std::string screen_line() {
        for (int row = 2; row < screenRows; ++row) {
            const std::string shown = collapsed(text(1, row, screenCols));
            if (shown.find("doesn't exist") != std::string::npos) return "notice:" + shown;
            if (shown.find("Enter search string") != std::string::npos) return "prompt";
        }
        // While the panel is open, the scroll bar ends above it.
        const std::uint8_t corner = charAt(screenCols, screenRows - 1);
        const std::string panel = corner >= 0xB0 && corner <= 0xB2 ? "" : " +panel";
        const std::uint8_t bar = attributeOf(zoneView.cursor_bg, zoneView.cursor_fg);
        for (int row = 2; row < screenRows; ++row)
            if (attrAt(2, row) == bar)
                return std::to_string(row) + ": " +
                       collapsed(text(1, row, screenCols - 1)).substr(0, 40) + panel;
        return "no bar" + panel;
    }

    // Types the keys one at a time, a second apart, then runs the browser
    // from the zone list in a child process that must end with exit code 0.
    // The screens it waited on, and its choice.
    std::vector<std::string> session(NodeAddress start, const std::vector<std::string>& keys) {
        start_address = start;
        std::uint64_t at = 1000;
        for (const std::string& key : keys) {
            term->typeAt(at, key);
            at += 1000;
        }
        term->onWait = [] { append(screen_line()); };
        EXPECT_EXIT(
            {
                std::atexit([] {
                    append(selected_element
                               ? std::string("chosen ") +
                                     format_address(selected_element->address, STYLE_POINT)
                               : "nothing chosen");
                });
                Navigation navigation;
                navigation.target = start_address;
                browse(navigation);
                append("the zone list returned");
                std::exit(3);
            },
            ::testing::ExitedWithCode(0), "");
        std::vector<std::string> lines;
        std::ifstream in(transcript_path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    TempDir dir;
};

const std::string INS = "\x1b[2~";
const std::string RIGHT = "\x1b[C", LEFT = "\x1b[D", DOWN = "\x1b[B", ENTER = "\r", ESC = "\x1b",
                  ALT_F = "\x1b"
                          "f";

struct Session {
    const char* what;
    NodeAddress start;
    std::vector<std::string> keys;
    std::vector<std::string> screens; // the last line: what was chosen
};

// A key that changes nothing on the screen leaves no line of its own.
const Session SESSIONS[] = {
    // The start address is descended to: the node list of 2:5020 comes
    // first, with the bar on the net's own line; Left returns level by level
    // with the bar on the element that was entered.
    {"descent and return",
     {2, 5020, 0, 0},
     {LEFT, LEFT, ESC},
     {"2: Host 2:5020/0 Net Five Oh Sysop Host", "3: Host 2:5020 [+] Net Five Oh Sysop Host",
      "3: Zone 2:2 [+] Zone Two Sysop Two", "nothing chosen"}},
    {"zone not there",
     {4, 0, 0, 0},
     {ENTER, ESC},
     {"notice:Zone 4 doesn't exist, La/\\/\\er!", "2: Zone 1:1 [+] Zone One Sysop One",
      "nothing chosen"}},
    {"net not there",
     {2, 9999, 0, 0},
     {ENTER, ESC},
     {"notice:Net 2:9999 doesn't exist, La/\\/\\er!", "2: Zone 2:2 Zone Two Sysop Two",
      "nothing chosen"}},
    // The first point not below the wanted one, else the last.
    {"point",
     {2, 5020, 100, 7},
     {ENTER},
     {"5: Point 2:5020/100.9 Point Nine Sysop P9", "chosen 2:5020/100.9"}},
    {"point past the last",
     {2, 5020, 100, 12},
     {LEFT, ENTER},
     {"5: Point 2:5020/100.9 Point Nine Sysop P9", "3: 2:5020/100 [+] Node Hundred Sysop Hundre",
      "chosen 2:5020/100.0"}},
    // Enter on an unknown line opens the panel once, and chooses nothing.
    {"unknown line",
     {},
     {DOWN, DOWN, ENTER, ENTER, ESC},
     {"2: Zone 1:1 [+] Zone One Sysop One", "3: Zone 2:2 [+] Zone Two Sysop Two",
      "4: Unknown 3:3 [+]", "4: Unknown 3:3 [+] +panel", "nothing chosen"}},
    {"down to a point and back",
     {},
     {DOWN, RIGHT, DOWN, RIGHT, DOWN, RIGHT, LEFT, LEFT, LEFT, ESC},
     {"2: Zone 1:1 [+] Zone One Sysop One", "3: Zone 2:2 [+] Zone Two Sysop Two",
      "2: Zone 2:2 Zone Two Sysop Two", "3: Host 2:5020 [+] Net Five Oh Sysop Host",
      "2: Host 2:5020/0 Net Five Oh Sysop Host", "3: 2:5020/100 [+] Node Hundred Sysop Hundre",
      "2: 2:5020/100.0 Node Hundred Sysop Hundred", "3: 2:5020/100 [+] Node Hundred Sysop Hundre",
      "3: Host 2:5020 [+] Net Five Oh Sysop Host", "3: Zone 2:2 [+] Zone Two Sysop Two",
      "nothing chosen"}},
    // Left in the zone list and Right on a node without points do nothing:
    // Enter then chooses the node in the node list of 1:1 (whose net list
    // shows the zone's line as the zone list does).
    {"dead ends",
     {},
     {LEFT, RIGHT, RIGHT, DOWN, DOWN, RIGHT, ENTER},
     {"2: Zone 1:1 [+] Zone One Sysop One", "2: Zone 1:1/0 Zone One Sysop One",
      "3: 1:1/1 Node One One Sysop Eleven", "chosen 1:1/1.0"}},
    // A jump into another zone closes the lists up to the zone list and
    // descends without a stop; the lists passed keep the target's place.
    {"jump to another zone",
     {},
     {RIGHT, ALT_F, "r", "a", "r", "e", ENTER, RIGHT, LEFT, LEFT, ESC},
     {"2: Zone 1:1 [+] Zone One Sysop One", "prompt", "2: 2:5030/1 Node Thirty One Rare Person",
      "3: 2:5030/1 Node Thirty One Rare Person", "4: Host 2:5030 [+] Net Thirty Sysop Thirty",
      "3: Zone 2:2 [+] Zone Two Sysop Two", "nothing chosen"}},
    {"jump inside the list",
     {2, 5020, 0, 0},
     {ALT_F, "q", "u", "i", "e", "t", ENTER, RIGHT, ENTER},
     {"2: Host 2:5020/0 Net Five Oh Sysop Host", "prompt",
      "2: 2:5020/200 Node Two Hundred Quiet Sysop", "4: 2:5020/200 Node Two Hundred Quiet Sysop",
      "chosen 2:5020/200.0"}},
    // Left in the found list returns to the list it was opened from, in its
    // place.
    {"found list left",
     {2, 5020, 0, 0},
     {DOWN, ALT_F, "s", "y", "s", "o", "p", ENTER, DOWN, LEFT, ENTER},
     {"2: Host 2:5020/0 Net Five Oh Sysop Host", "3: 2:5020/100 [+] Node Hundred Sysop Hundre",
      "prompt", "2: Zone 1:1/0 Zone One Sysop One", "3: 1:1/1 Node One One Sysop Eleven",
      "3: 2:5020/100 [+] Node Hundred Sysop Hundre", "chosen 2:5020/100.0"}},
    // The lists closed on the way up are the point, node and net lists of
    // 2:5020; the net list of zone 2 comes back with the bar on the target's net.
    {"jump from a point list",
     {2, 5020, 100, 1},
     {ALT_F, "r", "a", "r", "e", ENTER, RIGHT, LEFT, LEFT, ESC},
     {"3: Point 2:5020/100.1 Point One Sysop P1", "prompt",
      "2: 2:5030/1 Node Thirty One Rare Person", "3: 2:5030/1 Node Thirty One Rare Person",
      "4: Host 2:5030 [+] Net Thirty Sysop Thirty", "3: Zone 2:2 [+] Zone Two Sysop Two",
      "nothing chosen"}},
    {"jump to a point beside",
     {2, 5020, 100, 1},
     {ALT_F, "p", "9", ENTER, RIGHT, ENTER},
     {"3: Point 2:5020/100.1 Point One Sysop P1", "prompt",
      "2: Point 2:5020/100.9 Point Nine Sysop P9", "5: Point 2:5020/100.9 Point Nine Sysop P9",
      "chosen 2:5020/100.9"}},
    {"chosen in the found list",
     {},
     {ALT_F, "q", "u", "i", "e", "t", ENTER, ENTER},
     {"2: Zone 1:1 [+] Zone One Sysop One", "prompt", "2: 2:5020/200 Node Two Hundred Quiet Sysop",
      "chosen 2:5020/200.0"}},
    // The rest of the address is dropped: Enter chooses the net's own line.
    {"node not there",
     {2, 5020, 999, 0},
     {ENTER, ENTER},
     {"notice:Node 2:5020/999 doesn't exist, La/\\/\\er!",
      "2: Host 2:5020/0 Net Five Oh Sysop Host", "chosen 2:5020/0.0"}},
    // Match AKA finds the entries of the node's sysop: here the node alone.
    {"match aka",
     {2, 5020, 0, 0},
     {DOWN, INS, RIGHT, ENTER},
     {"2: Host 2:5020/0 Net Five Oh Sysop Host", "3: 2:5020/100 [+] Node Hundred Sysop Hundre",
      "2: 2:5020/100 Node Hundred Sysop Hundred", "3: 2:5020/100 [+] Node Hundred Sysop Hundre",
      "chosen 2:5020/100.0"}},
};

TEST_F(LevelViewTest, Sessions) {
    for (const Session& s : SESSIONS) {
        EXPECT_EQ(session(s.start, s.keys), s.screens) << s.what;
        std::remove(transcript_path.c_str());
        useTerminal(80, 25);
        draw_screen_furniture();
        lay_out_views();
    }
}

} // namespace
