// SPDX-License-Identifier: MIT
// The rows of the flags and endpoints window, and the part of them that a
// screen of a given height shows.
#include "browser/endpoint_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_text.h"

namespace {

TEST(EndpointWindow, FlagsWithMeaningsThenEndpoints) {
    const auto lines = endpoint_window_lines(
        {2, 5020, 301, 0}, ",301,Insult2Injury,Medicine_Hat_AB,Brandon_Moore,-Unpublished-,300,"
                           "MO,CM,XX,INA:i2ibbs.ddns.net,IBN:24569,INO4,TRACE,Txa,BEER\r\n");
    const std::vector<std::string> expected = {
        "Flags and endpoints of 2:5020/301",
        "",
        "MO                   mail only: no human callers",
        "CM                   takes mail 24 hours a day",
        "XX                   WaZOO file and update requests",
        "INA:i2ibbs.ddns.net  internet host of the connection flags",
        "IBN:24569            binkp over the internet",
        "INO4                 no incoming IPv4: connect over IPv6",
        "TRACE                answers TRACE netmail on its way",
        "Txa                  online from 23:30 to 00:30 UTC",
        "BEER                 unknown flag",
        "",
        "binkp   i2ibbs.ddns.net:24569",
        "INO4: no incoming IPv4, connect over IPv6",
    };
    EXPECT_EQ(lines, expected);

    const auto bare = endpoint_window_lines({2, 5020, 4, 0}, ",4,N,T,S,-Unpublished-,300");
    EXPECT_EQ(bare, (std::vector<std::string>{"Flags and endpoints of 2:5020/4", "", "No flags", "",
                                              "No internet endpoint"}));
    const auto no_host = endpoint_window_lines({2, 5020, 5, 0}, ",5,N,T,S,-Unpublished-,300,IBN");
    EXPECT_EQ(no_host.back(), "binkp   no host known, port 24554");
}

TEST(EndpointWindow, ScrollsWhenTallerThanTheScreen) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 40; ++i) lines.push_back("row " + std::to_string(i));
    // 25 rows of screen: 18 rows of text, one more that tells the place.
    EXPECT_EQ(endpoint_window_rows(25, 40), 17);
    EXPECT_EQ(endpoint_window_rows(25, 18), 18);
    EXPECT_EQ(endpoint_window_rows(50, 40), 40);
    EXPECT_EQ(endpoint_window_rows(3, 40), 1);
    const auto shown = lines_of(endpoint_window_text(lines, 5, 17, 69));
    ASSERT_EQ(shown.size(), 18u);
    EXPECT_EQ(shown[0], "  row 6   ");
    EXPECT_EQ(shown[16], "  row 22  ");
    EXPECT_EQ(shown[17], "  6-22 of 40  \x18\x19 PgUp PgDn  Esc  ");
    // All rows: no place row; every row as wide as the widest.
    const auto all = lines_of(endpoint_window_text(lines, 0, 40, 69));
    ASSERT_EQ(all.size(), 40u);
    for (const std::string& row : all) EXPECT_EQ(row.size(), all[39].size()) << row;
    // A row wider than the screen allows is cut; the others are not.
    const auto cut = lines_of(endpoint_window_text({"short", std::string(100, 'x')}, 0, 2, 69));
    EXPECT_EQ(cut[0], "  short" + std::string(64, ' ') + "  ");
    EXPECT_EQ(cut[1], "  " + std::string(68, 'x') + "\xAF  ");
}

} // namespace
