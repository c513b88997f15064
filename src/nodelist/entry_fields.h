// SPDX-License-Identifier: MIT
// How a nodelist entry's line and an element's summary are read: the fields
// and their widths, the summary's three parts and the time of a mail-hours
// letter. The records, the sorting, the found list and the information panel
// all read them through here.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr std::size_t KEYWORD_WIDTH = 9;
inline constexpr std::size_t FIELD_WIDTH = 43;

// Fields 1, 3, 4 and 5 of a nodelist line, each cut to its width, with the
// underscores of name, location and sysop turned into spaces.
struct NodelistFields {
    char keyword[KEYWORD_WIDTH + 1] = {};
    char name[FIELD_WIDTH + 1] = {};
    char location[FIELD_WIDTH + 1] = {};
    char sysop[FIELD_WIDTH + 1] = {};
};

// A comment line (";" first) has no fields. A field ends at a comma, CR, LF
// or the end of the text.
NodelistFields split_nodelist_line(const char* line);

void spaces_for_underscores(char* text);

// The first character of field n (1-based): what follows the (n-1)th comma,
// or null when the line has fewer commas.
const char* field_start(const char* line, int n);

// Field n up to the next comma; empty when the line has fewer fields.
std::string_view line_field(const char* line, int n);

// The parts of a summary "keyword,name,sysop": the keyword up to the first
// comma, the name up to the second, the sysop to the end. A part whose comma
// is missing is empty; a null summary has three empty parts.
struct SummaryFields {
    std::string_view keyword, name, sysop;
};
SummaryFields summary_fields(const char* summary);

// The time of a T-flag letter: "A".."X" the UTC hours 0 to 23, "a".."x" the
// half hours after them, with utc_offset hours added and the hour brought
// back once into the day.
struct FlagTime {
    int hour = 0;
    int minutes = 0; // 0 or 30

    int of_day() const { return hour * 60 + minutes; }
};
FlagTime t_flag_time(char letter, int utc_offset);
