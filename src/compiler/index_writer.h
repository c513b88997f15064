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

// The entries in address order, as pieces of one or more blocks: a nodelist
// lists its nets in runs, so the sort orders the runs and the nodes within
// each run, and leaves the runs where they are.
class SortedEntries {
  public:
    using Piece = std::span<const CompiledEntry>;

    SortedEntries() = default;
    // Entries already in order, in one piece that the caller keeps.
    SortedEntries(const CompiledEntry* first, std::size_t count);
    SortedEntries(SortedEntries&&) = default;
    SortedEntries& operator=(SortedEntries&&) = default;

    const std::vector<Piece>& pieces() const { return pieces_; }
    std::size_t size() const { return size_; }
    template <typename Work>
    void for_each(Work work) const {
        for (const Piece& piece : pieces_)
            for (const CompiledEntry& entry : piece) work(entry);
    }

  private:
    friend SortedEntries sort_entries(EntryStore& entries);

    std::vector<EntryBuffer> blocks_; // what the pieces lie in
    std::vector<Piece> pieces_;
    std::size_t size_ = 0;
};

// Sorts the entries by address, keeping the file order of equal addresses, and
// drops the pointlist boss lines that a nodelist lists as well. The store's
// block is sorted in place where it can be, and the store is left empty.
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
std::vector<OversizedList> oversized_lists(const SortedEntries& sorted, std::size_t max_elements);

// How old a leftover temporary index of an interrupted run must be (by its
// modification time) before a later run removes it: a live writer touches its
// file all the time, and takes seconds, not an hour.
constexpr long STALE_TEMPORARY_SECONDS = 3600;

// Writes the index of sorted entries to directory/VIZIR.IDX atomically, after
// removing stale temporary indexes of this user's interrupted runs there.
// False with a reason on failure.
bool write_index_file(const std::string& directory, const std::vector<IndexSource>& files,
                      const SortedEntries& entries, std::string& error);
