// SPDX-License-Identifier: MIT
// Finds where the lines of a block of text end: the offsets of its LF bytes,
// up to the Ctrl-Z that ends a text, by library search.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes one call takes: every offset fits in 16 bits.
constexpr std::size_t LINE_SCAN_BLOCK = 4096;
// The room the offsets need: one for each byte.
constexpr std::size_t LINE_SCAN_ROOM = LINE_SCAN_BLOCK;

struct LineEnds {
    std::size_t count;     // LF bytes before any Ctrl-Z
    std::size_t text_size; // the bytes before the first Ctrl-Z; all of them when there is none
};

// The offsets of the LF bytes of data[0, size), in order, in out (room for
// LINE_SCAN_ROOM), up to the first Ctrl-Z; size is at most LINE_SCAN_BLOCK.
LineEnds find_line_ends(const char* data, std::size_t size, std::uint16_t* out);
