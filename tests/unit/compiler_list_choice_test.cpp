// SPDX-License-Identifier: MIT
#include "compiler/list_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/list_crc.h"
#include "compiler/list_header.h"
#include "compiler/nodediff.h"

namespace {

// 2026-01-10, the day the runs below take for today.
const long TODAY = serial_day({2026, 10});

const char* const FIDO = ";A FidoNet Nodelist for Friday, ";
const char* const OTHER = ";A Othernet Nodelist for Friday, ";

enum Where { DIR, IN_INDEX, ARCHIVE };

struct Given {
    const char* name;
    const char* network; // FIDO or OTHER
    const char* date;    // "January 2, 2026"
    Where where;
    CrcCheck crc;
};

ListCandidate candidate(const Given& g) {
    ListCandidate c;
    c.name = g.name;
    c.header = parse_list_header(std::string(g.network) + g.date + " : 00000");
    c.age = list_age(c.header, c.name, 0);
    c.from_archive = g.where == ARCHIVE;
    c.in_index = g.where == IN_INDEX;
    c.crc = g.crc;
    return c;
}

using V = ListVerdict;
constexpr CrcCheck OK = CrcCheck::MATCHES;
constexpr CrcCheck NONE = CrcCheck::NONE;

TEST(ChooseFamily, OnlyAVerifiedLaterListOfTheSameNetworkTakesOver) {
    struct Case {
        const char* what;
        std::vector<Given> family;
        std::vector<V> expected;
    };
    const Case cases[] = {
        {"a verified newer list from an archive",
         {{"NODELIST.002", FIDO, "January 2, 2026", IN_INDEX, OK},
          {"NODELIST.009", FIDO, "January 9, 2026", ARCHIVE, OK}},
         {V::SUPERSEDED, V::CURRENT}},
        {"another network's list, verified and newer",
         {{"NODELIST.002", FIDO, "January 2, 2026", IN_INDEX, OK},
          {"NODELIST.009", OTHER, "January 9, 2026", ARCHIVE, OK}},
         {V::CURRENT, V::OTHER_NETWORK}},
        {"another network's list as a plain file, the index names the current one",
         {{"NODELIST.009", OTHER, "January 9, 2026", DIR, NONE},
          {"NODELIST.002", FIDO, "January 2, 2026", IN_INDEX, NONE}},
         {V::OTHER_NETWORK, V::CURRENT}},
        {"archive lists without a matching CRC",
         {{"NODELIST.002", FIDO, "January 2, 2026", IN_INDEX, OK},
          {"NODELIST.005", FIDO, "January 5, 2026", ARCHIVE, NONE},
          {"NODELIST.006", FIDO, "January 6, 2026", ARCHIVE, CrcCheck::MISMATCH},
          {"NODELIST.007", FIDO, "January 7, 2026", ARCHIVE, CrcCheck::OUT_OF_RANGE}},
         {V::CURRENT, V::UNVERIFIED, V::UNVERIFIED, V::UNVERIFIED}},
        {"an older archive list without a CRC is only superseded",
         {{"NODELIST.002", FIDO, "January 2, 2026", IN_INDEX, OK},
          {"NODELIST.001", FIDO, "January 1, 2026", ARCHIVE, NONE}},
         {V::CURRENT, V::SUPERSEDED}},
        {"three days ahead at most",
         {{"NODELIST.002", FIDO, "January 2, 2026", IN_INDEX, OK},
          {"NODELIST.013", FIDO, "January 13, 2026", ARCHIVE, OK},
          {"NODELIST.014", FIDO, "January 14, 2026", ARCHIVE, OK},
          {"NODELIST.099", FIDO, "January 2, 2099", DIR, OK}},
         {V::SUPERSEDED, V::CURRENT, V::TOO_NEW, V::TOO_NEW}},
        {"without an index, the newest own list that is not ahead",
         {{"NODELIST.099", FIDO, "January 2, 2099", DIR, OK},
          {"NODELIST.002", FIDO, "January 2, 2026", DIR, NONE},
          {"NODELIST.001", FIDO, "January 1, 2026", DIR, OK}},
         {V::TOO_NEW, V::CURRENT, V::SUPERSEDED}},
        {"without an index, a plain newer list takes over unverified",
         {{"NODELIST.002", FIDO, "January 2, 2026", DIR, OK},
          {"NODELIST.009", FIDO, "January 9, 2026", DIR, NONE}},
         {V::SUPERSEDED, V::CURRENT}},
        {"only archives: a verified one",
         {{"NODELIST.009", FIDO, "January 9, 2026", ARCHIVE, NONE},
          {"NODELIST.002", FIDO, "January 2, 2026", ARCHIVE, OK}},
         {V::UNVERIFIED, V::CURRENT}},
        {"only archives, none verified",
         {{"NODELIST.009", FIDO, "January 9, 2026", ARCHIVE, NONE},
          {"NODELIST.002", FIDO, "January 2, 2099", ARCHIVE, OK}},
         {V::UNVERIFIED, V::TOO_NEW}},
    };
    for (const Case& c : cases) {
        std::vector<ListCandidate> family;
        for (const Given& g : c.family) family.push_back(candidate(g));
        EXPECT_EQ(choose_family(family, TODAY), c.expected) << c.what;
    }
}

TEST(ChooseFamily, PruneOnlyForAVerifiedLaterList) {
    const ListCandidate old = candidate({"NODELIST.002", FIDO, "January 2, 2026", DIR, OK});
    const ListCandidate verified = candidate({"NODELIST.009", FIDO, "January 9, 2026", DIR, OK});
    const ListCandidate unverified =
        candidate({"NODELIST.009", FIDO, "January 9, 2026", DIR, NONE});
    const ListCandidate packed = candidate({"NODELIST.001", FIDO, "January 1, 2026", ARCHIVE, OK});
    const ListCandidate other = candidate({"NODELIST.001", OTHER, "January 1, 2026", DIR, OK});
    ListCandidate points = old;
    points.name = "BOSS.PNT";
    EXPECT_TRUE(may_prune(old, verified));
    EXPECT_FALSE(may_prune(old, unverified));
    EXPECT_FALSE(may_prune(verified, verified));
    EXPECT_FALSE(may_prune(packed, verified));
    EXPECT_FALSE(may_prune(other, verified));
    EXPECT_FALSE(may_prune(points, verified));
}

TEST(ListAge, DaysAcrossTheYearEnd) {
    EXPECT_EQ(serial_day({1970, 1}), 0);
    EXPECT_EQ(serial_day({2027, 1}) - serial_day({2026, 365}), 1);
    EXPECT_EQ(serial_day({2025, 1}) - serial_day({2024, 366}), 1);
    EXPECT_EQ(age_text({2099, 2}), "2099-01-02");
    EXPECT_EQ(age_text({2024, 366}), "2024-12-31");
    EXPECT_EQ(family_of("nodelist.362"), "NODELIST");
    EXPECT_EQ(family_of("boss.pnt"), "BOSS.PNT");
    EXPECT_EQ(family_of("README.TXT"), "");
}

TEST(ListHeader, NetworkCrcOutOfRangeAndWhereTheHeaderStarts) {
    struct Case {
        const char* line;
        const char* network;
        bool out_of_range;
    };
    const Case cases[] = {
        {";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 21696",
         ";A FidoNet Nodelist", false},
        {";A Othernet list -- Day number 003 : 99999", ";A Othernet list", true},
        {";A Othernet list : 65535", ";A Othernet list", false},
        {";A Othernet list : 123456", ";A Othernet list", true},
        {";A Othernet list : 99x99", ";A Othernet list", false},
        {";A list without a CRC", "", false},
    };
    for (const Case& c : cases) {
        const ListHeader header = parse_list_header(c.line);
        EXPECT_EQ(header.network, c.network) << c.line;
        EXPECT_EQ(header.crc_out_of_range, c.out_of_range) << c.line;
    }
    EXPECT_EQ(list_header_start("\xEF\xBB\xBF;A list\r\n"), 3u);
    EXPECT_EQ(list_header_start("\r\n \r\n;A list\r\n"), 5u);
    EXPECT_EQ(list_header_start("  ;A list"), 0u);
    EXPECT_EQ(list_header_start("Zone,1"), 0u);

    const std::string body = "Zone,1,Z\r\n";
    const std::string crc = list_crc_text(list_crc_update(LIST_CRC_INITIAL, body));
    EXPECT_EQ(check_list_crc("\xEF\xBB\xBF;A list : " + crc + "\r\n" + body).check,
              CrcCheck::MATCHES);
    EXPECT_EQ(check_list_crc(";A list : 00001\r\n" + body).check, CrcCheck::MISMATCH);
    EXPECT_EQ(check_list_crc(";A list : 99999\r\n" + body).check, CrcCheck::OUT_OF_RANGE);
    EXPECT_EQ(check_list_crc(";A list\r\n" + body).check, CrcCheck::NONE);
}

TEST(NodediffNewHeader, FromTheFirstCommandThatWrites) {
    struct Case {
        const char* diff;
        const char* header;
    };
    const Case cases[] = {
        {";old\r\nD1\r\nA1\r\n;new\r\nC5\r\n", ";new"},
        {";old\r\nD20\r\nA20\r\n;new\r\n,1\r\n", ";new"},
        {";old\nD3\nD2\nA2\n;new\n,1\n", ";new"},
        {";old\r\nC3\r\nD1\r\nA1\r\n,9\r\n", ";old"},
        {";old\r\nA0\r\nC3\r\n", ";old"},
        {";old\r\nD1\r\nC3\r\n", ""},
        {";old\r\nD1\r\n", ""},
        {";old\r\nA1\r\n", ""},
        {";old\r\nX1\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(nodediff_new_header(c.diff), c.header) << c.diff;
}

} // namespace
