// Sorts the entries of all files by address and writes VIZIR.IDX: the header,
// the file table and the records, through a temporary file that is flushed to
// the disk and renamed into place, so that a reader never sees half an index,
// and that an interrupted run leaves nothing behind. Also finds the lists of
// the index that the browser could not open.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "compiler/nodelist_parser.h"
#include "platform/files.h"

struct IndexSource {
    std::string name; // the file's name without its directory, at most 12 bytes
    DosStamp stamp;
};

// The entries in address order, in one block.
class SortedEntries {
  public:
    SortedEntries() = default;
    SortedEntries(EntryBuffer data, std::size_t size) : data_(std::move(data)), size_(size) {}
    std::span<const CompiledEntry> entries() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }

  private:
    EntryBuffer data_;
    std::size_t size_ = 0;
};

// Sorts the entries by address, keeping the file order of equal addresses, and
// drops the pointlist boss lines that a nodelist lists as well. The store's
// block becomes one of the sort's two buffers, and the store is left empty.
SortedEntries sort_entries(EntryStore& entries);

// A list of the browser (the zones; the nets of a zone; the nodes of a net; a
// node with its points) that holds more elements than the browser can take.
struct OversizedList {
    enum Kind { ZONES, NETS_OF_ZONE, NODES_OF_NET, POINTS_OF_NODE } kind;
    std::uint64_t parent;     // packed address of the list's first record
    std::uint8_t file_number; // the file of that record
    std::size_t elements;     // as the browser counts them
};

// The lists of sorted entries with more than max_elements elements, counted as
// the browser's list scans count: one element per zone, per net of a zone, per
// node of a net, and one per record of a node and its points.
std::vector<OversizedList> oversized_lists(std::span<const CompiledEntry> sorted,
                                           std::size_t max_elements);

// How old a leftover temporary index of an interrupted run must be (by its
// modification time) before a later run removes it: a live writer touches its
// file all the time, and takes seconds, not an hour.
constexpr long STALE_TEMPORARY_SECONDS = 3600;

// Writes the index of sorted entries to directory/VIZIR.IDX atomically, after
// removing stale temporary indexes of this user's interrupted runs there.
// False with a reason on failure.
bool write_index_file(const std::string& directory, const std::vector<IndexSource>& files,
                      std::span<const CompiledEntry> entries, std::string& error);
