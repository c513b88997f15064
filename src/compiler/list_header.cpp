// SPDX-License-Identifier: MIT
#include "compiler/list_header.h"

#include <array>
#include <cctype>
#include <string_view>

#include "compiler/list_crc.h"

namespace {

constexpr std::array<std::string_view, 12> MONTHS = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Takes the number at the front of text, of at most max_digits digits.
bool take_number(std::string_view& text, std::size_t max_digits, int& value) {
    std::size_t digits = 0;
    value = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        if (digits == max_digits) return false;
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    text.remove_prefix(digits);
    return digits > 0;
}

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == ',')) text.remove_prefix(1);
    return text;
}

// "Friday, January 3, 1997": a month name, then the day, then the year.
void parse_date(std::string_view text, ListHeader& header) {
    for (std::size_t m = 0; m < MONTHS.size(); ++m) {
        std::size_t at = text.find(MONTHS[m]);
        if (at == std::string_view::npos) continue;
        std::string_view rest = skip_blanks(text.substr(at + MONTHS[m].size()));
        int day = 0, year = 0;
        if (!take_number(rest, 2, day)) return;
        rest = skip_blanks(rest);
        if (!take_number(rest, 4, year) || year < 1000 ||
            day_of_year(year, static_cast<int>(m) + 1, day) == 0)
            return;
        header.year = year;
        header.month = static_cast<int>(m) + 1;
        header.day = day;
        return;
    }
}

// The part of the line before the date or the day number.
std::string network_of(std::string_view line) {
    for (std::string_view after : {" for ", " -- ", " Day number", " :"})
        if (std::size_t at = line.find(after); at != std::string_view::npos && at > 0)
            return std::string(line.substr(0, at));
    return {};
}

// Digits alone after the last ':' that make more than a CRC can hold.
bool crc_out_of_range(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    const std::size_t colon = line.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view digits = line.substr(colon + 1);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    if (digits.empty()) return false;
    unsigned long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        if (value <= 0xFFFF) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value > 0xFFFF;
}

} // namespace

int day_of_year(int year, int month, int day) {
    static constexpr std::array<int, 12> LENGTHS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return 0;
    int length = LENGTHS[month - 1] + (month == 2 && leap(year) ? 1 : 0);
    if (day > length) return 0;
    int total = day;
    for (int m = 1; m < month; ++m) total += LENGTHS[m - 1] + (m == 2 && leap(year) ? 1 : 0);
    return total;
}

int ListHeader::day_of_year() const {
    return has_date() ? ::day_of_year(year, month, day) : 0;
}

ListHeader parse_list_header(std::string_view first_line) {
    ListHeader header;
    if (first_line.empty() || first_line.front() != ';') return header;
    header.crc = header_crc(first_line);
    header.crc_out_of_range = !header.crc && crc_out_of_range(first_line);
    header.network = network_of(first_line);
    constexpr std::string_view DAY_NUMBER = "Day number";
    std::string_view date_part = first_line;
    if (std::size_t at = first_line.find(DAY_NUMBER); at != std::string_view::npos) {
        std::string_view rest = skip_blanks(first_line.substr(at + DAY_NUMBER.size()));
        int number = 0;
        if (take_number(rest, 3, number) && number >= 1 && number <= 366)
            header.day_number = number;
        date_part = first_line.substr(0, at);
    }
    if (std::size_t at = date_part.find(" for "); at != std::string_view::npos)
        parse_date(date_part.substr(at + 5), header);
    return header;
}

std::size_t list_header_start(std::string_view text) {
    std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (std::size_t line = at; line < text.size(); ++line) {
        const char c = text[line];
        if (c == '\n')
            at = line + 1;
        else if (c != '\r' && c != ' ' && c != '\t')
            break;
    }
    return at;
}
