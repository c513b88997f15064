// SPDX-License-Identifier: MIT
#include "nodelist/nodelist_records.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/fatal_exit.h"
#include "core/settings.h"
#include "nodelist/flags.h"
#include "nodelist/memory_reserve.h"
#include "nodelist/reading_hooks.h"
#include "nodelist/select_filter.h"
#include "nodelist/whole_line.h"

// ---------------------------------------------------------------- files and lines

FileHandle open_nodelist_file(int file_number) {
    if (file_number < 1 || file_number > index_file_count) {
        // A record naming no file of the table: a damaged index.
        char fault[96];
        std::snprintf(fault, sizeof fault, "a record names file %d of a table of %d", file_number,
                      index_file_count);
        fatal_exit(index_damaged(fault));
    }
    std::optional<Failure> problem;
    FileHandle file = open_checked_nodelist(file_number, problem);
    if (problem) fatal_exit(*problem);
    return file;
}

void read_nodelist_line(FileHandle& file, const IndexRecord& element, std::string& line) {
    read_whole_line(file, element.line_offset, line);
}

// ---------------------------------------------------------------- fields and summaries

void build_summary(ListElement& element, const char* line) {
    NodelistFields fields = split_nodelist_line(line);
    const std::size_t keyword = std::strlen(fields.keyword);
    const std::size_t name = std::strlen(fields.name);
    const std::size_t sysop = std::strlen(fields.sysop);
    SummaryText summary(static_cast<char*>(std::malloc(keyword + name + sysop + 3)));
    if (!summary) fatal_exit(failure_of(3, {"Not enough memory"}));
    // "keyword,name,sysop", put together by hand: a formatted print costs
    // more than the rest of a list load.
    char* out = summary.get();
    std::memcpy(out, fields.keyword, keyword);
    out += keyword;
    *out++ = ',';
    std::memcpy(out, fields.name, name);
    out += name;
    *out++ = ',';
    std::memcpy(out, fields.sysop, sysop);
    out[sysop] = '\0';
    element.summary = std::move(summary);
    if (!memory_reserve_left()) fatal_exit(failure_of(3, {"Not enough memory"}));
}

void free_summaries(const ListSection& list) {
    std::size_t count =
        std::min(static_cast<std::size_t>(std::max(list.element_count, 0)), element_array.size());
    for (std::size_t i = 0; i < count; ++i) element_array[i].summary.reset();
}

// ---------------------------------------------------------------- list line

namespace {

struct LineBuilder {
    char* text;
    std::size_t length = 0;

    void append(const char* from, std::size_t count) {
        for (std::size_t i = 0; i < count && length < LIST_LINE_SIZE - 1; ++i)
            text[length++] = from[i];
        text[length] = '\0';
    }
    void pad_to(std::size_t column) {
        while (length < column && length < LIST_LINE_SIZE - 1) text[length++] = ' ';
        text[length] = '\0';
    }
};

} // namespace

const char* list_line(const ListSection& list, const ListElement& element) {
    static char text[LIST_LINE_SIZE];
    const SummaryFields fields = summary_fields(element.summary.get());

    LineBuilder line{text};
    line.append(fields.keyword.data(), fields.keyword.size());
    line.pad_to(8);
    line.length = 8; // the address overwrites the rest of a long keyword
    const char* address = format_address(element.address, list.level);
    line.append(address, std::strlen(address));
    line.pad_to(26);
    line.append(fields.name.data(), fields.name.size());
    line.pad_to(56);
    line.append(fields.sysop.data(), fields.sysop.size());

    if (element.flags & ELEMENT_HAS_CHILDREN) std::memcpy(text + 21, "[+]", 3);
    if (is_beyond_level(list.level, element.address)) {
        std::memcpy(text, "Unknown ", 8);
        text[26] = '\0';
    }
    return text;
}

// ---------------------------------------------------------------- marks

int local_minute_of_day() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return 0;
    return local.tm_hour * 60 + local.tm_min;
}

MinuteOfDaySource minute_of_day = local_minute_of_day;

bool is_active_at(const char* line, int minute, int utc_offset) {
    const std::string_view flags = flag_part_of(line);
    if (takes_continuous_mail(flags)) return true;
    const std::optional<MailWindow> window = mail_hours_window(flags, utc_offset);
    if (!window) return false;
    const int start = window->start.of_day();
    const int end = window->end.of_day();
    if (start < end) return start <= minute && minute <= end;
    if (start > end) return minute <= end || minute >= start;
    return false;
}

void load_list_lines(const ListSection& list, LoadMode mode) {
    show_reading_status("Reading nodelist...");
    int now = mode == MARK_ACTIVE ? minute_of_day() : 0;
    std::size_t count =
        std::min(static_cast<std::size_t>(std::max(list.element_count, 0)), element_array.size());
    FileHandle file;
    int open_number = 0;
    // The lines of a list lie close together in their file: they are read
    // through a window of it, one window for every list.
    static WholeLineReader reader;
    std::string line;
    // Esc is looked for at the first line, then once a millisecond (a look
    // at the terminal costs more than reading a line), and after the last.
    using Clock = std::chrono::steady_clock;
    Clock::time_point next_look = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        const Clock::time_point now_time = Clock::now();
        if (now_time >= next_look) {
            if (reading_cancelled()) std::exit(0);
            next_look = now_time + std::chrono::milliseconds(1);
        }
        ListElement& element = element_array[i];
        if (element.file_number() != open_number || !file.is_open()) {
            file.close();
            file = open_nodelist_file(element.file_number());
            open_number = element.file_number();
            reader.use(file);
        }
        reader.read(element.line_offset, line);
        if (mode == LOAD_SUMMARIES) {
            if (select_filter_matches(line.c_str())) element.flags |= ELEMENT_MARKED;
            build_summary(element, line.c_str());
        } else if (is_active_at(line.c_str(), now, settings.utc_offset)) {
            element.flags |= ELEMENT_MARKED;
        } else {
            element.flags &= static_cast<std::uint8_t>(~ELEMENT_MARKED);
        }
    }
    file.close();
    if (count > 0 && reading_cancelled()) std::exit(0);
    clear_reading_status();
}

// ---------------------------------------------------------------- status line

void clean_entry_line(char* line) {
    if (char* lf = std::strchr(line, '\n')) *lf = '\0';
    spaces_for_underscores(line);
}

void entry_status_text(const char* line, int screen_cols, char (&text)[ENTRY_STATUS_MAX + 1]) {
    const std::string_view location = line_field(line, 4);
    // The rest starts at the comma that ends the sysop field.
    const char* after_sysop = field_start(line, 6);
    const char* rest = after_sysop ? after_sysop - 1 : line + std::strlen(line);

    std::size_t limit = ENTRY_STATUS_MAX;
    if (screen_cols - 13 < static_cast<int>(limit)) limit = screen_cols > 13 ? screen_cols - 13 : 0;
    std::size_t length = std::min(location.size(), limit);
    std::memcpy(text, location.data(), length);
    std::size_t rest_length = std::min(std::strlen(rest), limit - length);
    std::memcpy(text + length, rest, rest_length);
    text[length + rest_length] = '\0';
}
