// SPDX-License-Identifier: MIT
// The texts of the node information panel: the base-32 address code, the mail
// hours in local time and the panel lines of the different kinds of entry.
#include "browser/info_panel.h"

#include <gtest/gtest.h>

#include "window_text.h"

#include <string>
#include <vector>

#include "nodelist/nodelist_records.h"

namespace {

ListElement element(NodeAddress address, std::uint16_t region_or_hub) {
    ListElement e;
    e.address = address;
    e.region_or_hub = region_or_hub;
    return e;
}

TEST(AddressCode, Base32Parts) {
    struct Case {
        NodeAddress address;
        const char* code;
    };
    const Case cases[] = {
        {{2, 5020, 100, 0}, "024ss034.00"},
        {{1, 1, 1, 1}, "01001001.01"},
        {{31, 32, 1023, 31}, "0v0100vv.0v"},
        {{65535, 65535, 65535, 65535}, "1vvv1vvv1vvv.1vvv"},
    };
    for (const Case& c : cases) EXPECT_EQ(address_code(c.address), c.code);
}

TEST(MailHours, TFlagsInLocalTime) {
    struct Case {
        const char* flags;
        int utc_offset;
        const char* text;
    };
    const Case cases[] = {
        {",CM,XA,TXA", 0, "(23:00-00:00)"},
        {",XA,Tab", 3, "(03:30-04:30)"},
        {",TAB", -2, "(22:00-23:00)"},
        {",XA,V34", 0, " "},
        {",XA,T", 0, " "},
        // Only a whole flag of T and two letters A..X or a..x is a window.
        {",CM,XX,PING,TRACE", 0, " "},
        {",XA,TEL", 0, " "},
        {",XA,TZZ", 0, " "},
        {",XA,Txa", 0, "(23:30-00:30)"},
        {",XA,TXA", 1, "(00:00-01:00)"},
        {",ICM,XX,IBN,TRACE", 0, " "},
        {",CMX,XA", 0, " "},
        {"Tab,XA", 0, "(00:30-01:30)"}, // a first flag without a comma before it
        {",Tab,XA", 0, "(00:30-01:30)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mail_hours_text(c.flags, c.utc_offset), c.text) << c.flags;
}

const char* const HUB_LINE = "Hub,100,Moscow Hub,Moscow,John Smith,7-095-000-0000,33600,CM,XA,V34";

TEST(InfoPanelText, HubOfItsOwn) {
    const auto lines =
        lines_of(info_panel_text(LEVEL_NODES, 80, element({2, 5020, 100, 0}, 100), HUB_LINE, 0));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Hub 2:5020/100 (024ss034.00) Moscow Hub");
    EXPECT_EQ(lines[1], "John Smith from Moscow");
    EXPECT_EQ(lines[2], "Route via -Unknown-");
    EXPECT_EQ(lines[3], "Phone 7-095-000-0000");
    EXPECT_EQ(lines[4], "Speed 33600");
    EXPECT_EQ(lines[5], "Flags CM,XA,V34");
    EXPECT_EQ(lines[6], " ");
}

TEST(InfoPanelText, RouteRegionAndNothing) {
    const char* node = ",7,Node Seven,Town,Ann Other,-Unpublished-,300,XA";
    EXPECT_EQ(lines_of(info_panel_text(LEVEL_NODES, 80, element({2, 5020, 7, 0}, 50), node, 0))[2],
              "Route via 2:5020/50");
    EXPECT_EQ(lines_of(info_panel_text(LEVEL_NODES, 80, element({2, 5020, 7, 0}, 50), node, 0))[0],
              " 2:5020/7 (024ss007.00) Node Seven");
    const char* net = "Host,5020,Net Host,Town,Ann Other,1-1,300,CM";
    EXPECT_EQ(lines_of(info_panel_text(LEVEL_NETS, 80, element({2, 5020, 0, 0}, 50), net, 0))[2],
              "Region 2:50");
    EXPECT_EQ(lines_of(info_panel_text(LEVEL_NETS, 80, element({2, 5020, 0, 0}, 0), net, 0))[2],
              "Region -Unknown-");
    EXPECT_EQ(lines_of(info_panel_text(LEVEL_ZONES, 80, element({2, 2, 0, 0}, 0), net, 0))[2], " ");
    // A point of a point list has no route; its node has.
    EXPECT_EQ(lines_of(info_panel_text(LEVEL_POINTS, 80, element({2, 5020, 7, 1}, 0), node, 0))[2],
              " ");
    EXPECT_EQ(lines_of(info_panel_text(LEVEL_POINTS, 80, element({2, 5020, 7, 0}, 50), node, 0))[2],
              "Route via 2:5020/50");
    EXPECT_EQ(lines_of(info_panel_text(LEVEL_POINTS, 80, element({2, 5020, 7, 1}, 0), node, 0))[0],
              " 2:5020/7.1 (024ss007.01) Node Seven");
}

TEST(InfoPanelText, LongFlagPartIsSplitOnce) {
    std::string flags;
    while (flags.size() < 70) flags += "XA,";
    flags += "TXA";
    const std::string line = ",7,N,T,S,1,300," + flags;
    const auto lines =
        lines_of(info_panel_text(LEVEL_NODES, 80, element({2, 5020, 7, 0}, 0), line.c_str(), 0));
    ASSERT_EQ(lines.size(), 8u);
    // Broken after the first comma at or after position 42 of the flag part.
    const std::size_t split = flags.find(',', 42);
    EXPECT_EQ(lines[5], "Flags " + flags.substr(0, split + 1) + "  ");
    EXPECT_EQ(lines[6], "  " + flags.substr(split + 1));
    EXPECT_EQ(lines[7], "(23:00-00:00)");
}

TEST(InfoPanelText, ShortLineGivesEmptyFields) {
    const auto lines =
        lines_of(info_panel_text(LEVEL_NODES, 80, element({2, 5020, 7, 0}, 0), ",7,N,T,S", 0));
    EXPECT_EQ(lines[3], "Phone ");
    EXPECT_EQ(lines[4], "Speed ");
    EXPECT_EQ(lines[5], "Flags ");
    EXPECT_EQ(lines[6], " ");
}

} // namespace

namespace {

TEST(InfoPanelText, LinesWiderThanTheScreenAreClippedAtTheRight) {
    // A flag part of 100 characters without a comma after its 42nd: no split.
    const std::string flags = "CM,XA,V34,INA:" + std::string(86, 'h');
    const std::string line = ",7,N,T,S,1,300," + flags;
    const std::string text =
        info_panel_text(LEVEL_NODES, 80, element({2, 5020, 7, 0}, 0), line.c_str(), 0);
    const auto lines = lines_of(clip_panel_lines(text, 80));
    const auto unclipped = lines_of(text);
    ASSERT_EQ(lines.size(), unclipped.size());
    EXPECT_EQ(lines[5], ("Flags " + flags).substr(0, 79) + "\xAF");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 5) continue;
        EXPECT_EQ(lines[i], unclipped[i]) << "line " << i;
    }

    // Exactly the width stays whole; the empty text stays empty.
    EXPECT_EQ(clip_panel_lines(std::string(80, 'x') + "\r" + std::string(81, 'y'), 80),
              std::string(80, 'x') + "\r" + std::string(79, 'y') + "\xAF");
    EXPECT_EQ(clip_panel_lines("", 80), "");
    EXPECT_EQ(clip_panel_lines("\r", 80), "\r");
}

} // namespace
