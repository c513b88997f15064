// SPDX-License-Identifier: MIT
// qvnode --find: every entry whose whole line holds a text, in index order,
// inside a zone or net when one is given. The walk over the index and the
// search of the nodelist files go together, each file read once while its
// entries come in file order, and every entry found is printed as it comes.
// A file whose entries often come back to an earlier line is searched whole
// once from then on, its lines that hold the text noted (8 bytes each).
#pragma once

#include <cstdint>
#include <string>

#include "core/address.h"
#include "lookup/entry_printer.h"
#include "nodelist/index_reader.h"

// Walks the records from offset on while keep says so, handing each to take.
template <typename Keep, typename Take>
void walk_records(std::uint32_t offset, Keep keep, Take take) {
    seek_index(offset);
    IndexChunk chunk;
    do {
        read_chunk(chunk);
        for (int i = 0; i < chunk.count; ++i) {
            const IndexRecord& record = chunk.records[std::size_t(i)];
            if (!keep(record.address)) return;
            take(record);
        }
    } while (chunk.count == INDEX_CHUNK_RECORDS);
}

// The search text of a --find TEXT as the lines are searched for it: from
// UTF-8 when utf8 is set (else the nodelist's own bytes), a blank standing for
// the underscore that the nodelist has in place of blanks, upper-cased.
std::string find_needle(const std::string& text, bool utf8);

// The records that find_entries reads from the index at a time (240 KiB).
inline constexpr std::size_t FIND_INDEX_BLOCK_RECORDS = 16384;

// Prints every entry of the open index whose line, from the entry's offset to
// the line's end, holds needle (find_needle's), in index order, inside the
// zone or net of within (zone 0: everywhere).
void find_entries(const std::string& needle, const NodeAddress& within, EntryPrinter& printer);

// The same by the plain way, which the tests hold find_entries against: each
// nodelist file is searched whole when its first entry is met, or a net's
// entries line by line, and each line found is read again to be printed.
void find_entries_by_lines(const std::string& needle, const NodeAddress& within,
                           EntryPrinter& printer);
