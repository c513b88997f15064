#include "compiler/qvindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler/index_writer.h"
#include "nodelist/index_format.h"
#include "nodelist_index_builder.h"

using namespace testing_support;

namespace {

// Runs the compiler on a command line; its messages are kept in messages.
struct RunResult {
    int status = -1;
    std::string messages;
};

RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "qvindex");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = open_memstream(&text, &size);
    std::FILE* out = err;
    RunResult result;
    CompilerOptions options;
    result.status =
        parse_compiler_arguments(static_cast<int>(args.size()), argv.data(), options, out, err);
    if (result.status < 0) result.status = run_compiler(options, err);
    std::fclose(err);
    result.messages.assign(text, size);
    std::free(text);
    return result;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

TEST(WriteIndex, LayoutOfHeaderTableAndRecords) {
    std::vector<IndexSource> files = {{"NODELIST.362", {0x5A21, 0x219B}}, {"P", {1, 2}}};
    CompiledEntry entry{};
    entry.key = pack_address(2, 5020, 143, 7);
    entry.line_offset = 0x01020304;
    entry.region_or_hub = 0xBEEF;
    entry.file_number = 2;
    TempDir dir;
    std::string error;
    ASSERT_TRUE(write_index_file(dir.path(), files, {&entry, 1}, error)) << error;
    std::vector<std::uint8_t> bytes = read_bytes(dir.file(INDEX_FILE_NAME));
    const std::vector<std::uint8_t> expected = {
        'Q', 'V', 'I', 'X', 2,
        // NODELIST.362, time 0x5A21, date 0x219B
        12, 'N', 'O', 'D', 'E', 'L', 'I', 'S', 'T', '.', '3', '6', '2', 0x21, 0x5A, 0x9B, 0x21,
        // P
        1, 'P', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0,
        // 2:5020/143.7, hub 0xBEEF, file 2, offset 0x01020304
        2, 0, 0x9C, 0x13, 143, 0, 7, 0, 0xEF, 0xBE, 2, 4, 3, 2, 1};
    EXPECT_EQ(bytes, expected);
}

TEST(SortEntries, StableByAddressWithoutRepeatedBosses) {
    auto entry = [](std::uint64_t key, std::uint32_t offset, bool boss = false) {
        CompiledEntry e{};
        e.key = key;
        e.line_offset = offset;
        e.boss_context = boss;
        return e;
    };
    const CompiledEntry entries[] = {
        entry(pack_address(2, 5020, 1, 0), 1),       entry(pack_address(1, 1, 0, 0), 2),
        entry(pack_address(2, 5020, 1, 0), 3),       entry(pack_address(2, 5020, 1, 0), 4, true),
        entry(pack_address(2, 5030, 9, 0), 5, true), entry(pack_address(2, 5030, 9, 1), 6),
        entry(pack_address(1, 1, 0, 0), 7),
    };
    EntryStore store;
    for (const CompiledEntry& e : entries) store.push_back(e);
    SortedEntries sorted = sort_entries(store);
    EXPECT_TRUE(store.empty());
    std::vector<std::uint32_t> order;
    for (const CompiledEntry& e : sorted.entries()) order.push_back(e.line_offset);
    // Duplicates keep their file order; a boss line goes only where a
    // nodelist lists the node too.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 7, 1, 3, 5, 6}));
}

TEST(SortEntries, AgreesWithAStableSortForFewAndManyRuns) {
    // Enough entries for several blocks of the store.
    for (int runs : {1, 2, 3, 7, 64, 5000, 200000}) {
        std::vector<CompiledEntry> entries;
        std::uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        for (int r = 0; r < runs; ++r) {
            std::uint64_t key = next() % 50;
            for (int i = 0; i < 200000 / runs; ++i) {
                CompiledEntry e{};
                e.key = key += next() % 3; // ascending, with equal keys
                e.line_offset = static_cast<std::uint32_t>(entries.size());
                entries.push_back(e);
            }
        }
        std::vector<CompiledEntry> expected = entries;
        std::stable_sort(
            expected.begin(), expected.end(),
            [](const CompiledEntry& a, const CompiledEntry& b) { return a.key < b.key; });
        EntryStore store;
        for (const CompiledEntry& e : entries) store.push_back(e);
        SortedEntries sorted = sort_entries(store);
        ASSERT_EQ(sorted.size(), expected.size());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            ASSERT_EQ(sorted.entries()[i].line_offset, expected[i].line_offset)
                << runs << " runs, at " << i;
    }
}

class Compiler : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(Compiler, WritesTheIndexBesideTheLists) {
    write_file(dir.file("NODELIST.001"), "Zone,2,Z\r\nHost,5020,H\r\n,1,N\r\nbad line\r\n");
    write_file(dir.file("POINTS.001"), "Boss,2:5020/1\r\n,1,P\r\n,2,P\r\n");
    RunResult r = run({dir.file("NODELIST.001"), dir.file("POINTS.001")});
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_NE(r.messages.find("NODELIST.001:4: warning: not a nodelist line, line skipped"),
              std::string::npos)
        << r.messages;
    EXPECT_NE(r.messages.find("qvindex: 2 files, 5 entries (2 points), 1 warnings: "),
              std::string::npos)
        << r.messages;

    std::vector<std::uint8_t> bytes = read_bytes(dir.file(INDEX_FILE_NAME));
    ASSERT_EQ(bytes.size(), 5 + 2 * 17 + 5 * 15u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QVIX");
    NodelistFileEntry second = decode_file_entry(bytes.data() + 5 + 17);
    EXPECT_EQ(std::string(second.name, second.name_length), "POINTS.001");
    DosStamp stamp = stamp_of_file(dir.file("POINTS.001"));
    EXPECT_EQ(second.time, stamp.time);
    EXPECT_EQ(second.date, stamp.date);
    std::vector<IndexRecord> records = all_records(dir.file(INDEX_FILE_NAME));
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[3].address, (NodeAddress{2, 5020, 1, 1}));
    EXPECT_EQ(records[3].file_number(), 2);
    EXPECT_EQ(records[3].line_offset, 15u);

    // Into another directory only when the lists are there; no temporary left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".VIZIR"), std::string::npos);
}

TEST_F(Compiler, DefaultZoneAndQuietRun) {
    write_file(dir.file("REGION.040"), "Region,40,R\r\n,1,N\r\n");
    RunResult r = run({"-q", "-z", "4", "-o", dir.path(), dir.file("REGION.040")});
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(r.messages, "");
    std::vector<IndexRecord> records = all_records(dir.file(INDEX_FILE_NAME));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].address, (NodeAddress{4, 40, 0, 0}));
    EXPECT_EQ(records[0].region_or_hub, 40);
}

TEST_F(Compiler, RefusesWhatTheBrowserCouldNotUse) {
    TempDir other;
    write_file(dir.file("NODELIST.001"), "Zone,1,Z\r\n");
    write_file(other.file("NODELIST.002"), "Zone,2,Z\r\n");
    write_file(dir.file("LONGERNAME.0001"), "Zone,3,Z\r\n");
    write_file(dir.file("EMPTY.TXT"), ";nothing\r\n");
    std::vector<std::string> many;
    for (int i = 0; i < 26; ++i) {
        many.push_back(dir.file("L." + std::to_string(i)));
        write_file(many.back(), "Zone,1,Z\r\n");
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "no nodelist files given"},
        {{"-x", dir.file("NODELIST.001")}, 2, "unknown option -x"},
        {{"-z", "65536", dir.file("NODELIST.001")}, 2, "bad zone \"65536\""},
        {{"-z", "-1", dir.file("NODELIST.001")}, 2, "bad zone"},
        {{"-o"}, 2, "option -o needs a value"},
        {{dir.file("LONGERNAME.0001")}, 2, "1 to 12 bytes"},
        {{dir.file("NODELIST.001"), other.file("NODELIST.002")}, 2, "must share one directory"},
        {{"-o", other.path(), dir.file("NODELIST.001")}, 2, "must share one directory"},
        {{"-o", dir.file("NODELIST.001"), dir.file("NODELIST.001")}, 2, "is not a directory"},
        {{dir.file("NODELIST.001"), dir.file("NODELIST.001")}, 2, "given twice"},
        {many, 2, "26 files given, an index holds at most 25"},
        {{dir.file("NODELIST.001"), dir.file("MISSING.001")}, 1, "cannot read"},
        {{dir.file("EMPTY.TXT")}, 1, "no entries found"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.messages;
        EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
        EXPECT_FALSE(std::filesystem::exists(dir.file(INDEX_FILE_NAME))) << r.messages;
    }
}

TEST_F(Compiler, SkipsTheIndexAmongItsInputs) {
    write_file(dir.file("NODELIST.001"), "Zone,1,Z\r\n");
    ASSERT_EQ(run({dir.file("NODELIST.001")}).status, 0);
    RunResult r = run({dir.file("NODELIST.001"), dir.file(INDEX_FILE_NAME)});
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_NE(r.messages.find("the index itself, skipped"), std::string::npos);
    EXPECT_EQ(read_bytes(dir.file(INDEX_FILE_NAME)).size(), 5 + 17 + 15u);
}

TEST(CompilerArguments, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        RunResult r = run({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.messages.rfind("usage: qvindex [-o DIR] [-z ZONE] [-q] FILE...", 0), 0u);
    }
    EXPECT_EQ(run({"--version"}).messages, "qvindex 4.1\n");
}

} // namespace
