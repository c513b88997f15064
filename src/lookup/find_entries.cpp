// SPDX-License-Identifier: MIT
#include "lookup/find_entries.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "core/upper_case.h"
#include "lookup/entry_json.h"
#include "nodelist/find_filter.h"
#include "nodelist/whole_line.h"

namespace {

// The walk's test of a record's address: inside the zone or net of within.
auto inside(const NodeAddress& within) {
    return [within](const NodeAddress& r) {
        return (within.zone == 0 || r.zone == within.zone) &&
               (within.net == 0 || r.net == within.net);
    };
}

std::uint32_t first_record_within(const NodeAddress& within) {
    return within.zone ? lower_bound_record(within) : first_record_offset;
}

// walk_records in large blocks: a walk over millions of records makes a read
// per FIND_INDEX_BLOCK_RECORDS of them and decodes them in place. As there, a
// partial record at the end of the file is no record, and a read that fails
// ends the walk.
template <typename Keep, typename Take>
void walk_record_blocks(std::uint32_t offset, Keep keep, Take take) {
    constexpr std::size_t BLOCK_SIZE = FIND_INDEX_BLOCK_RECORDS * INDEX_RECORD_SIZE;
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(BLOCK_SIZE);
    for (std::uint64_t at = offset;; at += BLOCK_SIZE) {
        const std::size_t got = index_file.read_at(at, block.get(), BLOCK_SIZE);
        const std::uint8_t* const end = block.get() + got / INDEX_RECORD_SIZE * INDEX_RECORD_SIZE;
        for (const std::uint8_t* p = block.get(); p < end; p += INDEX_RECORD_SIZE) {
            const IndexRecord record = decode_record(p);
            if (!keep(record.address)) return;
            take(record);
        }
        if (got < BLOCK_SIZE) return;
    }
}

} // namespace

std::string find_needle(const std::string& text, bool utf8) {
    std::string needle = utf8 ? utf8_to_cp437(text) : text;
    for (char& c : needle)
        if (c == ' ') c = '_';
    to_upper_text(needle.data());
    return needle;
}

void find_entries(const std::string& needle, const NodeAddress& within, EntryPrinter& printer) {
    NodelistFiles files;
    std::array<std::optional<FindStream>, MAX_NODELIST_FILES + 1> streams;
    // Each return of a file's entries to an earlier line costs the stream a
    // fresh small read. A file whose entries return often (a list whose nets
    // are not in number order, as the world list's regions have them) is
    // searched whole once from then on, as the plain way does: more than one
    // return in 64 entries, after 32 returns.
    FindFilter whole(needle);
    struct Order {
        std::uint32_t last_offset = 0;
        std::uint64_t entries = 0, returns = 0;
        bool searched_whole = false;
    };
    std::array<Order, MAX_NODELIST_FILES + 1> order{};
    std::string_view line;
    walk_record_blocks(first_record_within(within), inside(within), [&](const IndexRecord& r) {
        const std::size_t number = std::size_t(r.file_number());
        if (!is_open_in(files, int(number))) {
            printer.flush();
            open_in(files, int(number));
            streams[number].emplace(needle, files[number]);
        }
        Order& o = order[number];
        ++o.entries;
        if (!o.searched_whole && r.line_offset < o.last_offset && ++o.returns >= 32 &&
            o.returns * 64 > o.entries) {
            o.searched_whole = true;
            streams[number].reset();
            whole.load(int(number), files[number]);
        }
        o.last_offset = r.line_offset;
        if (o.searched_whole) {
            if (whole.matches(r)) printer.print(r);
            return;
        }
        switch (streams[number]->find(r.line_offset, line)) {
        case LineFind::NO_MATCH: return;
        case LineFind::MATCH: printer.print(r, line); return;
        case LineFind::PAST_END: printer.past_the_end(r);
        }
    });
}

void find_entries_by_lines(const std::string& needle, const NodeAddress& within,
                           EntryPrinter& printer) {
    FindFilter filter(needle);
    // A net is read entry by entry; anything larger is searched file by file.
    const bool per_line = within.net != 0;
    NodelistFiles files;
    std::array<std::optional<WholeLineReader>, MAX_NODELIST_FILES + 1> readers;
    std::string line;
    const auto& upper = upper_case_bytes();
    walk_records(first_record_within(within), inside(within), [&](const IndexRecord& r) {
        const int number = r.file_number();
        if (!is_open_in(files, number)) {
            printer.flush();
            open_in(files, number);
            if (per_line)
                readers[std::size_t(number)].emplace(files[std::size_t(number)]);
            else
                filter.load(number, files[std::size_t(number)]);
        }
        if (per_line) {
            readers[std::size_t(number)]->read(r.line_offset, line);
            for (char& c : line) c = upper[static_cast<unsigned char>(c)];
            if (!filter.matches_line(line)) return;
        } else if (!filter.matches(r)) {
            return;
        }
        printer.print(r);
    });
}
