// SPDX-License-Identifier: MIT
#include "compiler/nodediff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/list_crc.h"
#include "compiler/list_header.h"
#include "compiler/list_update.h"

namespace {

const std::string OLD_HEADER = ";A Testnet Nodelist for Friday, January 2, 2026 -- Day number 002";

// A list with its CRC in its first line, CR LF ends and a Ctrl-Z.
std::string list_of(const std::string& header_start, const std::vector<std::string>& lines) {
    std::uint16_t crc = LIST_CRC_INITIAL;
    std::string body;
    for (const std::string& line : lines) {
        crc = list_crc_line(crc, line);
        body += line + "\r\n";
    }
    return header_start + " : " + list_crc_text(crc) + "\r\n" + body + "\x1a";
}

std::string lines_of(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

const std::vector<std::string> OLD_BODY = {";A",          "Zone,2,Europe", "Host,5020,Moscow",
                                           ",1,Node_One", ",2,Node_Two",   ",3,Node_Three"};
const std::vector<std::string> NEW_BODY = {";A",          "Zone,2,Europe",   "Host,5020,Moscow",
                                           ",1,Node_One", ",3,Node_Three_B", ",4,Node_Four"};
const std::string NEW_HEADER = ";A Testnet Nodelist for Friday, January 9, 2026 -- Day number 009";

// The diff that turns OLD_BODY into NEW_BODY: node 2 goes, node 3 changes,
// node 4 joins.
std::string good_diff(const std::string& old_list, const std::string& new_list) {
    return lines_of({std::string(first_line_of(old_list)), "D1", "A1",
                     std::string(first_line_of(new_list)), "C4", "D2", "A2", ",3,Node_Three_B",
                     ",4,Node_Four"});
}

TEST(Nodediff, AppliesAndVerifies) {
    const std::string old_list = list_of(OLD_HEADER, OLD_BODY);
    const std::string new_list = list_of(NEW_HEADER, NEW_BODY);
    NodediffResult result;
    NodediffFailure failure;
    ASSERT_TRUE(apply_nodediff(old_list, good_diff(old_list, new_list), result, failure))
        << failure.reason;
    EXPECT_EQ(result.list, new_list);
    EXPECT_EQ(result.header, first_line_of(new_list));
    EXPECT_TRUE(result.has_crc);
    EXPECT_EQ(nodediff_new_header(good_diff(old_list, new_list)), first_line_of(new_list));

    // Bare LF ends in the old list and in the diff give the same CR LF result;
    // a Ctrl-Z ends the diff.
    std::string lf_old = old_list;
    std::erase(lf_old, '\r');
    std::string lf_diff = good_diff(old_list, new_list);
    std::erase(lf_diff, '\r');
    lf_diff += "\x1a"
               "D99\n";
    ASSERT_TRUE(apply_nodediff(lf_old, lf_diff, result, failure)) << failure.reason;
    EXPECT_EQ(result.list, new_list);
}

TEST(Nodediff, HeaderWithoutCrcIsAppliedUnverified) {
    const std::string old_list = list_of(OLD_HEADER, OLD_BODY);
    const std::string diff = lines_of({std::string(first_line_of(old_list)), "D1", "A1",
                                       ";A Othernet list without a check", "C6"});
    NodediffResult result;
    NodediffFailure failure;
    ASSERT_TRUE(apply_nodediff(old_list, diff, result, failure)) << failure.reason;
    EXPECT_FALSE(result.has_crc);
    EXPECT_EQ(result.list, ";A Othernet list without a check\r\n" + lines_of(OLD_BODY) + "\x1a");
}

TEST(Nodediff, RefusesWhatDoesNotApply) {
    const std::string old_list = list_of(OLD_HEADER, OLD_BODY);
    const std::string new_list = list_of(NEW_HEADER, NEW_BODY);
    const std::string old_first(first_line_of(old_list));
    const std::string new_first(first_line_of(new_list));
    const std::string diff = good_diff(old_list, new_list);
    struct Case {
        const char* what;
        std::string diff;
        std::size_t line;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", 0, "the diff is empty"},
        {"another list", lines_of({new_first, "D1", "A1", old_first, "C6"}), 1,
         "it is not for this list: its first line is \";A Testnet Nodelist for Friday, January 9"},
        {"cut in an add", diff.substr(0, diff.find(",4,Node_Four")), 7,
         "A2 adds 2 lines, but the diff ends after 1"},
        {"cut after a command", diff.substr(0, diff.find("D2")), 0,
         "the diff ends with 2 lines of the list neither copied nor deleted"},
        {"copy past the end", lines_of({old_first, "D1", "A1", new_first, "C7"}), 5,
         "C7 copies past the end of the list: only 6 of its 7 lines are left at this command"},
        {"delete past the end", lines_of({old_first, "C2", "D6"}), 3,
         "D6 deletes past the end of the list"},
        {"not a command", lines_of({old_first, "D1", "A1", new_first, "X4"}), 5,
         "\"X4\" is not a command (Ann, Cnn or Dnn)"},
        {"lower case", lines_of({old_first, "d1"}), 2, "\"d1\" is not a command"},
        {"no count", lines_of({old_first, "C"}), 2, "\"C\" is not a command"},
        {"negative count", lines_of({old_first, "C-1"}), 2, "\"C-1\" is not a command"},
        {"huge count", lines_of({old_first, "C99999999999999999999999"}), 2,
         "\"C99999999999999999999999\" is not a command"},
        {"empty result", lines_of({old_first, "D7"}), 0, "the new list would be empty"},
    };
    for (const Case& c : cases) {
        NodediffResult result;
        NodediffFailure failure;
        EXPECT_FALSE(apply_nodediff(old_list, c.diff, result, failure)) << c.what;
        EXPECT_EQ(failure.diff_line, c.line) << c.what << ": " << failure.reason;
        EXPECT_EQ(failure.reason.rfind(c.reason, 0), 0u) << c.what << ": " << failure.reason;
        EXPECT_TRUE(result.list.empty()) << c.what;
    }
}

TEST(Nodediff, DamagedAddedLineFailsTheCrc) {
    const std::string old_list = list_of(OLD_HEADER, OLD_BODY);
    const std::string new_list = list_of(NEW_HEADER, NEW_BODY);
    std::string diff = good_diff(old_list, new_list);
    diff.replace(diff.find("Node_Four"), 9, "Node_F0ur");
    NodediffResult result;
    NodediffFailure failure;
    ASSERT_FALSE(apply_nodediff(old_list, diff, result, failure));
    EXPECT_TRUE(failure.crc_mismatch);
    const auto announced = header_crc(first_line_of(new_list));
    ASSERT_TRUE(announced);
    EXPECT_EQ(failure.expected_crc, *announced);
    EXPECT_NE(failure.found_crc, *announced);
    EXPECT_EQ(failure.reason, "the new list does not match its header: its CRC is " +
                                  list_crc_text(failure.found_crc) + ", its header announces " +
                                  list_crc_text(*announced));
}

TEST(Nodediff, LooksLikeADiff) {
    EXPECT_TRUE(looks_like_nodediff(";A list\r\nD1\r\nA1\r\n"));
    EXPECT_TRUE(looks_like_nodediff(";A list\nC12\n"));
    EXPECT_FALSE(looks_like_nodediff(";A list\r\n;A\r\n"));
    EXPECT_FALSE(looks_like_nodediff("Zone,1,Z\r\nD1\r\n"));
    EXPECT_FALSE(looks_like_nodediff(";A list"));
}

TEST(ListHeader, ReadsDateDayNumberAndCrc) {
    struct Case {
        const char* line;
        int year, month, day, day_number, crc; // crc -1: none
    };
    const Case cases[] = {
        {";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 21696", 1996, 12,
         27, 362, 21696},
        {";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : 22374\r", 2014, 5, 2, 122,
         22374},
        {";A FidoNet Nodelist for Saturday, March 8, 2025 -- Day number 067 : 62185", 2025, 3, 8,
         67, 62185},
        {";A Othernet Nodelist for Friday, February 30, 2024 -- Day number 061 : 1", 0, 0, 0, 61,
         1},
        {";A Othernet list -- Day number 400", 0, 0, 0, 0, -1},
        {";A Generated benchmark nodelist -- every entry is invented", 0, 0, 0, 0, -1},
        {"Zone,1,Z", 0, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        ListHeader header = parse_list_header(c.line);
        EXPECT_EQ(header.year, c.year) << c.line;
        EXPECT_EQ(header.month, c.month) << c.line;
        EXPECT_EQ(header.day, c.day) << c.line;
        EXPECT_EQ(header.day_number, c.day_number) << c.line;
        EXPECT_EQ(header.crc.has_value(), c.crc >= 0) << c.line;
        if (c.crc >= 0 && header.crc) {
            EXPECT_EQ(*header.crc, c.crc) << c.line;
        }
    }
    // The day number a header names is the day of its date.
    EXPECT_EQ(parse_list_header(cases[0].line).day_of_year(), 362);
    EXPECT_EQ(day_of_year(2024, 12, 31), 366);
    EXPECT_EQ(day_of_year(2023, 2, 29), 0);
}

TEST(ListNames, NewListTakesTheDiffsDayNumber) {
    EXPECT_EQ(new_list_name("NODELIST.362", 3), "NODELIST.003");
    EXPECT_EQ(new_list_name("nodelist.362", 10), "nodelist.010");
    EXPECT_EQ(new_list_name("Z2DAILY.067", 68), "Z2DAILY.068");
    EXPECT_EQ(new_list_name("NODELIST", 366), "NODELIST.366");
    struct Case {
        const char* name;
        int day;
    };
    for (const Case& c :
         {Case{"NODEDIFF.003", 3}, Case{"nodediff.366", 366}, Case{"X.000", 0}, Case{"X.367", 0},
          Case{"NODEDIFF.Z03", 0}, Case{"NODEDIFF.0030", 0}, Case{"NODEDIFF", 0}})
        EXPECT_EQ(day_number_of_name(c.name), c.day) << c.name;
}

} // namespace
