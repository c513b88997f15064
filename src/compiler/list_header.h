// What the first line of a nodelist says about the list: the date it is
// for, its day number and its CRC (";A FidoNet Nodelist for Friday,
// January 3, 1997 -- Day number 003 : 02616"). Othernets write the same line
// with their own names; any part may be missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct ListHeader {
    std::optional<std::uint16_t> crc;
    int day_number = 0; // 1..366, 0 when the line names none
    int year = 0;       // the date the list is for; 0 when the line names none
    int month = 0;
    int day = 0;

    bool has_date() const { return year != 0; }
    int day_of_year() const; // of the date; 0 without one
};

ListHeader parse_list_header(std::string_view first_line);

// The day of the year (1..366) of a date, 0 for an impossible one.
int day_of_year(int year, int month, int day);
