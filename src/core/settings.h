// SPDX-License-Identifier: MIT
// The program-wide settings: one value, filled during start-up by the
// configuration file and the command line, and read by every layer above.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/address.h"

// The nodelist directory: a canonical path of up to PATH_MAX - 1 characters,
// its trailing "/" and the terminator. Empty means the current directory.
inline constexpr std::size_t NODELIST_DIRECTORY_SIZE = PATH_MAX + 1;

// The offsets of the world's time zones, in whole hours.
inline constexpr int MIN_UTC_OFFSET = -12;
inline constexpr int MAX_UTC_OFFSET = 14;

// The idle time before the screensaver starts, in seconds (0 = never), and
// its kind: 'S' starfield, 'C' clock, 'R' either at random. initInput and a
// fresh configuration start from the defaults.
inline constexpr std::uint16_t DEFAULT_SCREENSAVER_TIMEOUT = 60;
inline constexpr char DEFAULT_SCREENSAVER_TYPE = 'R';
// The longest timeout: the event poll compares the idle seconds with it as a
// signed 16-bit number.
inline constexpr std::uint16_t MAX_SCREENSAVER_TIMEOUT = 32767;

// The SELECT filter: alternatives (groups) of terms that mark nodelist lines.
// A line is marked when all terms of one group are met: a term is met when
// its text occurs in the line, a negated one when it does not.
struct SelectTerm {
    std::string text;
    bool negated = false;
    std::unique_ptr<SelectTerm> next;
};

struct SelectGroup {
    std::unique_ptr<SelectTerm> first_term;
    std::unique_ptr<SelectGroup> next;
};

struct SelectFilter {
    std::unique_ptr<SelectGroup> first_group;
};

// Where the eight result bytes go: an emulated segment:offset location.
struct HandoffLocation {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

struct Settings {
    // NODELIST: where the index and the lists are, ending in "/".
    char nodelist_directory[NODELIST_DIRECTORY_SIZE] = "";
    // ParseFlags of the configuration lines (NOTRUENAME).
    std::uint16_t parse_flags = 0;
    // SCREENSAVERTIMEOUT and SCREENSAVERTYPE; the event poll sets the timeout
    // to 0 while the screensaver runs, as a global find does while it reads.
    std::uint16_t screensaverTimeout = DEFAULT_SCREENSAVER_TIMEOUT;
    char screensaverType = DEFAULT_SCREENSAVER_TYPE;
    // UTC: hours added to UTC for local time.
    std::int16_t utc_offset = 0;
    // STARTADDRESS, then the address arguments: where the browser starts.
    NodeAddress start_address{};
    // The SELECT lines' filter, empty until they build it.
    SelectFilter select_filter;
    // STARTINFO: the information panel is shown from the first draw on; the
    // browser's panel key switches it while it runs.
    bool info_panel_shown = false;
    // /F:name.
    std::optional<std::string> result_file_name;
    // /A:segment:offset, else the run guard's choice.
    HandoffLocation handoff_area;
};
extern Settings settings;

// The browser's descent target, under the name its code reads it by.
inline constinit NodeAddress& start_address = settings.start_address;

// The global colour pairs of the colour file (PC colours 0 to 15).
extern std::uint16_t info_fg, info_bg;
extern std::uint16_t error_fg, error_bg;
extern std::uint16_t accent_fg, accent_bg;
extern std::uint16_t panel_fg, panel_bg;
extern bool colour_file_loaded;

// The global colour pairs before a colour file, on a colour and on a
// monochrome display (where the accent stays).
struct GlobalColours {
    std::uint16_t info_fg, info_bg;
    std::uint16_t error_fg, error_bg;
    std::uint16_t accent_fg, accent_bg;
    std::uint16_t panel_fg, panel_bg;
};
inline constexpr GlobalColours COLOUR_DISPLAY_COLOURS{0, 3, 15, 4, 4, 7, 0, 2};
inline constexpr GlobalColours MONOCHROME_COLOURS{0, 7, 0, 7, 4, 7, 0, 7};
void set_global_colours(const GlobalColours& colours);
