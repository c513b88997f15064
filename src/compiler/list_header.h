// SPDX-License-Identifier: MIT
// What the first line of a nodelist says about the list: the network and
// kind of list, the date it is for, its day number and its CRC (";A FidoNet
// Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616").
// Othernets write the same line with their own names; any part may be missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ListHeader {
    std::string network; // the text before the date or the day number: ";A FidoNet Nodelist"
    std::optional<std::uint16_t> crc;
    // The line ends in a number where the CRC goes, but one no CRC can be
    // (": 99999"): a list that cannot be verified, not one without a CRC.
    bool crc_out_of_range = false;
    int day_number = 0; // 1..366, 0 when the line names none
    int year = 0;       // the date the list is for; 0 when the line names none
    int month = 0;
    int day = 0;

    bool has_date() const { return year != 0; }
    int day_of_year() const; // of the date; 0 without one
};

ListHeader parse_list_header(std::string_view first_line);

// Where the first line of a list starts: after a UTF-8 byte-order mark and
// blank lines, which some tools put before the header.
std::size_t list_header_start(std::string_view text);

// The day of the year (1..366) of a date, 0 for an impossible one.
int day_of_year(int year, int month, int day);
