// SPDX-License-Identifier: MIT
// The reader of VIZIR.IDX: the open index and its file table, the shared
// element store, and the scans that build the zone, net, node and point lists
// from the record part: the scans probe the sorted records to find where each
// zone, net and node ends, the rest of the reads go in 1500-byte chunks.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/failure.h"
#include "nodelist/index_format.h"
#include "platform/files.h"

// A summary text on the C heap; released with free().
struct SummaryFree {
    void operator()(char* text) const { std::free(text); }
};
using SummaryText = std::unique_ptr<char[], SummaryFree>;

// One list element: the record as read from the index (its flags byte gains
// ELEMENT_MARKED and ELEMENT_HAS_CHILDREN in memory), then its summary,
// "keyword,name,sysop", null until the list lines are loaded.
struct ListElement : IndexRecord {
    SummaryText summary;
};

// A list holds at most this many elements.
inline constexpr int MAX_LIST_ELEMENTS = 3449;

// The one element store of every list; only the list on screen owns valid
// elements. It grows and is never shrunk; element_capacity is its size.
extern std::vector<ListElement> element_array;
extern std::size_t element_capacity;

// The open index: its handle, the copy of its header and file table, the
// number of nodelist files in the table and the offset of the first record.
extern FileHandle index_file;
extern std::array<std::uint8_t, INDEX_HEADER_SIZE> index_header;
extern int index_file_count;
extern std::uint32_t first_record_offset;

// Opens nodelist_directory + VIZIR.IDX and keeps its file table. An index
// that cannot be opened, or that is damaged, stops the program with exit
// code 1.
void open_index();
void close_index();

// The same without stopping: nothing when the index is open, else the failure
// that keeps it closed, "Cannot open index" with its path or
// "Index damaged - recompile" with its path and what is wrong: its size, its
// file table.
std::optional<Failure> open_index_file();

// The path of the index in nodelist_directory.
std::string index_path();

// The failure of a damaged index (exit code 1): its path and the fault.
Failure index_damaged(const std::string& fault);

// The notice of an index without records (exit code 0 in the browser).
inline constexpr const char* EMPTY_INDEX_NOTICE =
    "The index holds no nodelist entries - run qvindex";

// True when the first size bytes of an index are a header the reader can
// use: a file count of at most 25 with its whole table present, and names of
// 1 to 12 bytes that stay inside the nodelist directory. fault, when given,
// receives what is wrong.
bool index_header_valid(const std::uint8_t* bytes, std::size_t size, std::string* fault = nullptr);

// The number of records of the open index.
std::uint32_t index_record_count();

// The file table entry of a 1-based file number (1 to index_file_count).
NodelistFileEntry nodelist_file_entry(int file_number);

// Opens nodelist file file_number (1 to index_file_count) of the open index in
// nodelist_directory and compares its time stamp with the table's. The open
// file, or a closed one with problem set to the failure: exit code 2 (cannot
// open it, "Cannot open nodelist") or 4 (stamp differs, "time mismatch -
// recompile").
FileHandle open_checked_nodelist(int file_number, std::optional<Failure>& problem);

// Every file of the open index's table checked so: the failure of the first
// that fails, none when all are as the index was compiled from them.
std::optional<Failure> check_nodelist_files();

// Makes element_array hold at least count elements. More than 3449 stop the
// program with exit code 22; memory that runs out, or a reserve of 4500 bytes
// or less afterwards, with exit code 3.
void grow_elements(int count);

// One chunk of the record part: up to 100 records; fewer mark the last one.
struct IndexChunk {
    std::array<IndexRecord, INDEX_CHUNK_RECORDS> records;
    int count = 0;
};

bool seek_index(std::uint32_t offset);
// One read of 1500 bytes at the current position; the whole records in it.
int read_chunk(IndexChunk& chunk);

// The offset of the first record at or after from whose address equals target,
// or the offset of the end of the records when there is none. The index is
// left positioned there.
std::uint32_t find_first_record(const NodeAddress& target, std::uint32_t from);

// The offset of the first record whose address is not less than target (the
// end of the records when there is none), found by halving the sorted record
// part. The index is left positioned there.
std::uint32_t lower_bound_record(const NodeAddress& target);

// What a level view keeps of its list between fills.
struct ListSection {
    ListLevel level = LEVEL_ZONES;
    std::uint32_t section_start = 0; // offset of the first record of the list
    int element_count = 0;
};

// A new list locates and counts its section; a kept one (the view returns to
// it from a child level or a global find) keeps its section and count.
enum ListStart { NEW_LIST, KEEP_LIST };

// The scans fill element_array with one element per zone, net, node or point.
// The zone list counts its zones only while its element_count is 0.
void scan_zones(ListSection& zones);
void scan_nets(ListSection& nets, std::uint32_t zones_start, const IndexRecord& zone,
               ListStart start);
void scan_nodes(ListSection& nodes, std::uint32_t nets_start, const IndexRecord& net,
                ListStart start);
void scan_points(ListSection& points, std::uint32_t nodes_start, const IndexRecord& node,
                 ListStart start);
