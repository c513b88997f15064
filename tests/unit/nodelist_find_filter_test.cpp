// SPDX-License-Identifier: MIT
// The whole-line search of the global find against a plain reference: the
// text from an entry's offset to the end of its line, upper-cased, holds the
// search text. The file has CR LF and bare LF lines, lines of several hundred
// bytes, a text split between two read blocks, marks that differ from letters
// in the case bit only, and a Ctrl-Z at its end.
#include "nodelist/find_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/upper_case.h"
#include "nodelist_index_builder.h"

using namespace testing_support;

namespace {

std::string reference_line(const std::string& text, std::size_t offset) {
    std::string line;
    for (std::size_t i = offset; i < text.size() && !ends_nodelist_line(text[i]); ++i)
        line += text[i];
    to_upper_text(line.data());
    return line;
}

struct Sample {
    std::string text;
    std::vector<IndexRecord> records;
};

Sample sample_file() {
    Sample s;
    auto add = [&](const std::string& line, const char* end) {
        IndexRecord r;
        r.line_offset = static_cast<std::uint32_t>(s.text.size());
        r.flags = 1;
        s.records.push_back(r);
        if (line.size() > 20) { // an offset inside the line, as a damaged index may hold
            r.line_offset += 15;
            s.records.push_back(r);
        }
        s.text += line + end;
    };
    add(",1,Kettle_BBS,Harbor,Ann_Smith,1-555-1,9600,CM,XA", "\r\n");
    add("Hub,2,Long_Line,Place,Bob_Jones,1-555-2,33600" + std::string(600, 'X') + ",IBN,U,ENCZQ",
        "\r\n");
    add(",3,Lf_Only,Town,Cy_Moor,1-555-3,300,\x81"
        "ber",
        "\n");
    // Marks beside the letters that differ from them in the case bit only.
    add(",7,Marks,{Brace},`Tick`,\x7f"
        "Del\x7f,300,CM",
        "\r\n");
    // Filler up to a block boundary; the next text crosses it.
    while (s.text.size() < FIND_BLOCK_SIZE - 200)
        add(",9,Filler,Nowhere,No_One,-Unpublished-,300,XW", "\r\n");
    const std::string head = ",4,Split,Far,Di_Vane,1-555-4,300,";
    s.text += std::string(FIND_BLOCK_SIZE - 3 - head.size() - s.text.size(), ';') + "\r\n";
    add(head + "CROSSING,CM", "\r\n");
    // A line longer than a block, its text at its end.
    add(",6,Longer,Than,A_Block," + std::string(FIND_BLOCK_SIZE + 100, 'Y') + ",ENDZQ", "\r\n");
    add(",5,Last,End,Ed_Fin,1-555-5,300,TAX", "\x1a");
    IndexRecord past;
    past.line_offset = static_cast<std::uint32_t>(s.text.size() + 10);
    past.flags = 1;
    s.records.push_back(past);
    return s;
}

TEST(FindFilter, MatchesTheWholeLineFromTheEntryOffset) {
    TempDir dir;
    const Sample s = sample_file();
    ASSERT_NE(s.text.find("CROSSING"), std::string::npos);
    ASSERT_LT(s.text.find("CROSSING"), FIND_BLOCK_SIZE);
    ASSERT_GT(s.text.find("CROSSING") + 8, FIND_BLOCK_SIZE);
    write_file(dir.file("LIST"), s.text);

    const char* texts[] = {"kettle", "encZQ", "endzq", "crossing",
                           ("\x9a"
                            "BER"), // Ü then BER: a CP437 letter outside ASCII
                           ",CM", "TAX", "XXXXX", "ZQXJ", "", "9600\r", "SMITH,1", "FILLER,NOWHERE",
                           "{brace}", "`tick`",
                           ("\x7f"
                            "del\x7f"),
                           // The same with the marks 20h below, in no line.
                           "[brace]", "@tick@", "_del_"};
    for (const char* text : texts) {
        std::string needle = text;
        to_upper_text(needle.data());
        FindFilter filter(needle), windowed(needle), backwards(needle);
        FileHandle file = open_read_only(dir.file("LIST").c_str());
        // Shared with the reads of other code, as the global find's file is.
        FileHandle window_file = open_read_only(dir.file("LIST").c_str());
        ASSERT_TRUE(filter.load(1, file));
        int matches = 0;
        std::vector<bool> expected_at;
        for (const IndexRecord& r : s.records) {
            const bool carriage_return = needle.find('\r') != std::string::npos;
            const bool expected =
                !carriage_return &&
                reference_line(s.text, r.line_offset).find(needle) != std::string::npos;
            EXPECT_EQ(filter.matches(r), expected) << "text " << text << " at " << r.line_offset;
            // The test of a search that may stop, in file order and against
            // it (the first record then searches the whole file).
            EXPECT_EQ(windowed.matches_at(r, window_file), expected)
                << "text " << text << " at " << r.line_offset;
            window_file.seek(0);
            expected_at.push_back(expected);
            matches += expected;
        }
        for (std::size_t i = s.records.size(); i-- > 0;)
            EXPECT_EQ(backwards.matches_at(s.records[i], window_file), expected_at[i])
                << "text " << text << " at " << s.records[i].line_offset << ", backwards";
        // The stream, in file order and against it: the same answers, and
        // each line found as it stands in the file.
        for (const bool backwards_order : {false, true}) {
            FileHandle stream_file = open_read_only(dir.file("LIST").c_str());
            FindStream stream(needle, stream_file);
            for (std::size_t k = 0; k < s.records.size(); ++k) {
                const std::size_t i = backwards_order ? s.records.size() - 1 - k : k;
                const std::uint32_t offset = s.records[i].line_offset;
                std::string_view line;
                const LineFind found = stream.find(offset, line);
                const LineFind expected = !expected_at[i]          ? LineFind::NO_MATCH
                                          : offset < s.text.size() ? LineFind::MATCH
                                                                   : LineFind::PAST_END;
                EXPECT_EQ(found, expected) << "text " << text << " at " << offset
                                           << (backwards_order ? ", backwards" : "");
                if (found == LineFind::MATCH) {
                    std::string raw_line;
                    for (std::size_t b = offset;
                         b < s.text.size() && !ends_nodelist_line(s.text[b]); ++b)
                        raw_line += s.text[b];
                    EXPECT_EQ(std::string(line), raw_line) << "text " << text << " at " << offset;
                }
            }
        }
        // Every case above is found somewhere, except those that are nowhere.
        const bool nowhere = needle == "ZQXJ" || needle == "9600\r" || needle == "[BRACE]" ||
                             needle == "@TICK@" || needle == "_DEL_";
        EXPECT_EQ(matches == 0, nowhere) << text;
    }
}

TEST(FindFilter, StopsWhenAskedAfterABlock) {
    TempDir dir;
    write_file(dir.file("LIST"), sample_file().text);
    FindFilter filter("FILLER");
    FileHandle file = open_read_only(dir.file("LIST").c_str());
    int asked = 0;
    EXPECT_FALSE(filter.load(1, file, [&] { return ++asked < 1; }));
    EXPECT_EQ(asked, 1);
    IndexRecord r;
    r.flags = 1;
    r.line_offset = static_cast<std::uint32_t>(sample_file().text.find(",9,Filler"));
    EXPECT_FALSE(filter.matches(r)); // an abandoned file matches nothing
    EXPECT_TRUE(filter.load(1, file, [&] { return true; }));
    EXPECT_TRUE(filter.matches(r));
}

// A search that stops early reads a file only as far as the entries it was
// asked about: the file stays unloaded after its first entry.
TEST(FindFilter, ASearchThatStopsReadsNoFurther) {
    TempDir dir;
    const Sample s = sample_file();
    write_file(dir.file("LIST"), s.text);
    FindFilter filter("KETTLE");
    FileHandle file = open_read_only(dir.file("LIST").c_str());
    EXPECT_TRUE(filter.matches_at(s.records.front(), file));
    EXPECT_FALSE(filter.matches(s.records.front())) << "the file must not count as loaded";
    EXPECT_FALSE(filter.matches_at(s.records.back(), file));
    EXPECT_TRUE(filter.matches(s.records.front())) << "read to its end, it is loaded";
}

} // namespace
