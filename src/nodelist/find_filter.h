// SPDX-License-Identifier: MIT
// The whole-line search behind the global find, Match AKA and `--find`: one
// sequential pass over a nodelist file in blocks, upper-cased as it is read,
// which notes every line that holds the search text. An entry then matches
// when the text stands in its line from the entry's offset to the line's end,
// however long the line is. Memory is one block and the lines that match.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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
