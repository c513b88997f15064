#include "nodelist/nodelist_records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/fatal_exit.h"
#include "core/settings.h"
#include "nodelist/memory_reserve.h"
#include "nodelist/reading_hooks.h"
#include "nodelist/select_filter.h"

// ---------------------------------------------------------------- files and lines

FileHandle open_nodelist_file(int file_number) {
    char path[NODELIST_DIRECTORY_SIZE + INDEX_HEADER_SIZE];
    if (file_number < 1 || file_number > index_file_count) {
        // A record naming no file of the table: a damaged index.
        char index_path[NODELIST_DIRECTORY_SIZE + 16];
        std::snprintf(index_path, sizeof index_path, "%s%s", nodelist_directory, INDEX_FILE_NAME);
        std::snprintf(path, sizeof path, "file %d of %s", file_number, index_path);
        fatal_exit(2, "  \r  Cannot open nodelist  \r  %s  \r  ", path);
    }
    NodelistFileEntry entry = nodelist_file_entry(file_number);
    std::snprintf(path, sizeof path, "%s%.*s", nodelist_directory,
                  static_cast<int>(entry.name_length), entry.name);
    FileHandle file = open_read_only(path);
    if (!file.is_open()) fatal_exit(2, "  \r  Cannot open nodelist  \r  %s  \r  ", path);
    DosStamp stamp;
    if (!file.stamp(stamp) || stamp.date != entry.date || stamp.time != entry.time)
        fatal_exit(4, "  \r  File %s  \r  time mismatch - recompile  \r  ", path);
    return file;
}

void read_nodelist_line(FileHandle& file, const IndexRecord& element,
                        char (&line)[NODELIST_LINE_SIZE]) {
    std::size_t got = 0;
    if (file.seek(element.line_offset)) got = file.read(line, NODELIST_LINE_SIZE - 1);
    // The text ends at the bytes read: what the buffer held before is not
    // part of this line.
    line[got] = '\0';
    // A line ends at its CR LF, or at a lone LF in a list without CRs.
    char* end = static_cast<char*>(std::memchr(line, '\r', got));
    char* lf = static_cast<char*>(std::memchr(line, '\n', got));
    if (!end || (lf && lf < end)) end = lf;
    if (end) {
        end[0] = '\n';
        end[1] = '\0';
    }
}

// ---------------------------------------------------------------- fields and summaries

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

void spaces_for_underscores(char* text) {
    for (; *text; ++text)
        if (*text == '_') *text = ' ';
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

void build_summary(ListElement& element, const char* line) {
    NodelistFields fields = split_nodelist_line(line);
    std::size_t size =
        std::strlen(fields.keyword) + std::strlen(fields.name) + std::strlen(fields.sysop) + 3;
    SummaryText summary(static_cast<char*>(std::malloc(size)));
    if (!summary) fatal_exit(3, "  \r  Not enough memory  \r  ");
    std::snprintf(summary.get(), size, "%s,%s,%s", fields.keyword, fields.name, fields.sysop);
    element.summary = std::move(summary);
    if (!memory_reserve_left()) fatal_exit(3, "  \r  Not enough memory  \r  ");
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
    const char* summary = element.summary ? element.summary.get() : "";
    const char* name = std::strchr(summary, ',');
    const char* keyword_end = name ? name : summary + std::strlen(summary);
    if (name) ++name;
    const char* sysop = name ? std::strchr(name, ',') : nullptr;
    const char* name_end = sysop ? sysop : (name ? name + std::strlen(name) : nullptr);
    if (sysop) ++sysop;

    LineBuilder line{text};
    line.append(summary, keyword_end - summary);
    line.pad_to(8);
    line.length = 8; // the address overwrites the rest of a long keyword
    const char* address = format_address(element.address, list.level);
    line.append(address, std::strlen(address));
    line.pad_to(26);
    if (name) line.append(name, static_cast<std::size_t>(name_end - name));
    line.pad_to(56);
    if (sysop) line.append(sysop, std::strlen(sysop));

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

namespace {

// Minutes of the day of a T-flag character: "A".."X" the UTC hours 0 to 23,
// "a".."x" the half hours after them.
int t_flag_minutes(char c, int utc_offset) {
    char base = c > 'Z' ? 'a' : 'A';
    int hour = (c - base) + utc_offset;
    if (hour > 23) hour -= 24;
    if (hour < 0) hour += 24;
    return hour * 60 + (c > 'Z' ? 30 : 0);
}

} // namespace

bool is_active_at(const char* line, int minute, int utc_offset) {
    const char* flags = line;
    for (int commas = 0; commas < 5; ++commas) {
        flags = std::strchr(flags, ',');
        if (!flags) return false;
        if (commas < 4) ++flags;
    }
    if (std::strstr(flags, ",CM")) return true;
    const char* t = std::strstr(flags, ",T");
    if (!t || t[2] == '\0' || t[3] == '\0') return false;
    int start = t_flag_minutes(t[2], utc_offset);
    int end = t_flag_minutes(t[3], utc_offset);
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
    char line[NODELIST_LINE_SIZE];
    for (std::size_t i = 0; i < count; ++i) {
        if (reading_cancelled()) std::exit(0);
        ListElement& element = element_array[i];
        if (element.file_number() != open_number || !file.is_open()) {
            file.close();
            file = open_nodelist_file(element.file_number());
            open_number = element.file_number();
        }
        read_nodelist_line(file, element, line);
        if (mode == LOAD_SUMMARIES) {
            if (select_filter_matches(line)) element.flags |= ELEMENT_MARKED;
            build_summary(element, line);
        } else if (is_active_at(line, now, utc_offset)) {
            element.flags |= ELEMENT_MARKED;
        } else {
            element.flags &= static_cast<std::uint8_t>(~ELEMENT_MARKED);
        }
    }
    file.close();
    clear_reading_status();
}

// ---------------------------------------------------------------- status line

void clean_entry_line(char* line) {
    if (char* lf = std::strchr(line, '\n')) *lf = '\0';
    spaces_for_underscores(line);
}

void entry_status_text(const char* line, int screen_cols, char (&text)[ENTRY_STATUS_MAX + 1]) {
    const char* p = line;
    const char* location = "";
    std::size_t location_length = 0;
    for (int field = 1; field <= 4; ++field) {
        const char* start = p;
        while (*p && *p != ',') ++p;
        if (field == 4) {
            location = start;
            location_length = static_cast<std::size_t>(p - start);
        }
        if (*p == ',') ++p;
    }
    while (*p && *p != ',') ++p; // the sysop field; the rest starts at its comma

    std::size_t limit = ENTRY_STATUS_MAX;
    if (screen_cols - 13 < static_cast<int>(limit)) limit = screen_cols > 13 ? screen_cols - 13 : 0;
    std::size_t length = std::min(location_length, limit);
    std::memcpy(text, location, length);
    std::size_t rest = std::min(std::strlen(p), limit - length);
    std::memcpy(text + length, p, rest);
    text[length + rest] = '\0';
}
