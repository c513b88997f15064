// SPDX-License-Identifier: MIT
// --find's walk, which streams each nodelist file, held against the plain
// walk (each file searched whole, each line found read again): the same
// bytes in every output form, on the demo lists, a generated list, a
// hand-made list whose nets and bosses stand in the reverse of the index's
// order, an index whose records point anywhere in any order, and the real
// lists when they are beside the project.
#include "lookup/find_entries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lookup/binkd_lines.h"
#include "lookup/lookup.h"
#include "nodelist_index_builder.h"
#include "platform/cp437.h"

using namespace testing_support;

namespace {

enum class Form { BYTES, UTF8, JSON, BINKD };

std::string read_back(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char block[65536];
    while (std::size_t got = std::fread(block, 1, sizeof block, file)) text.append(block, got);
    std::fclose(file);
    return text;
}

// What --find prints on standard output and standard error, by either walk.
std::string find_output(bool streamed, const std::string& text, const NodeAddress& within,
                        Form form) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    BinkdLines binkd("fidonet");
    EntryPrinter printer(form == Form::JSON, form == Form::UTF8,
                         form == Form::BINKD ? &binkd : nullptr, out, err);
    const std::string needle = find_needle(text, form != Form::BYTES);
    if (streamed)
        find_entries(needle, within, printer);
    else
        find_entries_by_lines(needle, within, printer);
    const int status = printer.finish();
    return read_back(out) + "\n--\n" + read_back(err) + "\n--\n" + std::to_string(status);
}

// The zones and nets to search within: everywhere, the first and the last
// zone, the net of the entry in the middle and the net of the first point.
std::vector<NodeAddress> places_of(const std::vector<IndexRecord>& records) {
    std::vector<NodeAddress> places{{}};
    if (records.empty()) return places;
    places.push_back({records.front().address.zone, 0, 0, 0});
    places.push_back({records.back().address.zone, 0, 0, 0});
    const NodeAddress& middle = records[records.size() / 2].address;
    places.push_back({middle.zone, middle.net, 0, 0});
    for (const IndexRecord& r : records)
        if (r.address.point != 0) {
            places.push_back({r.address.zone, r.address.net, 0, 0});
            break;
        }
    return places;
}

// Every text in every form over the whole index, and in the plain form
// within each place; returns the bytes compared.
std::size_t expect_same_finds(const std::vector<std::string>& texts,
                              const std::vector<NodeAddress>& places) {
    std::size_t compared = 0;
    for (const std::string& text : texts)
        for (const NodeAddress& within : places)
            for (Form form : {Form::BYTES, Form::UTF8, Form::JSON, Form::BINKD}) {
                if (within.zone != 0 && form != Form::BYTES) continue;
                const std::string plain = find_output(false, text, within, form);
                const std::string streamed = find_output(true, text, within, form);
                EXPECT_EQ(streamed, plain)
                    << "text \"" << text << "\" within " << format_address(within, STYLE_AUTO)
                    << " form " << int(form);
                compared += plain.size();
            }
    return compared;
}

std::string compile(const TempDir& dir, const std::vector<std::string>& names,
                    const char* options = "") {
    std::string command = std::string(QV_BINARY_DIR) + "/qvindex -q " + options;
    for (const std::string& name : names) command += " " + dir.file(name);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    open_index_in(dir.path());
    return dir.file(INDEX_FILE_NAME);
}

class FindEntries : public ::testing::Test {
  protected:
    void TearDown() override { close_index(); }
};

TEST_F(FindEntries, DemoLists) {
    TempDir dir;
    const std::vector<std::string> names = {"NODELIST.001", "NODELIST.R40", "POINTS.BOS",
                                            "POINTS.P24"};
    for (const std::string& name : names)
        std::filesystem::create_symlink(std::filesystem::path(QV_SOURCE_DIR) / "demo" / name,
                                        dir.file(name));
    const std::string index = compile(dir, names, "-z 4");
    const std::size_t compared =
        expect_same_finds({"", "online", "ZQXJ", "quiet cobalt", "ibn", "a", ",CM,", "9600\r"},
                          places_of(all_records(index)));
    EXPECT_GT(compared, 100000u);
}

TEST_F(FindEntries, GeneratedList) {
    TempDir dir;
    const std::string command = "python3 " + std::string(QV_SOURCE_DIR) +
                                "/tools/gen-nodelist --entries 15000 --points 3000 --seed 3 -o " +
                                dir.path() + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string index = compile(dir, {"NODELIST.001", "POINTS.001"});
    const std::vector<IndexRecord> records = all_records(index);
    ASSERT_GT(records.size(), FIND_INDEX_BLOCK_RECORDS) << "the walk must go on past a block";
    const std::size_t compared =
        expect_same_finds({"", "online", "ZQXJ NOWHERE", "kettle bbs", "33600", "a", ",cm", "tor"},
                          places_of(records));
    EXPECT_GT(compared, 2000000u);
}

// A list whose nets stand in descending order, with a pointlist whose bosses
// stand in descending order too: the index walks each file backwards from net
// to net. Its lines end in CR LF or LF; some are longer than the bytes a block
// keeps of a line, one is longer than a block; the file ends in Ctrl-Z.
TEST_F(FindEntries, RecordsAgainstTheFileOrder) {
    TempDir dir;
    std::string list = ";A Nets in descending order\r\nZone,7,Seven,Here,Zed_Seven,-Unpublished-,"
                       "300,CM\r\n";
    std::string points = ";A Bosses in descending order\n";
    for (int net = 900; net >= 100; net -= 100) {
        list += "Host," + std::to_string(net) + ",Net_" + std::to_string(net) +
                ",There,Host_Sysop,1-555,9600,CM,IBN:host" + std::to_string(net) + ".example\r\n";
        for (int node = 1; node <= 40; ++node) {
            std::string line = "," + std::to_string(node) + ",Node_" + std::to_string(node) +
                               (node % 3 ? ",Town" : ",Match_Town") + ",Sysop_" +
                               std::to_string(net) + ",1-555," + (node % 2 ? "9600" : "33600");
            if (node == 7) line += "," + std::string(5000, 'U') + ",MATCH_FAR";
            if (node == 8 && net == 500) line += "," + std::string(300000, 'V') + ",MATCH_END";
            list += line + (node % 5 ? "\r\n" : "\n");
        }
        points += "Boss,7:" + std::to_string(net) + "/3\n";
        for (int point = 1; point <= 5; ++point)
            points += "," + std::to_string(point) + ",Point_" + std::to_string(point) +
                      (point == 2 ? ",Match_Point" : ",Place") + ",Pointer,1-555,300,CM\r\n";
    }
    list += "\x1a";
    write_file(dir.file("NODELIST.007"), list);
    write_file(dir.file("POINTS.007"), points);
    const std::string index = compile(dir, {"NODELIST.007", "POINTS.007"});
    const std::vector<IndexRecord> records = all_records(index);
    auto offset_of = [&](std::uint16_t net) {
        for (const IndexRecord& r : records)
            if (r.address.net == net) return r.line_offset;
        return 0u;
    };
    ASSERT_GT(offset_of(100), offset_of(900)) << "the nets must stand against the index's order";
    const std::size_t compared =
        expect_same_finds({"", "match", "match_far", "match_end", "33600", "uuuuuuuu", "vv,match",
                           "sysop_500", "u,m"},
                          {{}, {7, 0, 0, 0}, {7, 500, 0, 0}, {7, 100, 0, 0}, {7, 900, 0, 0}});
    EXPECT_GT(compared, 1000000u);
}

// Nets in descending order, many of them: the entries return to an earlier
// line at every net, often enough that the file is searched whole from some
// net on, which must give what the plain walk gives.
TEST_F(FindEntries, EntriesThatReturnOftenAgainstTheFileOrder) {
    TempDir dir;
    std::string list = ";A Many nets in descending order\r\nZone,7,Seven,Here,Zed_Seven,"
                       "-Unpublished-,300,CM\r\n";
    for (int net = 400; net >= 100; net -= 2) {
        list += "Host," + std::to_string(net) + ",Net_" + std::to_string(net) +
                ",There,Host_Sysop,1-555,9600,CM\r\n";
        for (int node = 1; node <= 3; ++node)
            list += "," + std::to_string(node) + ",Node_" + std::to_string(node) +
                    (net % 3 ? ",Town" : ",Match_Town") + ",Sysop_" + std::to_string(net) +
                    ",1-555,9600\r\n";
    }
    write_file(dir.file("NODELIST.007"), list);
    const std::string index = compile(dir, {"NODELIST.007"});
    const std::size_t compared = expect_same_finds({"", "match", "sysop_250", "ZQXJ", "net_1"},
                                                   {{}, {7, 0, 0, 0}, {7, 250, 0, 0}});
    EXPECT_GT(compared, 1000u);
}

// Records of two files at offsets anywhere (line starts, the middle of lines,
// line ends, past the end) in a random order, the same offset now and then
// twice in a row.
TEST_F(FindEntries, RecordsPointingAnywhere) {
    TempDir dir;
    std::mt19937 random(7);
    std::vector<std::string> texts(2);
    for (std::string& text : texts) {
        for (int i = 0; i < 6000; ++i) {
            text += "," + std::to_string(i) + (random() % 4 ? ",Name" : ",Found_Name") +
                    ",Place,Sysop," + std::string(random() % 200, 'x') +
                    (random() % 3 ? ",Tail" : ",FOUND");
            text += random() % 2 ? "\r\n" : "\n";
        }
        text += '\x1a';
    }
    write_file(dir.file("ONE"), texts[0]);
    write_file(dir.file("TWO"), texts[1]);
    std::vector<IndexRecord> records;
    for (int i = 0; i < 20000; ++i) {
        const int file = 1 + int(random() % 2);
        const std::string& text = texts[std::size_t(file - 1)];
        std::uint32_t offset = std::uint32_t(random() % (text.size() + 100));
        if (i % 3 == 0 && !records.empty()) // on from the record before, as a list walks
            offset = std::uint32_t(records.back().line_offset + random() % 300);
        if (i % 17 == 0 && !records.empty()) offset = records.back().line_offset;
        records.push_back(record({1, 1, std::uint16_t(i % 60000), 0}, offset, file));
    }
    write_file(dir.file(INDEX_FILE_NAME), index_bytes({{"ONE", stamp_of_file(dir.file("ONE"))},
                                                       {"TWO", stamp_of_file(dir.file("TWO"))}},
                                                      records));
    open_index_in(dir.path());
    // Not the empty text: it is in every line, and a record past the end of
    // its file has none, which stops the program.
    const std::size_t compared =
        expect_same_finds({"found", "FOUND_NAME", "x,found", "xxxxxxxx", "e,s", "NOWHERE"}, {{}});
    EXPECT_GT(compared, 1000000u);
}

// The lines as the former printf-based printer wrote them: format_address,
// a TAB, the line (its bytes from 80h on in UTF-8 for the UTF-8 form).
TEST(EntryPrinter, WritesTheLinesOfFormatAddress) {
    const std::vector<NodeAddress> addresses = {{1, 1, 0, 0},         {1, 1, 1, 0},
                                                {1, 1, 1, 9},         {1, 2, 1, 0},
                                                {2, 2, 1, 0},         {2, 5020, 100, 7},
                                                {2, 5020, 101, 0},    {65535, 65535, 65535, 65535},
                                                {65535, 65535, 0, 1}, {10, 100, 1000, 10000}};
    const std::string lines[] = {",1,Plain,Town,Sysop,1-555,300,CM", "",
                                 ",2,D\x81sseldorf,\xe1\x9a,Sysop,-Unpublished-,9600,IBN"};
    for (const bool utf8 : {false, true}) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EntryPrinter printer(false, utf8, nullptr, out, err);
        std::string expected;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            IndexRecord r = record(addresses[i]);
            const std::string& line = lines[i % 3];
            printer.print(r, line);
            expected += std::string(format_address(addresses[i], STYLE_AUTO)) + "\t";
            for (const char c : line)
                expected += utf8 && static_cast<unsigned char>(c) >= 0x80
                                ? cp437_to_utf8(std::string_view(&c, 1))
                                : std::string(1, c);
            expected += "\n";
        }
        EXPECT_EQ(printer.finish(), LOOKUP_FOUND);
        EXPECT_EQ(read_back(out), expected) << "utf8 " << utf8;
        std::fclose(err);
    }
}

class FindEntriesInRealLists : public ::testing::TestWithParam<const char*> {
  protected:
    void TearDown() override { close_index(); }
};

TEST_P(FindEntriesInRealLists, SameAsThePlainWalk) {
    const char* source_dir = std::getenv("QV_SOURCE_DIR");
    const std::filesystem::path lists =
        (std::filesystem::path(source_dir ? source_dir : QV_SOURCE_DIR) / ".." / "shared" / "data" /
         "nodelists")
            .lexically_normal();
    if (!std::filesystem::is_directory(lists))
        GTEST_SKIP() << "the real nodelists are not in " << lists.string();
    if (!std::filesystem::exists(lists / GetParam()))
        GTEST_SKIP() << "the real nodelist " << GetParam() << " is not in " << lists.string();
    TempDir dir;
    std::filesystem::create_symlink(std::filesystem::absolute(lists / GetParam()),
                                    dir.file(GetParam()));
    const std::string index = compile(dir, {GetParam()});
    const std::size_t compared = expect_same_finds(
        {"", "ibn", "binkp", ",cm", "zqxj", "\xc3\xbc", "\x81"}, places_of(all_records(index)));
    EXPECT_GT(compared, 100000u);
}

INSTANTIATE_TEST_SUITE_P(Lists, FindEntriesInRealLists,
                         ::testing::Values("nodelist.362", "nodelist.122", "z2daily.067"));

} // namespace
