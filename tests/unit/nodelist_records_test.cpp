// SPDX-License-Identifier: MIT
#include "nodelist/nodelist_records.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <utime.h>
#include <vector>

#include "nodelist/memory_reserve.h"
#include "nodelist/reading_hooks.h"
#include "nodelist/select_filter.h"
#include "nodelist_index_builder.h"

using namespace testing_support;

namespace {

const char* const HUB_LINE = "Hub,100,Moscow_Hub,Moscow,John_Smith,7-095-555-0100,33600,CM,XA\r\n";

ListElement element_with(NodeAddress address, const char* line, std::uint8_t flags = 1) {
    ListElement element;
    element.address = address;
    element.flags = flags;
    build_summary(element, line);
    return element;
}

TEST(NodelistFields, SplitsAndCutsTheFields) {
    struct Case {
        const char* line;
        const char *keyword, *name, *location, *sysop;
    };
    const Case cases[] = {
        {HUB_LINE, "Hub", "Moscow Hub", "Moscow", "John Smith"},
        {",17,Quiet_Place,Far_Away,Ann_Other,-Unpublished-,300\n", "", "Quiet Place", "Far Away",
         "Ann Other"},
        {"Zone,2\n", "Zone", "", "", ""},
        {"Hold,5,A,B,C\n", "Hold", "A", "B", "C"},
        {"; comment,with,commas,all,over\n", "", "", "", ""},
        {"Extralong1,1,N,L,S", "Extralong", "N", "L", "S"},
        {",1,12345678901234567890123456789012345678901234567890,L,S\n", "",
         "1234567890123456789012345678901234567890123", "L", "S"},
    };
    for (const Case& c : cases) {
        NodelistFields f = split_nodelist_line(c.line);
        EXPECT_STREQ(f.keyword, c.keyword) << c.line;
        EXPECT_STREQ(f.name, c.name) << c.line;
        EXPECT_STREQ(f.location, c.location) << c.line;
        EXPECT_STREQ(f.sysop, c.sysop) << c.line;
    }
}

TEST(Summary, KeywordNameAndSysop) {
    ListElement hub = element_with({2, 5020, 100, 0}, HUB_LINE);
    EXPECT_STREQ(hub.summary.get(), "Hub,Moscow Hub,John Smith");
    ListSection view{LEVEL_NODES, 0, 1};
    element_array.resize(std::max<std::size_t>(element_array.size(), 1));
    element_array[0].summary = std::move(hub.summary);
    free_summaries(view);
    EXPECT_EQ(element_array[0].summary, nullptr);
}

TEST(ListLine, Columns) {
    struct Case {
        ListLevel level;
        NodeAddress address;
        const char* line;
        std::uint8_t flags;
        std::string text;
    };
    const std::string hub_text = std::string("Hub") + std::string(5, ' ') + "2:5020/100" +
                                 std::string(8, ' ') + "Moscow Hub" + std::string(20, ' ') +
                                 "John Smith";
    const Case cases[] = {
        {LEVEL_NODES, {2, 5020, 100, 0}, HUB_LINE, 0, hub_text},
        {LEVEL_NODES,
         {2, 5020, 7, 0},
         ",7,Plain,Here,Joe_User,1,2\r\n",
         0,
         std::string(8, ' ') + "2:5020/7" + std::string(10, ' ') + "Plain" + std::string(25, ' ') +
             "Joe User"},
        // "[+]" overwrites the end of a long address.
        {LEVEL_POINTS,
         {65535, 65535, 65535, 65535},
         ",65535,N,L,S\r\n",
         ELEMENT_HAS_CHILDREN,
         std::string(8, ' ') + "65535:65535/6[+]5.65535N" + std::string(24, ' ') + "S"},
        {LEVEL_NETS,
         {2, 5020, 0, 0},
         "Host,5020,Moscow_Net,Moscow,Net_Host,1,2\r\n",
         ELEMENT_HAS_CHILDREN,
         "Host    2:5020       [+]  Moscow Net" + std::string(20, ' ') + "Net Host"},
        // An unknown net: its first node stands for it.
        {LEVEL_NETS,
         {2, 5020, 1, 0},
         ",1,Node_One,Moscow,Someone,1,2\r\n",
         ELEMENT_HAS_CHILDREN,
         "Unknown 2:5020       [+]  "},
        {LEVEL_ZONES,
         {3, 30, 0, 0},
         "Region,30,R,L,S,1,2\r\n",
         0,
         "Unknown 3:3" + std::string(15, ' ')},
        // A long name moves the sysop right, with no space before it.
        {LEVEL_FOUND,
         {1, 2, 3, 4},
         ",4,A_Name_Of_Exactly_Thirty_Chars,L,Sysop,1\r\n",
         0,
         std::string(8, ' ') + "1:2/3.4" + std::string(11, ' ') +
             "A Name Of Exactly Thirty CharsSysop"},
    };
    for (const Case& c : cases) {
        ListElement element = element_with(c.address, c.line, c.flags);
        EXPECT_EQ(std::string(list_line({c.level, 0, 1}, element)), c.text) << c.line;
    }
    ListElement empty;
    empty.address = {1, 1, 0, 0};
    EXPECT_EQ(std::string(list_line({LEVEL_ZONES, 0, 1}, empty)),
              std::string(8, ' ') + "1:1" + std::string(45, ' '));
}

TEST(ActiveNow, ContinuousMailAndTFlags) {
    struct Case {
        const char* line;
        int utc;
        int from, to; // minutes of the day, inclusive
        bool active;
    };
    const char* tax = ",1,N,L,S,1-2-3,9600,XA,TAX\r\n";
    const char* txa = ",1,N,L,S,1-2-3,9600,TXA,V34\r\n";
    const char* cm = ",1,N,L,S,1-2-3,9600,CM,TAX\r\n";
    const Case cases[] = {
        {tax, 0, 0, 23 * 60, true},
        {tax, 0, 23 * 60 + 1, 1439, false},
        {txa, 0, 23 * 60, 1439, true},
        {txa, 0, 0, 0, true},
        {txa, 0, 1, 23 * 60 - 1, false},
        {tax, -5, 18 * 60 + 1, 18 * 60 + 59, false},
        {tax, -5, 19 * 60, 1439, true},
        {tax, -5, 0, 18 * 60, true},
        {cm, 0, 0, 1439, true},
        {",1,N,L,S,1-2-3,9600,Tab\r\n", 0, 0, 29, false},
        {",1,N,L,S,1-2-3,9600,Tab\r\n", 0, 30, 60, true},
        {",1,N,L,S,1-2-3,9600,TAA\r\n", 0, 0, 1439, false},
        {",1,N,L,S\r\n", 0, 0, 1439, false},
        {"Pvt,1,N_CM,L,S,-Unpublished-\r\n", 0, 0, 1439, false}, // ",CM" before the flags
        {",1,N,L,S,1,2,T", 0, 0, 1439, false},
        {",1,N,L,S,1,2,TA", 0, 0, 1439, false},
        // Whole flags only: TRACE, TEL and TZZ are no windows, CMX is no CM;
        // ICM is continuous mail over the internet.
        {",1,N,L,S,1,2,XX,TRACE\r\n", 0, 0, 1439, false},
        {",1,N,L,S,1,2,XA,TEL\r\n", 0, 0, 1439, false},
        {",1,N,L,S,1,2,XA,TZZ\r\n", 0, 0, 1439, false},
        {",1,N,L,S,1,2,CMX,XA\r\n", 0, 0, 1439, false},
        {",1,N,L,S,1,2,ICM,XX,INA:bbs.example,IBN,TRACE\r\n", 0, 0, 1439, true},
        {",1,N,L,S,1,2,XA,Txa\r\n", 0, 23 * 60 + 30, 1439, true},
        {",1,N,L,S,1,2,XA,Txa\r\n", 0, 0, 30, true},
        {",1,N,L,S,1,2,XA,Txa\r\n", 0, 31, 23 * 60 + 29, false},
        {",1,N,L,S,1,2,TXA,XA\n", 0, 1, 23 * 60 - 1, false},
        {",1,N,L,S,1,2,TXA,XA\n", 0, 23 * 60, 1439, true},
        {",1,N,L,S,1,2,Tab\n", 0, 30, 90, true},
        {",1,N,L,S,1,2,Tab\n", 0, 91, 1439, false},
    };
    for (const Case& c : cases)
        for (int minute = c.from; minute <= c.to; ++minute)
            ASSERT_EQ(is_active_at(c.line, minute, c.utc), c.active)
                << c.line << " utc " << c.utc << " minute " << minute;
}

class Filter : public ::testing::Test {
  protected:
    void TearDown() override { settings.select_filter.first_group.reset(); }
    // Each group is a list of terms; "!" before a term negates it.
    void set(std::initializer_list<std::initializer_list<const char*>> groups) {
        std::unique_ptr<SelectGroup>* group_slot = &settings.select_filter.first_group;
        for (auto terms : groups) {
            *group_slot = std::make_unique<SelectGroup>();
            std::unique_ptr<SelectTerm>* term_slot = &(*group_slot)->first_term;
            for (const char* text : terms) {
                *term_slot = std::make_unique<SelectTerm>();
                (*term_slot)->negated = text[0] == '!';
                (*term_slot)->text = text + ((*term_slot)->negated ? 1 : 0);
                term_slot = &(*term_slot)->next;
            }
            group_slot = &(*group_slot)->next;
        }
    }
};

TEST_F(Filter, GroupsOfTerms) {
    EXPECT_FALSE(select_filter_matches("anything"));
    set({{"Moscow"}, {"Hub", "!CM"}});
    struct Case {
        const char* line;
        bool marked;
    };
    const Case cases[] = {
        {",1,Moscow_BBS,x,y,z,1,CM", true}, {"Hub,1,a,b,c,d,1,XA", true},
        {"Hub,1,a,b,c,d,1,CM", false},      {",1,a,b,c,d,1,XA", false},
        {",1,moscow,b,c,d,1", false}, // byte for byte
    };
    for (const Case& c : cases) EXPECT_EQ(select_filter_matches(c.line), c.marked) << c.line;
    set({{}});
    EXPECT_TRUE(select_filter_matches("a group with no terms takes every line"));
}

TEST(EntryStatus, LocationAndTheRestOfTheLine) {
    struct Case {
        const char* line;
        int cols;
        std::string text;
    };
    const std::string long_flags(100, 'F');
    const std::string long_line = ",1,N,Loc,S," + long_flags;
    const Case cases[] = {
        {"Hub,100,Moscow_Hub,Moscow,John_Smith,7-095-555-0100,33600,CM,XA\n", 80,
         "Moscow,7-095-555-0100,33600,CM,XA"},
        {",1,N,Far_Away,S", 80, "Far Away"},
        {",1,N,Loc", 80, "Loc"},
        {",1", 80, ""},
        {long_line.c_str(), 132, ("Loc," + long_flags).substr(0, 69)},
        {long_line.c_str(), 80, ("Loc," + long_flags).substr(0, 67)},
        {long_line.c_str(), 10, ""},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        clean_entry_line(line.data());
        char text[ENTRY_STATUS_MAX + 1];
        entry_status_text(line.c_str(), c.cols, text);
        EXPECT_EQ(std::string(text), c.text) << c.line << " at " << c.cols;
    }
}

// ---------------------------------------------------------------- files

class NodelistFiles : public ::testing::Test {
  protected:
    void TearDown() override {
        close_index();
        minute_of_day = local_minute_of_day;
    }

    // NODELIST.001 with the given text, and an index of the records over it.
    void make(const std::string& text, const std::vector<IndexRecord>& records) {
        write_file(dir.file("NODELIST.001"), text);
        write_file(
            dir.file(INDEX_FILE_NAME),
            index_bytes({{"NODELIST.001", stamp_of_file(dir.file("NODELIST.001"))}}, records));
        open_index_in(dir.path());
    }

    TempDir dir;
};

TEST_F(NodelistFiles, ReadsTheWholeLineAtItsOffset) {
    // Lines longer than the 149 bytes of a DOS buffer are read whole: the
    // lists, the status line, the panel and the filters see the same line as
    // the global find.
    const std::string long_line = ",9," + std::string(1200, 'x') + ",TRACE";
    const std::string text =
        "Zone,2,Z,L,S\r\n,1,One,L,S\n" + long_line + "\r\n,3,Cut\x1a,4\r\n,5,Last,L,S";
    make(text, {});
    FileHandle file = open_nodelist_file(1);
    const std::uint32_t third = 25, fourth = third + std::uint32_t(long_line.size()) + 2;
    struct Case {
        std::uint32_t offset;
        std::string line;
    };
    const Case cases[] = {
        {0, "Zone,2,Z,L,S"},
        {14, ",1,One,L,S"},
        {third, long_line},
        {fourth, ",3,Cut"}, // Ctrl-Z ends a line as it ends a file
        {static_cast<std::uint32_t>(text.size() - 11), ",5,Last,L,S"},
        {static_cast<std::uint32_t>(text.size() - 2), ",S"},
        {static_cast<std::uint32_t>(text.size() + 50), ""},
    };
    std::string line = "older text that may not show through";
    for (const Case& c : cases) {
        read_nodelist_line(file, record({1, 1, 1, 0}, c.offset), line);
        EXPECT_EQ(line, c.line) << "offset " << c.offset;
    }
}

// Line ends are looked for a block of 256 bytes at a time: lines that end
// just before, at and after the edges of the blocks, with each kind of end,
// read alone and in a list load.
TEST_F(NodelistFiles, LineEndsAtTheEdgesOfTheSearchBlocks) {
    std::string text;
    std::vector<std::uint32_t> offsets;
    std::vector<std::string> lines;
    const std::string start = ",1,Name,Loc,Sysop,";
    // Whole lengths of the lines, of at least start, a filler byte and "END".
    for (std::size_t length : {22, 255, 256, 257, 511, 512, 513, 700})
        for (const char* end : {"\r\n", "\n", "\r", "\x1a"}) {
            std::string line = start + std::string(length - start.size() - 3, 'n') + "END";
            offsets.push_back(std::uint32_t(text.size()));
            lines.push_back(line);
            text += line + end;
        }
    make(text, {});
    FileHandle file = open_nodelist_file(1);
    const int count = int(lines.size());
    grow_elements(count);
    for (int i = 0; i < count; ++i) {
        const IndexRecord r = record({2, 5020, std::uint16_t(i + 1), 0}, offsets[std::size_t(i)]);
        std::string line;
        read_nodelist_line(file, r, line);
        EXPECT_EQ(line, lines[std::size_t(i)]) << "line " << i;
        static_cast<IndexRecord&>(element_array[std::size_t(i)]) = r;
        element_array[std::size_t(i)].summary.reset();
    }
    ListSection nodes;
    nodes.level = LEVEL_NODES;
    nodes.element_count = count;
    auto group = std::make_unique<SelectGroup>();
    group->first_term = std::make_unique<SelectTerm>();
    group->first_term->text = "nEND";
    settings.select_filter.first_group = std::move(group);
    load_list_lines(nodes, LOAD_SUMMARIES);
    settings.select_filter.first_group.reset();
    for (int i = 0; i < count; ++i) {
        EXPECT_STREQ(element_array[std::size_t(i)].summary.get(), ",Name,Sysop") << "line " << i;
        EXPECT_TRUE(element_array[std::size_t(i)].flags & ELEMENT_MARKED) << "line " << i;
    }
}

TEST_F(NodelistFiles, FailuresStopTheProgram) {
    make(",1,a,b,c\r\n", {});
    // A record naming no file of the table: the index is damaged.
    EXPECT_EXIT(
        open_nodelist_file(0), ::testing::ExitedWithCode(1),
        "qvnode: Index damaged - recompile: .*VIZIR.IDX: a record names file 0 of a table of 1");
    EXPECT_EXIT(open_nodelist_file(2), ::testing::ExitedWithCode(1),
                "a record names file 2 of a table of 1");

    // A touched nodelist: its stamp no longer matches the index.
    struct utimbuf later = {1700000000, 1700000000};
    ASSERT_EQ(::utime(dir.file("NODELIST.001").c_str(), &later), 0);
    EXPECT_EXIT(open_nodelist_file(1), ::testing::ExitedWithCode(4),
                "qvnode: File .*NODELIST.001: time mismatch - recompile");

    std::filesystem::remove(dir.file("NODELIST.001"));
    EXPECT_EXIT(open_nodelist_file(1), ::testing::ExitedWithCode(2),
                "qvnode: Cannot open nodelist: .*NODELIST.001");
}

TEST_F(NodelistFiles, FileNameWithOtherCaseIsFound) {
    write_file(dir.file("nodelist.001"), ",1,a,b,c\r\n");
    write_file(dir.file(INDEX_FILE_NAME),
               index_bytes({{"NODELIST.001", stamp_of_file(dir.file("nodelist.001"))}}, {}));
    open_index_in(dir.path());
    EXPECT_TRUE(open_nodelist_file(1).is_open());
}

TEST_F(NodelistFiles, LoadsSummariesAndMarks) {
    const std::string text = "Zone,2,Zone_Two,L,Zed,1,300,CM\r\n"
                             "Host,5020,Net,L,Host_Sysop,1,300,TAB\r\n"
                             ",1,Moscow_BBS,L,One,1,300\r\n";
    make(text, {record({2, 2, 0, 0}, 0), record({2, 5020, 0, 0}, 32), record({2, 5020, 1, 0}, 70)});
    auto group = std::make_unique<SelectGroup>();
    group->first_term = std::make_unique<SelectTerm>();
    group->first_term->text = "Moscow";
    settings.select_filter.first_group = std::move(group);

    ListSection zones, nets, nodes;
    scan_zones(zones);
    scan_nets(nets, zones.section_start, element_array[0], NEW_LIST);
    ASSERT_EQ(nets.element_count, 2);
    scan_nodes(nodes, nets.section_start, element_array[1], NEW_LIST);
    ASSERT_EQ(nodes.element_count, 2);
    load_list_lines(nodes, LOAD_SUMMARIES);
    EXPECT_STREQ(element_array[0].summary.get(), "Host,Net,Host Sysop");
    EXPECT_STREQ(element_array[1].summary.get(), ",Moscow BBS,One");
    EXPECT_FALSE(element_array[0].flags & ELEMENT_MARKED);
    EXPECT_TRUE(element_array[1].flags & ELEMENT_MARKED);
    settings.select_filter.first_group.reset();

    // Select active at 00:30: the T-flag window A-B holds it, the node has no flags.
    minute_of_day = [] { return 30; };
    load_list_lines(nodes, MARK_ACTIVE);
    EXPECT_TRUE(element_array[0].flags & ELEMENT_MARKED);
    EXPECT_FALSE(element_array[1].flags & ELEMENT_MARKED);
    minute_of_day = [] { return 90; };
    load_list_lines(nodes, MARK_ACTIVE);
    EXPECT_FALSE(element_array[0].flags & ELEMENT_MARKED);
}

// The SELECT filter and Select active read the whole line: a flag far past
// the 149 bytes of a DOS buffer still counts.
TEST_F(NodelistFiles, MarksSeeTheWholeLine) {
    std::string flags;
    for (int i = 0; i < 60; ++i) flags += ",U" + std::to_string(i);
    const std::string first = ",1,Far,L,One,1,300" + flags + ",TRACE\r\n";
    const std::string second = ",2,Near,L,Two,1,300,TRACE" + flags + ",CM\n";
    ASSERT_GT(first.size(), 200u);
    make(first + second,
         {record({2, 5020, 1, 0}, 0), record({2, 5020, 2, 0}, std::uint32_t(first.size()))});
    grow_elements(2);
    for (std::size_t i = 0; i < 2; ++i) {
        static_cast<IndexRecord&>(element_array[i]) =
            record({2, 5020, std::uint16_t(i + 1), 0}, i ? std::uint32_t(first.size()) : 0);
        element_array[i].summary.reset();
    }
    ListSection nodes;
    nodes.level = LEVEL_NODES;
    nodes.element_count = 2;

    auto group = std::make_unique<SelectGroup>();
    group->first_term = std::make_unique<SelectTerm>();
    group->first_term->text = "TRACE";
    settings.select_filter.first_group = std::move(group);
    load_list_lines(nodes, LOAD_SUMMARIES);
    settings.select_filter.first_group.reset();
    EXPECT_TRUE(element_array[0].flags & ELEMENT_MARKED);
    EXPECT_TRUE(element_array[1].flags & ELEMENT_MARKED);

    minute_of_day = [] { return 600; };
    load_list_lines(nodes, MARK_ACTIVE);
    EXPECT_FALSE(element_array[0].flags & ELEMENT_MARKED);
    EXPECT_TRUE(element_array[1].flags & ELEMENT_MARKED) << "its CM flag ends the line";
}

// A list's lines are read ahead in 64 KiB blocks: every summary is the one
// of the line read on its own, for lines across the block edges, lines out
// of file order, a last line without its end and an offset past the end.
TEST_F(NodelistFiles, LoadedLinesAreTheLinesAtTheirOffsets) {
    std::mt19937 random(11);
    std::string text;
    std::vector<std::uint32_t> offsets;
    for (int i = 0; i < 2400; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(text.size()));
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
        // a literal + std::string.
        text.append(",").append(std::to_string(i)).append(",Name_").append(std::to_string(i));
        text.append(",L,").append(std::size_t(random() % 220), 's');
        text.append(random() % 3 ? "\r\n" : "\n");
    }
    offsets.push_back(static_cast<std::uint32_t>(text.size()));
    text += ",9999,Last,L,Sysop";
    ASSERT_GT(text.size(), 3u * 65536);
    std::vector<std::uint32_t> order(offsets.begin(), offsets.begin() + 1500);
    for (int i = 1499; i > 1000; i -= 37) order.push_back(offsets[static_cast<std::size_t>(i)]);
    order.insert(order.end(), offsets.begin() + 1500, offsets.end());
    for (std::uint32_t extra : {static_cast<std::uint32_t>(text.size() - 3),
                                static_cast<std::uint32_t>(text.size() + 10)})
        order.push_back(extra);
    ASSERT_LE(order.size(), static_cast<std::size_t>(MAX_LIST_ELEMENTS));
    make(text, {});

    const int count = static_cast<int>(order.size());
    grow_elements(count);
    for (int i = 0; i < count; ++i) {
        static_cast<IndexRecord&>(element_array[static_cast<std::size_t>(i)]) =
            record({2, 5020, static_cast<std::uint16_t>(i), 0}, order[static_cast<std::size_t>(i)]);
        element_array[static_cast<std::size_t>(i)].summary.reset();
    }
    ListSection nodes;
    nodes.level = LEVEL_NODES;
    nodes.element_count = count;
    load_list_lines(nodes, LOAD_SUMMARIES);

    FileHandle file = open_nodelist_file(1);
    for (int i = 0; i < count; ++i) {
        const ListElement& loaded = element_array[static_cast<std::size_t>(i)];
        ListElement alone;
        static_cast<IndexRecord&>(alone) = loaded;
        std::string line;
        read_nodelist_line(file, alone, line);
        build_summary(alone, line.c_str());
        ASSERT_NE(loaded.summary.get(), nullptr);
        ASSERT_STREQ(loaded.summary.get(), alone.summary.get()) << "offset " << loaded.line_offset;
    }
}

// What the readers told the screen through reading_hooks ("" for a clear),
// and whether an Esc waits for them.
std::vector<std::string> status_texts;
bool esc_waiting = false;
int esc_looks = 0;

TEST_F(NodelistFiles, StatusTextsAndEscWhileReading) {
    make(",1,a,b,c\r\n", {record({1, 1, 0, 0}), record({1, 1, 1, 0})});
    reading_hooks = {[](const char* text) { status_texts.push_back(text); },
                     [] { status_texts.push_back(""); },
                     [] { return std::exchange(esc_waiting, false); }};
    status_texts.clear();
    ListSection zones, nets, nodes;
    scan_zones(zones);
    scan_nets(nets, zones.section_start, element_array[0], NEW_LIST);
    scan_nodes(nodes, nets.section_start, element_array[0], NEW_LIST);
    using Texts = std::vector<std::string>;
    EXPECT_EQ(status_texts, Texts(3, "Reading index..."));
    status_texts.clear();
    load_list_lines(nodes, LOAD_SUMMARIES);
    EXPECT_EQ(status_texts, (Texts{"Reading nodelist...", ""}));
    free_summaries(nodes);

    esc_waiting = true;
    EXPECT_EXIT(load_list_lines(nodes, LOAD_SUMMARIES), ::testing::ExitedWithCode(0), "");
    // An Esc that comes after the first look, however fast the reading.
    esc_looks = 0;
    reading_hooks.esc_pressed = [] { return ++esc_looks > 1; };
    EXPECT_EXIT(load_list_lines(nodes, LOAD_SUMMARIES), ::testing::ExitedWithCode(0), "");

    // Without hooks nothing is shown and nothing stops the reading.
    reading_hooks = {};
    status_texts.clear();
    load_list_lines(nodes, LOAD_SUMMARIES);
    EXPECT_TRUE(status_texts.empty());
    EXPECT_STREQ(element_array[0].summary.get(), ",a,c");
    free_summaries(nodes);
}

// A short list and a long one stop at an element that names no file of the
// table, wherever it stands.
TEST_F(NodelistFiles, ElementOfNoFileStopsTheLoad) {
    for (int count : {2, 1500}) {
        SCOPED_TRACE(count);
        std::vector<IndexRecord> records = {record({1, 1, 0, 0}, 0, 1)};
        for (int i = 1; i < count; ++i)
            records.push_back(
                record({1, 1, static_cast<std::uint16_t>(i), 0}, 0, i + 1 < count ? 1 : 9));
        make(",1,a,b,c\r\n", records);
        ListSection zones, nets, nodes;
        scan_zones(zones);
        scan_nets(nets, zones.section_start, element_array[0], NEW_LIST);
        scan_nodes(nodes, nets.section_start, element_array[0], NEW_LIST);
        ASSERT_EQ(nodes.element_count, count);
        EXPECT_EXIT(load_list_lines(nodes, LOAD_SUMMARIES), ::testing::ExitedWithCode(1),
                    "Index damaged - recompile: .*: a record names file 9 of a table of 1");
        close_index();
    }
}

TEST(Summary, KeepsAMemoryReserve) {
    EXPECT_EXIT(
        {
            free_memory_probe = [] { return MEMORY_RESERVE; };
            element_with({1, 1, 0, 0}, HUB_LINE);
        },
        ::testing::ExitedWithCode(3), "Not enough memory");
}

} // namespace
