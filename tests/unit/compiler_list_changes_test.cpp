// SPDX-License-Identifier: MIT
#include "compiler/list_changes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/changes/" + name,
                     std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A list in memory that arrives in blocks of a given size, as a file's
// blocks do: the fingerprints must not depend on where a block ends.
class BlockedSource final : public ListSource {
  public:
    BlockedSource(std::string name, std::string text, std::size_t block)
        : name_(std::move(name)), text_(std::move(text)), block_(block) {}
    const std::string& name() const override { return name_; }
    std::uint64_t size() const override { return text_.size(); }
    bool read_blocks(const BlockWork& work, std::string&) override {
        for (std::size_t at = 0; at < text_.size(); at += block_)
            work(text_.data() + at, std::min(block_, text_.size() - at));
        return true;
    }
    std::string line_at(std::uint32_t offset) override {
        return list_in_memory(name_, text_)->line_at(offset);
    }

  private:
    std::string name_, text_;
    std::size_t block_;
};

struct Outcome {
    bool ok = false;
    std::string out, err;
    ChangesCounts counts;
};

Outcome compare(const std::string& old_text, const std::string& new_text,
                ChangesReportOptions options = {}, std::size_t block = 1 << 20) {
    BlockedSource old_list("OLD", old_text, block), new_list("NEW", new_text, block);
    char *out_text = nullptr, *err_text = nullptr;
    std::size_t out_size = 0, err_size = 0;
    std::FILE* out = open_memstream(&out_text, &out_size);
    std::FILE* err = open_memstream(&err_text, &err_size);
    Outcome outcome;
    std::string error;
    outcome.ok = report_list_changes(old_list, new_list, options, out, err, outcome.counts, error);
    std::fclose(out);
    std::fclose(err);
    outcome.out.assign(out_text, out_size);
    outcome.err.assign(err_text, err_size);
    std::free(out_text);
    std::free(err_text);
    return outcome;
}

ChangesReportOptions utf8() {
    ChangesReportOptions options;
    options.utf8 = true;
    return options;
}

// A list of the given lines with CR LF ends, after a header line.
std::string list_of(const std::vector<std::string>& lines) {
    std::string text = ";A Testnet Nodelist for Friday, January 2, 2026 -- Day number 002\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

const char* const FIXTURE_REPORT = "~ 2:5020/101  sysop: Ivan Petrov \u2192 Ivan Sidorov\n"
                                   "- 2:5020/102  Gone BBS, Moscow, Old Timer\n"
                                   "~ 2:5020/103  keyword: (none) \u2192 Down\n"
                                   "+ 2:5020/106  New BBS, Moscow, J\u00fcrgen Fresh\n"
                                   "~ 2:5020/201  hub: 2:5020/200 \u2192 2:5020/100\n"
                                   "~ 2:5030/0  name: Petersburg Net \u2192 Neva Net\n"
                                   "1 new, 1 gone, 4 changed\n";

// The fixture pair holds one edit of each kind, and a node whose flags were
// only reordered, which is no change. Wherever the blocks end, the report is
// the same.
class FixtureReport : public testing::TestWithParam<std::size_t> {};

TEST_P(FixtureReport, OneLineForEachEditInAddressOrder) {
    const Outcome outcome =
        compare(fixture("NODELIST.350"), fixture("NODELIST.357"), utf8(), GetParam());
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.out, FIXTURE_REPORT);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.counts.added, 1u);
    EXPECT_EQ(outcome.counts.gone, 1u);
    EXPECT_EQ(outcome.counts.changed, 4u);
    EXPECT_TRUE(outcome.counts.any());
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, FixtureReport, testing::Values(1, 2, 7, 64, 4096, 1 << 20));

TEST(ListChanges, WithoutUtf8TheBytesStandAsTheyAre) {
    const Outcome outcome = compare(fixture("NODELIST.350"), fixture("NODELIST.357"));
    ASSERT_TRUE(outcome.ok);
    EXPECT_NE(outcome.out.find("~ 2:5020/101  sysop: Ivan_Petrov -> Ivan_Sidorov\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("+ 2:5020/106  New_BBS, Moscow, J\x81rgen_Fresh\n"),
              std::string::npos)
        << outcome.out;
}

TEST(ListChanges, SameListsReportNothing) {
    const Outcome outcome = compare(fixture("NODELIST.350"), fixture("NODELIST.350"), utf8(), 5);
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.out, "0 new, 0 gone, 0 changed\n");
    EXPECT_FALSE(outcome.counts.any());
}

TEST(ListChanges, ZoneAndNetNarrowTheReport) {
    ChangesReportOptions options = utf8();
    options.zone = 2;
    options.net = 5030;
    Outcome outcome = compare(fixture("NODELIST.350"), fixture("NODELIST.357"), options);
    EXPECT_EQ(outcome.out, "~ 2:5030/0  name: Petersburg Net \u2192 Neva Net\n"
                           "0 new, 0 gone, 1 changed\n");
    options.net.reset();
    options.zone = 3;
    outcome = compare(fixture("NODELIST.350"), fixture("NODELIST.357"), options);
    EXPECT_EQ(outcome.out, "0 new, 0 gone, 0 changed\n");
    EXPECT_FALSE(outcome.counts.any());
}

TEST(ListChanges, JsonHasOneObjectAnEntryWithTheSameContent) {
    ChangesReportOptions options;
    options.json = true;
    const Outcome outcome = compare(fixture("NODELIST.350"), fixture("NODELIST.357"), options);
    ASSERT_TRUE(outcome.ok);
    std::vector<nlohmann::json> objects;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);)
        objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 6u) << outcome.out;
    EXPECT_EQ(objects[0]["change"], "changed");
    EXPECT_EQ(objects[0]["address"], "2:5020/101");
    EXPECT_EQ(objects[0]["changes"]["sysop"]["old"], "Ivan Petrov");
    EXPECT_EQ(objects[0]["changes"]["sysop"]["new"], "Ivan Sidorov");
    EXPECT_EQ(objects[1]["change"], "gone");
    EXPECT_EQ(objects[1]["name"], "Gone BBS");
    EXPECT_EQ(objects[1]["hub"], 100);
    EXPECT_EQ(objects[1]["flags"], nlohmann::json::array({"XA"}));
    EXPECT_EQ(objects[2]["changes"]["keyword"]["new"], "Down");
    EXPECT_EQ(objects[3]["change"], "new");
    EXPECT_EQ(objects[3]["sysop"], "J\u00fcrgen Fresh"); // UTF-8 whatever the locale
    EXPECT_EQ(objects[3]["node"], 106);
    EXPECT_EQ(objects[4]["changes"]["hub"]["old"], 200);
    EXPECT_EQ(objects[4]["changes"]["hub"]["new"], 100);
    EXPECT_EQ(objects[5]["address"], "2:5030/0");
    EXPECT_EQ(objects[5]["changes"]["name"]["new"], "Neva Net");
    for (const nlohmann::json& object : objects) {
        EXPECT_EQ(object["old_list"], "OLD");
        EXPECT_EQ(object["new_list"], "NEW");
    }
}

// Each case: the line of node 2:2/1 in the old and the new list, and the
// report lines it gives (none: no change).
struct FieldCase {
    const char* what;
    const char* old_line;
    const char* new_line;
    const char* report;
};

const FieldCase FIELD_CASES[] = {
    {"flags reordered", ",1,A,B,C,1,300,CM,XA,V34", ",1,A,B,C,1,300,V34,XA,CM", ""},
    {"a flag twice", ",1,A,B,C,1,300,CM,XA", ",1,A,B,C,1,300,CM,XA,CM", ""},
    {"an empty flag", ",1,A,B,C,1,300,CM,XA", ",1,A,B,C,1,300,CM,,XA,", ""},
    {"keyword in another case", "Down,1,A,B,C,1,300,CM", "DOWN,1,A,B,C,1,300,CM", ""},
    {"line end only", ",1,A,B,C,1,300,CM", ",1,A,B,C,1,300,CM\r", ""},
    {"flags added and removed", ",1,A,B,C,1,300,CM,XA,V34", ",1,A,B,C,1,300,IBN,CM,INA:x.org",
     "~ 2:2/1  flags: -XA -V34 +IBN +INA:x.org\n"},
    {"to Hold", ",1,A,B,C,1,300,CM", "Hold,1,A,B,C,1,300,CM",
     "~ 2:2/1  keyword: (none) \u2192 Hold\n"},
    {"phone and speed", ",1,A,B,C,1,300,CM", ",1,A,B,C,7-1,33600,CM",
     "~ 2:2/1  phone: 1 \u2192 7-1\n~ 2:2/1  speed: 300 \u2192 33600\n"},
    {"name and location", ",1,Old_Name,Place,C,1,300", ",1,New_Name,Other_Place,C,1,300",
     "~ 2:2/1  name: Old Name \u2192 New Name\n~ 2:2/1  location: Place \u2192 Other Place\n"},
    {"a field emptied", ",1,A,B,C,1,300,CM", ",1,A,,C,1,300,CM",
     "~ 2:2/1  location: B \u2192 (none)\n"},
    {"a control byte", ",1,A,B,C,1,300", ",1,A\x1b[2J,B,C,1,300",
     "~ 2:2/1  name: A \u2192 A\\x1B[2J\n"},
};

TEST(ListChanges, FieldsAreComparedAsTheListMeansThem) {
    for (const FieldCase& c : FIELD_CASES) {
        SCOPED_TRACE(c.what);
        const std::string old_text = list_of({"Zone,2,Z,Z,Z,1,300", c.old_line});
        const std::string new_text = list_of({"Zone,2,Z,Z,Z,1,300", c.new_line});
        const Outcome outcome = compare(old_text, new_text, utf8());
        ASSERT_TRUE(outcome.ok);
        const std::string summary =
            *c.report ? "0 new, 0 gone, 1 changed\n" : "0 new, 0 gone, 0 changed\n";
        EXPECT_EQ(outcome.out, std::string(c.report) + summary);
    }
}

TEST(ListChanges, AnAddressListedTwiceIsNamedAndNeverPaired) {
    const std::string old_text = list_of(
        {"Zone,2,Z,Z,Z,1,300", ",5,Five,P,S,1,300", ",7,Seven,P,S,1,300", ",5,Again,P,S,1,300"});
    const std::string new_text =
        list_of({"Zone,2,Z,Z,Z,1,300", ",5,Five,P,S,1,300", ",7,Seven,P,T,1,300"});
    const Outcome outcome = compare(old_text, new_text, utf8(), 3);
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.out, "! 2:2/5  2 entries in OLD, lines 3, 5\n"
                           "~ 2:2/7  sysop: S \u2192 T\n"
                           "0 new, 0 gone, 1 changed, 1 duplicated\n");
    EXPECT_EQ(outcome.counts.duplicates, 1u);
}

TEST(ListChanges, PointsOfAPointlist) {
    const std::string old_text = list_of({"Boss,2:5020/101", ",1,Point_One,Moscow,P1,-,300"});
    const std::string new_text = list_of(
        {"Boss,2:5020/101", ",1,Point_One,Moscow,P1,-,300", ",2,Point_Two,Moscow,P2,-,300"});
    const Outcome outcome = compare(old_text, new_text, utf8());
    EXPECT_EQ(outcome.out, "+ 2:5020/101.2  Point Two, Moscow, P2\n1 new, 0 gone, 0 changed\n");
}

// Spans longer than what is held from block to block: a comment block of
// 1.5 MiB after an entry, and a line of 1.5 MiB. The entries around them are
// still paired and compared.
TEST(ListChanges, LongSpansAndLines) {
    const std::string comments = [] {
        std::string text;
        while (text.size() < 1536 * 1024) text += ";S a long comment block of the list\r\n";
        return text;
    }();
    const std::string long_flags = [] {
        std::string text;
        while (text.size() < 1536 * 1024)
            text += ",U" + std::string(100, 'x') + std::to_string(text.size());
        return text;
    }();
    const std::string old_text =
        list_of({"Zone,2,Z,Z,Z,1,300", ",1,One,P,S,1,300"}) + comments +
        list_of({",2,Two,P,S,1,300", ",3,Three,P,S,1,300" + long_flags, ",4,Four,P,S,1,300"});
    std::string new_text = list_of({"Zone,2,Z,Z,Z,1,300", ",1,One,P,S,1,300"}) + comments +
                           "; one more\r\n" +
                           list_of({",2,Two,P,T,1,300", ",3,Three,P,S,1,300" + long_flags + ",XA",
                                    ",4,Four,P,S,1,300", ",5,Five,P,S,1,300"});
    for (std::size_t block : {std::size_t{64} << 10, std::size_t{1} << 20, new_text.size()}) {
        SCOPED_TRACE(block);
        const Outcome outcome = compare(old_text, new_text, utf8(), block);
        ASSERT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.out, "~ 2:2/2  sysop: S \u2192 T\n"
                               "~ 2:2/3  flags: +XA\n"
                               "+ 2:2/5  Five, P, S\n"
                               "1 new, 0 gone, 2 changed\n");
    }
}

TEST(ListChanges, MalformedLinesAreNamed) {
    const std::string old_text = list_of({"Zone,2,Z,Z,Z,1,300", "Bogus,3,X,Y,Z"});
    const Outcome outcome = compare(old_text, old_text);
    ASSERT_TRUE(outcome.ok);
    EXPECT_NE(outcome.err.find("qvindex: OLD:3: warning: unknown keyword \"Bogus\", line skipped"),
              std::string::npos)
        << outcome.err;
}

} // namespace
