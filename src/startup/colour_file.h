// SPDX-License-Identifier: MIT
// The colour file beside the program: a blink flag and fourteen colour pairs,
// exactly 57 bytes, read once at start-up. Any other size leaves the defaults.
#pragma once

#include <cstddef>

inline constexpr std::size_t COLOUR_FILE_SIZE = 57;

// Where each colour lies: byte 0 is the blink flag, then 28 little-endian
// words, foreground before background in each pair.
enum ColourFileOffset : std::size_t {
    CLR_BLINK = 0,
    CLR_NORMAL_FG = 1,
    CLR_NORMAL_BG = 3,
    CLR_CURSOR_FG = 5,
    CLR_CURSOR_BG = 7,
    CLR_MARKED_FG = 9,
    CLR_MARKED_BG = 11,
    CLR_MARKED_CURSOR_FG = 13,
    CLR_MARKED_CURSOR_BG = 15,
    CLR_SCREEN_FG = 17,
    CLR_SCREEN_BG = 19,
    CLR_STATUS_FG = 21,
    CLR_STATUS_BG = 23,
    CLR_TRACK_FG = 25,
    CLR_TRACK_BG = 27,
    CLR_THUMB_FG = 29,
    CLR_THUMB_BG = 31,
    CLR_SEARCH_FG = 33,
    CLR_SEARCH_BG = 35,
    CLR_INPUT_FG = 37,
    CLR_INPUT_BG = 39,
    CLR_INFO_FG = 41,
    CLR_INFO_BG = 43,
    CLR_ERROR_FG = 45,
    CLR_ERROR_BG = 47,
    CLR_ACCENT_FG = 49,
    CLR_ACCENT_BG = 51,
    CLR_PANEL_FG = 53,
    CLR_PANEL_BG = 55,
};
static_assert(CLR_PANEL_BG + 2 == COLOUR_FILE_SIZE, "the last word ends the file");

// Applies the file when it opens and has exactly COLOUR_FILE_SIZE bytes; sets
// colour_file_loaded then. Returns whether it was applied.
bool load_colour_file(const char* path);
