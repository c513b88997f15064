// SPDX-License-Identifier: MIT
// The nodelist lines behind the list elements: opening a nodelist file of the
// index (with its time stamp check), reading an element's line, splitting it
// into fields, the summaries kept per element, the list line text, the marks
// of the SELECT filter and of "Select active", and the status line text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nodelist/entry_fields.h"
#include "nodelist/index_reader.h"
#include "platform/files.h"

// The text of one list line.
inline constexpr std::size_t LIST_LINE_SIZE = 128;
// The status line text of an entry: location, phone, speed and flags.
inline constexpr std::size_t ENTRY_STATUS_MAX = 69;

// Opens nodelist file file_number (1-based, of the index's file table) in
// nodelist_directory. A file number outside the table (a damaged index) stops
// the program with exit code 1, a file that cannot be opened with exit code 2,
// a time stamp that differs from the index's with exit code 4.
FileHandle open_nodelist_file(int file_number);

// Reads the line at the element's line offset, whole however long it is,
// without its line end (CR, LF or Ctrl-Z): the status line, the panel, the
// SELECT filter and the global find all see the same line.
void read_nodelist_line(FileHandle& file, const IndexRecord& element, std::string& line);

// Stores "keyword,name,sysop" of the line as the element's summary. Memory
// that runs out, or a reserve of 4500 bytes or less afterwards, stops the
// program with exit code 3.
void build_summary(ListElement& element, const char* line);

// Releases the summaries of the list's elements.
void free_summaries(const ListSection& list);

// The list line of an element in a static 128-byte buffer that the next call
// overwrites: keyword, address, name and sysop in their columns.
const char* list_line(const ListSection& list, const ListElement& element);

enum LoadMode {
    LOAD_SUMMARIES, // build the summaries and mark the lines the SELECT filter takes
    MARK_ACTIVE,    // mark the entries that take mail at this minute, unmark the others
};

// Reads the line of every element of the list. Esc pressed meanwhile ends
// the program with exit code 0.
void load_list_lines(const ListSection& list, LoadMode mode);

// True when the entry of the line takes mail at the minute of the day
// (0 to 1439, local time): a CM or ICM flag, or a mail-hours flag (Tyz)
// whose window holds it. utc_offset is added to the UTC hours of the window.
bool is_active_at(const char* line, int minute, int utc_offset);

// The local time in minutes since midnight; tests replace the source.
int local_minute_of_day();
using MinuteOfDaySource = int (*)();
extern MinuteOfDaySource minute_of_day;

// Ends a line read for the status line or the information panel at an LF
// (there is none in a line as read_nodelist_line gives it) and turns its
// underscores into spaces.
void clean_entry_line(char* line);

// The status line text of a cleaned line: the location, then the rest of the
// line from the comma that ends the sysop field; at most 69 characters and at
// most screen_cols - 13.
void entry_status_text(const char* line, int screen_cols, char (&text)[ENTRY_STATUS_MAX + 1]);
