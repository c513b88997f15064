// Test support of the nodelist room: temporary directories, hand-made
// indexes written byte by byte, and the lists a brute-force walk over all
// records gives, to hold the chunked scans against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/settings.h"
#include "nodelist/index_format.h"
#include "nodelist/index_reader.h"
#include "platform/files.h"

namespace testing_support {

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvnode-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

inline DosStamp stamp_of_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return dos_stamp_of(info.st_mtime);
}

inline IndexRecord record(NodeAddress address, std::uint32_t offset = 0, int file = 1,
                          std::uint16_t region_or_hub = 0) {
    IndexRecord r;
    r.address = address;
    r.line_offset = offset;
    r.flags = static_cast<std::uint8_t>(file);
    r.region_or_hub = region_or_hub;
    return r;
}

struct TableFile {
    std::string name;
    DosStamp stamp;
};

// The bytes of an index with the given file table and records, in that order.
inline std::vector<std::uint8_t> index_bytes(const std::vector<TableFile>& files,
                                             const std::vector<IndexRecord>& records) {
    std::vector<std::uint8_t> bytes(first_record_offset_for(files.size()) +
                                    INDEX_RECORD_SIZE * records.size());
    std::memcpy(bytes.data(), INDEX_MAGIC, 4);
    bytes[INDEX_FILE_COUNT_OFFSET] = static_cast<std::uint8_t>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        NodelistFileEntry entry;
        entry.name_length = static_cast<std::uint8_t>(files[i].name.size());
        std::memcpy(entry.name, files[i].name.data(),
                    std::min(files[i].name.size(), MAX_FILE_NAME_LENGTH));
        entry.time = files[i].stamp.time;
        entry.date = files[i].stamp.date;
        encode_file_entry(entry, bytes.data() + INDEX_FILE_TABLE_OFFSET + FILE_ENTRY_SIZE * i);
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        encode_record(records[i],
                      bytes.data() + first_record_offset_for(files.size()) + INDEX_RECORD_SIZE * i);
    return bytes;
}

// Points the reader at dir and opens the index there.
inline void open_index_in(const std::string& dir) {
    std::snprintf(nodelist_directory, NODELIST_DIRECTORY_SIZE, "%s/", dir.c_str());
    open_index();
}

// All records of the open index, decoded straight from the file.
inline std::vector<IndexRecord> all_records(const std::string& index_path) {
    std::ifstream in(index_path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::size_t first = first_record_offset_for(bytes.at(INDEX_FILE_COUNT_OFFSET));
    std::vector<IndexRecord> records;
    for (std::size_t at = first; at + INDEX_RECORD_SIZE <= bytes.size(); at += INDEX_RECORD_SIZE)
        records.push_back(decode_record(bytes.data() + at));
    return records;
}

// ---------------------------------------------------------------- brute-force lists

struct Expected {
    IndexRecord record;
    bool has_children = false;
};

// Groups the records that pass the filter by key; each group gives its first
// record (or, for zones, the zone's first own entry when it has one).
template <typename Filter, typename Key>
std::vector<Expected> brute_groups(const std::vector<IndexRecord>& records, Filter filter, Key key,
                                   bool own_entry_wins) {
    std::vector<Expected> out;
    std::vector<int> sizes;
    for (const IndexRecord& r : records) {
        if (!filter(r.address)) continue;
        if (out.empty() || key(out.back().record.address) != key(r.address)) {
            out.push_back({r, false});
            sizes.push_back(1);
            continue;
        }
        ++sizes.back();
        out.back().has_children = true;
        const NodeAddress& a = r.address;
        const NodeAddress& held = out.back().record.address;
        bool held_is_own = held.net == held.zone && held.node == 0 && held.point == 0;
        if (own_entry_wins && !held_is_own && a.net == a.zone && a.node == 0 && a.point == 0)
            out.back().record = r;
    }
    return out;
}

inline std::vector<Expected> brute_zones(const std::vector<IndexRecord>& records) {
    return brute_groups(
        records, [](const NodeAddress&) { return true; },
        [](const NodeAddress& a) { return a.zone; }, true);
}

inline std::vector<Expected> brute_nets(const std::vector<IndexRecord>& records,
                                        const NodeAddress& zone) {
    return brute_groups(
        records, [&](const NodeAddress& a) { return a.zone == zone.zone; },
        [](const NodeAddress& a) { return a.net; }, false);
}

inline std::vector<Expected> brute_nodes(const std::vector<IndexRecord>& records,
                                         const NodeAddress& net) {
    return brute_groups(
        records, [&](const NodeAddress& a) { return a.zone == net.zone && a.net == net.net; },
        [](const NodeAddress& a) { return a.node; }, false);
}

inline std::vector<Expected> brute_points(const std::vector<IndexRecord>& records,
                                          const NodeAddress& node) {
    std::vector<Expected> out;
    for (const IndexRecord& r : records)
        if (r.address.zone == node.zone && r.address.net == node.net && r.address.node == node.node)
            out.push_back({r, false});
    return out;
}

// The list in element_array against the expected one.
inline void expect_list(const ListSection& section, const std::vector<Expected>& expected,
                        const std::string& what) {
    ASSERT_EQ(section.element_count, static_cast<int>(expected.size())) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ListElement& e = element_array[i];
        const IndexRecord& x = expected[i].record;
        EXPECT_EQ(e.address, x.address) << what << " element " << i;
        EXPECT_EQ(e.line_offset, x.line_offset) << what << " element " << i;
        EXPECT_EQ(e.region_or_hub, x.region_or_hub) << what << " element " << i;
        EXPECT_EQ(e.flags & ELEMENT_FILE_MASK, x.flags & ELEMENT_FILE_MASK) << what;
        EXPECT_EQ((e.flags & ELEMENT_HAS_CHILDREN) != 0, expected[i].has_children)
            << what << " element " << i << " " << format_address(e.address, STYLE_POINT);
    }
}

// Walks every list of the open index (zones, the nets of each zone, the nodes
// of each net, the points of each node with children) through the scans and
// holds each against the brute-force list.
inline void expect_every_scan_matches(const std::vector<IndexRecord>& records) {
    ListSection zones;
    scan_zones(zones);
    std::vector<Expected> zone_list = brute_zones(records);
    expect_list(zones, zone_list, "zones");
    for (const Expected& zone : zone_list) {
        if (!zone.has_children) continue;
        ListSection nets;
        scan_nets(nets, zones.section_start, zone.record, NEW_LIST);
        std::vector<Expected> net_list = brute_nets(records, zone.record.address);
        expect_list(nets, net_list,
                    std::string("nets of ") + format_address(zone.record.address, 1));
        for (const Expected& net : net_list) {
            if (!net.has_children) continue;
            ListSection nodes;
            scan_nodes(nodes, nets.section_start, net.record, NEW_LIST);
            std::vector<Expected> node_list = brute_nodes(records, net.record.address);
            expect_list(nodes, node_list,
                        std::string("nodes of ") + format_address(net.record.address, 2));
            for (const Expected& node : node_list) {
                if (!node.has_children) continue;
                ListSection points;
                scan_points(points, nodes.section_start, node.record, NEW_LIST);
                expect_list(points, brute_points(records, node.record.address),
                            std::string("points of ") + format_address(node.record.address, 3));
            }
        }
    }
}

} // namespace testing_support
