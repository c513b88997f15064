#include "compiler/nodelist_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// An entry as "zone:net/node.point roh=R @offset".
std::string describe(const CompiledEntry& e) {
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u/%u.%u roh=%u @%u%s", static_cast<unsigned>(e.key >> 48),
                  static_cast<unsigned>((e.key >> 32) & 0xFFFF),
                  static_cast<unsigned>((e.key >> 16) & 0xFFFF),
                  static_cast<unsigned>(e.key & 0xFFFF), e.region_or_hub, e.line_offset,
                  e.boss_context ? " boss" : "");
    return text;
}

struct Parsed {
    std::vector<std::string> entries;
    std::vector<std::string> warnings; // "line: text"
    ParseCounts counts;
    ListCrc crc;
};

// Parses text in one piece, or fed in blocks of block bytes.
Parsed parse(const std::string& text, int default_zone = -1, std::size_t block = 0) {
    EntryStore entries;
    ParseWarnings warnings(SIZE_MAX);
    Parsed parsed;
    NodelistParser parser(3, default_zone, entries, warnings);
    if (block == 0) block = std::max<std::size_t>(text.size(), 1);
    for (std::size_t at = 0; at < text.size(); at += block)
        parser.feed(text.data() + at, std::min(block, text.size() - at));
    parsed.counts = parser.finish();
    parsed.crc = parser.crc();
    entries.for_each([&](const CompiledEntry& e) {
        EXPECT_EQ(e.file_number, 3);
        parsed.entries.push_back(describe(e));
    });
    for (const ParseWarning& w : warnings.kept())
        parsed.warnings.push_back(std::to_string(w.line) + ": " + w.text);
    return parsed;
}

using Lines = std::vector<std::string>;

TEST(ParseNodelist, AddressesAndRegionOrHub) {
    const std::string text = ";A header\r\n"               // 0
                             "Zone,2,Z,L,S,1,300\r\n"      // 11
                             ",20,Zone_Node,L,S,1,300\r\n" // 31
                             "Region,24,R,L,S,1,300\r\n"   // 56
                             ",1,Reg_Node,L,S,1,300\r\n"   // 79
                             "Host,5020,H,L,S,1,300\r\n"   // 102
                             ",5,Before_Hub,L,S,1\r\n"     // 125
                             "Hub,100,Hub,L,S,1\r\n"       // 146
                             "Pvt,101,P,L,S,1\r\n"         // 165
                             "Hold,102,P,L,S,1\r\n"        // 182
                             "Down,103,P,L,S,1\r\n"        // 200
                             "Host,5030,H,L,S,1\r\n"       // 218
                             ",7,After,L,S,1\r\n"          // 237
                             "Zone,3,Z,L,S\r\n"            // 253
                             "Host,30,H,L,S\r\n";          // 267
    Parsed p = parse(text);
    EXPECT_EQ(
        p.entries,
        (Lines{"2:2/0.0 roh=0 @11", "2:2/20.0 roh=0 @31", "2:24/0.0 roh=24 @56",
               "2:24/1.0 roh=0 @79", "2:5020/0.0 roh=24 @102", "2:5020/5.0 roh=0 @125",
               "2:5020/100.0 roh=100 @146", "2:5020/101.0 roh=100 @165",
               "2:5020/102.0 roh=100 @182", "2:5020/103.0 roh=100 @200", "2:5030/0.0 roh=24 @218",
               "2:5030/7.0 roh=0 @237", "3:3/0.0 roh=0 @253", "3:30/0.0 roh=0 @267"}));
    EXPECT_TRUE(p.warnings.empty());
    EXPECT_EQ(p.counts.entries, 14u);
    EXPECT_EQ(p.counts.points, 0u);
}

TEST(ParseNodelist, LineEndsAndTheEndOfTheFile) {
    struct Case {
        std::string text;
        Lines entries;
    };
    const Case cases[] = {
        {"Zone,1,a\n,2,b\n", {"1:1/0.0 roh=0 @0", "1:1/2.0 roh=0 @9"}},
        {"Zone,1,a\r\n,2,b", {"1:1/0.0 roh=0 @0", "1:1/2.0 roh=0 @10"}},
        {"Zone,1,a\r\n\x1a,2,b\r\n", {"1:1/0.0 roh=0 @0"}},
        {"Zone,1,a\r\n\r\n   \r\n;S\r\n,2,b\r\n", {"1:1/0.0 roh=0 @0", "1:1/2.0 roh=0 @21"}},
        {"ZONE,1,a\nhost,2,b\nHUB,3,c\n",
         {"1:1/0.0 roh=0 @0", "1:2/0.0 roh=0 @9", "1:2/3.0 roh=3 @18"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text).entries, c.entries) << c.text;
}

TEST(ParseNodelist, MalformedLinesAreSkippedWithAWarning) {
    const std::string text = ",1,Before_Any_Zone\r\n"
                             "Point,1,Before_Any_Node\r\n"
                             "Region,9,No_Zone\r\n"
                             "Zone,2,Z\r\n"
                             ",70000,Too_Big\r\n"
                             ",12a,Bad\r\n"
                             ",,Empty\r\n"
                             "Penalty,4,Unknown\r\n"
                             "no comma at all\r\n"
                             ",5,Good\r\n"
                             "Point,0,Zero\r\n"
                             "Boss,2:5020\r\n";
    Parsed p = parse(text);
    EXPECT_EQ(p.entries, (Lines{"2:2/0.0 roh=0 @63", "2:2/5.0 roh=0 @144"}));
    EXPECT_EQ(
        p.warnings,
        (Lines{"1: node before any Zone line (give the zone with -z)", "2: point before any node",
               "3: Region line before any Zone line (give the zone with -z)",
               "5: number 70000 is above 65535", "6: bad number \"12a\"", "7: bad number \"\"",
               "8: unknown keyword \"Penalty\"", "9: not a nodelist line", "11: point number 0",
               "12: bad Boss address \"2:5020\""}));
}

TEST(ParseNodelist, RegionalSegmentTakesTheDefaultZone) {
    const std::string text = "Region,40,R\r\n,1,N\r\nHost,400,H\r\n";
    EXPECT_EQ(parse(text, 4).entries,
              (Lines{"4:40/0.0 roh=40 @0", "4:40/1.0 roh=0 @13", "4:400/0.0 roh=40 @19"}));
    Parsed without = parse(text);
    EXPECT_TRUE(without.entries.empty());
    EXPECT_EQ(without.warnings.size(), 3u);
}

TEST(ParseNodelist, BossPointlist) {
    const std::string text = ";pointlist\r\n"
                             "Boss,2:5020/100\r\n"
                             ",1,P1,L,S\r\n"
                             "Pvt,2,P2,L,S\r\n"
                             "Boss,5030/7\r\n"
                             ",3,P3,L,S\r\n"
                             "Boss,1:1/1.0\r\n"
                             "Point,4,P4\r\n";
    Parsed p = parse(text, 2);
    EXPECT_EQ(p.entries, (Lines{"2:5020/100.1 roh=0 @29", "2:5020/100.2 roh=0 @40",
                                "2:5030/7.3 roh=0 @67", "1:1/1.4 roh=0 @92"}));
    EXPECT_EQ(p.counts.points, 4u);
    EXPECT_TRUE(p.warnings.empty());
    // Without a zone from anywhere, "net/node" has none.
    EXPECT_EQ(parse("Boss,5030/7\r\n,3,P3\r\n").warnings,
              (Lines{"1: Boss line without a zone before any Zone line",
                     "2: node before any Zone line (give the zone with -z)"}));
}

TEST(ParseNodelist, Point24Pointlist) {
    const std::string text = "Zone,2,Z\r\n"
                             "Host,5020,H\r\n"
                             ",100,Boss\r\n"
                             "Point,1,P1\r\n"
                             "Point,2,P2\r\n"
                             "Hub,200,Hub_Boss\r\n"
                             "Point,9,P9\r\n";
    Parsed p = parse(text);
    EXPECT_EQ(p.entries, (Lines{"2:2/0.0 roh=0 @0 boss", "2:5020/0.0 roh=0 @10 boss",
                                "2:5020/100.0 roh=0 @23 boss", "2:5020/100.1 roh=0 @34",
                                "2:5020/100.2 roh=0 @46", "2:5020/200.0 roh=200 @58 boss",
                                "2:5020/200.9 roh=0 @76"}));
    EXPECT_EQ(p.counts.points, 3u);
}

} // namespace
