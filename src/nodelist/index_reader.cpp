// SPDX-License-Identifier: MIT
#include "nodelist/index_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <unistd.h>

#include "core/fatal_exit.h"
#include "core/settings.h"
#include "nodelist/memory_reserve.h"
#include "nodelist/reading_hooks.h"
#include "nodelist/zone_directory.h"
#include "nodelist/zone_table.h"

std::vector<ListElement> element_array;
std::size_t element_capacity = 0;

FileHandle index_file;
std::array<std::uint8_t, INDEX_HEADER_SIZE> index_header{};
int index_file_count = 0;
std::uint32_t first_record_offset = INDEX_FILE_TABLE_OFFSET;

namespace {
// Counts the openings of an index: what was found in one serves no other.
std::uint64_t index_opening = 0;
} // namespace

// ---------------------------------------------------------------- read-ahead

namespace {
// The records are read ahead in blocks of this size and served out in
// chunks: a scan of the whole record part takes a few reads, not one per
// chunk. A seek starts a new block, so every pass of a scan reads the file
// afresh from where it starts.
constexpr std::size_t READ_AHEAD_SIZE = 64 * 1024;
static_assert(READ_AHEAD_SIZE >= INDEX_CHUNK_SIZE);

struct ReadAhead {
    std::array<std::uint8_t, READ_AHEAD_SIZE> bytes;
    std::uint64_t start = 0;    // file offset of bytes[0]
    std::size_t length = 0;     // bytes held
    std::uint64_t position = 0; // file offset of the next read
    bool ended = false;         // the block ends where the file ended
};
ReadAhead read_ahead;

// The records of the stretch that the last search narrows down in: a read of
// a page costs little more than a read of one record, and the probes that
// narrow down on a boundary there come from memory.
constexpr std::size_t PROBE_WINDOW_RECORDS = 273;
struct ProbeWindow {
    std::array<std::uint8_t, INDEX_RECORD_SIZE * PROBE_WINDOW_RECORDS> bytes;
    std::uint64_t start = 0;
    std::size_t length = 0;
    bool ended = false;
};
ProbeWindow probe_window;

void drop_read_ahead(std::uint64_t position) {
    read_ahead.start = read_ahead.position = position;
    read_ahead.length = 0;
    read_ahead.ended = false;
    probe_window.length = 0;
    probe_window.ended = false;
}

// Up to size bytes at offset; fewer at the end of the file or on an error.
std::size_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t got =
            ::pread(index_file.fd(), out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Up to size bytes from the current position, which moves past them.
std::size_t read_ahead_bytes(std::uint8_t* out, std::size_t size) {
    ReadAhead& r = read_ahead;
    std::size_t held = r.position - r.start;
    if (held + size > r.length && !(r.ended && held <= r.length)) {
        // Not all of it in the block: a new block from the position on.
        r.start = r.position;
        r.length = index_file.is_open() ? read_at(r.start, r.bytes.data(), r.bytes.size()) : 0;
        r.ended = r.length < r.bytes.size();
        held = 0;
    }
    const std::size_t got = std::min(size, r.length - held);
    std::memcpy(out, r.bytes.data() + held, got);
    r.position += got;
    return got;
}
} // namespace

// ---------------------------------------------------------------- opening

namespace {
bool fail(std::string* fault, const char* format, long long a, long long b = 0) {
    if (fault) {
        char text[128];
        std::snprintf(text, sizeof text, format, a, b);
        *fault = text;
    }
    return false;
}
} // namespace

bool index_header_valid(const std::uint8_t* bytes, std::size_t size, std::string* fault) {
    if (size < INDEX_FILE_TABLE_OFFSET)
        return fail(fault, "size: %lld bytes, too short for a header", (long long)size);
    std::size_t count = bytes[INDEX_FILE_COUNT_OFFSET];
    if (count > MAX_NODELIST_FILES)
        return fail(fault, "file table: %lld files, at most %lld", (long long)count,
                    (long long)MAX_NODELIST_FILES);
    if (size < first_record_offset_for(count))
        return fail(fault, "size: %lld bytes, too short for a file table of %lld files",
                    (long long)size, (long long)count);
    for (std::size_t i = 0; i < count; ++i) {
        NodelistFileEntry entry =
            decode_file_entry(bytes + INDEX_FILE_TABLE_OFFSET + FILE_ENTRY_SIZE * i);
        std::size_t length = entry.name_length;
        if (length == 0 || length > MAX_FILE_NAME_LENGTH)
            return fail(fault, "file table: entry %lld has a name of %lld bytes",
                        (long long)(i + 1), (long long)length);
        // The name is appended to the nodelist directory: it must name an
        // entry of that directory and nothing else.
        bool plain = !((length == 1 && entry.name[0] == '.') ||
                       (length == 2 && entry.name[0] == '.' && entry.name[1] == '.'));
        for (std::size_t c = 0; c < length; ++c)
            if (entry.name[c] == '/' || entry.name[c] == '\0') plain = false;
        if (!plain)
            return fail(fault, "file table: entry %lld names no file of the directory",
                        (long long)(i + 1));
    }
    return true;
}

std::string index_path() {
    return std::string(settings.nodelist_directory) + INDEX_FILE_NAME;
}

Failure index_damaged(const std::string& fault) {
    return failure_of(1, {"Index damaged - recompile", index_path(), fault});
}

std::optional<Failure> open_index_file() {
    close_index();
    const std::string path = index_path();
    index_file = open_read_only(path.c_str());
    if (!index_file.is_open()) return failure_of(1, {"Cannot open index", path});

    std::array<std::uint8_t, INDEX_HEADER_SIZE> scratch{};
    const std::size_t got = index_file.read(scratch.data(), scratch.size());
    const std::int64_t size = index_file.length();
    std::string fault;
    if (!index_header_valid(scratch.data(), got, &fault)) {
        close_index();
        return index_damaged(fault);
    }
    const std::uint32_t first = first_record_offset_for(scratch[INDEX_FILE_COUNT_OFFSET]);
    // The compiler writes whole records: a part of one is a cut-off file.
    if (size >= 0 && (std::uint64_t(size) - first) % INDEX_RECORD_SIZE != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "size: %lld bytes, %lld after the last whole record",
                      static_cast<long long>(size),
                      static_cast<long long>((std::uint64_t(size) - first) % INDEX_RECORD_SIZE));
        close_index();
        return index_damaged(text);
    }
    index_file_count = scratch[INDEX_FILE_COUNT_OFFSET];
    first_record_offset = first;
    ++index_opening;
    index_header.fill(0);
    std::memcpy(index_header.data(), scratch.data(), first_record_offset);
    return std::nullopt;
}

void open_index() {
    show_reading_status("Reading index...");
    if (const std::optional<Failure> problem = open_index_file()) fatal_exit(*problem);
}

std::uint32_t index_record_count() {
    const std::int64_t size = index_file.length();
    if (size <= std::int64_t(first_record_offset)) return 0;
    return static_cast<std::uint32_t>((std::uint64_t(size) - first_record_offset) /
                                      INDEX_RECORD_SIZE);
}

void close_index() {
    index_file.close();
    drop_read_ahead(0);
    index_file_count = 0;
    first_record_offset = INDEX_FILE_TABLE_OFFSET;
}

NodelistFileEntry nodelist_file_entry(int file_number) {
    return decode_file_entry(index_header.data() + INDEX_FILE_TABLE_OFFSET +
                             FILE_ENTRY_SIZE * static_cast<std::size_t>(file_number - 1));
}

FileHandle open_checked_nodelist(int file_number, std::optional<Failure>& problem) {
    const NodelistFileEntry entry = nodelist_file_entry(file_number);
    const std::string path =
        std::string(settings.nodelist_directory) + std::string(entry.name, entry.name_length);
    FileHandle file = open_read_only(path.c_str());
    if (!file.is_open()) {
        problem = failure_of(2, {"Cannot open nodelist", path});
        return file;
    }
    DosStamp stamp;
    if (!file.stamp(stamp) || stamp.date != entry.date || stamp.time != entry.time) {
        problem = failure_of(4, {"File " + path, "time mismatch - recompile"});
        file.close();
    }
    return file;
}

std::optional<Failure> check_nodelist_files() {
    for (int number = 1; number <= index_file_count; ++number) {
        std::optional<Failure> problem;
        open_checked_nodelist(number, problem);
        if (problem) return problem;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- element store

void grow_elements(int count) {
    if (count > MAX_LIST_ELEMENTS) fatal_exit(failure_of(22, {"Segment too large"}));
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
        fatal_exit(failure_of(3, {"Not enough memory"}));
    }
    element_capacity = element_array.size();
    if (!memory_reserve_left()) fatal_exit(failure_of(3, {"Not enough memory"}));
}

// ---------------------------------------------------------------- chunks

bool seek_index(std::uint32_t offset) {
    drop_read_ahead(offset);
    return index_file.is_open();
}

int read_chunk(IndexChunk& chunk) {
    std::uint8_t bytes[INDEX_CHUNK_SIZE];
    std::size_t got = read_ahead_bytes(bytes, sizeof bytes);
    // A partial record at the end of the file is no record.
    chunk.count = static_cast<int>(got / INDEX_RECORD_SIZE);
    for (int i = 0; i < chunk.count; ++i)
        chunk.records[static_cast<std::size_t>(i)] =
            decode_record(bytes + INDEX_RECORD_SIZE * static_cast<std::size_t>(i));
    return chunk.count;
}

namespace {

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

// ---------------------------------------------------------------- record probes
//
// The record part is sorted by address, so the records of a zone, a net or a
// node follow one another: the scans find where such a run ends by probing,
// not by reading every record. A probe reads only what the search needs:
// inside the read-ahead block of a scan that reads on (read_chunk) or inside
// the probe window it costs a decode; a probe near the last ones, where a
// search narrows down on a boundary, reads the window of records from the
// start of the stretch it narrows down in, and a probe far from them reads
// its one record. No probe reads a whole read-ahead block: in an index of
// many zones that would be a block at every zone for the few records that
// the search takes of it.
// On an index that is not sorted the runs found are still runs of records
// next to each other, and every step moves on by at least one record.

// A record found by a probe, and where it is; found is false at the end of
// the records (or where the file could not be read).
struct Probe {
    std::uint64_t offset = 0;
    bool found = false;
    IndexRecord record;
};

constexpr std::uint64_t PROBE_WINDOW_BYTES = INDEX_RECORD_SIZE * PROBE_WINDOW_RECORDS;

// A probe far from the others: its one record is read.
constexpr std::uint64_t FAR = UINT64_MAX;

// The record at offset, in a search that narrows down in the stretch of
// records from stretch on (stretch <= offset), or FAR.
Probe probe_at(std::uint64_t offset, std::uint64_t stretch) {
    const ReadAhead& r = read_ahead;
    ProbeWindow& w = probe_window;
    Probe probe;
    probe.offset = offset;
    if (offset >= r.start && offset - r.start + INDEX_RECORD_SIZE <= r.length) {
        probe.record = decode_record(r.bytes.data() + (offset - r.start));
        probe.found = true;
        return probe;
    }
    // A block or window that reaches the end of the file: nothing lies behind it.
    if ((r.ended && offset >= r.start) || !index_file.is_open()) return probe;
    const bool inside = offset >= w.start && offset - w.start + INDEX_RECORD_SIZE <= w.length;
    if (!inside && !(w.ended && offset >= w.start)) {
        if (stretch == FAR || offset < stretch ||
            offset - stretch + INDEX_RECORD_SIZE > PROBE_WINDOW_BYTES) {
            // Far from the records at hand: its own record only.
            std::uint8_t bytes[INDEX_RECORD_SIZE];
            probe.found = read_at(offset, bytes, sizeof bytes) == sizeof bytes;
            if (probe.found) probe.record = decode_record(bytes);
            return probe;
        }
        w.start = stretch;
        w.length = read_at(w.start, w.bytes.data(), w.bytes.size());
        w.ended = w.length < w.bytes.size();
    }
    probe.found = offset >= w.start && offset - w.start + INDEX_RECORD_SIZE <= w.length;
    if (probe.found) probe.record = decode_record(w.bytes.data() + (offset - w.start));
    return probe;
}

Probe probe_at(std::uint64_t offset) {
    return probe_at(offset, offset);
}

// The record at offset with a new read-ahead block from there, for a scan
// whose runs are short enough that the block holds the next ones too.
Probe probe_block_at(std::uint64_t offset) {
    ReadAhead& r = read_ahead;
    if (offset >= r.start && offset - r.start + INDEX_RECORD_SIZE <= r.length)
        return probe_at(offset);
    if ((r.ended && offset >= r.start) || !index_file.is_open()) return Probe{offset, false, {}};
    r.start = r.position = offset;
    r.length = read_at(offset, r.bytes.data(), r.bytes.size());
    r.ended = r.length < r.bytes.size();
    return probe_at(offset);
}

// The first record at or after from for which in_run is false, or the end of
// the records: a gallop of 1, 2, 4, ... records past the last one known in
// the run, then halving between that one and the first one known out of it.
template <typename InRun>
Probe skip_run(std::uint64_t from, InRun in_run) {
    Probe first = probe_at(from);
    if (!first.found || !in_run(first.record)) return first;
    std::uint64_t in = from;
    std::uint64_t step = INDEX_RECORD_SIZE;
    for (;;) {
        const Probe probe = probe_at(in + step, from);
        if (!probe.found || !in_run(probe.record)) break;
        in = probe.offset;
        step *= 2;
    }
    std::uint64_t out = in + step;
    while (out - in > INDEX_RECORD_SIZE) {
        const std::uint64_t middle = in + (out - in) / INDEX_RECORD_SIZE / 2 * INDEX_RECORD_SIZE;
        // The probe window, once read, holds the rest of the stretch.
        const Probe probe = probe_at(middle, out - in < PROBE_WINDOW_BYTES ? in : FAR);
        if (probe.found && in_run(probe.record))
            in = middle;
        else
            out = middle;
    }
    // A run much shorter than a read-ahead block: the next ones likely are
    // too, and one block serves them all. After a long one, a block would be
    // read for the few records that the search of the next takes of it.
    return (out - from) * 4 <= READ_AHEAD_SIZE ? probe_block_at(out) : probe_at(out, in);
}

// The offset of the end of the records, from an offset inside them.
std::uint64_t end_of_records(std::uint64_t from) {
    return skip_run(from, [](const IndexRecord&) { return true; }).offset;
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

// The test for the records of the group that first starts.
auto same_group(const Grouping& grouping, const IndexRecord& first) {
    return [&grouping, at = first.address](const IndexRecord& r) {
        return grouping.same_parent(r.address, at) && grouping.key(r.address) == grouping.key(at);
    };
}

// Counting pass: the groups of parent's records from the section start on.
int count_groups(std::uint32_t section_start, const NodeAddress& parent, const Grouping& grouping) {
    seek_index(section_start);
    int count = 0;
    for (Probe at = probe_at(section_start);
         at.found && grouping.same_parent(at.record.address, parent);
         at = skip_run(at.offset, same_group(grouping, at.record)))
        ++count;
    return count;
}

// A region numbered like its zone (Region,21 under Zone,21) has the zone's
// own address, and the zone's line stands before the region's there. In the
// zone's net list and in the region's node list the region's line stands for
// net Z, as any region's does: of the records at Z:Z/0.0 the first that holds
// the region number Z (a Zone line holds 0). The zone's line is the zone
// list's element and no child of the region.
struct RegionOfItsZone {
    IndexRecord entry;
    bool more = false; // the group holds records besides the entry and the zone's lines
    Probe after;       // the first record after those at Z:Z/0.0
};

template <typename InGroup>
std::optional<RegionOfItsZone> region_of_its_zone(const Probe& first, InGroup in_group) {
    const NodeAddress& own = first.record.address;
    if (own.net != own.zone || own.node != 0 || own.point != 0) return std::nullopt;
    RegionOfItsZone region;
    int regions = 0;
    Probe at = first;
    for (; at.found && at.record.address == own; at = probe_at(at.offset + INDEX_RECORD_SIZE))
        if (at.record.region_or_hub == own.zone && regions++ == 0) region.entry = at.record;
    if (regions == 0) return std::nullopt;
    region.more = regions > 1 || (at.found && in_group(at.record));
    region.after = at;
    return region;
}

// Filling pass: the first record of each group becomes its element (a region
// numbered like its zone aside); a group of more than one record has
// children. The records of the list are those of element 0's parent.
void fill_groups(ListSection& section, const Grouping& grouping) {
    grow_elements(section.element_count);
    seek_index(section.section_start);
    const int count = section.element_count;
    int k = 0;
    Probe at = probe_at(section.section_start);
    while (k < count && at.found) {
        if (k > 0 && !grouping.same_parent(at.record.address, element_at(0).address)) break;
        const auto in_group = same_group(grouping, at.record);
        if (const auto region = region_of_its_zone(at, in_group)) {
            set_element(k++, region->entry);
            if (!region->more) {
                at = region->after;
                continue;
            }
            element_at(k - 1).flags |= ELEMENT_HAS_CHILDREN;
            if (k < count) at = skip_run(region->after.offset, in_group);
            continue;
        }
        set_element(k++, at.record);
        const Probe next = probe_at(at.offset + INDEX_RECORD_SIZE);
        if (!next.found || !in_group(next.record)) {
            at = next;
            continue;
        }
        element_at(k - 1).flags |= ELEMENT_HAS_CHILDREN;
        if (k < count) at = skip_run(next.offset, in_group);
    }
    section.element_count = k;
}

// The offset of the first record at or after from that matches, else the end
// of the records: the records before the wanted ones are skipped, and the
// first record after them is the match or, the records being sorted, no
// record further on is one.
template <typename Before, typename Matches>
std::uint32_t locate(std::uint32_t from, Before before, Matches matches) {
    seek_index(from);
    Probe at = skip_run(from, before);
    const std::uint64_t offset =
        at.found && !matches(at.record) ? end_of_records(at.offset) : at.offset;
    seek_index(static_cast<std::uint32_t>(offset));
    return static_cast<std::uint32_t>(offset);
}

} // namespace

std::uint32_t find_first_record(const NodeAddress& target, std::uint32_t from) {
    return locate(
        from, [&](const IndexRecord& r) { return address_less(r.address, target); },
        [&](const IndexRecord& r) { return r.address == target; });
}

std::uint32_t lower_bound_record(const NodeAddress& target) {
    std::uint32_t low = 0, high = index_record_count();
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        std::uint8_t bytes[INDEX_RECORD_SIZE];
        if (read_at(first_record_offset + std::uint64_t(INDEX_RECORD_SIZE) * middle, bytes,
                    sizeof bytes) != sizeof bytes) {
            high = middle;
        } else if (address_less(decode_record(bytes).address, target)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const std::uint32_t offset = first_record_offset + std::uint32_t(INDEX_RECORD_SIZE) * low;
    seek_index(offset);
    return offset;
}

// ---------------------------------------------------------------- zone list

namespace {

// The zones of the open index: from the zone directory the compiler wrote
// beside it when that is the open index's, else by searching the records.
// More than a list holds tell the caller enough.
std::vector<IndexRecord> find_zones() {
    if (!index_file.is_open()) return {};
    const std::uint32_t records = index_record_count();
    constexpr std::size_t MOST = std::size_t(MAX_LIST_ELEMENTS) + 1;
    std::optional<std::vector<IndexRecord>> listed = read_zone_directory(
        std::string(settings.nodelist_directory) + ZONE_DIRECTORY_NAME, index_file.fd(),
        {index_header.data(), first_record_offset}, index_file_count, records, MOST);
    if (listed) return std::move(*listed);
    return find_zone_elements(index_file.fd(), first_record_offset, records, MOST);
}

} // namespace

void scan_zones(ListSection& zones) {
    show_reading_status("Reading index...");
    zones.level = LEVEL_ZONES;
    zones.section_start = first_record_offset;

    // The zones of the open index, found by the counting pass and kept for
    // the fills of the run, which take their elements from it: the index
    // does not change while it is open. An index opened since is searched
    // afresh, its count kept.
    static std::vector<IndexRecord> zone_table;
    static std::uint64_t table_of = 0;
    if (zones.element_count == 0 || table_of != index_opening) {
        try {
            zone_table = find_zones();
        } catch (const std::bad_alloc&) {
            fatal_exit(failure_of(3, {"Not enough memory"}));
        }
        table_of = index_opening;
    }
    if (zones.element_count == 0) zones.element_count = static_cast<int>(zone_table.size());

    grow_elements(zones.element_count);
    const int count = std::min(zones.element_count, static_cast<int>(zone_table.size()));
    for (int k = 0; k < count; ++k) set_element(k, zone_table[std::size_t(k)]);
    zones.element_count = count;
    seek_index(zones.section_start);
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
