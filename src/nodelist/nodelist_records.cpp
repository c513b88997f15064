#include "nodelist/nodelist_records.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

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
        char fault[96];
        std::snprintf(fault, sizeof fault, "a record names file %d of a table of %d", file_number,
                      index_file_count);
        fatal_exit(1, "%s", index_damaged_text(fault).c_str());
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

namespace {
// Ends the text of a line of got bytes read at its start.
void end_line(char (&line)[NODELIST_LINE_SIZE], std::size_t got) {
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

// The lines of a list lie close together in their file: they are read ahead
// in blocks, a new block wherever a line is not whole in the one held. A
// block that follows on from the one before is twice as large, up to 64 KiB;
// a line elsewhere starts again with a small one, so that lines far apart
// (the zones of a large list) cost a short read each, not a whole block.
class LineReadAhead {
  public:
    void drop() {
        start_ = 0;
        length_ = 0;
        size_ = 0;
        ended_ = false;
    }
    void read(FileHandle& file, std::uint64_t offset, char (&line)[NODELIST_LINE_SIZE]) {
        constexpr std::size_t want = NODELIST_LINE_SIZE - 1;
        constexpr std::size_t SMALLEST = 1024;
        if (offset < start_ || offset - start_ > length_ ||
            (offset - start_ + want > length_ && !ended_)) {
            const bool follows = size_ > 0 && offset >= start_ && offset - start_ <= length_ + want;
            size_ = follows ? std::min(2 * size_, bytes_.size()) : SMALLEST;
            start_ = offset;
            length_ = read_at(file, offset, size_);
            ended_ = length_ < size_;
        }
        const std::size_t got = std::min(want, static_cast<std::size_t>(start_ + length_ - offset));
        std::memcpy(line, bytes_.data() + (offset - start_), got);
        end_line(line, got);
    }

  private:
    std::size_t read_at(FileHandle& file, std::uint64_t offset, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            ssize_t got = ::pread(file.fd(), bytes_.data() + done, size - done,
                                  static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    std::array<char, 64 * 1024> bytes_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
    std::size_t size_ = 0; // of the block last read
    bool ended_ = false;
};
LineReadAhead line_read_ahead;
} // namespace

void read_nodelist_line(FileHandle& file, const IndexRecord& element,
                        char (&line)[NODELIST_LINE_SIZE]) {
    std::size_t got = 0;
    if (file.seek(element.line_offset)) got = file.read(line, NODELIST_LINE_SIZE - 1);
    end_line(line, got);
}

// ---------------------------------------------------------------- fields and summaries

void build_summary(ListElement& element, const char* line) {
    NodelistFields fields = split_nodelist_line(line);
    const std::size_t keyword = std::strlen(fields.keyword);
    const std::size_t name = std::strlen(fields.name);
    const std::size_t sysop = std::strlen(fields.sysop);
    SummaryText summary(static_cast<char*>(std::malloc(keyword + name + sysop + 3)));
    if (!summary) fatal_exit(3, "  \r  Not enough memory  \r  ");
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
    // The flags are searched from the comma that ends the sysop field on.
    const char* after_sysop = field_start(line, 6);
    if (!after_sysop) return false;
    const char* flags = after_sysop - 1;
    if (std::strstr(flags, ",CM")) return true;
    const std::optional<MailWindow> window = t_flag_window(flags, utc_offset);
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
    char line[NODELIST_LINE_SIZE];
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
            line_read_ahead.drop();
        }
        line_read_ahead.read(file, element.line_offset, line);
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
