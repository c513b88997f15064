// SPDX-License-Identifier: MIT
#include "compiler/nodelist_parser.h"

#include "compiler/list_crc.h"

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

// The node keywords in any case, between plain node lines, and words that
// only look like them.
TEST(ParseNodelist, NodeKeywordsInAnyCase) {
    Parsed p = parse("Zone,1,a\nHost,2,b\n,1,c\npVt,3,c\nhOlD,4,d\ndown,5,e\nhub,6,f\n,7,g\n"
                     "Hubb,8,h\nPv,9,i\nHUB,70000,j\nH\x75"
                     "b,10,k\nDOWN,11\n,12,l\n");
    EXPECT_EQ(p.entries, (Lines{"1:1/0.0 roh=0 @0", "1:2/0.0 roh=0 @9", "1:2/1.0 roh=0 @18",
                                "1:2/3.0 roh=0 @23", "1:2/4.0 roh=0 @31", "1:2/5.0 roh=0 @40",
                                "1:2/6.0 roh=6 @49", "1:2/7.0 roh=6 @57", "1:2/10.0 roh=10 @90",
                                "1:2/11.0 roh=10 @99", "1:2/12.0 roh=10 @107"}));
    EXPECT_EQ(p.warnings, (Lines{"9: unknown keyword \"Hubb\"", "10: unknown keyword \"Pv\"",
                                 "11: number 70000 is above 65535"}));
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

namespace {

std::string long_line(std::size_t length, const std::string& start) {
    return start + std::string(length - start.size(), 'x');
}

bool same_parse(const Parsed& a, const Parsed& b) {
    return a.entries == b.entries && a.warnings == b.warnings &&
           a.counts.entries == b.counts.entries && a.counts.points == b.counts.points &&
           a.crc.announced == b.crc.announced && a.crc.found == b.crc.found;
}

// A list with its CRC in the first line, as the network sends it.
std::string with_crc(const std::string& body, const char* line_end = "\r\n") {
    std::uint16_t crc = LIST_CRC_INITIAL;
    std::string_view rest = body;
    while (!rest.empty()) {
        std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        crc = list_crc_line(crc, line);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    }
    char header[80];
    std::snprintf(header, sizeof header, ";A Test Nodelist for Friday -- Day number 003 : %05u%s",
                  unsigned{crc}, line_end);
    return header + body;
}

} // namespace

TEST(ParseNodelist, BlocksMayCutTheTextAnywhere) {
    const std::string text =
        with_crc("Zone,2,Z,L,S,1,300\r\n"
                 "Host,5020,H\n" +
                 long_line(5000, ",1,Long_Name,") + "\r\n" + long_line(4100, "Hub,2,") + "\n" +
                 "no comma\r\n\r\n;c\rBoss,2:5020/1\r\n,1,P\r\n"
                 "Zone,3,\x81"
                 "ber\r\n,9,x");
    const Parsed whole = parse(text);
    ASSERT_EQ(whole.entries.size(), 7u);
    ASSERT_TRUE(whole.crc.announced.has_value());
    EXPECT_FALSE(whole.crc.mismatch());
    for (std::size_t block : {1, 2, 3, 5, 7, 13, 64, 100, 4095, 4096, 4097, 5001})
        EXPECT_TRUE(same_parse(parse(text, -1, block), whole)) << "blocks of " << block;
}

TEST(ParseNodelist, LongLines) {
    const std::string node = long_line(6000, ",7,Long_Name,");
    const std::string cut_field = "," + std::string(LINE_KEPT_MAX, '0') + "8,N";
    Parsed p = parse("Zone,1,Z\r\n" + node + "\r\n" + cut_field + "\r\n" + std::string(5000, ' ') +
                     "\r\n;" + std::string(5000, 'c') + "\r\n,9,N\r\n");
    EXPECT_EQ(p.entries, (Lines{"1:1/0.0 roh=0 @0", "1:1/7.0 roh=0 @10", "1:1/9.0 roh=0 @20119"}));
    // Fields that reach beyond the kept bytes cannot be read.
    EXPECT_EQ(p.warnings, (Lines{"3: the first fields of a line longer than 4096 bytes",
                                 "4: the first fields of a line longer than 4096 bytes"}));
}

TEST(ParseNodelist, CrcOfTheList) {
    const std::string body = "Zone,1,Z,L,S,1,300\r\nHost,100,H,L,S,1\r\n,1,N,L,S,1\r\n";
    struct Case {
        const char* what;
        std::string text;
        bool announced;
        bool mismatch;
    };
    std::string damaged = with_crc(body);
    damaged[damaged.find(",1,N") + 3] = 'M';
    std::string lf_only = with_crc(body);
    for (std::size_t at; (at = lf_only.find("\r\n")) != std::string::npos;) lf_only.erase(at, 1);
    const Case cases[] = {
        {"as sent", with_crc(body) + "\x1a", true, false},
        {"bytes after ^Z do not count", with_crc(body) + "\x1a,2,X\r\n", true, false},
        {"stored with LF ends", lf_only, true, false},
        {"last line without its end", with_crc(body).substr(0, with_crc(body).size() - 2), true,
         false},
        {"a damaged line", damaged, true, true},
        {"a line added", with_crc(body) + ",2,N\r\n", true, true},
        {"no CRC in the first line", ";A list without\r\n" + body, false, false},
        {"no comment first", body, false, false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.crc.announced.has_value(), c.announced) << c.what;
        EXPECT_EQ(p.crc.mismatch(), c.mismatch) << c.what;
        EXPECT_GE(p.entries.size(), 3u) << c.what; // compiled all the same
    }
}

TEST(ParseNodelist, WarningsAreCountedButOnlyTheFirstKept) {
    std::string text = "Zone,1,Z\r\n";
    for (int i = 0; i < 1000; ++i) text += "x\r\n";
    EntryStore entries;
    ParseWarnings warnings(50);
    parse_nodelist(text.data(), text.size(), 1, -1, entries, warnings);
    EXPECT_EQ(warnings.count(), 1000u);
    ASSERT_EQ(warnings.kept().size(), 50u);
    EXPECT_EQ(warnings.kept().back().line, 51u);
}

TEST(ParseNodelist, WarningsShowCodePage437AndEscapeControls) {
    Parsed p = parse("Zone,1,Z\r\n\x81\x62\x65r\x1b[2J\x7f\xdb,1\r\n,\x9b\x07,N\r\n");
    EXPECT_EQ(p.warnings, (Lines{"2: unknown keyword \"\xC3\xBC"
                                 "ber\\x1B[2J\\x7F\xE2\x96\x88\"",
                                 "3: bad number \"\xC2\xA2\\x07\""}));
}

// The store's block moves from the C heap to a mapping of its own and grows
// there, by doubling or by a reservation made when entries are in it already.
TEST(EntryStore, EntriesOutliveEveryWayTheBlockGrows) {
    struct Case {
        std::size_t reserved_first; // 0 for none
        std::size_t count;
        std::size_t reserved_midway; // after half the entries, 0 for none
    };
    for (const Case& c : {Case{0, 300'000, 0}, Case{40'000, 200'000, 0}, Case{0, 20'000, 150'000},
                          Case{100, 70'000, 700'000}}) {
        SCOPED_TRACE(testing::Message()
                     << c.reserved_first << " " << c.count << " " << c.reserved_midway);
        EntryStore store;
        if (c.reserved_first) store.reserve(c.reserved_first);
        for (std::size_t i = 0; i < c.count; ++i) {
            if (i == c.count / 2 && c.reserved_midway) store.reserve(c.reserved_midway);
            CompiledEntry e{};
            e.key = i * 7919;
            e.line_offset = static_cast<std::uint32_t>(i);
            store.push_back(e);
        }
        ASSERT_EQ(store.size(), c.count);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < c.count; ++i)
            wrong += store.begin()[i].key != i * 7919 || store.begin()[i].line_offset != i;
        EXPECT_EQ(wrong, 0u);
        EXPECT_TRUE(store.in_order());
        EntryBuffer block = store.release();
        EXPECT_TRUE(store.empty());
        EXPECT_EQ(block[c.count - 1].line_offset, c.count - 1);
    }
}
