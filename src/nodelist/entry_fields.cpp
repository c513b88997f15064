// SPDX-License-Identifier: MIT
#include "nodelist/entry_fields.h"

#include <cstring>

namespace {

bool ends_field(char c) {
    return c == ',' || c == '\0' || c == '\n' || c == '\r';
}

// Copies the field at p, cut to width, and returns the start of the next one.
const char* take_field(const char* p, char* out, std::size_t width) {
    std::size_t length = 0;
    while (!ends_field(*p)) {
        if (out && length < width) out[length++] = *p;
        ++p;
    }
    if (out) out[length] = '\0';
    return *p == ',' ? p + 1 : p;
}

} // namespace

NodelistFields split_nodelist_line(const char* line) {
    NodelistFields fields;
    if (line[0] == ';') return fields;
    const char* p = take_field(line, fields.keyword, KEYWORD_WIDTH);
    p = take_field(p, nullptr, 0);
    p = take_field(p, fields.name, FIELD_WIDTH);
    p = take_field(p, fields.location, FIELD_WIDTH);
    take_field(p, fields.sysop, FIELD_WIDTH);
    spaces_for_underscores(fields.name);
    spaces_for_underscores(fields.location);
    spaces_for_underscores(fields.sysop);
    return fields;
}

void spaces_for_underscores(char* text) {
    for (; *text; ++text)
        if (*text == '_') *text = ' ';
}

const char* field_start(const char* line, int n) {
    const char* start = line;
    for (int i = 1; i < n; ++i) {
        start = std::strchr(start, ',');
        if (!start) return nullptr;
        ++start;
    }
    return start;
}

std::string_view line_field(const char* line, int n) {
    const char* start = field_start(line, n);
    // A missing field is the empty text at the line's end, never a null one.
    if (!start) return {line + std::strlen(line), 0};
    return {start, std::strcspn(start, ",")};
}

SummaryFields summary_fields(const char* summary) {
    if (!summary) summary = "";
    // A missing part is the empty text at the summary's end, never a null one.
    const std::string_view end(summary + std::strlen(summary), 0);
    SummaryFields fields{summary, end, end};
    const char* name = std::strchr(summary, ',');
    if (!name) return fields;
    fields.keyword = std::string_view(summary, name - summary);
    ++name;
    const char* sysop = std::strchr(name, ',');
    fields.name = sysop ? std::string_view(name, sysop - name) : std::string_view(name);
    if (sysop) fields.sysop = sysop + 1;
    return fields;
}

FlagTime t_flag_time(char letter, int utc_offset) {
    const bool half = letter > 'Z';
    FlagTime time;
    time.hour = letter - (half ? 'a' : 'A') + utc_offset;
    if (time.hour > 23) time.hour -= 24;
    if (time.hour < 0) time.hour += 24;
    time.minutes = half ? 30 : 0;
    return time;
}
