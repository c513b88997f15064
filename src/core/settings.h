// The program-wide settings, each one plain global filled during start-up by
// the configuration file and the command line and read by the rooms named.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/address.h"

// The nodelist directory: a canonical path of up to PATH_MAX - 1 characters,
// its trailing "/" and the terminator. Empty means the current directory.
inline constexpr std::size_t NODELIST_DIRECTORY_SIZE = PATH_MAX + 1;
extern char nodelist_directory[NODELIST_DIRECTORY_SIZE];

extern std::uint16_t parse_flags; // ParseFlags of the configuration lines
extern std::int16_t utc_offset;   // hours added to UTC for local time
// The offsets of the world's time zones, in whole hours.
inline constexpr int MIN_UTC_OFFSET = -12;
inline constexpr int MAX_UTC_OFFSET = 14;
extern NodeAddress start_address;
extern bool info_panel_shown;
extern std::optional<std::string> result_file_name;

// Where the eight result bytes go: an emulated segment:offset location.
struct HandoffLocation {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};
extern HandoffLocation handoff_area;
extern std::uint16_t handoff_segment; // scratch of the /A: option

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
