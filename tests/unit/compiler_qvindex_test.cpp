// SPDX-License-Identifier: MIT
#include "compiler/qvindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "compiler/list_crc.h"

#include "compiler/compile.h"
#include "compiler/directory_lock.h"
#include "compiler/index_writer.h"
#include "compiler/input_file.h"
#include "compiler/nodelist_parser.h"
#include "nodelist/index_format.h"
#include "nodelist/zone_directory.h"
#include "nodelist_index_builder.h"

using namespace testing_support;

namespace {

// Runs the compiler on a command line; its messages are kept in messages.
struct RunResult {
    // Stays negative until argument parsing or the compile sets it; run() uses the same sign to
    // tell "go on and compile" from a finished command line.
    int status = -1;
    std::string messages;
};

// Takes args by value because the argument pointers need writable strings that outlive both calls.
// Ordinary output and errors share one memory stream, so messages holds them in the order they
// were written, and a test can check both with one string.
RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "qvindex");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null pointer follows the argv convention. It is not part of the count, which is
    // why args.size() is passed below and not argv.size().
    argv.push_back(nullptr);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = open_memstream(&text, &size);
    std::FILE* out = err;
    RunResult result;
    CompilerOptions options;
    result.status =
        parse_compiler_arguments(static_cast<int>(args.size()), argv.data(), options, out, err);
    // A negative status means the arguments were accepted and a compile is wanted. Zero or more is
    // already the final status, as with --help (0) or an unknown option (2), and nothing is
    // compiled.
    if (result.status < 0) result.status = run_compiler(compile_request(options), err);
    // The stream must be closed before text and size are read: open_memstream brings them up to
    // date only on a flush or close. The buffer comes from malloc and belongs to the caller, hence
    // the free() after the copy.
    std::fclose(err);
    result.messages.assign(text, size);
    std::free(text);
    return result;
}

// Pins the file format byte by byte: a head of 5 bytes, then 17 bytes for each file (name length,
// name padded with zeros to 12, time, date), then 15 bytes for each record. Numbers go low byte
// first, so net 5020, which is 0x139C, appears as 0x9C, 0x13. A change of the format has to change
// this list too.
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
    // Sorting takes the entries out of the store, so a caller cannot walk the store again
    // afterwards.
    EXPECT_TRUE(store.empty());
    std::vector<std::uint32_t> order;
    sorted.for_each([&](const CompiledEntry& e) { order.push_back(e.line_offset); });
    // Duplicates keep their file order; a boss line goes only where a
    // nodelist lists the node too.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 7, 1, 3, 5, 6}));
}

TEST(EntryRuns, AgreeWithAStableSortForFewAndManyRuns) {
    // Runs of ascending keys with equal ones, each run starting in one of
    // nets nets: one net (its runs merged as a net's hubs are), nets mostly
    // listed once, and nets in many runs (merged across the temporary file).
    // Taken in blocks of 4093 entries, with room for 30000 in memory.
    for (std::uint32_t nets : {1u, 5000u, 3u}) {
        // The total stays near 200000 whatever the number of runs: 3 runs have 66666 entries each,
        // 199998 in all, and 200000 runs have a single entry each.
        for (int runs : {1, 2, 3, 7, 64, 5000, 200000}) {
            std::vector<CompiledEntry> entries;
            std::uint32_t seed = 12345;
            // A small generator with a fixed start, set anew for each pair of nets and runs, so a
            // failing pair gives the same entries again on the next run.
            auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
            for (int r = 0; r < runs; ++r) {
                auto net = static_cast<std::uint16_t>(next() % nets);
                std::uint64_t key =
                    pack_address(1, net, static_cast<std::uint16_t>(next() % 50), 0);
                for (int i = 0; i < 200000 / runs; ++i) {
                    CompiledEntry e{};
                    // The node number sits at bit 16 of the key, so each step adds 0, 1 or 2 to
                    // the node. In a long run the sum can pass 65535 and carry into the net; the
                    // keys still never go down, which is what makes it a run.
                    e.key = key += (next() % 3) << 16; // ascending, with equal keys
                    // The position in the input serves as the offset. It is different for each
                    // entry, so comparing offsets after the merge also shows whether entries with
                    // equal keys kept their order.
                    e.line_offset = static_cast<std::uint32_t>(entries.size());
                    entries.push_back(e);
                }
            }
            std::vector<CompiledEntry> expected = entries;
            std::stable_sort(
                expected.begin(), expected.end(),
                [](const CompiledEntry& a, const CompiledEntry& b) { return a.key < b.key; });
            TempDir dir;
            EntryRuns taken(dir.path(), 30000);
            EntryStore store;
            std::string error;
            // The same store is filled again after each take, so take() has to leave it empty;
            // entries left behind would come out of the merge twice.
            for (std::size_t i = 0; i < entries.size(); ++i) {
                store.push_back(entries[i]);
                if (i % 4093 == 4092) {
                    ASSERT_TRUE(taken.take(store, false, error)) << error;
                }
            }
            // The last call hands over the entries after the last full block, here 3536 of 200000
            // (48 blocks of 4093 make 196464), and passes true to mark the end before the merge.
            ASSERT_TRUE(taken.take(store, true, error)) << error;
            std::size_t i = 0;
            ASSERT_TRUE(taken.merge(
                [&](std::span<const CompiledEntry> piece) {
                    for (const CompiledEntry& e : piece) {
                        // Guards the index into expected on the next line should the merge give
                        // too many entries. A failed ASSERT leaves only this lambda, not the test.
                        ASSERT_LT(i, expected.size());
                        ASSERT_EQ(e.line_offset, expected[i].line_offset)
                            << nets << " nets, " << runs << " runs, at " << i;
                        ++i;
                    }
                },
                error))
                << error;
            // The checks inside the lambda cannot notice entries missing at the end; this count
            // does.
            EXPECT_EQ(i, expected.size());
        }
    }
}

// googletest makes a new fixture object for each test, so each one starts with its own directory
// and sees no lists or index from another.
class Compiler : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(Compiler, WritesTheIndexBesideTheLists) {
    // Three good lines and a bad fourth one, whose number the warning must give. With the two
    // points of the other file that makes 5 entries: the Boss line adds none, because node
    // 2:5020/1 is listed here.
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
    // The 5 bytes of the head, two file entries of 17 bytes and five records of 15 bytes: 114 in
    // all.
    ASSERT_EQ(bytes.size(), 5 + 2 * 17 + 5 * 15u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QVIX");
    // The second file entry starts after the head and the first entry, at byte 22.
    NodelistFileEntry second = decode_file_entry(bytes.data() + 5 + 17);
    EXPECT_EQ(std::string(second.name, second.name_length), "POINTS.001");
    DosStamp stamp = stamp_of_file(dir.file("POINTS.001"));
    EXPECT_EQ(second.time, stamp.time);
    EXPECT_EQ(second.date, stamp.date);
    std::vector<IndexRecord> records = all_records(dir.file(INDEX_FILE_NAME));
    ASSERT_EQ(records.size(), 5u);
    // In address order the zone, the host and node 1 come first, so the first point is record 3.
    // Its file number is 2, as files count from 1 in the order of the command line, and its offset
    // is 15, the length of the Boss line with its CR and LF.
    EXPECT_EQ(records[3].address, (NodeAddress{2, 5020, 1, 1}));
    EXPECT_EQ(records[3].file_number(), 2);
    EXPECT_EQ(records[3].line_offset, 15u);

    // Into another directory only when the lists are there; no temporary left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".VIZIR"), std::string::npos);
}

TEST_F(Compiler, DefaultZoneAndQuietRun) {
    // The list has no Zone line, so the zone has to come from -z: Region 40 becomes 4:40/0. The
    // region's own entry carries 40 as its region_or_hub too.
    write_file(dir.file("REGION.040"), "Region,40,R\r\n,1,N\r\n");
    RunResult r = run({"-q", "-z", "4", "-o", dir.path(), dir.file("REGION.040")});
    ASSERT_EQ(r.status, 0) << r.messages;
    // With -q a compile without warnings prints nothing at all, not even its closing summary.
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
    // One file more than the 25 an index can hold. All of them exist and are good lists, so the
    // count is the only thing left to refuse.
    for (int i = 0; i < 26; ++i) {
        many.push_back(dir.file("L." + std::to_string(i)));
        write_file(many.back(), "Zone,1,Z\r\n");
    }
    // Status 2 stands for a command line that cannot be used, status 1 for input files that cannot
    // be read or hold no entries.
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
        // Zone 0 is no zone of an address: the browser could reach none of it.
        {{"-z", "0", dir.file("NODELIST.001")}, 2, "bad zone \"0\": a number from 1 to 65535"},
        {{"-o"}, 2, "option -o needs a value"},
        {{dir.file("LONGERNAME.0001")}, 2, "1 to 12 bytes"},
        {{dir.file("NODELIST.001"), other.file("NODELIST.002")}, 2, "must share one directory"},
        {{"-o", other.path(), dir.file("NODELIST.001")}, 2, "must share one directory"},
        {{"-o", dir.file("NODELIST.001"), dir.file("NODELIST.001")}, 2, "is not a directory"},
        {{dir.file("NODELIST.001"), dir.file("NODELIST.001")}, 2, "given twice"},
        {many, 2, "26 files given, an index holds at most 25"},
        {{dir.file("NODELIST.001"), dir.file("MISSING.001")}, 1, "cannot read"},
        {{dir.file("EMPTY.TXT")}, 1, "no entries found"},
        {{dir.file("NODELIST.001"), dir.file("FIFO")}, 1, "FIFO: not a regular file"},
    };
    ASSERT_EQ(::mkfifo(dir.file("FIFO").c_str(), 0600), 0); // never opened for waiting
    // The cases share one directory, and after each of them no index may be there. An index
    // written by one case would therefore make the later ones fail as well; look at the first
    // failure.
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.messages;
        EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
        EXPECT_FALSE(std::filesystem::exists(dir.file(INDEX_FILE_NAME))) << r.messages;
    }
}

TEST_F(Compiler, SkipsTheIndexAmongItsInputs) {
    write_file(dir.file("NODELIST.001"), "Zone,1,Z\r\n");
    // The first compile creates the two files that the next command line names as inputs, as a
    // shell pattern matching the whole directory would.
    ASSERT_EQ(run({dir.file("NODELIST.001")}).status, 0);
    // The zone directory the compile writes beside it goes with the index.
    RunResult r =
        run({dir.file("NODELIST.001"), dir.file(INDEX_FILE_NAME), dir.file(ZONE_DIRECTORY_NAME)});
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_NE(r.messages.find(dir.file(INDEX_FILE_NAME) + ": warning: the index itself, skipped"),
              std::string::npos);
    EXPECT_NE(
        r.messages.find(dir.file(ZONE_DIRECTORY_NAME) + ": warning: the index itself, skipped"),
        std::string::npos);
    // One file entry and one record: the skipped files take no place in the file table either.
    EXPECT_EQ(read_bytes(dir.file(INDEX_FILE_NAME)).size(), 5 + 17 + 15u);
    // The index alone leaves nothing to compile: a wrong command line, with
    // its usage, and the index stays as it was.
    r = run({dir.file(INDEX_FILE_NAME)});
    EXPECT_EQ(r.status, 2) << r.messages;
    // Searched as one string, so the warning, the error and the usage must follow each other
    // directly and in this order.
    EXPECT_NE(r.messages.find("skipped\nqvindex: no nodelist files given\nusage: qvindex [-o DIR]"),
              std::string::npos)
        << r.messages;
    EXPECT_EQ(read_bytes(dir.file(INDEX_FILE_NAME)).size(), 5 + 17 + 15u);
}

TEST(CompilerArguments, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        RunResult r = run({option});
        EXPECT_EQ(r.status, 0);
        // rfind() with position 0 can match only at the very start, so this tests for a prefix
        // without searching the rest of the text.
        EXPECT_EQ(r.messages.rfind("usage: qvindex [-o DIR] [-z ZONE] [-q] [--no-wait] FILE...", 0),
                  0u);
    }
    EXPECT_EQ(run({"--version"}).messages, "qvindex 4.1\n");
}

// ---------------------------------------------------------------- the index of real and made-up
// lists

// What a plain reference makes of the lists: each text parsed in one piece,
// std::stable_sort by address, a pointlist's boss line dropped where another
// entry has its address, and the records laid out by hand.
std::vector<std::uint8_t> reference_records(const std::vector<std::string>& texts) {
    std::vector<CompiledEntry> all;
    for (std::size_t f = 0; f < texts.size(); ++f) {
        EntryStore store;
        ParseWarnings warnings(0);
        // Files are numbered from 1, as in the index, so texts must be in the order of the command
        // line.
        parse_nodelist(texts[f].data(), texts[f].size(), static_cast<int>(f + 1), -1, store,
                       warnings);
        store.for_each([&](const CompiledEntry& e) { all.push_back(e); });
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const CompiledEntry& a, const CompiledEntry& b) { return a.key < b.key; });
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // After the sort equal addresses are neighbours, so looking both ways until the key
        // changes finds all entries of the address. If they are all boss lines, each of them is
        // kept; one entry of another kind is enough to drop them.
        if (all[i].boss_context) {
            bool other = false;
            // j is unsigned and runs down, so j > 0 has to be tested before all[j - 1] is touched;
            // at the first entry the loop does not start.
            for (std::size_t j = i; j > 0 && all[j - 1].key == all[i].key; --j)
                other = other || !all[j - 1].boss_context;
            for (std::size_t j = i + 1; j < all.size() && all[j].key == all[i].key; ++j)
                other = other || !all[j].boss_context;
            if (other) continue;
        }
        // Writes zone, net, node and point, the highest 16 bits of the key first, but each number
        // low byte first. For net 3 the key holds 0x0003 at bit 32, and the bytes written are 3,
        // 0. The cast keeps just the lowest 8 bits after the shift.
        for (int shift : {48, 32, 16, 0}) {
            bytes.push_back(static_cast<std::uint8_t>(all[i].key >> shift));
            bytes.push_back(static_cast<std::uint8_t>(all[i].key >> (shift + 8)));
        }
        bytes.push_back(static_cast<std::uint8_t>(all[i].region_or_hub));
        bytes.push_back(static_cast<std::uint8_t>(all[i].region_or_hub >> 8));
        bytes.push_back(all[i].file_number);
        for (int shift : {0, 8, 16, 24})
            bytes.push_back(static_cast<std::uint8_t>(all[i].line_offset >> shift));
    }
    return bytes;
}

// Keeps the bytes as they are, with CR, LF and a closing 0x1A, because line offsets and CRCs count
// on them.
std::string read_text(const std::string& path) {
    std::vector<std::uint8_t> bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Compiles the lists of dir and holds the records against the reference, and
// the block reader against the text in one piece, with blocks that cut lines.
void expect_index_as_reference(const TempDir& dir, const std::vector<std::string>& names) {
    std::vector<std::string> args = {"-q"}, texts;
    for (const std::string& name : names) {
        args.push_back(dir.file(name));
        texts.push_back(read_text(dir.file(name)));
        // Both block sizes must give what the text gives in one piece. 4093 is odd and small, so
        // block ends fall at changing places within lines, and the parser has to carry the start
        // of a line over to the next block.
        for (std::size_t block : {std::size_t{4093}, INPUT_BLOCK_SIZE}) {
            EntryStore whole, blocks;
            ParseWarnings w1(50), w2(50);
            parse_nodelist(texts.back().data(), texts.back().size(), 1, -1, whole, w1);
            InputFile file;
            std::string error;
            ASSERT_TRUE(file.open(dir.file(name), error)) << error;
            NodelistParser parser(1, -1, blocks, w2);
            ASSERT_TRUE(file.read_blocks([&](const char* d, std::size_t n) { parser.feed(d, n); },
                                         error, block));
            // Has to come after the last feed() and before the results are compared, since the
            // parser learns only here that no more text follows.
            parser.finish();
            // A failed ASSERT returns from this helper only; the test that called it goes on with
            // its next statement.
            ASSERT_EQ(whole.size(), blocks.size()) << name;
            std::vector<std::uint64_t> a, b;
            // Folds address and offset into one number for each entry, so a single comparison of
            // the vectors covers the content and the order of both.
            whole.for_each([&](const CompiledEntry& e) { a.push_back(e.key ^ e.line_offset); });
            blocks.for_each([&](const CompiledEntry& e) { b.push_back(e.key ^ e.line_offset); });
            EXPECT_EQ(a, b) << name << " in blocks of " << block;
            EXPECT_EQ(w1.count(), w2.count()) << name;
        }
    }
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.messages;
    // The CRC warning is shown even with -q, so no output here also means that no list had a wrong
    // CRC.
    EXPECT_EQ(r.messages, "");
    std::vector<std::uint8_t> index = read_bytes(dir.file(INDEX_FILE_NAME));
    // Skips the head and the file table. The table holds the time stamps of the files, which the
    // reference does not make; only the records are compared.
    std::vector<std::uint8_t> records(index.begin() + first_record_offset_for(names.size()),
                                      index.end());
    EXPECT_TRUE(records == reference_records(texts)) << "records differ from the reference";
}

TEST_F(Compiler, RealListsGiveTheReferenceIndex) {
    const std::string source = std::string(QV_SOURCE_DIR) + "/../shared/data/nodelists/";
    int compiled = 0;
    // Each list is compiled alone and removed before the next is copied in. The index of the list
    // before stays in the directory and is replaced by the next compile.
    for (const char* name : {"nodelist.362", "nodelist.122", "z2daily.067"}) {
        if (!std::filesystem::exists(source + name)) continue;
        std::filesystem::copy_file(source + name, dir.file(name));
        expect_index_as_reference(dir, {name});
        std::filesystem::remove(dir.file(name));
        ++compiled;
    }
    // Skipped only when none of the lists is there; a single one is enough for the test to count.
    if (compiled == 0) GTEST_SKIP() << "SKIPPED: no real nodelists in " << source;
}

TEST_F(Compiler, GeneratedListsGiveTheReferenceIndex) {
    // The fixed seed makes the same lists each time, so a difference from the reference can be
    // reproduced. The test needs python3 on the path, and a failing generator fails the test.
    const std::string command = "python3 " + std::string(QV_SOURCE_DIR) +
                                "/tools/gen-nodelist --entries 30000 --points 5000 --seed 3 -o " +
                                dir.path();
    ASSERT_EQ(std::system(command.c_str()), 0);
    expect_index_as_reference(dir, {"NODELIST.001", "POINTS.001"});
}

// ---------------------------------------------------------------- CRC and list size warnings

TEST_F(Compiler, WarnsOnceAboutAListWhoseCrcDoesNotMatch) {
    const std::string body = "Zone,1,Z,L,S,1,300\r\nHost,100,H,L,S,1\r\n,1,Node,L,S,1\r\n";
    // The CRC covers the lines after the first one. Neither the first line, which states it, nor
    // the closing 0x1A is counted.
    const std::uint16_t crc = list_crc_update(LIST_CRC_INITIAL, body);
    char header[80];
    std::snprintf(header, sizeof header, ";A Test Nodelist -- Day number 003 : %05u\r\n",
                  unsigned{crc});
    std::string damaged = header + body + "\x1a";
    // Turns "Node" into "Mode": position 3 of ",1,Node" is the N. The length stays the same, so
    // the first line and the end mark keep their places for the substr() below.
    damaged[damaged.find(",1,Node") + 3] = 'M';
    // Three families: lists of one family would leave the older out.
    write_file(dir.file("NODELIST.003"), header + body + "\x1a");
    write_file(dir.file("DAMAGED.003"), damaged);
    write_file(dir.file("NOCRC.003"), ";A list without a CRC\r\n" + body);
    RunResult r =
        run({"-q", dir.file("NODELIST.003"), dir.file("DAMAGED.003"), dir.file("NOCRC.003")});
    ASSERT_EQ(r.status, 0) << r.messages;
    // Cuts the damaged lines out from between the first line and the 0x1A, the same range the
    // stated CRC was made from.
    const std::uint16_t found =
        list_crc_update(LIST_CRC_INITIAL, damaged.substr(std::strlen(header), body.size()));
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "qvindex: %s: warning: CRC mismatch: the first line gives %05u, the contents "
                  "have %05u; compiled as they are\n",
                  dir.file("DAMAGED.003").c_str(), unsigned{crc}, unsigned{found});
    // The same addresses in three files are warned about too; only the CRC
    // of the damaged list is.
    EXPECT_NE(r.messages.find(expected), std::string::npos) << r.messages;
    // The first "CRC" in the output has to be the start of the last "CRC mismatch", so there is
    // exactly one such warning and no mention of a CRC before it.
    EXPECT_EQ(r.messages.find("CRC"), r.messages.rfind("CRC mismatch")) << r.messages;
    // Without -q the summary can be checked: three entries from each of three files make 9. The 7
    // warnings fit one for the CRC and one for each of the 3 addresses in each of the 2 later
    // files.
    r = run({dir.file("NODELIST.003"), dir.file("DAMAGED.003"), dir.file("NOCRC.003")});
    EXPECT_NE(r.messages.find("9 entries (0 points), 7 warnings"), std::string::npos) << r.messages;
}

TEST_F(Compiler, RealListsMatchTheirCrc) {
    const std::string source = std::string(QV_SOURCE_DIR) + "/../shared/data/nodelists/";
    if (!std::filesystem::exists(source + "nodelist.362"))
        GTEST_SKIP() << "SKIPPED: no real nodelists in " << source;
    // The list is held in memory and written out twice, first unchanged and then with one bit
    // flipped, so both compiles differ in nothing else.
    std::string list = read_text(source + "nodelist.362");
    write_file(dir.file("nodelist.362"), list);
    RunResult clean = run({dir.file("nodelist.362")});
    EXPECT_EQ(clean.messages.find("CRC"), std::string::npos) << clean.messages;
    // One changed byte in a line far down is found.
    list[list.size() / 2 + list.substr(list.size() / 2).find(",") + 1] ^= 1;
    // The line above flips the lowest bit of the byte after a comma. A CRC always changes with a
    // single flipped bit, so the outcome does not depend on which byte was hit.
    write_file(dir.file("nodelist.362"), list);
    RunResult damaged = run({dir.file("nodelist.362")});
    EXPECT_EQ(damaged.status, 0);
    EXPECT_NE(damaged.messages.find("nodelist.362: warning: CRC mismatch: the first line gives "
                                    "21696, the contents have "),
              std::string::npos)
        << damaged.messages;
}

TEST_F(Compiler, WarnsAboutEveryListTheBrowserCouldNotOpen) {
    // Net 1:3 has its host and 3449 nodes: 3450 elements, one too many; net
    // 1:2 stops at 3449. Node 1:2/1 has itself and 3449 points, node 1:2/2
    // 3448; zone 2 has its own net and 3449 more; then 3450 zones in all.
    std::string list = "Zone,1,Z\r\nHost,2,H\r\n";
    // The host and 3448 nodes make 3449, the largest number that fits; this net must not be warned
    // about.
    for (int node = 1; node <= 3448; ++node) list += "," + std::to_string(node) + ",N\r\n";
    list += "Host,3,H\r\n";
    for (int node = 1; node <= 3449; ++node) list += "," + std::to_string(node) + ",N\r\n";
    list += "Zone,2,Z\r\n";
    // Starts at 3 because the Zone line already gives zone 2 its net 2. Nets 3 to 3451 are 3449,
    // and with that one there are 3450.
    for (int net = 3; net <= 3451; ++net) list += "Host," + std::to_string(net) + ",H\r\n";
    // Zones 3 to 3450 are 3448, and with zones 1 and 2 they make 3450.
    for (int zone = 3; zone <= 3450; ++zone) list += "Zone," + std::to_string(zone) + ",Z\r\n";
    std::string points = "Boss,1:2/1\r\n";
    for (int point = 1; point <= 3449; ++point) points += "," + std::to_string(point) + ",P\r\n";
    points += "Boss,1:2/2\r\n";
    for (int point = 1; point <= 3448; ++point) points += "," + std::to_string(point) + ",P\r\n";
    write_file(dir.file("NODELIST.001"), list);
    write_file(dir.file("POINTS.001"), points);
    RunResult r = run({dir.file("NODELIST.001"), dir.file("POINTS.001")});
    ASSERT_EQ(r.status, 0) << r.messages;
    const std::string tail =
        ", more than the 3449 of one list of the browser, which stops there with \"Segment too "
        "large\"\n";
    // One string for all four messages: they must come without a gap and in this order, nodes,
    // nets, zones, then the whole index. The summary's count of 4 further down shows that the net
    // and the node with exactly 3449 gave no warning.
    const std::string expected = "qvindex: NODELIST.001: warning: node 1:2/1 has 3450 entries "
                                 "with its points" +
                                 tail + "qvindex: NODELIST.001: warning: net 1:3 has 3450 nodes" +
                                 tail + "qvindex: NODELIST.001: warning: zone 2 has 3450 nets" +
                                 tail + "qvindex: warning: the index has 3450 zones" + tail;
    EXPECT_NE(r.messages.find(expected), std::string::npos) << r.messages;
    EXPECT_NE(r.messages.find(", 4 warnings: "), std::string::npos) << r.messages;
}

// ---------------------------------------------------------------- the real program under limits

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature, GCC through the macro tested first. The
// inner #if is nested because a compiler without __has_feature could not parse the call. The
// sanitizer reserves a huge range of addresses for its shadow memory, which an address-space limit
// would refuse.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// How a child process ended. Either exit_code or signal is set from the wait status and the other
// keeps its default, so a crash cannot pass for an exit code.
struct ProgramEnd {
    int exit_code = -1; // -1 when a signal ended it
    int signal = 0;
    std::string messages;
};

// Runs the built qvindex with an address-space limit and the messages of its
// standard error in a file.
ProgramEnd run_limited(const std::vector<std::string>& args, rlim_t address_space,
                       const std::string& messages_path) {
    // The limit and the redirection are set in the child, so the test program itself is not
    // limited; both last through execv. If execv fails, _exit(127) ends the child at once, before
    // it could go on running tests as a second copy of this program.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Sets the soft and the hard limit alike, so the program cannot raise its limit again
        // without privileges.
        rlimit limit{address_space, address_space};
        ::setrlimit(RLIMIT_AS, &limit);
        std::FILE* err = std::freopen(messages_path.c_str(), "w", stderr);
        (void)err;
        std::vector<char*> argv;
        std::string program = std::string(QV_BINARY_DIR) + "/qvindex";
        argv.push_back(program.data());
        // execv wants pointers to non-const characters but does not change the strings, so the
        // cast does no harm.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent waits before it reads the messages; until the child has ended the file may be
    // incomplete.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProgramEnd end;
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    end.messages = read_text(messages_path);
    return end;
}

TEST_F(Compiler, AFileOfBadLinesNeedsNoMemoryForItsWarnings) {
    if (SANITIZED) GTEST_SKIP() << "SKIPPED: the sanitizer build cannot run under a memory limit";
    // 8388608 lines of two bytes, 16 MiB of text, and each line is worth a warning. At 32 bytes
    // for each warning, storing them all would already fill the 256 MiB allowed below.
    const std::size_t lines = 8u << 20;
    std::string text;
    text.reserve(2 * lines);
    for (std::size_t i = 0; i < lines; ++i) text += "a\n";
    write_file(dir.file("BAD.TXT"), text);
    // The messages go to a directory of their own and so do not lie among the files of the
    // compile.
    TempDir messages;
    ProgramEnd end = run_limited({dir.file("BAD.TXT")}, rlim_t{256} << 20, messages.file("err"));
    EXPECT_EQ(end.signal, 0) << end.messages;
    EXPECT_EQ(end.exit_code, 1) << end.messages;
    // The first 50 warnings are printed one by one and the rest only counted: 8388558 here.
    EXPECT_NE(end.messages.find("BAD.TXT: " + std::to_string(lines - 50) + " more warnings"),
              std::string::npos)
        << end.messages.substr(end.messages.size() > 400 ? end.messages.size() - 400 : 0);
}

TEST_F(Compiler, AListOfLongCommentsCompilesWhereItsEntryEstimateDoesNotFit) {
    if (SANITIZED) GTEST_SKIP() << "SKIPPED: the sanitizer build cannot run under a memory limit";
    // The room reserved from the file's size (a quarter of it) is more than
    // the limit; the few entries need none of it.
    std::string text = "Zone,1,Z\r\nHost,1,H\r\n,1,N\r\n";
    // Each comment line has 257 bytes with its CR and LF. They fill the file to 160 MiB, a quarter
    // of which is 40 MiB, above the limit of 32 MiB.
    const std::string comment = ";" + std::string(254, 'c') + "\r\n";
    while (text.size() < (std::size_t{160} << 20)) text += comment;
    write_file(dir.file("LONG.TXT"), text);
    TempDir messages;
    ProgramEnd end =
        run_limited({"-q", dir.file("LONG.TXT")}, rlim_t{32} << 20, messages.file("err"));
    EXPECT_EQ(end.signal, 0) << end.messages;
    EXPECT_EQ(end.exit_code, 0) << end.messages;
    EXPECT_EQ(read_bytes(dir.file(INDEX_FILE_NAME)).size(), first_record_offset_for(1) + 3 * 15);
}

TEST_F(Compiler, RunningOutOfMemoryEndsWithAMessageAndCode4) {
    if (SANITIZED) GTEST_SKIP() << "SKIPPED: the sanitizer build cannot run under a memory limit";
    std::string text = "Zone,1,Z\nHost,1,H\n";
    // More than six million entries under a limit of 64 MiB leave less than 11 bytes for each,
    // while a record in the index alone takes 15.
    for (int i = 0; i < (6 << 20); ++i) text += ",1\n";
    write_file(dir.file("BIG.TXT"), text);
    TempDir messages;
    ProgramEnd end = run_limited({dir.file("BIG.TXT")}, rlim_t{64} << 20, messages.file("err"));
    EXPECT_EQ(end.signal, 0) << end.messages;
    EXPECT_EQ(end.exit_code, 4) << end.messages;
    // Compares the whole output, so a half-printed summary or a second error would fail here.
    EXPECT_EQ(end.messages, "qvindex: not enough memory, index not written\n");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename() != LOCK_FILE_NAME) {
            EXPECT_EQ(entry.path().filename().string(), "BIG.TXT");
        }
}

// The real program on a list that is cut short once its first block has
// been read (by a library loaded into it): a clear error, and the index of
// the run before is left as it was, with no temporary file beside it.
TEST_F(Compiler, AListCutShortWhileItIsCompiledLeavesTheIndexAsItWas) {
    const std::string path = dir.file("NODELIST.001");
    write_file(path, "Zone,1,Z\r\nHost,1,H\r\n,1,N\r\n");
    // A good compile first, so that there are an index and a zone directory that the failing one
    // could spoil.
    ASSERT_EQ(run({"-q", path}).status, 0);
    const std::vector<std::uint8_t> before = read_bytes(dir.file(INDEX_FILE_NAME));
    const std::vector<std::uint8_t> zones_before = read_bytes(dir.file(ZONE_DIRECTORY_NAME));
    ASSERT_FALSE(zones_before.empty());
    std::string list = "Zone,2,Z\r\nHost,2,H\r\n";
    // Four blocks of text, so there is still much to read when the cut comes after the first. The
    // node number goes back to 1 after 60000 and so stays within 16 bits.
    for (int node = 1; list.size() < 4 * INPUT_BLOCK_SIZE; node = node % 60000 + 1)
        list += "," + std::to_string(node) + ",Node,Place,Sysop,1-555,300,CM\r\n";
    write_file(path, list);
    char real[PATH_MAX];
    // The preloaded library gets the path with its symbolic links resolved, as the directory for
    // temporary files may itself be reached through a link.
    ASSERT_NE(::realpath(path.c_str(), real), nullptr);
    TempDir messages;
    const std::string messages_path = messages.file("err");
    // The variables are set after the fork and change only the child. The loader reads LD_PRELOAD
    // when execl starts the program, so the test process is not affected.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("LD_PRELOAD", QV_SHRINK_PRELOAD, 1);
        ::setenv("QV_SHRINK_FILE", real, 1);
        ::setenv("QV_SHRINK_TO", "1000", 1);
        // Once the first block is read: not at the look at the list's first line.
        ::setenv("QV_SHRINK_AFTER", std::to_string(INPUT_BLOCK_SIZE).c_str(), 1);
        // The sanitizer build's runtime would want to be loaded first.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Adds to the options already in the environment, with a colon between them. The check for
        // null is needed because a std::string must not be made from a null pointer.
        const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        std::FILE* err = std::freopen(messages_path.c_str(), "w", stderr);
        (void)err;
        const std::string program = std::string(QV_BINARY_DIR) + "/qvindex";
        ::execl(program.c_str(), program.c_str(), "-q", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string said = read_text(messages_path);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    // The whole output again: the reason first, then the word that no index was written, and
    // nothing else.
    EXPECT_EQ(said, "qvindex: cannot read " + path +
                        ": it was cut short while it was read\nqvindex: index not written\n");
    // Shows that the preloaded library did its work; without the cut, the checks below would say
    // nothing about this case.
    EXPECT_EQ(std::filesystem::file_size(path), 1000u) << "the list was cut";
    EXPECT_TRUE(read_bytes(dir.file(INDEX_FILE_NAME)) == before) << "the index changed";
    EXPECT_TRUE(read_bytes(dir.file(ZONE_DIRECTORY_NAME)) == zones_before)
        << "the zone directory changed";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "NODELIST.001" ||
                    entry.path().filename() == INDEX_FILE_NAME ||
                    entry.path().filename() == ZONE_DIRECTORY_NAME ||
                    entry.path().filename() == ".qvindex.lock")
            << entry.path();
}

TEST(InputFileBlocks, AFileCutShortWhileItIsReadIsAnError) {
    TempDir dir;
    const std::string path = dir.file("NODELIST.001");
    // Three full blocks and ten bytes more, so a reader that missed the cut would call back more
    // than once.
    write_file(path, std::string(3 * INPUT_BLOCK_SIZE + 10, 'x'));
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.open(path, error)) << error;
    std::size_t blocks = 0, bytes = 0;
    bool read = file.read_blocks(
        [&](const char* data, std::size_t size) {
            // Cuts the file from within the first callback, when that block is already in memory.
            // The next read starts far behind the new end at byte 100, which must count as an
            // error and not as the normal end of the file.
            if (++blocks == 1) {
                ASSERT_EQ(::truncate(path.c_str(), 100), 0);
            }
            // Counts only the bytes that still are 'x', so the total below checks the content of
            // the block as well as its size.
            for (std::size_t i = 0; i < size; ++i) bytes += data[i] == 'x';
        },
        error);
    EXPECT_FALSE(read);
    EXPECT_EQ(error, "it was cut short while it was read");
    // The block read before the cut, then the end.
    EXPECT_EQ(blocks, 1u);
    EXPECT_EQ(bytes, INPUT_BLOCK_SIZE);
}

} // namespace
