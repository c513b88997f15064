// SPDX-License-Identifier: MIT
#include "nodelist/find_filter.h"

#include <algorithm>
#include <cstring>

#include "core/upper_case.h"

const std::array<char, 256>& upper_case_bytes() {
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (int b = 1; b < 256; ++b) {
            char one[2] = {static_cast<char>(b), '\0'};
            to_upper_text(one);
            t[static_cast<std::size_t>(b)] = one[0];
        }
        return t;
    }();
    return table;
}

FindFilter::FindFilter(std::string needle) : needle_(std::move(needle)) {
    every_line_ = needle_.empty();
    no_line_ = std::any_of(needle_.begin(), needle_.end(), ends_nodelist_line);
}

namespace {
std::uint32_t clamp_offset(std::uint64_t offset) {
    return offset > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(offset);
}

// Upper-cases bytes as to_upper_text does: "a" to "z" by arithmetic that the
// compiler turns into vector code, 64 bytes at a time, and the rare bytes
// from 80h on through the table.
void upper_case_block(char* data, std::size_t size, const std::array<char, 256>& upper) {
    constexpr std::size_t STRIDE = 64;
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    std::size_t i = 0;
    for (; i + STRIDE <= size; i += STRIDE) {
        unsigned char high = 0;
        for (std::size_t k = 0; k < STRIDE; ++k) {
            const unsigned char c = bytes[i + k];
            high |= c;
            bytes[i + k] = static_cast<unsigned char>(
                c - (static_cast<unsigned char>(c - 'a') < 26 ? 0x20 : 0));
        }
        if (high & 0x80)
            for (std::size_t k = 0; k < STRIDE; ++k)
                if (bytes[i + k] & 0x80) data[i + k] = upper[bytes[i + k]];
    }
    for (; i < size; ++i) data[i] = upper[bytes[i]];
}

// The index of the first byte of the line that holds data[at], or 0 when
// that line began before the buffer.
std::size_t line_start_in(const char* data, std::size_t at) {
    while (at > 0 && !ends_nodelist_line(data[at - 1])) --at;
    return at;
}
} // namespace

bool FindFilter::search_block(int file_number, FileHandle& file) {
    Scan& scan = scans_[std::size_t(file_number)];
    std::vector<LineMatch>& lines = lines_[std::size_t(file_number)];
    const std::size_t length = needle_.size();
    // The last length - 1 bytes of a block stay for the next one, so that a
    // text split between two blocks is found.
    const std::size_t carry = length - 1;
    if (scan.buffer.empty()) scan.buffer.resize(FIND_BLOCK_SIZE + carry);
    char* data = scan.buffer.data();
    // Others read the file between two blocks.
    const std::size_t got =
        file.seek(scan.next_read) ? file.read(data + scan.held, FIND_BLOCK_SIZE) : 0;
    if (got == 0) {
        scan.ended = true;
        return false;
    }
    scan.next_read += got;
    upper_case_block(data + scan.held, got, upper_case_bytes());
    const std::size_t size = scan.held + got;
    const std::uint64_t base = scan.base;

    // The line of the last match, so that more matches in one line need
    // no second walk back to its start.
    std::size_t line_end = 0;
    std::uint64_t line_start = 0;
    std::size_t from = 0;
    while (size - from >= length) {
        const void* hit = ::memmem(data + from, size - from, needle_.data(), length);
        if (!hit) break;
        const std::size_t place = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        if (place >= line_end) {
            const std::size_t start = line_start_in(data, place);
            line_start = start == 0 ? scan.first_line_start : base + start;
            line_end = place + length;
            while (line_end < size && !ends_nodelist_line(data[line_end])) ++line_end;
        }
        // No record can point at a line that starts beyond 32-bit offsets.
        if (line_start <= UINT32_MAX) {
            const std::uint32_t last = clamp_offset(base + place);
            if (!lines.empty() && lines.back().line_start == line_start)
                lines.back().last_place = last;
            else
                lines.push_back({static_cast<std::uint32_t>(line_start), last});
        }
        from = place + 1;
    }

    // Every match that starts before the kept bytes is noted: so are all
    // matches of the lines that end there.
    const std::size_t kept = std::min(carry, size);
    for (std::size_t end = size - kept; end > 0; --end)
        if (ends_nodelist_line(data[end - 1])) {
            scan.lines_done = std::max(scan.lines_done, base + end);
            break;
        }
    const std::size_t start = line_start_in(data, size - kept);
    if (start > 0) scan.first_line_start = base + start;
    std::memmove(data, data + size - kept, kept);
    scan.base = base + size - kept;
    scan.held = kept;
    return true;
}

bool FindFilter::load(int file_number, FileHandle& file, const std::function<bool()>& keep_going) {
    if (file_number < 1 || file_number > int(MAX_NODELIST_FILES) ||
        loaded_[std::size_t(file_number)])
        return true;
    if (!every_line_ && !no_line_) {
        while (search_block(file_number, file))
            if (keep_going && !keep_going()) {
                lines_[std::size_t(file_number)].clear();
                scans_[std::size_t(file_number)] = Scan();
                return false;
            }
    }
    loaded_[std::size_t(file_number)] = true;
    return true;
}

bool FindFilter::matches(const IndexRecord& record) const {
    if (every_line_) return true;
    if (no_line_) return false;
    const int number = record.file_number();
    if (number < 1 || number > int(MAX_NODELIST_FILES) || !loaded_[std::size_t(number)])
        return false;
    return matches_offset(number, record.line_offset);
}

bool FindFilter::matches_at(const IndexRecord& record, FileHandle& file) {
    if (every_line_) return true;
    if (no_line_) return false;
    const int number = record.file_number();
    if (number < 1 || number > int(MAX_NODELIST_FILES)) return false;
    if (!loaded_[std::size_t(number)]) {
        const Scan& scan = scans_[std::size_t(number)];
        while (scan.lines_done <= record.line_offset && search_block(number, file)) {
        }
        if (scan.ended) loaded_[std::size_t(number)] = true;
    }
    return matches_offset(number, record.line_offset);
}

bool FindFilter::matches_offset(int file_number, std::uint32_t offset) const {
    const std::vector<LineMatch>& lines = lines_[std::size_t(file_number)];
    auto after = std::upper_bound(
        lines.begin(), lines.end(), offset,
        [](std::uint32_t at, const LineMatch& line) { return at < line.line_start; });
    if (after == lines.begin()) return false;
    return offset <= std::prev(after)->last_place;
}

bool FindFilter::matches_line(std::string_view upper_line) const {
    if (every_line_) return true;
    if (no_line_) return false;
    return upper_line.find(needle_) != std::string_view::npos;
}
