// SPDX-License-Identifier: MIT
// Test support of the nodelist room: temporary directories, hand-made
// indexes written byte by byte, and the lists a brute-force walk over all
// records gives, to hold the skipping scans against.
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

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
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
    std::snprintf(settings.nodelist_directory, NODELIST_DIRECTORY_SIZE, "%s/", dir.c_str());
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

// The net and node lists: a group that starts at a zone's own address
// Z:Z/0.0 where a region numbered like its zone has its line (region_or_hub
// Z) gives that region's first line; the group's other records at Z:Z/0.0
// (the zone's line) are none of its children.
template <typename Filter, typename Key>
std::vector<Expected> brute_groups_of_regions(const std::vector<IndexRecord>& records,
                                              Filter filter, Key key) {
    std::vector<Expected> out = brute_groups(records, filter, key, false);
    for (Expected& group : out) {
        const NodeAddress own = group.record.address;
        if (own.net != own.zone || own.node != 0 || own.point != 0) continue;
        std::vector<IndexRecord> regions;
        int others = 0; // records of the group at another address
        for (const IndexRecord& r : records) {
            if (!filter(r.address) || key(r.address) != key(own)) continue;
            if (r.address == own) {
                if (r.region_or_hub == own.zone) regions.push_back(r);
            } else {
                ++others;
            }
        }
        if (regions.empty()) continue;
        group.record = regions.front();
        group.has_children = regions.size() > 1 || others > 0;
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
    return brute_groups_of_regions(
        records, [&](const NodeAddress& a) { return a.zone == zone.zone; },
        [](const NodeAddress& a) { return a.net; });
}

inline std::vector<Expected> brute_nodes(const std::vector<IndexRecord>& records,
                                         const NodeAddress& net) {
    return brute_groups_of_regions(
        records, [&](const NodeAddress& a) { return a.zone == net.zone && a.net == net.net; },
        [](const NodeAddress& a) { return a.node; });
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

// ---------------------------------------------------------------- reference scans
//
// The list scans as plain walks over every record in file order, by the rules
// the browser's scans keep: the first record of a group is its element (a
// zone's first own entry where its first record is not one), a group of more
// than one record has children, the list ends where element 0's parent ends
// or at the count. What the skipping scans must give on a sorted index.

struct ReferenceList {
    std::size_t start = 0; // index of the section's first record
    int count = 0;         // what the counting pass gives (or the kept count)
    std::vector<Expected> elements;
};

inline bool is_own_zone_entry(const NodeAddress& a) {
    return a.net == a.zone && a.node == 0 && a.point == 0;
}

// The zone list; kept is the count a view kept, 0 to count the zones.
inline ReferenceList reference_zones(const std::vector<IndexRecord>& records, int kept = 0) {
    ReferenceList list;
    list.count = kept;
    for (std::size_t i = 0; kept == 0 && i < records.size(); ++i)
        if (i == 0 || records[i].address.zone != records[i - 1].address.zone) ++list.count;
    for (const IndexRecord& r : records) {
        std::vector<Expected>& e = list.elements;
        if (e.empty() || r.address.zone != e.back().record.address.zone) {
            // A zone after the counted ones is not listed.
            if (static_cast<int>(e.size()) < list.count) e.push_back({r, false});
            continue;
        }
        const NodeAddress& held = e.back().record.address;
        if (is_own_zone_entry(r.address) && held.net != held.zone) e.back().record = r;
        e.back().has_children = true;
    }
    return list;
}

// The net list of a zone (by_net false) or the node list of a net; kept as
// for zones. The section is located from index from on.
inline ReferenceList reference_groups(const std::vector<IndexRecord>& records, std::size_t from,
                                      const NodeAddress& parent, bool by_net, int kept = 0) {
    auto same_parent = [by_net](const NodeAddress& a, const NodeAddress& b) {
        return a.zone == b.zone && (by_net || a.net == b.net);
    };
    auto key = [by_net](const NodeAddress& a) { return by_net ? a.net : a.node; };
    auto located = [&](const NodeAddress& a) {
        return by_net ? a.zone == parent.zone : a == parent;
    };
    ReferenceList list;
    list.start = from;
    while (list.start < records.size() && !located(records[list.start].address)) ++list.start;
    list.count = kept;
    for (std::size_t i = list.start;
         kept == 0 && i < records.size() && same_parent(records[i].address, parent); ++i)
        if (i == list.start || key(records[i].address) != key(records[i - 1].address)) ++list.count;
    std::vector<Expected>& e = list.elements;
    std::vector<std::size_t> firsts; // each element's first record
    for (std::size_t i = list.start; i < records.size(); ++i) {
        const IndexRecord& r = records[i];
        if (!e.empty() && !same_parent(r.address, e.front().record.address)) break;
        if (!e.empty() && key(r.address) == key(e.back().record.address)) {
            e.back().has_children = true;
        } else if (static_cast<int>(e.size()) == list.count) {
            break;
        } else {
            e.push_back({r, false});
            firsts.push_back(i);
        }
    }
    // A region numbered like its zone stands for its group in place of the
    // zone's line before it at Z:Z/0.0, which is none of its children.
    for (std::size_t k = 0; k < e.size(); ++k) {
        const NodeAddress own = e[k].record.address;
        if (!is_own_zone_entry(own)) continue;
        std::vector<IndexRecord> regions;
        bool others = false;
        for (std::size_t i = firsts[k];
             i < records.size() && same_parent(records[i].address, own) &&
             key(records[i].address) == key(own);
             ++i) {
            if (records[i].address != own)
                others = true;
            else if (records[i].region_or_hub == own.zone)
                regions.push_back(records[i]);
        }
        if (regions.empty()) continue;
        e[k].record = regions.front();
        e[k].has_children = regions.size() > 1 || others;
    }
    return list;
}

// The elements, count and section start the scan left against the reference.
inline void expect_reference(const ListSection& section, const ReferenceList& reference,
                             const std::string& what) {
    EXPECT_EQ(section.section_start, first_record_offset + INDEX_RECORD_SIZE * reference.start)
        << what;
    expect_list(section, reference.elements, what);
}

// The counts a view may have kept of a list of count elements: that count,
// and one more and one fewer than the list has.
inline std::vector<int> kept_counts(int count) {
    std::vector<int> counts = {count + 1};
    if (count > 1) counts.push_back(count - 1);
    return counts;
}

// The list scanned again with each count a view may have kept, against the
// reference for that count.
template <typename Scan, typename Reference>
void expect_kept_lists(const ListSection& list, int count, Scan scan, Reference reference,
                       const std::string& what) {
    for (int kept : kept_counts(count)) {
        ListSection section = list;
        section.element_count = kept;
        scan(section);
        expect_reference(section, reference(kept), what + " kept as " + std::to_string(kept));
    }
}

// Every zone, net and node list of the open index through the scans, with
// counts of their own and with the counts a view may have kept, against the
// reference walks; and find_first_record of each net, with where it leaves
// the index.
inline void expect_scans_match_reference(const std::vector<IndexRecord>& records) {
    ListSection zones;
    scan_zones(zones);
    const ReferenceList zone_list = reference_zones(records);
    expect_reference(zones, zone_list, "zones");
    expect_kept_lists(
        ListSection{}, zone_list.count, [](ListSection& section) { scan_zones(section); },
        [&](int kept) { return reference_zones(records, kept); }, "zones");
    for (const Expected& zone : zone_list.elements) {
        if (!zone.has_children) continue;
        const std::string zone_name = format_address(zone.record.address, STYLE_ZONE);
        ListSection nets;
        scan_nets(nets, first_record_offset, zone.record, NEW_LIST);
        const ReferenceList net_list = reference_groups(records, 0, zone.record.address, true);
        expect_reference(nets, net_list, "nets of " + zone_name);
        expect_kept_lists(
            nets, net_list.count,
            [](ListSection& section) { scan_nets(section, 0, IndexRecord{}, KEEP_LIST); },
            [&](int kept) {
                return reference_groups(records, net_list.start, zone.record.address, true, kept);
            },
            "nets of " + zone_name);
        for (const Expected& net : net_list.elements) {
            if (!net.has_children) continue;
            const std::string net_name = format_address(net.record.address, STYLE_NODE);
            const ReferenceList node_list =
                reference_groups(records, net_list.start, net.record.address, false);
            const std::uint32_t at = find_first_record(net.record.address, nets.section_start);
            EXPECT_EQ(at, first_record_offset + INDEX_RECORD_SIZE * node_list.start) << net_name;
            IndexChunk chunk;
            ASSERT_GT(read_chunk(chunk), 0) << net_name;
            EXPECT_EQ(chunk.records[0].line_offset, records[node_list.start].line_offset)
                << net_name << ": where find_first_record leaves the index";
            ListSection nodes;
            scan_nodes(nodes, nets.section_start, net.record, NEW_LIST);
            expect_reference(nodes, node_list, "nodes of " + net_name);
            expect_kept_lists(
                nodes, node_list.count,
                [](ListSection& section) { scan_nodes(section, 0, IndexRecord{}, KEEP_LIST); },
                [&](int kept) {
                    return reference_groups(records, node_list.start, net.record.address, false,
                                            kept);
                },
                "nodes of " + net_name);
        }
    }
}

} // namespace testing_support
