// SPDX-License-Identifier: MIT
// How the lookups print the entries they reach: a line each ("ADDRESS", TAB,
// the nodelist line), one JSON array, or binkd node lines, written through
// the output stream's buffer as they come; and the nodelist files that the
// entries' lines are read from.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lookup/binkd_lines.h"
#include "nodelist/index_format.h"
#include "nodelist/whole_line.h"
#include "platform/files.h"

// The nodelist files of the index's table, by number, opened as they are met.
using NodelistFiles = std::array<FileHandle, MAX_NODELIST_FILES + 1>;

// Opens nodelist file number, checking its time stamp, unless it is open
// already; true when it was opened now. A fault, a number outside the table
// included, stops.
bool newly_opened(NodelistFiles& files, int number);

class EntryPrinter {
  public:
    // json: one JSON array; utf8: the text lines in UTF-8 (else their bytes
    // as they are); binkd: binkd node lines in place of the entries. The
    // entries go to out, the counts of --binkd to err.
    EntryPrinter(bool json, bool utf8, BinkdLines* binkd = nullptr, std::FILE* out = stdout,
                 std::FILE* err = stderr)
        : json_(json), utf8_(utf8), binkd_(binkd), out_(out), err_(err) {}

    // Prints the entry of the record, reading its line whole.
    void print(const IndexRecord& record);
    // Prints the entry of the record with its line, already read.
    void print(const IndexRecord& record, std::string_view line);
    // Stops: the record points at or past the end of its nodelist file.
    [[noreturn]] void past_the_end(const IndexRecord& record);

    // Ends the output; the exit status of what was printed.
    int finish();

    long count() const { return count_; }
    // Entries handed to print, also those --binkd leaves out.
    long found() const { return found_; }

  private:
    void write(std::string_view bytes) { ::fwrite_unlocked(bytes.data(), 1, bytes.size(), out_); }
    void write_in_utf8(std::string_view line);

    bool json_;
    bool utf8_;
    BinkdLines* binkd_;
    std::FILE* out_;
    std::FILE* err_;
    long count_ = 0;
    long found_ = 0;
    std::string line_;
    nlohmann::ordered_json object_;
    NodelistFiles files_;
    std::array<std::optional<WholeLineReader>, MAX_NODELIST_FILES + 1> readers_;
};

// The address as format_address writes it in STYLE_AUTO ("Z:N/F", ".P" only
// when the point is not 0), at out; the end of what was written. out has room
// for ADDRESS_TEXT_SIZE bytes.
char* write_address(char* out, const NodeAddress& address);
