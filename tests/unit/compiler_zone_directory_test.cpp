// SPDX-License-Identifier: MIT
// The zone directory the compiler writes beside the index, and what the
// browser's reader makes of it: the zones the search over the records finds,
// or nothing when the directory is not the open index's or is damaged.
#include "nodelist/zone_directory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "compiler/index_writer.h"
#include "nodelist/zone_table.h"
#include "nodelist_index_builder.h"

using namespace testing_support;

namespace {

CompiledEntry entry(NodeAddress a, std::uint32_t offset, std::uint8_t file = 1) {
    CompiledEntry e{};
    e.key = pack_address(a.zone, a.net, a.node, a.point);
    e.line_offset = offset;
    e.region_or_hub = static_cast<std::uint16_t>(offset % 7);
    e.file_number = file;
    return e;
}

// An index written by the compiler's writer into a directory of its own,
// the entries handed over in pieces of the given size (as the merge hands
// them over net by net).
class WrittenIndex {
  public:
    explicit WrittenIndex(std::vector<CompiledEntry> entries, std::size_t piece = SIZE_MAX)
        : entries_(std::move(entries)) {
        std::string error;
        EXPECT_TRUE(write_index_file(
            dir_.path(), files_,
            [&](const EntryPieces& put, std::string&) {
                for (std::size_t at = 0; at < entries_.size(); at += piece)
                    put({entries_.data() + at, std::min(piece, entries_.size() - at)});
                return true;
            },
            error))
            << error;
        open();
    }
    ~WrittenIndex() { ::close(fd_); }
    // Writes the index again from entries, through a source that fails at
    // the end when fail is set, and opens what is there then.
    bool rewrite(std::vector<CompiledEntry> entries, bool fail, std::string& error) {
        const bool written = write_index_file(
            dir_.path(), files_,
            [&](const EntryPieces& put, std::string& why) {
                put({entries.data(), entries.size()});
                why = "the source failed";
                return !fail;
            },
            error);
        if (written) entries_ = std::move(entries);
        open();
        return written;
    }
    void open() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::open(index().c_str(), O_RDONLY);
        header_.resize(first_record_offset_for(files_.size()));
        EXPECT_EQ(::pread(fd_, header_.data(), header_.size(), 0), ssize_t(header_.size()));
    }
    std::string index() const { return dir_.file(INDEX_FILE_NAME); }
    std::string directory() const { return dir_.file(ZONE_DIRECTORY_NAME); }
    std::optional<std::vector<IndexRecord>> listed(std::size_t most = SIZE_MAX) const {
        return read_zone_directory(directory(), fd_, header_, int(files_.size()), entries_.size(),
                                   most);
    }
    std::vector<IndexRecord> searched() const {
        return find_zone_elements(fd_, header_.size(), entries_.size(), SIZE_MAX);
    }

  private:
    TempDir dir_;
    std::vector<IndexSource> files_ = {{"NODELIST.001", {}}, {"POINTS.001", {}}};
    std::vector<CompiledEntry> entries_;
    std::vector<std::uint8_t> header_;
    int fd_ = -1;
};

void expect_same_zones(const std::vector<IndexRecord>& listed,
                       const std::vector<IndexRecord>& searched, const std::string& what) {
    ASSERT_EQ(listed.size(), searched.size()) << what;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].address, searched[i].address) << what << ", zone " << i;
        EXPECT_EQ(listed[i].line_offset, searched[i].line_offset) << what << ", zone " << i;
        EXPECT_EQ(listed[i].region_or_hub, searched[i].region_or_hub) << what << ", zone " << i;
        EXPECT_EQ(listed[i].flags, searched[i].flags) << what << ", zone " << i;
    }
}

// Zones of the given sizes from first on: their nets from 1 on, with the
// zone's own entry among them when own is set (twice, from both files, when
// twice is), sorted as the compiler hands them to the writer.
std::vector<CompiledEntry> zones_of_sizes(const std::vector<int>& sizes, std::uint16_t first,
                                          bool own, bool twice = false) {
    std::vector<CompiledEntry> entries;
    std::uint32_t offset = 0;
    for (std::size_t z = 0; z < sizes.size(); ++z) {
        const auto zone = static_cast<std::uint16_t>(first + z);
        std::vector<CompiledEntry> of_zone;
        for (int i = 0; i < sizes[z]; ++i)
            of_zone.push_back(entry({zone, static_cast<std::uint16_t>(1 + i / 5),
                                     static_cast<std::uint16_t>(1 + i % 5), 0},
                                    offset += 30, std::uint8_t(1 + i % 2)));
        if (own && sizes[z] > 0) of_zone.back() = entry({zone, zone, 0, 0}, offset += 30, 2);
        if (own && twice && sizes[z] > 1)
            of_zone.front() = entry({zone, zone, 0, 0}, offset += 30, 1);
        std::stable_sort(
            of_zone.begin(), of_zone.end(),
            [](const CompiledEntry& a, const CompiledEntry& b) { return a.key < b.key; });
        entries.insert(entries.end(), of_zone.begin(), of_zone.end());
    }
    return entries;
}

// The directory holds the zones the search over the records finds: zones of
// one record and of thousands, own entries below, among and above the nets,
// missing ones, a Zone line in both files (the first stands), and the last
// zone number there is.
TEST(ZoneDirectory, HoldsTheZonesTheSearchFinds) {
    std::mt19937 random(5);
    std::vector<int> varied;
    for (int z = 0; z < 300; ++z) varied.push_back(1 + int(random() % 3000));
    struct Case {
        const char* what;
        std::vector<CompiledEntry> entries;
    } cases[] = {
        {"one zone of one record", zones_of_sizes({1}, 1, true)},
        {"zones of one and two records", zones_of_sizes({1, 2, 1, 2}, 1, true)},
        {"300 zones of 1 to 3000 records", zones_of_sizes(varied, 1, true)},
        {"own entries missing", zones_of_sizes({4, 9, 1, 30}, 2, false)},
        {"two Zone lines in each zone", zones_of_sizes({3, 8, 20}, 1, true, true)},
        {"zones up to 65535", zones_of_sizes({6, 7, 2}, 65533, true)},
        {"own entries above every net", zones_of_sizes({10, 10}, 1, true)},
        {"own entries below every net", zones_of_sizes({10, 10}, 60, true)},
    };
    for (Case& c : cases) {
        WrittenIndex index(c.entries);
        const std::optional<std::vector<IndexRecord>> listed = index.listed();
        ASSERT_TRUE(listed) << c.what;
        expect_same_zones(*listed, index.searched(), c.what);
        // Pieces that start and end anywhere: in a zone, at its own entry, across zones.
        for (std::size_t piece : {1, 2, 7, 100}) {
            const WrittenIndex in_pieces(c.entries, piece);
            const std::optional<std::vector<IndexRecord>> again = in_pieces.listed();
            ASSERT_TRUE(again) << c.what << ", pieces of " << piece;
            expect_same_zones(*again, *listed,
                              std::string(c.what) + ", pieces of " + std::to_string(piece));
        }
        if (std::string(c.what) == "two Zone lines in each zone") {
            for (const IndexRecord& zone : *listed) EXPECT_EQ(zone.file_number(), 1) << c.what;
        }
        const std::optional<std::vector<IndexRecord>> first_two = index.listed(2);
        ASSERT_TRUE(first_two) << c.what;
        EXPECT_EQ(first_two->size(), std::min<std::size_t>(2, listed->size())) << c.what;
    }
}

// A directory that is not the open index's, or that is damaged, is ignored
// (and the browser searches the records): an index written again since, a
// directory cut short, grown or garbled, zones out of order or naming no file.
TEST(ZoneDirectory, IsIgnoredWhenItIsNotTheIndexs) {
    const std::vector<CompiledEntry> entries = zones_of_sizes({5, 3, 8}, 1, true);
    struct Case {
        const char* what;
        std::function<void(WrittenIndex&, std::vector<std::uint8_t>&)> change;
    } cases[] = {
        {"the index as written", [](WrittenIndex&, std::vector<std::uint8_t>&) {}},
        {"the index written again by another program, one record more",
         [](WrittenIndex& index, std::vector<std::uint8_t>&) {
             std::vector<std::uint8_t> bytes = read_bytes(index.index());
             bytes.insert(bytes.end(), bytes.end() - INDEX_RECORD_SIZE, bytes.end());
             ::unlink(index.index().c_str());
             write_file(index.index(), bytes);
             index.open();
         }},
        {"the index's time changed",
         [](WrittenIndex& index, std::vector<std::uint8_t>&) {
             timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
             ::utimensat(AT_FDCWD, index.index().c_str(), times, 0);
         }},
        {"cut short", [](WrittenIndex&, std::vector<std::uint8_t>& d) { d.pop_back(); }},
        {"grown", [](WrittenIndex&, std::vector<std::uint8_t>& d) { d.push_back(0); }},
        {"another magic", [](WrittenIndex&, std::vector<std::uint8_t>& d) { d[3] = 'X'; }},
        {"another header", [](WrittenIndex&, std::vector<std::uint8_t>& d) { d[40] ^= 1; }},
        {"more zones than records",
         [](WrittenIndex&, std::vector<std::uint8_t>& d) { put_u32(d.data() + 32, 100); }},
        {"zones out of order",
         [](WrittenIndex&, std::vector<std::uint8_t>& d) {
             put_u16(d.data() + d.size() - INDEX_RECORD_SIZE, 1);
         }},
        {"a zone of file 0",
         [](WrittenIndex&, std::vector<std::uint8_t>& d) {
             d[d.size() - INDEX_RECORD_SIZE + RECORD_FLAGS] &= ~ELEMENT_FILE_MASK;
         }},
        {"a zone of file 3",
         [](WrittenIndex&, std::vector<std::uint8_t>& d) {
             d[d.size() - INDEX_RECORD_SIZE + RECORD_FLAGS] = 3;
         }},
        {"empty", [](WrittenIndex&, std::vector<std::uint8_t>& d) { d.clear(); }},
        {"missing", [](WrittenIndex& index,
                       std::vector<std::uint8_t>&) { ::unlink(index.directory().c_str()); }},
    };
    for (Case& c : cases) {
        WrittenIndex index(entries);
        std::vector<std::uint8_t> directory = read_bytes(index.directory());
        ASSERT_FALSE(directory.empty());
        const std::vector<std::uint8_t> written = directory;
        c.change(index, directory);
        if (directory != written) write_file(index.directory(), directory);
        const bool kept = std::string(c.what) == "the index as written";
        EXPECT_EQ(index.listed().has_value(), kept) << c.what;
        if (kept) expect_same_zones(*index.listed(), index.searched(), c.what);
    }
}

// A write of the index that fails leaves the index before with its
// directory; one that succeeds replaces both.
TEST(ZoneDirectory, GoesWithTheIndexItWasWrittenWith) {
    WrittenIndex index(zones_of_sizes({2, 2}, 1, true));
    const std::vector<std::uint8_t> before = read_bytes(index.directory());
    std::string error;
    EXPECT_FALSE(index.rewrite(zones_of_sizes({2, 2, 2}, 1, true), /*fail=*/true, error));
    EXPECT_EQ(read_bytes(index.directory()), before);
    ASSERT_TRUE(index.listed()) << "the index before, with its directory";
    EXPECT_EQ(index.listed()->size(), 2u);

    ASSERT_TRUE(index.rewrite(zones_of_sizes({2, 2, 2}, 1, true), false, error)) << error;
    ASSERT_TRUE(index.listed());
    expect_same_zones(*index.listed(), index.searched(), "written again");
    EXPECT_EQ(index.listed()->size(), 3u);
}

// The browser's zone list comes from the directory when it is the index's:
// one that leaves out a zone (written for the same index) shows one zone
// less, and without it the search finds them all.
TEST(ZoneDirectory, TheZoneListComesFromIt) {
    WrittenIndex index(zones_of_sizes({3, 4, 5}, 1, true));
    std::vector<IndexRecord> zones = *index.listed();
    zones.erase(zones.begin() + 1);
    const int fd = ::open(index.index().c_str(), O_RDONLY | O_CLOEXEC);
    const std::optional<IndexIdentity> identity = index_identity(fd);
    ::close(fd);
    ASSERT_TRUE(identity);
    const std::vector<std::uint8_t> header = read_bytes(index.index());
    write_file(
        index.directory(),
        encode_zone_directory(*identity, {header.data(), first_record_offset_for(2)}, zones));

    auto zone_list = [&] {
        open_index_in(std::filesystem::path(index.index()).parent_path().string());
        ListSection list;
        scan_zones(list);
        std::vector<std::uint16_t> numbers;
        for (int k = 0; k < list.element_count; ++k)
            numbers.push_back(element_array[std::size_t(k)].address.zone);
        close_index();
        return numbers;
    };
    EXPECT_EQ(zone_list(), (std::vector<std::uint16_t>{1, 3}));
    ::unlink(index.directory().c_str());
    EXPECT_EQ(zone_list(), (std::vector<std::uint16_t>{1, 2, 3}));
}

} // namespace
