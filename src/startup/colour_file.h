// The colour file beside the program: a blink flag and fourteen colour pairs,
// exactly 57 bytes, read once at start-up. Any other size leaves the defaults.
#pragma once

#include <cstddef>

inline constexpr std::size_t COLOUR_FILE_SIZE = 57;

// Applies the file when it opens and has exactly COLOUR_FILE_SIZE bytes; sets
// colour_file_loaded then. Returns whether it was applied.
bool load_colour_file(const char* path);
