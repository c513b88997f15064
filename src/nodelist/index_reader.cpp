#include "nodelist/index_reader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/fatal_exit.h"
#include "core/settings.h"
#include "nodelist/memory_reserve.h"
#include "nodelist/reading_hooks.h"

std::vector<ListElement> element_array;
std::size_t element_capacity = 0;

FileHandle index_file;
std::array<std::uint8_t, INDEX_HEADER_SIZE> index_header{};
int index_file_count = 0;
std::uint32_t first_record_offset = INDEX_FILE_TABLE_OFFSET;

// ---------------------------------------------------------------- opening

bool index_header_valid(const std::uint8_t* bytes, std::size_t size) {
    if (size < INDEX_FILE_TABLE_OFFSET) return false;
    std::size_t count = bytes[INDEX_FILE_COUNT_OFFSET];
    if (count > MAX_NODELIST_FILES || size < first_record_offset_for(count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        NodelistFileEntry entry =
            decode_file_entry(bytes + INDEX_FILE_TABLE_OFFSET + FILE_ENTRY_SIZE * i);
        std::size_t length = entry.name_length;
        if (length == 0 || length > MAX_FILE_NAME_LENGTH) return false;
        // The name is appended to the nodelist directory: it must name an
        // entry of that directory and nothing else.
        for (std::size_t c = 0; c < length; ++c)
            if (entry.name[c] == '/' || entry.name[c] == '\0') return false;
        if ((length == 1 && entry.name[0] == '.') ||
            (length == 2 && entry.name[0] == '.' && entry.name[1] == '.'))
            return false;
    }
    return true;
}

void open_index() {
    show_reading_status("Reading index...");
    char path[NODELIST_DIRECTORY_SIZE + 16];
    std::snprintf(path, sizeof path, "%s%s", nodelist_directory, INDEX_FILE_NAME);
    index_file = open_read_only(path);
    if (!index_file.is_open()) fatal_exit(1, "  \r  Cannot open index  \r  %s  \r  ", path);

    std::array<std::uint8_t, INDEX_HEADER_SIZE> scratch{};
    std::size_t got = index_file.read(scratch.data(), scratch.size());
    if (!index_header_valid(scratch.data(), got))
        fatal_exit(1, "  \r  Cannot open index  \r  %s  \r  ", path);
    index_file_count = scratch[INDEX_FILE_COUNT_OFFSET];
    first_record_offset = first_record_offset_for(static_cast<std::size_t>(index_file_count));
    index_header.fill(0);
    std::memcpy(index_header.data(), scratch.data(), first_record_offset);
}

void close_index() {
    index_file.close();
    index_file_count = 0;
    first_record_offset = INDEX_FILE_TABLE_OFFSET;
}

NodelistFileEntry nodelist_file_entry(int file_number) {
    return decode_file_entry(index_header.data() + INDEX_FILE_TABLE_OFFSET +
                             FILE_ENTRY_SIZE * static_cast<std::size_t>(file_number - 1));
}

// ---------------------------------------------------------------- element store

void grow_elements(int count) {
    if (count > MAX_LIST_ELEMENTS) fatal_exit(22, "  \r  Segment too large  \r  ");
    if (count <= 0 || static_cast<std::size_t>(count) <= element_capacity) return;
    try {
        // The store is allocated once for the largest list: the views that
        // wait under the one on screen keep pointers into it (the element
        // they entered, their current element), which a move would leave
        // dangling.
        if (element_array.capacity() < std::size_t(MAX_LIST_ELEMENTS))
            element_array.reserve(std::size_t(MAX_LIST_ELEMENTS));
        element_array.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        fatal_exit(3, "  \r  Not enough memory  \r  ");
    }
    element_capacity = element_array.size();
    if (!memory_reserve_left()) fatal_exit(3, "  \r  Not enough memory  \r  ");
}

// ---------------------------------------------------------------- chunks

bool seek_index(std::uint32_t offset) {
    return index_file.seek(offset);
}

int read_chunk(IndexChunk& chunk) {
    std::uint8_t bytes[INDEX_CHUNK_SIZE];
    std::size_t got = index_file.read(bytes, sizeof bytes);
    // A partial record at the end of the file is no record.
    chunk.count = static_cast<int>(got / INDEX_RECORD_SIZE);
    for (int i = 0; i < chunk.count; ++i)
        chunk.records[static_cast<std::size_t>(i)] =
            decode_record(bytes + INDEX_RECORD_SIZE * static_cast<std::size_t>(i));
    return chunk.count;
}

namespace {

const IndexRecord& last_of(const IndexChunk& chunk) {
    return chunk.records[static_cast<std::size_t>(chunk.count - 1)];
}

bool chunk_full(const IndexChunk& chunk) {
    return chunk.count == INDEX_CHUNK_RECORDS;
}

// Puts a record into an element; a summary left over from another list goes.
void set_element(int k, const IndexRecord& record) {
    ListElement& element = element_array[static_cast<std::size_t>(k)];
    static_cast<IndexRecord&>(element) = record;
    element.summary.reset();
}

ListElement& element_at(int k) {
    return element_array[static_cast<std::size_t>(k)];
}

// How the net and node lists group their records: the records of one parent
// (zone, or zone and net), one element per group key (net, or node).
struct Grouping {
    bool (*same_parent)(const NodeAddress&, const NodeAddress&);
    std::uint16_t (*key)(const NodeAddress&);
};

const Grouping NETS_OF_ZONE = {
    [](const NodeAddress& a, const NodeAddress& b) { return a.zone == b.zone; },
    [](const NodeAddress& a) { return a.net; },
};
const Grouping NODES_OF_NET = {
    [](const NodeAddress& a, const NodeAddress& b) { return a.zone == b.zone && a.net == b.net; },
    [](const NodeAddress& a) { return a.node; },
};

// Counting pass: the groups of parent's records from the section start on.
int count_groups(std::uint32_t section_start, const NodeAddress& parent, const Grouping& grouping) {
    IndexChunk chunk;
    seek_index(section_start);
    int count = 0;
    std::uint16_t last = 0;
    bool stop = false;
    do {
        read_chunk(chunk);
        for (int i = 0; i < chunk.count && !stop; ++i) {
            const NodeAddress& address = chunk.records[static_cast<std::size_t>(i)].address;
            if (!grouping.same_parent(address, parent)) {
                stop = true;
            } else if (count == 0 || grouping.key(address) != last) {
                ++count;
                last = grouping.key(address);
            }
        }
    } while (!stop && chunk_full(chunk));
    return count;
}

// Filling pass: the first record of each group becomes its element; a group
// of more than one record has children. After the last element the scan reads
// on until the record after it shows whether that element has children too.
void fill_groups(ListSection& section, const Grouping& grouping) {
    grow_elements(section.element_count);
    IndexChunk chunk;
    seek_index(section.section_start);
    int count = section.element_count;
    int k = 0;
    std::uint16_t last = 0;
    bool stop = false;
    do {
        read_chunk(chunk);
        for (int i = 0; i < chunk.count && !stop; ++i) {
            const IndexRecord& record = chunk.records[static_cast<std::size_t>(i)];
            if (k > 0 && !grouping.same_parent(record.address, element_at(0).address)) {
                stop = true;
            } else if (k > 0 && grouping.key(record.address) == last) {
                element_at(k - 1).flags |= ELEMENT_HAS_CHILDREN;
                stop = k == count;
            } else if (k == count) {
                stop = true;
            } else {
                set_element(k++, record);
                last = grouping.key(record.address);
            }
        }
    } while (!stop && chunk_full(chunk));
    section.element_count = k;
}

} // namespace

namespace {

// The offset of the first record at or after from that matches; the end of
// the records when none does. A chunk whose last record lies before the
// wanted one is passed with that one comparison.
template <typename Before, typename Matches>
std::uint32_t locate(std::uint32_t from, Before before, Matches matches) {
    IndexChunk chunk;
    seek_index(from);
    std::uint32_t counter = 0;
    bool found = false;
    do {
        read_chunk(chunk);
        if (chunk.count > 0 && before(last_of(chunk))) {
            counter += static_cast<std::uint32_t>(chunk.count);
            continue;
        }
        for (int i = 0; i < chunk.count && !found; ++i) {
            if (matches(chunk.records[static_cast<std::size_t>(i)]))
                found = true;
            else
                ++counter;
        }
    } while (!found && chunk_full(chunk));
    std::uint32_t offset = from + static_cast<std::uint32_t>(INDEX_RECORD_SIZE) * counter;
    seek_index(offset);
    return offset;
}

} // namespace

std::uint32_t find_first_record(const NodeAddress& target, std::uint32_t from) {
    return locate(
        from, [&](const IndexRecord& r) { return address_less(r.address, target); },
        [&](const IndexRecord& r) { return r.address == target; });
}

// ---------------------------------------------------------------- zone list

void scan_zones(ListSection& zones) {
    show_reading_status("Reading index...");
    zones.level = LEVEL_ZONES;
    zones.section_start = first_record_offset;
    IndexChunk chunk;

    if (zones.element_count == 0) {
        seek_index(zones.section_start);
        int count = 0;
        std::uint16_t last = 0;
        do {
            read_chunk(chunk);
            for (int i = 0; i < chunk.count; ++i) {
                std::uint16_t zone = chunk.records[static_cast<std::size_t>(i)].address.zone;
                if (count > 0 && zone == last) continue;
                ++count;
                last = zone;
                // The rest of the chunk belongs to its last zone.
                if (zone == last_of(chunk).address.zone) break;
            }
        } while (chunk_full(chunk));
        zones.element_count = count;
    }

    int count = zones.element_count;
    grow_elements(count);
    seek_index(zones.section_start);
    int k = 0;
    std::uint16_t last = 0;
    bool stop = false;
    do {
        read_chunk(chunk);
        for (int i = 0; i < chunk.count && !stop; ++i) {
            const IndexRecord& record = chunk.records[static_cast<std::size_t>(i)];
            const NodeAddress& address = record.address;
            if (k == 0 || address.zone != last) {
                if (k < count) {
                    set_element(k++, record);
                    last = address.zone;
                }
                continue;
            }
            ListElement& zone = element_at(k - 1);
            // The zone's own entry replaces the first record of the zone; of
            // two Zone lines of one zone the first stands, as in every zone.
            if (address.net == address.zone && address.node == 0 && address.point == 0 &&
                zone.address.net != zone.address.zone)
                set_element(k - 1, record);
            zone.flags |= ELEMENT_HAS_CHILDREN;
            stop = k == count && zone.address.net == zone.address.zone;
        }
    } while (!stop && chunk_full(chunk));
    zones.element_count = k;
}

// ---------------------------------------------------------------- net, node and point lists

void scan_nets(ListSection& nets, std::uint32_t zones_start, const IndexRecord& zone,
               ListStart start) {
    show_reading_status("Reading index...");
    nets.level = LEVEL_NETS;
    const NodeAddress parent = zone.address;
    if (start == NEW_LIST) {
        nets.section_start = locate(
            zones_start, [&](const IndexRecord& r) { return r.address.zone < parent.zone; },
            [&](const IndexRecord& r) { return r.address.zone == parent.zone; });
        nets.element_count = count_groups(nets.section_start, parent, NETS_OF_ZONE);
    }
    fill_groups(nets, NETS_OF_ZONE);
}

void scan_nodes(ListSection& nodes, std::uint32_t nets_start, const IndexRecord& net,
                ListStart start) {
    show_reading_status("Reading index...");
    nodes.level = LEVEL_NODES;
    const NodeAddress parent = net.address;
    if (start == NEW_LIST) {
        nodes.section_start = find_first_record(parent, nets_start);
        nodes.element_count = count_groups(nodes.section_start, parent, NODES_OF_NET);
    }
    fill_groups(nodes, NODES_OF_NET);
}

void scan_points(ListSection& points, std::uint32_t nodes_start, const IndexRecord& node,
                 ListStart start) {
    show_reading_status("Reading index...");
    points.level = LEVEL_POINTS;
    const NodeAddress parent = node.address;
    IndexChunk chunk;
    if (start == NEW_LIST) {
        points.section_start = find_first_record(parent, nodes_start);
        int count = 0;
        bool stop = false;
        do {
            read_chunk(chunk);
            for (int i = 0; i < chunk.count && !stop; ++i) {
                const NodeAddress& a = chunk.records[static_cast<std::size_t>(i)].address;
                if (a.zone == parent.zone && a.net == parent.net && a.node == parent.node)
                    ++count;
                else
                    stop = true;
            }
        } while (!stop && chunk_full(chunk));
        points.element_count = count;
    }

    int count = points.element_count;
    grow_elements(count);
    seek_index(points.section_start);
    int k = 0;
    do {
        read_chunk(chunk);
        for (int i = 0; i < chunk.count && k < count; ++i)
            set_element(k++, chunk.records[static_cast<std::size_t>(i)]);
    } while (k < count && chunk_full(chunk));
    points.element_count = k;
}
