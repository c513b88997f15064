// SPDX-License-Identifier: MIT
#include "nodelist/zone_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <set>
#include <unistd.h>

#include "nodelist_index_builder.h"

using namespace testing_support;

namespace {

// An index file of the records, open for reading while the test runs.
class IndexFile {
  public:
    explicit IndexFile(const std::vector<IndexRecord>& records) {
        write_file(dir_.file(INDEX_FILE_NAME), index_bytes({{"NODELIST.001", {}}}, records));
        fd_ = ::open(dir_.file(INDEX_FILE_NAME).c_str(), O_RDONLY);
        count_ = records.size();
    }
    ~IndexFile() { ::close(fd_); }
    std::vector<IndexRecord> zones(std::size_t most = SIZE_MAX,
                                   std::uint64_t count = UINT64_MAX) const {
        return find_zone_elements(fd_, first_record_offset_for(1),
                                  count == UINT64_MAX ? count_ : count, most);
    }

  private:
    TempDir dir_;
    int fd_ = -1;
    std::uint64_t count_ = 0;
};

void expect_zones(const std::vector<IndexRecord>& found, const std::vector<Expected>& expected,
                  const std::string& what) {
    ASSERT_EQ(found.size(), expected.size()) << what;
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].address, expected[i].record.address) << what << ", zone " << i;
        EXPECT_EQ(found[i].line_offset, expected[i].record.line_offset) << what << ", zone " << i;
        EXPECT_EQ((found[i].flags & ELEMENT_HAS_CHILDREN) != 0, expected[i].has_children)
            << what << ", zone " << i;
        EXPECT_EQ(found[i].flags & ELEMENT_FILE_MASK, expected[i].record.flags & ELEMENT_FILE_MASK)
            << what << ", zone " << i;
    }
}

// Zones of the given sizes, numbered from 1; a zone's nets run from 1 on,
// so that its own entry stands among them (or is missing, when own is false).
std::vector<IndexRecord> zones_of_sizes(const std::vector<int>& sizes, bool own = true) {
    std::vector<IndexRecord> records;
    std::uint32_t offset = 0;
    for (std::size_t z = 0; z < sizes.size(); ++z) {
        const auto zone = static_cast<std::uint16_t>(z + 1);
        std::vector<IndexRecord> zone_records;
        for (int i = 0; i < sizes[z]; ++i)
            zone_records.push_back(record(
                {zone, static_cast<std::uint16_t>(1 + i / 7), static_cast<std::uint16_t>(i % 7), 0},
                offset += 40));
        if (own && sizes[z] > 0)
            zone_records[std::size_t(sizes[z]) / 2] = record({zone, zone, 0, 0}, offset += 40);
        std::sort(zone_records.begin(), zone_records.end(),
                  [](const IndexRecord& a, const IndexRecord& b) {
                      return address_less(a.address, b.address);
                  });
        records.insert(records.end(), zone_records.begin(), zone_records.end());
    }
    return records;
}

// The search finds the zones a walk over every record finds: zones of one
// record and of thousands, with and without their own entries.
TEST(ZoneTable, FindsTheZonesOfTheWalk) {
    std::mt19937 random(3);
    std::vector<int> varied;
    for (int i = 0; i < 300; ++i) varied.push_back(1 + int(random() % 3000));
    struct Case {
        const char* name;
        std::vector<IndexRecord> records;
    };
    const std::vector<Case> cases = {
        {"no records", {}},
        {"one record", {record({2, 2, 0, 0}, 7)}},
        {"zones of one record", zones_of_sizes({1, 1, 1, 1, 1, 1, 1, 1, 1})},
        {"four zones of 1000", zones_of_sizes({1000, 1000, 1000, 1000})},
        {"one zone of 20000", zones_of_sizes({20000})},
        {"zones without their own entries", zones_of_sizes({5, 900, 2, 4000, 1}, false)},
        {"300 zones of 1 to 3000 records", zones_of_sizes(varied)},
        {"two Zone entries, the first stands",
         {record({2, 1, 0, 0}, 1), record({2, 2, 0, 0}, 2), record({2, 2, 0, 0}, 3),
          record({2, 2, 1, 0}, 4), record({2, 5020, 0, 0}, 5)}},
        {"its own entry first, the last zone 65535 without one",
         {record({1, 1, 0, 0}, 1), record({1, 1, 1, 0}, 2), record({65535, 1, 0, 0}, 3),
          record({65535, 1, 1, 0}, 4), record({65535, 65534, 0, 0}, 5)}},
        {"a zone's own entry missing, nets on both sides",
         {record({3, 1, 0, 0}, 1), record({3, 2, 9, 0}, 2), record({3, 4, 0, 0}, 3)}},
    };
    for (const Case& c : cases) {
        const IndexFile index(c.records);
        expect_zones(index.zones(), reference_zones(c.records).elements, c.name);
    }
}

// A search told to stop after most zones gives that many when there are
// more, so that a caller that allows most - 1 knows it has too many.
TEST(ZoneTable, StopsAfterMostZones) {
    const IndexFile index(zones_of_sizes(std::vector<int>(40, 25)));
    EXPECT_EQ(index.zones(6).size(), 6u);
    EXPECT_EQ(index.zones(40).size(), 40u);
}

// Records out of order, and a file shorter than the records counted: the
// search ends and finds only records of the file.
TEST(ZoneTable, UnsortedOrShortIndexesEnd) {
    std::vector<IndexRecord> records = zones_of_sizes({300, 20, 700, 5, 900});
    for (std::uint32_t i = 0; i < records.size(); ++i) records[i].line_offset = i;
    std::vector<IndexRecord> shuffled = records;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(9));
    const IndexFile unsorted(shuffled), sorted(records);
    for (const IndexRecord& zone : unsorted.zones()) EXPECT_LT(zone.line_offset, records.size());
    expect_zones(sorted.zones(SIZE_MAX, records.size() * 3), reference_zones(records).elements,
                 "cut short");
}

} // namespace
