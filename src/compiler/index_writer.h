// SPDX-License-Identifier: MIT
// Sorts the entries of all files by address and writes VIZIR.IDX: the header,
// the file table and the records, through a temporary file that is flushed to
// the disk and renamed into place, so that a reader never sees half an index,
// and that an interrupted run leaves nothing behind. Also finds the lists of
// the index that the browser could not open.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

// The entries in address order, as pieces of one or more blocks.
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
// drops the pointlist boss lines that a nodelist lists as well: the plain
// form of what EntryRuns does in bounded memory. The store's block is sorted
// in place, and the store is left empty.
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

// The entries of every file taken as they are read, a net's run at a time:
// each run is sorted where it lies and kept in a block of bounded size,
// which goes to an unnamed temporary file whenever it is full. merge() then
// hands the entries over in address order, one net at a time, so that only
// the largest net (with its runs from every file) is ever held whole. The
// order is sort_entries' own: stable, without repeated bosses.
class EntryRuns {
  public:
    // Entries kept in memory before they go to a temporary file in
    // directory (the index's own: it has room for the index).
    static constexpr std::size_t MEMORY_ENTRIES = std::size_t{512} << 10;
    explicit EntryRuns(std::string directory, std::size_t memory_entries = MEMORY_ENTRIES);
    EntryRuns(const EntryRuns&) = delete;
    EntryRuns& operator=(const EntryRuns&) = delete;
    ~EntryRuns();

    // Takes the store's entries but those of its last net, which the next
    // block may go on with; all of them when file_ended. False with a
    // reason when the temporary file cannot be written.
    bool take(EntryStore& store, bool file_ended, std::string& error);
    // The node lines of this file only place the points after them
    // (NodelistParser::has_point_lines).
    void set_point_lines(std::uint8_t file_number) { point_line_files_[file_number & 0x3F] = true; }
    std::size_t size() const { return size_; }

    // Hands the entries over in order, as pieces that each hold whole nets
    // and are valid during the call. False with a reason when the
    // temporary file cannot be read.
    bool merge(const std::function<void(std::span<const CompiledEntry>)>& put, std::string& error);

  private:
    // The entries of a run share their net and their file; in the temporary
    // file an entry keeps only the rest (SPILLED_SIZE bytes).
    struct Run {
        std::uint32_t net;      // zone and net, the upper half of the key
        std::uint32_t count;    // entries
        std::uint64_t position; // of the first entry, counted over the file and then the block
        std::uint8_t file_number;
    };
    static constexpr std::size_t SPILLED_SIZE = 10;
    bool add_run(CompiledEntry* first, std::size_t count, std::string& error);
    bool spill(const CompiledEntry* entries, std::size_t count, std::string& error);
    CompiledEntry* view(const Run& run, std::string& error);

    std::string directory_;
    std::size_t memory_entries_;
    std::vector<Run> runs_;
    std::vector<CompiledEntry> block_; // the runs after those in the file
    std::uint64_t spilled_ = 0;        // entries in the file
    int spill_fd_ = -1;
    std::size_t size_ = 0;
    std::array<bool, 64> point_line_files_{};
    std::vector<CompiledEntry> scratch_, group_, window_;
    std::vector<std::uint8_t> spill_bytes_, window_bytes_; // as they go to and come from the file
    std::vector<CompiledEntry*> stretches_;
    std::uint64_t window_start_ = 0;
    std::size_t window_count_ = 0;
};

// Counts the lists of entries handed over in address order as
// oversized_lists does.
class OversizedCounter {
  public:
    explicit OversizedCounter(std::size_t max_elements) : max_(max_elements) {}
    void add(const CompiledEntry& entry);
    std::vector<OversizedList> finish();

  private:
    void check(OversizedList::Kind kind, const CompiledEntry& first, std::size_t count) {
        if (count > max_) found_.push_back({kind, first.key, first.file_number, count});
    }
    std::size_t max_;
    std::vector<OversizedList> found_;
    bool any_ = false;
    CompiledEntry first_{}, zone_{}, net_{}, node_{};
    std::size_t zones_ = 1, nets_ = 1, nodes_ = 1, records_ = 0;
    std::uint64_t before_ = 0;
};

// Writes the index of sorted entries to directory/VIZIR.IDX atomically, after
// removing stale temporary indexes of this user's interrupted runs there.
// False with a reason on failure.
bool write_index_file(const std::string& directory, const std::vector<IndexSource>& files,
                      const SortedEntries& entries, std::string& error);

// The same for entries that source hands to put in address order, in pieces;
// source returns false with a reason when it fails, and nothing is written.
using EntryPieces = std::function<void(std::span<const CompiledEntry>)>;
bool write_index_file(const std::string& directory, const std::vector<IndexSource>& files,
                      const std::function<bool(const EntryPieces& put, std::string& error)>& source,
                      std::string& error);
