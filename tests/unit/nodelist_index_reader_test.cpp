// SPDX-License-Identifier: MIT
#include "nodelist/index_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <unistd.h>

#include "nodelist/memory_reserve.h"
#include "nodelist_index_builder.h"

using namespace testing_support;

namespace {

const std::vector<TableFile> ONE_FILE = {{"NODELIST.001", {}}};

class IndexReader : public ::testing::Test {
  protected:
    void TearDown() override { close_index(); }

    // Writes the index into the temporary directory and opens it.
    void open_with(const std::vector<IndexRecord>& records,
                   const std::vector<TableFile>& files = ONE_FILE, const std::string& tail = "") {
        std::vector<std::uint8_t> bytes = index_bytes(files, records);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        write_file(dir.file(INDEX_FILE_NAME), bytes);
        open_index_in(dir.path());
    }

    TempDir dir;
};

std::vector<IndexRecord> sorted(std::vector<IndexRecord> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const IndexRecord& a, const IndexRecord& b) {
                         return address_less(a.address, b.address);
                     });
    return records;
}

// A nodelist of random shape: zones, nets, nodes and points, some of them
// without their own entry, numbers up to 65535 included.
std::vector<IndexRecord> random_records(unsigned seed, int zones, int nets, int nodes, int points) {
    std::mt19937 random(seed);
    auto pick = [&](int n) {
        return n > 0 ? static_cast<int>(random() % static_cast<unsigned>(n)) : 0;
    };
    auto number = [&](int low) {
        int kind = pick(20);
        return static_cast<std::uint16_t>(kind == 0 ? 65535 : low + pick(kind < 10 ? 40 : 3000));
    };
    std::vector<IndexRecord> records;
    std::uint32_t offset = 0;
    for (int z = 0; z < zones; ++z) {
        std::uint16_t zone = number(1);
        if (pick(4) != 0) records.push_back(record({zone, zone, 0, 0}, offset += 40));
        for (int n = pick(nets) + 1; n > 0; --n) {
            std::uint16_t net = number(1);
            if (pick(5) != 0) records.push_back(record({zone, net, 0, 0}, offset += 40, 1, net));
            for (int f = pick(nodes); f > 0; --f) {
                std::uint16_t node = number(1);
                if (pick(6) != 0) records.push_back(record({zone, net, node, 0}, offset += 40));
                for (int p = pick(4) == 0 ? pick(points) : 0; p > 0; --p)
                    records.push_back(record({zone, net, node, number(1)}, offset += 40));
            }
        }
    }
    return sorted(records);
}

TEST_F(IndexReader, FirstRecordFollowsTheFileTable) {
    for (std::size_t files : {0u, 1u, 7u, 25u}) {
        std::vector<TableFile> table;
        // append, not "F" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
        for (std::size_t i = 0; i < files; ++i)
            table.push_back({std::string("F").append(std::to_string(i)), {}});
        open_with({record({2, 2, 0, 0})}, table);
        EXPECT_EQ(first_record_offset, 5 + 17 * files);
        EXPECT_EQ(index_file_count, static_cast<int>(files));
        ListSection zones;
        scan_zones(zones);
        ASSERT_EQ(zones.element_count, 1);
        EXPECT_EQ(element_array[0].address, (NodeAddress{2, 2, 0, 0}));
        close_index();
    }
}

TEST_F(IndexReader, KeepsTheFileTable) {
    open_with({}, {{"NODELIST.362", {0x1234, 0x2BAD}}, {"POINTS.X", {1, 2}}});
    NodelistFileEntry second = nodelist_file_entry(2);
    EXPECT_EQ(std::string(second.name, second.name_length), "POINTS.X");
    EXPECT_EQ(second.time, 1);
    EXPECT_EQ(second.date, 2);
    EXPECT_EQ(nodelist_file_entry(1).time, 0x1234);
}

TEST_F(IndexReader, ScansMatchABruteForceWalk) {
    struct Shape {
        unsigned seed;
        int zones, nets, nodes, points;
    };
    const Shape shapes[] = {
        {1, 1, 1, 3, 0},   {2, 3, 4, 30, 5},   {3, 6, 20, 60, 12},
        {4, 2, 60, 8, 40}, {5, 12, 3, 150, 3}, {6, 40, 2, 2, 2},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE("seed " + std::to_string(shape.seed));
        std::vector<IndexRecord> records =
            random_records(shape.seed, shape.zones, shape.nets, shape.nodes, shape.points);
        open_with(records);
        expect_every_scan_matches(records);
        close_index();
    }
}

// The records are read ahead in 64 KiB blocks: lists far larger than one
// block, with records and chunks that straddle its edges.
TEST_F(IndexReader, ScansOfListsLargerThanTheReadAheadMatch) {
    for (unsigned seed : {7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<IndexRecord> records = random_records(seed, 4, 30, 400, 0);
        ASSERT_GT(records.size() * INDEX_RECORD_SIZE, 2u * 65536);
        open_with(records);
        expect_every_scan_matches(records);
        close_index();
    }
}

// A list whose groups span several read-ahead blocks (64 KiB, 4369
// records): nets of 6000 records with and without a Host line, a zone whose
// own entry lies more than a block behind its first record, a net list of
// 1200 nets of 4 records, two Zone lines of one zone, groups of one record,
// a zone of one record and the last zone, 65535.
std::vector<IndexRecord> records_across_blocks() {
    std::vector<IndexRecord> records;
    std::uint32_t offset = 0;
    auto add = [&](NodeAddress a) { records.push_back(record(a, offset += 50)); };
    auto net_of = [&](std::uint16_t zone, std::uint16_t net, bool host, int nodes, int points) {
        if (host) add({zone, net, 0, 0});
        for (int n = 1; n <= nodes; ++n) {
            add({zone, net, static_cast<std::uint16_t>(n), 0});
            for (int p = 1; p <= points; ++p)
                add({zone, net, static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(p)});
        }
    };
    add({1, 1, 0, 0});
    add({1, 1, 0, 0});
    net_of(1, 100, true, 1500, 3);
    net_of(1, 101, false, 1500, 3);
    net_of(1, 102, true, 0, 0);
    net_of(2, 1, true, 2500, 1);
    add({2, 2, 0, 0});
    for (std::uint16_t net = 10; net < 1210; ++net) net_of(2, net, true, 3, 0);
    add({3, 3, 0, 0});
    net_of(65535, 7, true, 2, 0);
    net_of(65535, 65535, true, 2200, 1);
    return records;
}

// The skipping scans against a walk over every record: random shapes, a list
// with groups larger than the read-ahead, and crafted edges; each list also
// with the counts a view may have kept.
TEST_F(IndexReader, ScansMatchTheReferenceWalk) {
    struct Case {
        const char* name;
        std::vector<IndexRecord> records;
    };
    std::vector<Case> cases = {
        {"no records", {}},
        {"one record", {record({2, 2, 0, 0})}},
        {"a zone without its own entry",
         {record({1, 1, 0, 0}), record({3, 30, 0, 0}, 1), record({3, 30, 1, 0}, 2)}},
        {"its own entry not first",
         {record({2, 1, 0, 0}, 1), record({2, 1, 5, 0}, 2), record({2, 2, 0, 0}, 3),
          record({2, 2, 7, 0}, 4)}},
        {"two Zone entries",
         {record({2, 1, 0, 0}, 1), record({2, 2, 0, 0}, 2), record({2, 2, 0, 0}, 3),
          record({2, 2, 1, 0}, 4), record({2, 5020, 0, 0}, 5)}},
        {"zones of one record",
         {record({1, 1, 0, 0}, 1), record({4, 4, 0, 0}, 2), record({5, 7, 1, 0}, 3)}},
        {"groups of one record",
         {record({2, 2, 0, 0}, 1), record({2, 10, 0, 0}, 2), record({2, 11, 5, 0}, 3),
          record({2, 12, 0, 0}, 4), record({2, 12, 1, 0}, 5), record({2, 12, 2, 0}, 6),
          record({2, 12, 2, 1}, 7)}},
        {"the last zone without its own entry",
         {record({1, 1, 0, 0}, 1), record({1, 1, 1, 0}, 2), record({65535, 1, 0, 0}, 3),
          record({65535, 1, 1, 0}, 4), record({65535, 65535, 0, 0}, 5)}},
        {"groups across read-ahead blocks", records_across_blocks()},
        {"a region numbered like its zone",
         {record({21, 1, 0, 0}, 1, 1, 21), record({21, 21, 0, 0}, 2),
          record({21, 21, 0, 0}, 3, 1, 21), record({21, 21, 1, 0}, 4), record({22, 22, 0, 0}, 5),
          record({22, 22, 0, 0}, 6, 1, 22)}},
    };
    for (unsigned seed : {1u, 2u, 3u, 4u})
        cases.push_back({"random", random_records(seed, 2 + seed * 3, 12, 60, 12)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.records.size()) + " records");
        open_with(c.records);
        expect_scans_match_reference(c.records);
        close_index();
    }
}

// Not written by qvindex: records out of order. The scans end, list only
// records of the file and stay inside the element store and the file.
TEST_F(IndexReader, ScansOfAnUnsortedIndexEnd) {
    std::vector<IndexRecord> shuffled = random_records(11, 6, 20, 40, 6);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    shuffled.resize(std::min<std::size_t>(shuffled.size(), 3000));
    std::vector<IndexRecord> swapped = records_across_blocks();
    std::rotate(swapped.begin(), swapped.begin() + 7000, swapped.end());
    std::reverse(swapped.begin() + 2000, swapped.begin() + 2600);
    for (const std::vector<IndexRecord>* records : {&shuffled, &swapped}) {
        open_with(*records);
        const std::uint32_t end =
            first_record_offset + static_cast<std::uint32_t>(INDEX_RECORD_SIZE * records->size());
        std::set<std::uint32_t> offsets;
        for (const IndexRecord& r : *records) offsets.insert(r.line_offset);
        auto expect_sound = [&](const ListSection& list, int most) {
            EXPECT_LE(list.element_count, most);
            EXPECT_GE(list.section_start, first_record_offset);
            EXPECT_LE(list.section_start, end);
            for (int i = 0; i < list.element_count; ++i)
                EXPECT_TRUE(offsets.count(element_array[static_cast<std::size_t>(i)].line_offset));
        };
        for (int kept : {0, 1, 3449}) {
            ListSection zones;
            zones.element_count = kept;
            scan_zones(zones);
            expect_sound(zones, kept ? kept : MAX_LIST_ELEMENTS);
            std::vector<IndexRecord> zone_list(element_array.begin(),
                                               element_array.begin() + zones.element_count);
            for (const IndexRecord& zone : zone_list) {
                ListSection nets;
                scan_nets(nets, zones.section_start, zone, NEW_LIST);
                expect_sound(nets, MAX_LIST_ELEMENTS);
                std::vector<IndexRecord> net_list(element_array.begin(),
                                                  element_array.begin() + nets.element_count);
                for (const IndexRecord& net : net_list) {
                    ListSection nodes;
                    scan_nodes(nodes, nets.section_start, net, NEW_LIST);
                    expect_sound(nodes, MAX_LIST_ELEMENTS);
                }
            }
        }
        close_index();
    }
}

TEST_F(IndexReader, ChunksFromAnyOffsetAreTheFileBytes) {
    std::vector<IndexRecord> records;
    for (int i = 0; i < 15000; ++i)
        records.push_back(record(
            {2, static_cast<std::uint16_t>(i / 1000 + 1), static_cast<std::uint16_t>(i % 1000), 0},
            10u * static_cast<std::uint32_t>(i)));
    open_with(records);
    const std::uint32_t end = first_record_offset + 15u * 15000u;
    // Every chunk of one pass, then passes that start just before, at and
    // after a block edge, and ones that run into the end of the file.
    std::vector<std::uint32_t> starts = {first_record_offset};
    for (std::uint32_t edge : {65536u, 131072u})
        for (int delta : {-1500, -15, -1, 0, 1, 15})
            starts.push_back(static_cast<std::uint32_t>(static_cast<int>(edge) + delta));
    for (std::uint32_t back : {1500u, 1499u, 15u, 14u, 0u}) starts.push_back(end - back);
    for (std::uint32_t start : starts) {
        SCOPED_TRACE("from " + std::to_string(start));
        ASSERT_TRUE(seek_index(start));
        IndexChunk chunk;
        std::uint32_t at = start;
        do {
            read_chunk(chunk);
            ASSERT_EQ(chunk.count,
                      static_cast<int>(std::min<std::uint32_t>(INDEX_CHUNK_SIZE, end - at) /
                                       INDEX_RECORD_SIZE));
            // Aligned starts are whole records of the list.
            if ((at - first_record_offset) % INDEX_RECORD_SIZE == 0)
                for (int i = 0; i < chunk.count; ++i) {
                    const std::size_t n = (at - first_record_offset) / INDEX_RECORD_SIZE + i;
                    EXPECT_EQ(chunk.records[i].address, records[n].address);
                    EXPECT_EQ(chunk.records[i].line_offset, records[n].line_offset);
                }
            at += std::min<std::uint32_t>(INDEX_CHUNK_SIZE, end - at);
        } while (chunk.count == INDEX_CHUNK_RECORDS);
        EXPECT_EQ(at, end);
    }
}

// A seek reads the file afresh: an index cut short while it is open ends the
// next scan at its new end, and a record cut in two is no record.
TEST_F(IndexReader, AnIndexCutShortWhileOpenEndsTheNextScan) {
    std::vector<IndexRecord> records;
    for (int i = 0; i < 9000; ++i)
        records.push_back(record({static_cast<std::uint16_t>(i / 3000 + 1), 1,
                                  static_cast<std::uint16_t>(i % 3000), 0}));
    open_with(records);
    ListSection zones;
    scan_zones(zones);
    EXPECT_EQ(zones.element_count, 3);
    // 4437 records and half of one: the cut falls behind the first block.
    const std::size_t keep = 4437;
    ASSERT_EQ(::truncate(dir.file(INDEX_FILE_NAME).c_str(),
                         static_cast<off_t>(first_record_offset + 15 * keep + 7)),
              0);
    ListSection fresh;
    scan_zones(fresh);
    EXPECT_EQ(fresh.element_count, 2);
    ASSERT_TRUE(seek_index(first_record_offset));
    IndexChunk chunk;
    std::size_t total = 0;
    do {
        total += static_cast<std::size_t>(read_chunk(chunk));
    } while (chunk.count == INDEX_CHUNK_RECORDS);
    EXPECT_EQ(total, keep);
    ASSERT_GT(chunk.count, 0);
    EXPECT_EQ(chunk.records[static_cast<std::size_t>(chunk.count - 1)].address,
              records[keep - 1].address);
}

TEST_F(IndexReader, ExactChunkMultiplesAndTrailingBytes) {
    // 100 x k records end with an empty read.
    for (int total : {99, 100, 101, 200, 300}) {
        {
            SCOPED_TRACE(std::to_string(total) + " records");
            std::vector<IndexRecord> records;
            for (int i = 0; i < total; ++i)
                records.push_back(record({2, 5020, static_cast<std::uint16_t>(i), 0}, 10u * i));
            open_with(records, ONE_FILE);
            expect_every_scan_matches(records);
            std::uint32_t end = first_record_offset + 15u * static_cast<std::uint32_t>(total);
            EXPECT_EQ(find_first_record({2, 5021, 0, 0}, first_record_offset), end);
            EXPECT_EQ(find_first_record({1, 1, 0, 0}, first_record_offset), end);
            EXPECT_EQ(find_first_record({2, 5020, static_cast<std::uint16_t>(total - 1), 0},
                                        first_record_offset),
                      end - 15);
            close_index();
        }
    }
}

TEST_F(IndexReader, ZoneElementIsItsOwnEntryOrItsFirstRecord) {
    // Zone 2 lists region 1 before its Zone line; zone 3 has no Zone line at
    // all; zone 4 has only its own line.
    open_with({record({2, 1, 0, 0}, 1), record({2, 1, 5, 0}, 2), record({2, 2, 0, 0}, 3),
               record({2, 2, 7, 0}, 4), record({3, 30, 0, 0}, 5), record({3, 30, 1, 0}, 6),
               record({4, 4, 0, 0}, 7)});
    ListSection zones;
    scan_zones(zones);
    ASSERT_EQ(zones.element_count, 3);
    EXPECT_EQ(element_array[0].address, (NodeAddress{2, 2, 0, 0}));
    EXPECT_EQ(element_array[0].line_offset, 3u);
    EXPECT_TRUE(element_array[0].flags & ELEMENT_HAS_CHILDREN);
    EXPECT_EQ(element_array[1].address, (NodeAddress{3, 30, 0, 0}));
    EXPECT_TRUE(is_beyond_level(LEVEL_ZONES, element_array[1].address));
    EXPECT_EQ(element_array[2].address, (NodeAddress{4, 4, 0, 0}));
    EXPECT_FALSE(element_array[2].flags & ELEMENT_HAS_CHILDREN);
}

// Region,21 under Zone,21: both lines stand at 21:21/0.0, the zone's first.
// The zone list shows the zone's line; its net list and the region's node
// list show the region's, as for any region.
TEST_F(IndexReader, RegionNumberedLikeItsZone) {
    open_with({record({21, 1, 0, 0}, 10, 1, 21), record({21, 1, 5, 0}, 15),
               record({21, 21, 0, 0}, 0), record({21, 21, 0, 0}, 90, 1, 21),
               record({21, 21, 2, 0}, 144), record({21, 21, 3, 0}, 160)});
    ListSection zones, nets, nodes;
    scan_zones(zones);
    ASSERT_EQ(zones.element_count, 1);
    EXPECT_EQ(element_array[0].line_offset, 0u) << "the zone's own line";
    scan_nets(nets, zones.section_start, element_array[0], NEW_LIST);
    ASSERT_EQ(nets.element_count, 2);
    EXPECT_EQ(element_array[1].address, (NodeAddress{21, 21, 0, 0}));
    EXPECT_EQ(element_array[1].line_offset, 90u) << "the region's line";
    EXPECT_EQ(element_array[1].region_or_hub, 21);
    EXPECT_TRUE(element_array[1].flags & ELEMENT_HAS_CHILDREN);
    scan_nodes(nodes, nets.section_start, element_array[1], NEW_LIST);
    ASSERT_EQ(nodes.element_count, 3);
    EXPECT_EQ(element_array[0].line_offset, 90u);
    EXPECT_FALSE(element_array[0].flags & ELEMENT_HAS_CHILDREN) << "the zone's line is no point";
    EXPECT_EQ(element_array[1].address, (NodeAddress{21, 21, 2, 0}));

    // Without nodes the region has no children either.
    close_index();
    open_with({record({21, 21, 0, 0}, 0), record({21, 21, 0, 0}, 90, 1, 21),
               record({21, 30, 0, 0}, 200, 1, 21)});
    scan_zones(zones = {});
    scan_nets(nets, zones.section_start, element_array[0], NEW_LIST);
    ASSERT_EQ(nets.element_count, 2);
    EXPECT_EQ(element_array[0].line_offset, 90u);
    EXPECT_FALSE(element_array[0].flags & ELEMENT_HAS_CHILDREN);
}

TEST_F(IndexReader, NetWithoutHostLineStartsAtItsFirstNode) {
    std::vector<IndexRecord> records = {record({2, 2, 0, 0}),        record({2, 5020, 0, 0}),
                                        record({2, 5020, 1, 0}),     record({2, 5030, 4, 0}, 44),
                                        record({2, 5030, 9, 0}, 99), record({2, 5030, 9, 1}, 91)};
    open_with(records);
    ListSection zones, nets, nodes, points;
    scan_zones(zones);
    scan_nets(nets, zones.section_start, element_array[0], NEW_LIST);
    ASSERT_EQ(nets.element_count, 3);
    IndexRecord net = element_array[2];
    EXPECT_EQ(net.address, (NodeAddress{2, 5030, 4, 0}));
    EXPECT_TRUE(is_beyond_level(LEVEL_NETS, net.address));
    scan_nodes(nodes, nets.section_start, net, NEW_LIST);
    EXPECT_EQ(nodes.section_start, first_record_offset + 3 * 15);
    ASSERT_EQ(nodes.element_count, 2);
    EXPECT_FALSE(element_array[0].flags & ELEMENT_HAS_CHILDREN);
    EXPECT_TRUE(element_array[1].flags & ELEMENT_HAS_CHILDREN);
    scan_points(points, nodes.section_start, element_array[1], NEW_LIST);
    ASSERT_EQ(points.element_count, 2);
    EXPECT_EQ(element_array[1].line_offset, 91u);
}

TEST_F(IndexReader, GroupsNumbered65535) {
    std::vector<IndexRecord> records = {record({65535, 65535, 0, 0}),
                                        record({65535, 65535, 65535, 0}),
                                        record({65535, 65535, 65535, 65535})};
    open_with(records);
    expect_every_scan_matches(records);
}

TEST_F(IndexReader, LastElementAtTheEndOfAChunkStillGetsItsChildren) {
    // The last net's first record is the last record of the first chunk; its
    // nodes are in the next chunk.
    std::vector<IndexRecord> records;
    for (std::uint16_t net = 1; net < 100; ++net) records.push_back(record({1, net, 0, 0}));
    records.push_back(record({1, 500, 0, 0}));
    records.push_back(record({1, 500, 1, 0}));
    open_with(records);
    ListSection zones, nets;
    scan_zones(zones);
    scan_nets(nets, zones.section_start, element_array[0], NEW_LIST);
    ASSERT_EQ(nets.element_count, 100);
    EXPECT_TRUE(element_array[99].flags & ELEMENT_HAS_CHILDREN);
}

TEST_F(IndexReader, KeptListSkipsLocatingAndCounting) {
    std::vector<IndexRecord> records = random_records(9, 3, 5, 20, 0);
    open_with(records);
    ListSection zones, nets;
    scan_zones(zones);
    IndexRecord zone = element_array[1];
    scan_nets(nets, zones.section_start, zone, NEW_LIST);
    ListSection kept = nets;
    // The parent is not looked at again: the section and count stand.
    scan_nets(kept, 0, IndexRecord{}, KEEP_LIST);
    EXPECT_EQ(kept.section_start, nets.section_start);
    expect_list(kept, brute_nets(records, zone.address), "kept nets");
}

TEST_F(IndexReader, ZoneCountIsTakenOncePerRun) {
    open_with({record({1, 1, 0, 0}), record({2, 2, 0, 0}), record({3, 3, 0, 0})});
    ListSection zones;
    zones.element_count = 2; // counted before: the count stands
    scan_zones(zones);
    EXPECT_EQ(zones.element_count, 2);
    EXPECT_EQ(element_array[1].address, (NodeAddress{2, 2, 0, 0}));
}

// The zone starts that a count found serve the fills of its index only: an
// index opened later with as many zones, of other sizes, is filled right.
TEST_F(IndexReader, ZoneStartsOfAnotherIndexAreNotTaken) {
    std::vector<IndexRecord> first, second;
    for (std::uint16_t zone = 1; zone <= 4; ++zone) {
        // The second zone of the first index starts where the third of the
        // second index does, after a record of another zone.
        for (int i = 0; i < 3 + 43 * (zone == 1); ++i)
            first.push_back(record({zone, zone, static_cast<std::uint16_t>(i), 0}));
        for (int i = 0; i < 3 + 40 * (zone == 2); ++i)
            second.push_back(record({zone, zone, static_cast<std::uint16_t>(i), 0}));
    }
    open_with(first);
    ListSection zones;
    scan_zones(zones);
    expect_reference(zones, reference_zones(first), "first index");
    close_index();
    open_with(second);
    ListSection kept = zones; // the count stands for the run
    scan_zones(kept);
    expect_reference(kept, reference_zones(second, zones.element_count), "second index");
}

TEST_F(IndexReader, AListHoldsAtMost3449Elements) {
    grow_elements(3449);
    EXPECT_GE(element_capacity, 3449u);
    EXPECT_EXIT(grow_elements(3450), ::testing::ExitedWithCode(22), "Segment too large");

    std::vector<IndexRecord> records;
    for (int i = 0; i < 3450; ++i)
        records.push_back(record({1, 1, static_cast<std::uint16_t>(i + 1), 0}));
    open_with(records);
    ListSection zones, nets, nodes;
    scan_zones(zones);
    scan_nets(nets, zones.section_start, element_array[0], NEW_LIST);
    EXPECT_EXIT(scan_nodes(nodes, nets.section_start, element_array[0], NEW_LIST),
                ::testing::ExitedWithCode(22), "Segment too large");
}

TEST_F(IndexReader, GrowingNeverMovesTheElements) {
    // A list entered from a short list may need more elements than the
    // store held; the parent's pointers into the store must stay valid.
    EXPECT_EXIT(
        {
            element_array = std::vector<ListElement>();
            element_capacity = 0;
            grow_elements(3);
            const ListElement* first = element_array.data();
            grow_elements(128);
            grow_elements(3449);
            std::exit(element_array.data() == first ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(IndexReader, GrowingKeepsAMemoryReserve) {
    EXPECT_EXIT(
        {
            free_memory_probe = [] { return MEMORY_RESERVE; };
            element_array.clear();
            element_capacity = 0;
            grow_elements(10);
        },
        ::testing::ExitedWithCode(3), "Not enough memory");
    EXPECT_EXIT(
        {
            free_memory_probe = [] { return MEMORY_RESERVE + 1; };
            element_array.clear();
            element_capacity = 0;
            grow_elements(10);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(IndexReader, DamagedHeadersStopWithCode1) {
    auto entry = [](std::uint8_t length, const char* name) {
        std::string bytes(17, '\0');
        bytes[0] = static_cast<char>(length);
        std::memcpy(bytes.data() + 1, name, std::min<std::size_t>(std::strlen(name), 12));
        return bytes;
    };
    struct Case {
        std::string bytes;
        const char* fault;
    };
    const std::string one = std::string("QVIX\x01", 5);
    const Case cases[] = {
        {"QV", "size: 2 bytes, too short for a header"},
        {std::string("QVIX\x1A", 5) + std::string(26 * 17, 'A'),
         "file table: 26 files, at most 25"},
        {std::string("QVIX\x02", 5) + entry(3, "ABC"),
         "size: 22 bytes, too short for a file table of 2 files"},
        {one + entry(0, ""), "file table: entry 1 has a name of 0 bytes"},
        {one + entry(13, "ABCDEFGHIJKLM"), "file table: entry 1 has a name of 13 bytes"},
        {one + entry(8, "../x.362"), "file table: entry 1 names no file of the directory"},
        {one + entry(1, "."), "file table: entry 1 names no file of the directory"},
        {one + entry(2, ".."), "file table: entry 1 names no file of the directory"},
        {one + entry(5, "..\0ab"), "file table: entry 1 names no file of the directory"},
        {one + entry(3, "ABC") + std::string(15 + 7, '\x01'),
         "size: 44 bytes, 7 after the last whole record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        write_file(dir.file(INDEX_FILE_NAME), c.bytes);
        EXPECT_EXIT(open_index_in(dir.path()), ::testing::ExitedWithCode(1),
                    std::string("qvnode: Index damaged - recompile: .*VIZIR.IDX: ") + c.fault);
    }
    std::filesystem::remove(dir.file(INDEX_FILE_NAME));
    EXPECT_EXIT(open_index_in(dir.path()), ::testing::ExitedWithCode(1), "Cannot open index");
}

TEST_F(IndexReader, LowerCaseIndexNameIsFound) {
    write_file(dir.file("vizir.idx"), index_bytes(ONE_FILE, {record({5, 5, 0, 0})}));
    open_index_in(dir.path());
    ListSection zones;
    scan_zones(zones);
    EXPECT_EQ(zones.element_count, 1);
}

} // namespace
