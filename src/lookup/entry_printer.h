// SPDX-License-Identifier: MIT
// How the lookups print the entries they reach: a line each ("ADDRESS", TAB,
// the nodelist line), one JSON array, or binkd node lines, put together in
// one output buffer as they come and written on in large pieces; and the
// nodelist files that the entries' lines are read from.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lookup/binkd_lines.h"
#include "nodelist/index_format.h"
#include "nodelist/index_reader.h"
#include "nodelist/whole_line.h"
#include "platform/files.h"

// The nodelist files of the index's table, by number, opened as they are met.
using NodelistFiles = std::array<FileHandle, MAX_NODELIST_FILES + 1>;

// True when nodelist file number of the index's table is open in files.
inline bool is_open_in(const NodelistFiles& files, int number) {
    return number >= 1 && number <= index_file_count && files[std::size_t(number)].is_open();
}

// Opens nodelist file number in files, checking its time stamp. A fault, a
// number outside the table included, stops.
void open_in(NodelistFiles& files, int number);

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
    // Stops, after what was printed so far: the record points at or past the
    // end of its nodelist file.
    [[noreturn]] void past_the_end(const IndexRecord& record);

    // Hands what was printed so far on to out (without flushing out): done
    // before anything that may stop the program, so that nothing printed is
    // lost.
    void flush();

    // Ends the output; the exit status of what was printed.
    int finish();

    long count() const { return count_; }
    // Entries handed to print, also those --binkd leaves out.
    long found() const { return found_; }

  private:
    static constexpr std::size_t BUFFER_SIZE = 64 * 1024;

    // Makes room for size bytes in the buffer; false when they cannot fit.
    bool room_for(std::size_t size) {
        if (held_ + size > BUFFER_SIZE) flush();
        return size <= BUFFER_SIZE;
    }
    void write(std::string_view bytes);
    void write_in_utf8(std::string_view line);
    // write_address, at out in the buffer.
    char* put_address(char* out, const NodeAddress& address);

    bool json_;
    bool utf8_;
    BinkdLines* binkd_;
    std::FILE* out_;
    std::FILE* err_;
    long count_ = 0;
    long found_ = 0;
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(BUFFER_SIZE);
    std::size_t held_ = 0;
    char net_part_[ADDRESS_TEXT_SIZE];
    std::size_t net_part_size_ = 0;
    NodeAddress net_part_of_;
    std::string line_;
    nlohmann::ordered_json object_;
    NodelistFiles files_;
    std::array<std::optional<WholeLineReader>, MAX_NODELIST_FILES + 1> readers_;
};

// The address as format_address writes it in STYLE_AUTO ("Z:N/F", ".P" only
// when the point is not 0), at out; the end of what was written. out has room
// for ADDRESS_TEXT_SIZE bytes.
char* write_address(char* out, const NodeAddress& address);
