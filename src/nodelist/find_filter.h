// SPDX-License-Identifier: MIT
// The whole-line search behind the global find, Match AKA and `--find`: an
// entry matches when the search text stands in its line from the entry's
// offset to the line's end, however long the line is, both upper-cased.
// FindFilter makes one sequential pass over a nodelist file in blocks and
// notes every line that holds the text (memory: one block and the lines that
// match); FindStream searches a file as a walk over the index meets its
// entries and gives each matching entry its line from the block it was found
// in (memory: one block, whatever matches).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nodelist/index_format.h"
#include "platform/files.h"

// Bytes read from a nodelist file at a time.
inline constexpr std::size_t FIND_BLOCK_SIZE = 256 * 1024;

// A line of a nodelist ends at CR, at LF, or at the Ctrl-Z that ends the file.
inline bool ends_nodelist_line(char c) {
    return c == '\r' || c == '\n' || c == '\x1a';
}

// The upper-case form of every byte, as to_upper_text gives it.
const std::array<char, 256>& upper_case_bytes();

class FindFilter {
  public:
    // needle is the upper-cased search text. An empty text is in every line;
    // a text with a line end in it is in none.
    explicit FindFilter(std::string needle);

    // Reads nodelist file file_number (of the index's table) from its start
    // and notes the lines that hold the needle, once per file: the entries of
    // a node's points may alternate between two files. keep_going, when
    // given, is asked after every block; false abandons the file, and load
    // returns false. The file position is left anywhere.
    bool load(int file_number, FileHandle& file, const std::function<bool()>& keep_going = {});

    // True when the line at the record's offset holds the needle. The
    // record's file must have been loaded.
    bool matches(const IndexRecord& record) const;

    // The same test on one upper-cased line, for a line read on its own.
    bool matches_line(std::string_view upper_line) const;

    // The test of matches() for a search that may stop early: the record's
    // file (open in file) is searched from its start only as far as the
    // record's line, so that a search that has enough entries reads no
    // further. A file read to its end counts as loaded.
    bool matches_at(const IndexRecord& record, FileHandle& file);

  private:
    // A line that holds the needle: where it starts and where the last
    // occurrence in it starts (clamped to the 32-bit offsets of the index).
    struct LineMatch {
        std::uint32_t line_start;
        std::uint32_t last_place;
    };

    // How far the search of one file has come: what the next block reads,
    // and up to where the lines noted are all the lines that hold the needle.
    struct Scan {
        std::vector<char> buffer;
        std::size_t held = 0;               // bytes kept from the block before, at buffer[0]
        std::uint64_t base = 0;             // file offset of buffer[0]
        std::uint64_t first_line_start = 0; // start of the line that holds buffer[0]
        std::uint64_t next_read = 0;        // file offset of the next block
        // One past the last line end searched; 0 before the first. Every line
        // that ends before it has its matches noted.
        std::uint64_t lines_done = 0;
        bool ended = false;
    };
    // Searches the next block of the file; false at its end.
    bool search_block(int file_number, FileHandle& file);
    bool matches_offset(int file_number, std::uint32_t offset) const;

    std::string needle_;
    std::array<Scan, MAX_NODELIST_FILES + 1> scans_;
    bool every_line_ = false;
    bool no_line_ = false;
    std::array<bool, MAX_NODELIST_FILES + 1> loaded_{};
    std::array<std::vector<LineMatch>, MAX_NODELIST_FILES + 1> lines_;
};

// What FindStream::find says of an entry's line.
enum class LineFind {
    NO_MATCH,
    MATCH,
    // The needle is empty, so every line holds it, but the offset lies at or
    // beyond the end of the file: there is no line to give.
    PAST_END,
};

// The search of one nodelist file in the order in which a walk over the index
// asks about its entries. While the offsets asked about increase (the common
// case: a file's records come in file order), the file is read once, in
// blocks that grow from a small first read, and searched ahead from each
// entry to the next place of the text, so that the entries up to it cost a
// comparison each. An offset below the one before (the entries of a net or
// of a boss that stands elsewhere in the file) starts the search again from
// there, with small reads: slower, but right in any order.
class FindStream {
  public:
    // needle: the upper-cased search text, as for FindFilter. The stream reads
    // file, which stays open while it is used, and seeks it before each read.
    FindStream(std::string_view needle, FileHandle& file);

    // Whether the line at offset holds the needle. On MATCH, line views its
    // bytes as they stand in the file, from offset to the line end (which is
    // left out), until the next call.
    LineFind find(std::uint32_t offset, std::string_view& line) {
        // Most entries are none, and what the last search found says so:
        // the next place of the needle is in a later line, or none is before
        // the end of the window, in which this entry's line ends.
        const std::uint64_t at = offset;
        if (searching_ && at >= point_) {
            const bool none =
                found_
                    ? next_ >= at && next_line_ > at
                    : search_from_ == NONE ||
                          (search_from_ >= base_ && search_from_ + needle_.size() > base_ + size_ &&
                           !at_end_ && last_line_end_ != NONE && last_line_end_ >= at);
            if (none) {
                point_ = at;
                if (!found_ && search_from_ != NONE && search_from_ < at) search_from_ = at;
                return LineFind::NO_MATCH;
            }
        }
        return find_further(offset, line);
    }

  private:
    // A place that is not known, and a search_from_ past every place.
    static constexpr std::uint64_t NONE = UINT64_MAX;

    // find, where the search must go on or a line be given.
    LineFind find_further(std::uint32_t offset, std::string_view& line);
    // Reads on from the window's end, keeping its bytes from keep on, or
    // reads afresh at keep when keep lies outside the window.
    void fill(std::uint64_t keep);
    // Searches the window from search_from_ on.
    void search_window(std::uint64_t offset);
    // The line at offset, whose first line end comes at or after after.
    std::string_view line_from(std::uint64_t offset, std::uint64_t after);

    std::string needle_;
    FileHandle* file_;
    bool no_line_;
    bool searching_; // a needle that is neither empty nor in no line
    std::size_t capacity_;
    // The window: bytes of the file from base_ on, as read.
    std::unique_ptr<char[]> raw_;
    std::uint64_t base_ = 0;
    std::size_t size_ = 0;
    bool at_end_ = false;         // the file ends where the window ends
    std::size_t read_size_ = 0;   // bytes the last read asked for
    std::uint64_t last_line_end_; // the last line end in the window, or none
    std::uint64_t point_ = 0;     // the offset asked about last
    // What is known of the places of the needle at or after point_: the first
    // one (found_, next_; next_line_ is the start of its line, or point_ when
    // that lies before), or, when none is found yet, that none starts before
    // search_from_.
    bool found_ = false;
    std::uint64_t next_ = 0;
    std::uint64_t next_line_ = 0;
    std::uint64_t search_from_ = 0;
    std::string long_line_; // a line that goes on past the window
};
