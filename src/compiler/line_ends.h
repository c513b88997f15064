// Finds where the lines of a block of text end: the offsets of its LF bytes,
// up to the Ctrl-Z that ends a text. The block is read in 64-byte steps that
// each compare all their bytes at once, so that a line costs a few
// instructions rather than a search of its own.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes one call takes: every offset fits in 16 bits.
constexpr std::size_t LINE_SCAN_BLOCK = 4096;
// The room the offsets need: one for each byte, and a few that a step
// writes beyond the last one found.
constexpr std::size_t LINE_SCAN_ROOM = LINE_SCAN_BLOCK + 64;

struct LineEnds {
    std::size_t count;     // LF bytes before any Ctrl-Z
    std::size_t text_size; // the bytes before the first Ctrl-Z; all of them when there is none
};

// The offsets of the LF bytes of data[0, size), in order, in out (room for
// LINE_SCAN_ROOM), up to the first Ctrl-Z; size is at most LINE_SCAN_BLOCK.
LineEnds find_line_ends(const char* data, std::size_t size, std::uint16_t* out);

// The ways of comparing 64 bytes: a byte at a time by library search, or in
// 16-, 32- or 64-byte registers. find_line_ends takes the widest the
// processor has; the others are there for the tests, which hold each one the
// processor has against the library search.
enum class LineScan { PORTABLE, SSE2, AVX2, AVX512 };
bool line_scan_available(LineScan way);
// find_line_ends that way; the way must be available (PORTABLE always is).
LineEnds find_line_ends_by(LineScan way, const char* data, std::size_t size, std::uint16_t* out);
